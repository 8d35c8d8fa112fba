#pragma once
// Daily tasks and achievements. The game reports events by type (a song unlocked, points
// scored, a video watched, a revive, three stars, crowns) and the manager adds them to every
// task of that type. Daily tasks start from zero each new day and can be claimed once a day;
// achievements count for ever and their target grows with every claim (the file's target times
// claims + 1).
//
//   TaskManager::Instance()->AddCompValueByType(TaskType::SCORE, runScore);
//   if (TaskManager::Instance()->GetCanReward()) ...           // badge
//   TaskManager::Instance()->Claim(task);                      // task screen
//
// The tasks come from the built-in JSON text "GameData/task"; progress and claim counts live in
// the preference store ("TaskCompleteValue" / "TaskCompleteCount" + id, "DailyTaskTime"). Created
// on first use (object "TaskManager", persists across scene loads); the daily reset runs only
// then, not at midnight while the game stays open. Main thread only.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "events/managers.h"

namespace tavorix {

enum class TaskType : int32_t {
    UNLOCKSONG = 1,
    SCORE = 2,
    VIDEO = 3,
    REVIVE = 4,
    STAR = 5,
    CROWN = 6
};
enum class RewardType : int32_t { COIN = 1, POWER = 2 };

// An entry of the task file that cannot become a task.
class TaskFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TaskData {
    int32_t id = 0;
    std::string describe;     // "{0}" stands for the current target
    int32_t taskNum = 0;      // current target
    int32_t baseTaskNum = 0;  // the file's target
    int32_t rewardNum = 0;
    bool isAchievement = false;
    TaskType taskType = TaskType::UNLOCKSONG;  // a value outside the table never matches
    RewardType rewardType = RewardType::COIN;
    int32_t completeCount = 0;  // claims (daily tasks: 0 or 1 per day)
    int32_t completeValue = 0;  // progress

    // One object of the task file ("id", "sec", "taskNum", "rewardNum", "isAchievement", "type",
    // "rewardType"; numbers as JSON numbers or as their text). Throws TaskFileError.
    static TaskData FromJson(const nlohmann::json& entry);

    // The description with the current target in place of "{0}".
    std::string Describe() const;
    // Progress has reached the target (and a daily task was not claimed today).
    bool CanClaim() const;
    // The target after c claims: the file's target times (c + 1), saturating.
    static int32_t AchievementTarget(int32_t base, int32_t claims);
};

class TaskManager : public SelfCreatingManager<TaskManager> {
public:
    static constexpr const char* kName = "TaskManager";
    static constexpr const char* kTaskResource = "GameData/task";

    // Adds value to the progress of every achievement, then every daily task, of that type
    // (saturating; progress counts on past the target and after a claim), stores it, and posts
    // MainSceneEvent::TaskRedRefresh whether or not a task matched.
    void AddCompValueByType(TaskType type, int32_t value);
    // Starts the daily tasks from zero when a new calendar day has begun since "DailyTaskTime"
    // (a new year counts; a clock set back does not).
    void UpdateDailyTask();

    static void SaveData(const TaskData& data);
    static void SaveCompeletValue(const TaskData& data);
    static void SaveCompeletCount(const TaskData& data);

    bool GetCanReward() const;
    bool GetCanDailyTaskReward() const;
    bool GetCanAchiveTaskReward() const;
    // Claimed daily tasks last (stable, so equal counts keep the file order).
    void SortDailyTaskList();

    // The claim of the task screen: when the task can be claimed, pays rewardNum coins or energy
    // through the player account, counts the claim, raises an achievement's target and stores
    // both values. False (and nothing changes) when it cannot be claimed.
    bool Claim(TaskData& task);

    std::vector<TaskData>& DailyTaskList() { return dailyTaskList_; }
    std::vector<TaskData>& AchiveTaskList() { return achiveTaskList_; }
    const std::vector<TaskData>& DailyTaskList() const { return dailyTaskList_; }
    const std::vector<TaskData>& AchiveTaskList() const { return achiveTaskList_; }
    TaskData* FindTask(int32_t id);
    // False when the task file could not be read; the lists are then empty and no stored
    // progress was touched.
    bool Loaded() const { return loaded_; }

    // The tasks of the file with their stored progress, without the daily reset (tools).
    // Bad entries are skipped with an error line; an unreadable file throws TaskFileError.
    static void LoadTasks(std::vector<TaskData>& daily, std::vector<TaskData>& achievements);

protected:
    void OnManagerAwake() override;

private:
    std::vector<TaskData> dailyTaskList_;
    std::vector<TaskData> achiveTaskList_;
    bool loaded_ = false;
};

}  // namespace tavorix
