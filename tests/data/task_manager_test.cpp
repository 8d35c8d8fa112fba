// Tasks and achievements over a small task file, with the day moved by a test clock.
#include "data/task_manager.h"

#include <gtest/gtest.h>

#include "data/player_keys.h"
#include "data/rules_support.h"
#include "engine/core/game_object.h"
#include "events/event_manager.h"

using nlohmann::json;
using namespace tavorix;
using namespace tavorix::testing;
using Keys = tavorix::PlayerPrefsKeys;

namespace {

// Numbers as JSON numbers and as text, as the file may give them.
const char* kTasks = R"([
  {"id": 1, "sec": "Score {0} points", "taskNum": "3", "rewardNum": 80, "isAchievement": "0",
   "type": 2, "rewardType": 1},
  {"id": 2, "sec": "Watch {0} videos", "taskNum": 2, "rewardNum": "1", "isAchievement": 0,
   "type": "3", "rewardType": "2"},
  {"id": 101, "sec": "Score {0} points in total", "taskNum": 10, "rewardNum": 300,
   "isAchievement": "1", "type": 2, "rewardType": 1},
  {"id": 102, "sec": "Revive {0} times", "taskNum": 5, "rewardNum": 4, "isAchievement": 1,
   "type": 4, "rewardType": 2}
])";

// The manager comes into being on the first Tm() call and reads the task file and the stored
// progress then. A test that wants certain preferences, a certain file or a certain day has to set
// them before that call, or before the first call after Restart.
class TaskTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        WriteAll(res / "GameData/task.json", kTasks);
    }
    static TaskManager* Tm() { return TaskManager::Instance(); }
    // Looks the task up anew on each use, so it also works after Restart or a sort. The id has to
    // be in the loaded file, because the result is dereferenced unchecked.
    static TaskData& Task(int id) { return *Tm()->FindTask(id); }
    // Drops the objects but leaves the preferences and the test clock alone, which is what a
    // restart of the game amounts to here.
    static void Restart() { engine::World::Reset(); }
    static int Coin() { return engine::Prefs::GetInt(Keys::playerCoin, 0); }
    static int Power() { return engine::Prefs::GetInt(Keys::playerPower, 0); }
};

// Listens the way a badge in the scene would and counts the posts. It registers in Awake, so it
// hears only events sent after it was added.
class RefreshCounter : public engine::Component {
public:
    void Awake() override {
        EventManager<MainSceneEvent>::Instance().AddListener(
            MainSceneEvent::TaskRedRefresh, this, [this](engine::Component*) { ++posts; });
    }
    int posts = 0;
};

}  // namespace

TEST_F(TaskTest, ReadsTheFileIntoDailyTasksAndAchievementsWithStoredProgress) {
    // Stored before the first Tm() call, so the manager finds both values while loading.
    engine::Prefs::SetInt(Keys::TaskCompleteValue(101), 17);
    engine::Prefs::SetInt(Keys::TaskCompleteCount(101), 2);
    ASSERT_TRUE(Tm()->Loaded());
    EXPECT_EQ(Tm()->gameObject()->name(), "TaskManager");
    ASSERT_EQ(Tm()->DailyTaskList().size(), 2u);
    ASSERT_EQ(Tm()->AchiveTaskList().size(), 2u);
    const TaskData& video = Tm()->DailyTaskList()[1];
    EXPECT_EQ(video.id, 2);
    EXPECT_EQ(video.rewardNum, 1);
    EXPECT_EQ(video.taskType, TaskType::VIDEO);
    EXPECT_EQ(video.rewardType, RewardType::POWER);
    EXPECT_FALSE(video.isAchievement);     // the number 0, read as text
    EXPECT_TRUE(Task(102).isAchievement);  // the number 1
    // Claimed twice: target 10 * 3, also in the description.
    EXPECT_EQ(Task(101).taskNum, 30);
    EXPECT_EQ(Task(101).completeValue, 17);
    EXPECT_EQ(Task(101).Describe(), "Score 30 points in total");
}

