// The own songs' local leaderboard: the best runs per song and level, kept across starts, a
// damaged file set aside, bad runs refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gameplay/run_support.h"
#include "music/own_board.h"
#include "ui/my_music_panel.h"

namespace music::testing {
namespace {
namespace fs = std::filesystem;
using tavorix::testing::ScratchDir;

// Song keys are 64 characters long here; the refusals below show that 63 characters, or 64 times
// 'G', do not pass as a key.
const std::string kSong(64, 'a'), kOther(64, 'b');

// Two stars are fixed because the board line checked later prints them; `at` is passed where two
// equal scores must be told apart.
OwnRun MakeRun(const std::string& level, int score, const std::string& at = "2027-1-4 10:00:00") {
    return {level, score, 2, 0, at};
}

TEST(OwnBoardTest, KeepsTheTenBestRunsPerSongAndLevelBestFirst) {
    ScratchDir dir;
    OwnBoard board(dir.path());
    // Book returns the place the run took, counted from 1, or 0 when the run was not kept.
    EXPECT_EQ(board.Book(kSong, MakeRun("normal", 500)), 1);
    EXPECT_EQ(board.Book(kSong, MakeRun("normal", 900)), 1);
    EXPECT_EQ(board.Book(kSong, MakeRun("normal", 700)), 2);
    // An equal score goes after the earlier run.
    EXPECT_EQ(board.Book(kSong, MakeRun("normal", 700, "2027-1-5 10:00:00")), 3);
    EXPECT_EQ(board.Book(kSong, MakeRun("hard", 100)), 1) << "each level has its own board";
    EXPECT_EQ(board.Book(kOther, MakeRun("normal", 50)), 1) << "each song has its own board";
    // Four normal runs stand already, so these six fill the board to exactly ten: 900, 805 down to
    // 800, 700, 700, 500.
    for (int i = 0; i < 6; ++i) board.Book(kSong, MakeRun("normal", 800 + i));
    ASSERT_EQ(board.Runs(kSong, "normal").size(), OwnBoard::kKept);
    // Full: a run below the tenth is not kept, one above pushes the tenth out.
    EXPECT_EQ(board.Book(kSong, MakeRun("normal", 400)), 0);
    // The 1,000 pushes out the 500, which leaves the later of the two 700s in last place.
    EXPECT_EQ(board.Book(kSong, MakeRun("normal", 1000)), 1);

    // A new board on the same folder has booked nothing itself, so the runs it lists come from
    // disk.
    const std::vector<OwnRun> normal = OwnBoard(dir.path()).Runs(kSong, "normal");
    ASSERT_EQ(normal.size(), OwnBoard::kKept);
    EXPECT_EQ(normal.front().score, 1000);
    EXPECT_EQ(normal.back().score, 700);
    EXPECT_EQ(normal.back().at, "2027-1-5 10:00:00") << "the earlier 700 stays ahead of the later";
    EXPECT_TRUE(std::is_sorted(normal.begin(), normal.end(),
                               [](const OwnRun& a, const OwnRun& b) { return a.score > b.score; }));
    // Every level together, best first.
    const std::vector<OwnRun> all = OwnBoard(dir.path()).Runs(kSong);
    // Ten normal runs and one hard run; its 100 points are the lowest score, so it comes last.
    EXPECT_EQ(all.size(), OwnBoard::kKept + 1);
    EXPECT_EQ(all.back().level, "hard");
    EXPECT_TRUE(board.Runs(std::string(64, 'c')).empty());

    // Eleven runs go in and ten lines come out. A line groups the thousands, capitalises the level
    // and drops the time of day.
    const auto lines = tavorix::MyMusicPanel::BoardLines(all);
    EXPECT_EQ(lines.size(), OwnBoard::kKept);
    EXPECT_EQ(lines.front(), "1.  1,000   Normal   2 stars   2027-1-4");
}

TEST(OwnBoardTest, BadRunsAreRefusedAndADamagedFileIsSetAside) {
    ScratchDir dir;
    OwnBoard board(dir.path());
    struct Case {
        std::string hash, level;
        int score;
    } refused[] = {{"../../etc", "normal", 10},
                   {kSong.substr(1), "normal", 10},
                   {std::string(64, 'G'), "normal", 10},
                   {kSong, "online", 10},
                   {kSong, "../x", 10},
                   {kSong, "normal", 0}};
    for (const Case& c : refused)
        EXPECT_EQ(board.Book(c.hash, MakeRun(c.level, c.score)), 0) << c.hash << " " << c.level;
    EXPECT_FALSE(fs::exists(dir.path() + "/MyMusic/best-runs.json"));

    ASSERT_EQ(board.Book(kSong, MakeRun("endless", 30000)), 1);
    const std::string file = dir.path() + "/MyMusic/best-runs.json";
    // The temporary stream closes at the end of the statement, so the cut-off text is on disk
    // before Runs reads it. The board must not answer from the 30,000 it booked before.
    std::ofstream(file, std::ios::trunc) << "{\"version\": 1, \"songs\": {\"" << kSong << "\": [";
    EXPECT_TRUE(board.Runs(kSong).empty());
    EXPECT_TRUE(fs::exists(file + ".damaged")) << "the damaged board is kept aside";
    EXPECT_EQ(board.Book(kSong, MakeRun("endless", 20000)), 1) << "the board starts again";

    // Rows of the wrong shape are left out, the good ones kept.
    std::ofstream(file, std::ios::trunc) << "{\"version\": 1, \"songs\": {\"" << kSong
                                         << "\": {\"normal\": [{\"score\": \"lots\"}, 7, "
                                            "{\"score\": 300, \"stars\": 9}], \"bonus\": "
                                            "[{\"score\": 5}]}}}";
    // The text score and the bare 7 are dropped, as is the level "bonus"; the good row's 9 stars
    // are read as 3.
    const auto runs = board.Runs(kSong);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].score, 300);
    EXPECT_EQ(runs[0].stars, 3);
}

}  // namespace
}  // namespace music::testing
