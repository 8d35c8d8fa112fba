// Generated leaderboards over a small name file, with a fixed seed.
#include "data/rank_manager.h"

#include <gtest/gtest.h>

#include <set>

#include "data/game_config.h"
#include "data/rules_support.h"

using namespace tavorix;
using namespace tavorix::testing;

namespace {

// Adds a small name file to the rules fixture. The file has to be written before a test first asks
// for the manager's names.
class RankTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        // Empty and blank lines, a CR-LF line, names of three characters or fewer, a four-character
        // name in non-ASCII letters.
        WriteAll(res / "GameData/11000_general_names.txt",
                 "Aurora\n\nBo\nKai\nMilo_77\r\nZed9\n\n      \nÉmilé\nXy\n");
    }
    // Fetched anew at each use, since one test resets the world midway and a kept pointer would
    // then be stale.
    static RankManager* Rm() { return RankManager::Instance(); }
    // Returns a copy, so a test can hold one board's scores and compare them after another board
    // has been dealt.
    static std::vector<int32_t> Scores() {
        std::vector<int32_t> out;
        for (const RankData& r : Rm()->RankDataList()) out.push_back(r.score);
        return out;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const RankData& r : Rm()->RankDataList()) out.push_back(r.Person.name);
        return out;
    }
    // The player's own row, recognisable by the local user id; generated rows have an empty one.
    static RankData Mine(int32_t score) {
        RankData r;
        r.Person.name = "You";
        r.Person.userId = GameConfig::myLocalId;
        r.score = score;
        return r;
    }
};

}  // namespace

TEST_F(RankTest, TheNamePoolKeepsOnlyLinesLongerThanThreeCharacters) {
    // The line of six spaces is dropped although it is longer than three characters, and "Milo_77"
    // loses its carriage return, so lines are trimmed before they are measured. "Kai", with
    // exactly three characters, is out.
    EXPECT_EQ(Rm()->NameList(), (std::vector<std::string>{"Aurora", "Milo_77", "Zed9", "Émilé"}));
    Rm()->RandomListData(15000, 30000, 7);
    std::set<std::string> pool(Rm()->NameList().begin(), Rm()->NameList().end());
    std::set<std::string> used;
    for (const std::string& n : Names()) {
        EXPECT_TRUE(pool.count(n)) << n;
        used.insert(n);
    }
    // With four names, the chance that one is missing after 100 uniform draws is about 4 *
    // 0.75^100, roughly one in a trillion.
    EXPECT_EQ(used.size(), pool.size());  // uniform over 100 draws: every name comes up
}

TEST_F(RankTest, ABoardHasAHundredRowsOfRoundedScoresInRangeHighestFirst) {
    // The ranges include a start that is not a multiple of ten, one that crosses zero, and 100 to
    // 101, where 100 is the only possible score.
    for (auto [lo, hi] : {std::pair{15000, 30000}, {35005, 65000}, {-95, 10}, {100, 101}}) {
        SCOPED_TRACE(std::to_string(lo) + ".." + std::to_string(hi));
        Rm()->RandomListData(lo, hi, lo);  // a new song each time
        const auto& board = Rm()->RankDataList();
        ASSERT_EQ(board.size(), 100u);
        // Scores are rounded down to tens and may fall below lo: 35005 can become 35000. The
        // remainder of a negative number is negative in C++, so -95 % 10 is -5; adding 10 and
        // reducing again gives 5, hence a floor of -100. A plain subtraction would give -90.
        const int32_t floorLo = lo - ((lo % 10) + 10) % 10;
        for (size_t i = 0; i < board.size(); ++i) {
            EXPECT_EQ(((board[i].score % 10) + 10) % 10, 0);
            EXPECT_GE(board[i].score, floorLo);
            // The upper bound is exclusive.
            EXPECT_LE(board[i].score, hi - 1);
            if (i > 0) {
                EXPECT_GE(board[i - 1].score, board[i].score);
            }
            EXPECT_EQ(board[i].Person.avatar, "1");
            EXPECT_EQ(board[i].Person.userId, "");
        }
    }
    // Scores spread over the range rather than clumping at one end.
    Rm()->RandomListData(0, 1000, 99);
    // For 100 uniform draws from 0 to 999, the chance of none reaching 900 is 0.9^100, less than
    // one in 30,000.
    EXPECT_GE(Scores().front(), 900);
    EXPECT_LE(Scores().back(), 100);
}