TEST_F(TaskTest, EventsCountOnEveryTaskOfTheirTypeAndAlwaysPostTheBadgeRefresh) {
    // Added ahead of the first event, or the count of posts would come out short.
    auto* counter = engine::GameObject::Create("counter")->AddComponent<RefreshCounter>();
    // Tasks 1 and 101 share the type SCORE and both take the full 1200, though their targets are 3
    // and 10: progress is not capped at the target.
    Tm()->AddCompValueByType(TaskType::SCORE, 1200);
    EXPECT_EQ(Task(1).completeValue, 1200);
    EXPECT_EQ(Task(101).completeValue, 1200);
    EXPECT_EQ(Task(2).completeValue, 0);
    EXPECT_EQ(engine::Prefs::GetInt(Keys::TaskCompleteValue(101)), 1200);
    Tm()->AddCompValueByType(TaskType::CROWN, 1);            // no task of that type
    Tm()->AddCompValueByType(static_cast<TaskType>(42), 1);  // outside the table
    // One post for each of the three calls above, including the two that matched no task.
    EXPECT_EQ(counter->posts, 3);
    // Progress saturates instead of wrapping round to a negative value.
    Tm()->AddCompValueByType(TaskType::SCORE, INT32_MAX);
    // 1200 + 2147483647 does not fit in an int, so the sum has to stop at the maximum.
    EXPECT_EQ(Task(1).completeValue, INT32_MAX);
}

TEST_F(TaskTest, ADailyTaskIsClaimedOnceADayAndStartsFromZeroTheNextDay) {
    Tm()->AddCompValueByType(TaskType::SCORE, 5);
    EXPECT_TRUE(Tm()->GetCanDailyTaskReward());
    // Rewards are checked as a difference, so the balance the player starts with does not matter.
    const int coins = Coin();
    EXPECT_TRUE(Tm()->Claim(Task(1)));
    EXPECT_EQ(Coin(), coins + 80);
    // Progress 5 still covers the target 3, which does not rise for a daily task. Only the stored
    // claim can stop the second reward.
    EXPECT_FALSE(Tm()->Claim(Task(1)));
    EXPECT_EQ(Coin(), coins + 80);
    EXPECT_EQ(Task(1).completeValue, 5);  // stays at 5/3
    EXPECT_EQ(Task(1).taskNum, 3);
    EXPECT_FALSE(Tm()->GetCanDailyTaskReward());
    Tm()->AddCompValueByType(TaskType::SCORE, 2);  // counts on after the claim
    EXPECT_EQ(Task(1).completeValue, 7);

    // The same day after a restart: still claimed.
    Restart();
    // This lookup creates the new manager, which compares the stored day with the clock and finds
    // them equal.
    EXPECT_EQ(Task(1).completeCount, 1);
    EXPECT_FALSE(Tm()->Claim(Task(1)));

    // A day change while the game stays open resets nothing...
    NextDay();
    EXPECT_EQ(Task(1).completeValue, 7);
    // ...until the manager is created again.
    Restart();
    EXPECT_EQ(Task(1).completeValue, 0);
    EXPECT_EQ(Task(1).completeCount, 0);
    // The default of -1 tells a stored 0 from a key that is absent: the reset must write the zero,
    // not just clear the copy in memory.
    EXPECT_EQ(engine::Prefs::GetInt(Keys::TaskCompleteCount(1), -1), 0);
    // Comes to 7, the 5 + 2 points scored before the day changed.
    EXPECT_EQ(Task(101).completeValue, 1207 - 1200);  // achievements keep theirs
}

TEST_F(TaskTest, DailyResetAcrossAYearButNotForAClockSetBack) {
    // Set before the first Tm() call, so 31 December is the day on record.
    SetNow(2025, 12, 31, 22);
    Tm()->AddCompValueByType(TaskType::VIDEO, 2);
    Restart();
    // Restart creates nothing by itself; the manager reads the clock in the next line, so this
    // date still counts.
    SetNow(2025, 3, 1);  // back in time
    EXPECT_EQ(Task(2).completeValue, 2);
    Restart();
    // Month and day both drop from 12/31 to 1/1, so the comparison has to include the year. Only 2
    // hours 10 minutes have passed since 22:00 on 31 December, so it is the calendar day that
    // matters, not 24 elapsed hours.
    SetNow(2026, 1, 1, 0, 10);
    EXPECT_EQ(Task(2).completeValue, 0);
}

