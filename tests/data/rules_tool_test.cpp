// tavorix-tool's challenge, tasks, leaderboard and battle commands over a small resource tree
// and data folder of the test's own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "data/aes_utils.h"
#include "data/test_support.h"
#include "engine/prefs.h"

using nlohmann::json;
using VintrelTools::AESUtils;
using namespace tavorix::testing;

namespace {

const std::string kKey = "rules-tool-key-0123456789abcdefg";
// Has to equal the dataFileIv that SetUp writes into config.json: this process encrypts with it
// and the tool decrypts with the configured one.
const std::vector<uint8_t> kIv = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// One song list row; the columns are told apart by position alone, 17 in all, and the difficulty
// fills two of them (3 and 13).
json Row(int levelId, const std::string& name, const std::string& difficulty) {
    return json::array({levelId, name, "Artist", difficulty, "star", "", "a/" + name + ".mp3", 100,
                        "", "Easy", "120", 0, 90000, difficulty, "0", "0", ""});
}

// Runs the real tool binary as a child process. The test process itself prepares only the
// encrypted files and the stored preferences, and judges the tool by exit code, JSON output and
// error text.
class RulesToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(dir / "config.json", R"({"dataFileKey": ")" + kKey +
                                          R"(", "dataFileIv": [3,1,4,1,5,9,2,6,5,3,5,8,9,7,9,3],)"
                                          R"( "contentServerUrl": "http://content.test/"})");
        AESUtils::SetIvSource(kIv);
        // Two normal songs with an endless row between them, so a day that moves on from 1101 must
        // pass over 4101 to reach 1102.
        const json daily = json::array({Row(1101, "Alpha", "normal"), Row(4101, "Alpha", "endless"),
                                        Row(1102, "Beta", "normal")});
        WriteAll(dir / "res/GameData/DailySongList.txt", AESUtils::AESEncrypt(daily.dump(), kKey));
        WriteAll(dir / "res/GameData/task.json",
                 R"([{"id": 1, "sec": "Score {0}", "taskNum": 100, "rewardNum": 5,
                      "isAchievement": "0", "type": 2, "rewardType": 1},
                     {"id": 9, "sec": "Revive {0} times", "taskNum": 4, "rewardNum": 2,
                      "isAchievement": "1", "type": 4, "rewardType": 2}])");
        WriteAll(dir / "res/GameData/11000_general_names.txt", "Aurora\nMilo_77\nKestrel\n");
        fs::create_directories(dir / "res/UIPanel");  // what marks a resource tree
        WriteAll(dir / "res/GameData/country.json",
                 R"([{"id": 1, "code": "NO", "name": "Norway"}])");
    }
    void TearDown() override { AESUtils::ResetIvSource(); }
    RunResult Tool(const std::string& args) {
        return RunCommand(std::string("'") + TAVORIX_TOOL_BIN + "' --config '" +
                              (dir / "config.json").string() + "' --resource-root '" +
                              (dir / "res").string() + "' --data-dir '" + (dir / "data").string() +
                              "' " + args,
                          dir.path());
    }
    // The false turns parse exceptions off, so output that is not JSON comes back as a discarded
    // value instead of throwing here.
    json Json(const std::string& args) {
        const RunResult r = Tool(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return json::parse(r.out, nullptr, false);
    }
    // Writes preferences into the data folder's store as the game would.
    void StorePrefs(const std::function<void()>& write) {
        // The store is opened and closed again within this call, so this process no longer holds
        // it when the tool starts on the same file.
        fs::create_directories(dir / "data");
        engine::Prefs::Open((dir / "data/prefs.db").string());
        write();
        engine::Prefs::Close();
    }
    TempDir dir{"rules_tool"};
};

}  // namespace

TEST_F(RulesToolTest, ChallengeShowsTheDaysRollOverWithoutChangingTheDataFolder) {
    StorePrefs([] {
        engine::Prefs::SetString("DailySongTime", "2025-12-31 20:00:00");
        // The stored day is 31 December with song 0 completed, a streak of 2 and 3 tickets. Asked
        // for the next day, the tool should report song 1102, a streak of 2 + 1 = 3 and a ticket
        // count back at 1.
        engine::Prefs::SetInt("DailySongIndex", 0);
        engine::Prefs::SetInt("DailySongAcieveMentComplete", 1);
        engine::Prefs::SetInt("DailySongAcieveMentCompleteDays", 2);
        engine::Prefs::SetInt("PlayerTicket", 3);
    });
    const std::string before = ReadAll(dir / "data/prefs.db");
    const json next = Json("challenge --date 2026-01-01");
    EXPECT_EQ(next["date"], "2026-01-01");
    EXPECT_EQ(next["rolledOver"], true);
    EXPECT_EQ(next["todaySong"]["levelId"], 1102);
    EXPECT_EQ(next["streak"], 3);
    EXPECT_EQ(next["rewardNotes"], 3);
    EXPECT_EQ(next["ticket"], 1);
    // Comparing the file's bytes also catches a write that leaves the asked-for values as they
    // were.
    EXPECT_EQ(ReadAll(dir / "data/prefs.db"), before);

    // Asks for the stored day after the roll-over was shown. Had the first command saved its
    // result, song 1101 and the 3 tickets would be gone.
    const json same = Json("challenge --date 2025-12-31");
    EXPECT_EQ(same["rolledOver"], false);
    EXPECT_EQ(same["todaySong"]["levelId"], 1101);
    EXPECT_EQ(same["completedToday"], true);
    EXPECT_EQ(same["ticket"], 3);
    ASSERT_EQ(same["achievements"].size(), 2u);
    EXPECT_EQ(same["achievements"][1]["levelId"], 4101);

    // An impossible month, a word and a date with a time are all refused as misuse, with the
    // option named in the error.
    for (const char* bad :
         {"--date 2026-13-01", "--date tomorrow", "--date '2026-01-01 10:00:00'"}) {
        const RunResult r = Tool(std::string("challenge ") + bad);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("--date"), std::string::npos) << r.err;
    }
}