TEST_F(RankTest, TheSameSongKeepsItsBoardAndTheSameSeedDealsTheSameOne) {
    Rm()->RandomListData(15000, 30000, 3);
    const auto first = Scores();
    const auto firstNames = Names();
    // Ten above the best score puts the player at index 0 and makes 101 rows, which shows below
    // whether the board was dealt again.
    Rm()->AddMyRank(Mine(first.front() + 10));
    Rm()->RandomListData(35000, 65000, 3);  // its endless level: the first range applies
    EXPECT_EQ(Rm()->RankDataList().size(), 101u);
    EXPECT_EQ(Rm()->MyRankIndex(), 0);
    EXPECT_EQ(Rm()->curSongID(), 3);

    Rm()->RandomListData(15000, 30000, 4);
    // Only the current song's board is kept. Song 4 replaced it, so returning to song 3 deals
    // afresh and the player's row is gone.
    Rm()->RandomListData(15000, 30000, 3);  // back to the first song: a new board
    EXPECT_EQ(Rm()->RankDataList().size(), 100u);
    EXPECT_NE(Scores(), first);

    // Seeding again brings back the first board under song id 8, so the id decides only whether to
    // deal and plays no part in the draw.
    engine::Random::Seed(12345);
    Rm()->RandomListData(15000, 30000, 8);
    EXPECT_EQ(Scores(), first);
    EXPECT_EQ(Names(), firstNames);
}

TEST_F(RankTest, ThePlayersRowJoinsOnlyAboveTheLowestScore) {
    Rm()->RandomListData(15000, 30000, 5);
    const int32_t lowest = Scores().back();
    // A tie with the lowest score does not qualify: no row is added and the index stays at -1.
    Rm()->AddMyRank(Mine(lowest));
    EXPECT_EQ(Rm()->MyRankIndex(), -1);
    EXPECT_EQ(Rm()->RankDataList().size(), 100u);
    Rm()->AddMyRank(Mine(lowest + 1));
    ASSERT_EQ(Rm()->RankDataList().size(), 101u);
    EXPECT_EQ(Rm()->MyRankIndex(), 99);  // above the old lowest row, below every other
    EXPECT_EQ(Rm()->RankDataList()[99].Person.name, "You");

    // In the middle of the board, placed by the sort.
    Rm()->RandomListData(15000, 30000, 6);
    const int32_t mid = Scores()[50];
    // Generated scores are multiples of ten, so mid + 5 cannot tie with any of them. The row
    // holding mid must stand below, which makes the access at index at + 1 valid.
    Rm()->AddMyRank(Mine(mid + 5));
    const int at = Rm()->MyRankIndex();
    ASSERT_GE(at, 0);
    EXPECT_GT(Rm()->RankDataList()[at].score, Rm()->RankDataList()[at + 1].score);
    if (at > 0) {
        EXPECT_GE(Rm()->RankDataList()[at - 1].score, mid + 5);
    }
}

TEST_F(RankTest, AnEmptyOrMissingNameFileGivesMadeUpNamesWithALogLine) {
    // "abc" has three characters and is filtered out, so the first file exists but yields no
    // names. The null pointer stands for no file at all.
    for (const char* text : {"\n\nabc\n\n", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text ? "empty" : "missing");
        // Discards the manager of the previous round, so the name file is read again.
        engine::World::Reset();
        fs::remove(res / "GameData/11000_general_names.txt");
        if (text) WriteAll(res / "GameData/11000_general_names.txt", text);
        ErrorLog log;
        EXPECT_TRUE(Rm()->NameList().empty());
        EXPECT_EQ(log.lines().size(), 1u);
        Rm()->RandomListData(15000, 30000, 1);
        for (const std::string& n : Names()) EXPECT_EQ(n.rfind("Player", 0), 0u) << n;
    }
}

TEST_F(RankTest, APersonReadsBackFromItsJsonAndToleratesOddValues) {
    PersonData p;
    p.name = "Ana";
    p.avatar = "/tmp/a.png";
    p.userId = "42";
    p.isVIP = true;
    p.coin = 120;
    p.star = -3;
    p.power = 7;
    // The round trip covers a negative number and a flag as well as text.
    EXPECT_EQ(PersonData::FromJson(p.ToJson()), p);
    // Each value of the wrong kind falls back to its default by itself: "12" is text and is not
    // converted, 99999999999 exceeds 32 bits, and 1 is not a boolean. The valid power of 3 is
    // still read.
    PersonData odd = PersonData::FromJson(nlohmann::json::parse(
        R"({"name": 5, "coin": "12", "star": 99999999999, "power": 3, "isRemoveAd": 1})"));
    EXPECT_EQ(odd.name, "");
    EXPECT_EQ(odd.coin, 0);
    EXPECT_EQ(odd.star, 0);
    EXPECT_EQ(odd.power, 3);
    EXPECT_FALSE(odd.isRemoveAd);
    // Tolerance ends at the outer value: anything to be read as a person must be a JSON object.
    EXPECT_THROW(PersonData::FromJson(nlohmann::json::array()), std::invalid_argument);
}