TEST_F(TaskTest, AnAchievementKeepsItsProgressAndRaisesItsTargetWithEachClaim) {
    engine::Prefs::SetInt(Keys::playerPower, 3);
    Tm()->AddCompValueByType(TaskType::REVIVE, 11);
    EXPECT_TRUE(Tm()->GetCanAchiveTaskReward());
    // Each claim raises the target by the base of 5 and takes nothing from the progress: 11 covers
    // 5 and 10 but not 15, so two claims succeed and the third fails.
    EXPECT_TRUE(Tm()->Claim(Task(102)));  // 11/5
    EXPECT_EQ(Task(102).taskNum, 10);
    EXPECT_TRUE(Tm()->Claim(Task(102)));  // 11/10
    EXPECT_EQ(Task(102).taskNum, 15);
    EXPECT_FALSE(Tm()->Claim(Task(102)));  // 11/15
    EXPECT_EQ(Power(), 3 + 4 + 4);         // energy rewards
    EXPECT_EQ(Task(102).completeValue, 11);
    Restart();
    // The target is not read back as such: two stored claims and the base give 5 * (2 + 1) = 15.
    EXPECT_EQ(Task(102).taskNum, 15);
    EXPECT_EQ(Task(102).Describe(), "Revive 15 times");
    EXPECT_FALSE(Tm()->GetCanReward());
}

TEST_F(TaskTest, ClaimedDailyTasksSortLast) {
    Tm()->AddCompValueByType(TaskType::SCORE, 3);
    // Task 1 stands first in the file, so only the claim can move it behind task 2, which has no
    // progress at all.
    Tm()->Claim(Task(1));
    Tm()->SortDailyTaskList();
    EXPECT_EQ(Tm()->DailyTaskList().front().id, 2);
    EXPECT_EQ(Tm()->DailyTaskList().back().id, 1);
}

TEST_F(TaskTest, BadTaskFilesAreLoggedAndLoseNoStoredProgress) {
    engine::Prefs::SetInt(Keys::TaskCompleteValue(1), 2);
    // Nine days before the test clock, so a daily reset is due in each case until one of them
    // loads.
    StoreDateTime(Keys::dailyTaskTime, DateTime::FromFields(2025, 3, 1).value());
    // One form of the task file, the number of tasks expected in both lists together, and a part
    // of the error it must log.
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        size_t tasks;
        const char* logged;
    };
    const Case cases[] = {
        {"missing", nullptr, 0, "not found"},
        {"not JSON", "[{\"id\": 1,", 0, "not JSON"},
        {"not an array", "{\"id\": 1}", 0, "not a JSON array"},
        {"bad entries skipped",
         R"([{"id": "x1", "sec": "a", "taskNum": 1, "rewardNum": 1, "isAchievement": "0",
              "type": 1, "rewardType": 1},
             {"id": 3, "sec": "a", "taskNum": 0, "rewardNum": 1, "isAchievement": "1",
              "type": 1, "rewardType": 1},
             {"id": 4, "sec": "a", "taskNum": 2, "rewardNum": 1, "isAchievement": "0",
              "type": 1, "rewardType": 7},
             {"id": 5, "sec": "a", "taskNum": 99999999999, "rewardNum": 1, "isAchievement": "0",
              "type": 1, "rewardType": 1},
             {"id": 6, "taskNum": 2, "rewardNum": 1, "isAchievement": "0", "type": 1,
              "rewardType": 1},
             {"id": 7, "sec": "ok", "taskNum": 2, "rewardNum": 1, "isAchievement": "0",
              "type": 1, "rewardType": 1},
             {"id": 7, "sec": "twin", "taskNum": 2, "rewardNum": 1, "isAchievement": "0",
              "type": 1, "rewardType": 1}, 12])",
         1, "appears twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The manager has to go before the file is swapped, and the log has to be listening before
        // the next Tm() call, because that call loads the file and reports its errors.
        Restart();
        fs::remove(res / "GameData/task.json");
        if (c.text) WriteAll(res / "GameData/task.json", c.text);
        ErrorLog log;
        EXPECT_EQ(Tm()->DailyTaskList().size() + Tm()->AchiveTaskList().size(), c.tasks);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_FALSE(Tm()->GetCanReward());
        // Must also be harmless with empty lists. In the last case it leaves task 7 at 1 of 2.
        Tm()->AddCompValueByType(TaskType::UNLOCKSONG, 1);
        // The three unreadable files come first in the table, so their checks see the stored day
        // before a successful load can change it.
        if (c.tasks == 0) {
            EXPECT_FALSE(Tm()->Loaded());
            // No daily reset was spent on a file that could not be read.
            EXPECT_EQ(engine::Prefs::GetInt(Keys::TaskCompleteValue(1)), 2);
            EXPECT_EQ(engine::Prefs::GetString(Keys::dailyTaskTime), "2025-3-1 00:00:00");
        } else {
            // Of the eight entries one loads and each of the other seven logs one line. Of the two
            // with id 7 the first is kept.
            EXPECT_EQ(log.lines().size(), 7u);
            EXPECT_EQ(Task(7).describe, "ok");
        }
    }
}