TEST_F(RulesToolTest, TasksShowStoredProgressAndTheDueReset) {
    StorePrefs([] {
        // The target grows with the claims: taskNum 4 claimed once gives 4 * 2 = 8, and progress 9
        // reaches it, so the reward can be claimed again.
        engine::Prefs::SetInt("TaskCompleteValue9", 9);
        engine::Prefs::SetInt("TaskCompleteCount9", 1);
        // The command gets no date, so the stored day has to lie in the past for the reset to be
        // due.
        engine::Prefs::SetString("DailyTaskTime", "2025-3-1 08:00:00");
    });
    const json t = Json("tasks");
    EXPECT_EQ(t["dailyResetDue"], true);
    ASSERT_EQ(t["achievements"].size(), 1u);
    EXPECT_EQ(t["achievements"][0]["target"], 8);
    EXPECT_EQ(t["achievements"][0]["describe"], "Revive 8 times");
    EXPECT_EQ(t["achievements"][0]["canClaim"], true);
    EXPECT_EQ(t["achievements"][0]["reward"]["type"], "power");
    EXPECT_EQ(t["daily"][0]["progress"], 0);

    // A data file that cannot be parsed ends with 1, unlike a misused option, which ends with 2.
    WriteAll(dir / "res/GameData/task.json", "{broken");
    const RunResult r = Tool("tasks");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not JSON"), std::string::npos) << r.err;
}

TEST_F(RulesToolTest, LeaderboardAndBattleRepeatForASeedAndRefuseBadOptions) {
    // 29995 lies just under the maximum and comes first for this seed. The 101 rows are the
    // player's and 100 others.
    const json a = Json("leaderboard --min 15000 --max 30000 --seed 5 --score 29995");
    EXPECT_EQ(a, Json("leaderboard --min 15000 --max 30000 --seed 5 --score 29995"));
    EXPECT_NE(a["rows"], Json("leaderboard --min 15000 --max 30000 --seed 6")["rows"]);
    ASSERT_EQ(a["rows"].size(), 101u);
    EXPECT_EQ(a["playerRank"], 1);
    EXPECT_EQ(a["rows"][0]["player"], true);
    // A score of 1 is far below the minimum of 15000, so the player gets no rank, which shows as
    // null.
    EXPECT_TRUE(
        Json("leaderboard --min 15000 --max 30000 --seed 5 --score 1")["playerRank"].is_null());

    // Seat 0 is the player and seats 1 to 3 the opponents. The seats listed in --asking must hold
    // the same opponent in the rematch.
    const json b = Json("battle --seed 9 --wins 4 --again --asking 1,3");
    EXPECT_EQ(b, Json("battle --seed 9 --wins 4 --again --asking 1,3"));
    ASSERT_EQ(b["match"].size(), 4u);
    EXPECT_EQ(b["match"][0]["userName"], "You");
    EXPECT_EQ(b["match"][0]["winRate"], 4);
    // The country file holds a single entry, so the opponent's country is known whatever the seed.
    EXPECT_EQ(b["match"][2]["country"]["code"], "NO");
    EXPECT_EQ(b["rematch"][1], b["match"][1]);
    EXPECT_EQ(b["rematch"][3], b["match"][3]);

    // Covers a reversed range, absent or non-numeric options, a negative win count, the player's
    // own seat 0 in --asking, and --asking without --again.
    const char* bad[] = {"leaderboard --min 100 --max 50 --seed 1",
                         "leaderboard --max 50 --seed 1",
                         "leaderboard --min 1 --max 50",
                         "leaderboard --min x --max 50 --seed 1",
                         "battle --wins 2",
                         "battle --seed 1 --wins -1",
                         "battle --seed 1 --again --asking 0",
                         "battle --seed 1 --asking 2"};
    for (const char* args : bad) EXPECT_EQ(Tool(args).exitCode, 2) << args;
}
