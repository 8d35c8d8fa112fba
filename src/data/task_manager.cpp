/*
 * Loads the tasks, counts progress and pays rewards, with progress kept in the preference store by
 * task id. On awake, LoadTasks parses the resource into a daily and an achievement list, then
 * UpdateDailyTask zeroes the daily progress if a new day has begun. AddCompValueByType changes
 * progress, and Claim pays a reward and records it; both save first and then post TaskRedRefresh.
 * A daily task pays once until the next reset, while an achievement moves on to a higher target
 * with each claim.
 */
#include "data/task_manager.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "data/date_time.h"
#include "data/player_account.h"
#include "data/player_keys.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/resources.h"
#include "events/event_manager.h"

namespace tavorix {
namespace {

using Keys = PlayerPrefsKeys;
using engine::Prefs;

// Callers compute in 64 bits and narrow here, so a counter at its limit stays there instead of
// wrapping to a negative value.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A value read through its text form: 5 and "5" are the same; blanks around the text are allowed.
std::string TextOf(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end()) throw TaskFileError(std::string("no \"") + key + "\"");
    if (it->is_string()) return it->get<std::string>();
    // Floats and booleans are refused: 5.0 throws, and so does true for "isAchievement", which
    // must be written as 1 or "1" to count as set.
    if (it->is_number_integer()) return it->dump();
    throw TaskFileError(std::string("\"") + key + "\" is neither text nor a whole number");
}

int32_t IntOf(const nlohmann::json& entry, const char* key) {
    std::string text = TextOf(entry, key);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos) throw TaskFileError(std::string("\"") + key + "\" is empty");
    text = text.substr(first, last - first + 1);
    int32_t value = 0;
    // from_chars does not accept a leading plus, so it is stepped over. A lone "+" leaves nothing
    // to parse and is reported as an error.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw TaskFileError(std::string("\"") + key + "\" is not a 32-bit whole number: \"" + text +
                            "\"");
    return value;
}

void PostRefresh(engine::Component* sender) {
    EventManager<MainSceneEvent>::Instance().PostNotification(MainSceneEvent::TaskRedRefresh,
                                                              sender);
}

}  // namespace

// ---- TaskData -------------------------------------------------------------------------------

TaskData TaskData::FromJson(const nlohmann::json& entry) {
    if (!entry.is_object()) throw TaskFileError("an entry is not an object");
    TaskData t;
    t.id = IntOf(entry, "id");
    auto sec = entry.find("sec");
    if (sec == entry.end() || !sec->is_string()) throw TaskFileError("no text \"sec\"");
    t.describe = sec->get<std::string>();
    // Both start equal. baseTaskNum stays as the file gives it, while LoadTasks and Claim raise
    // taskNum for achievements.
    t.baseTaskNum = t.taskNum = IntOf(entry, "taskNum");
    // A target of 0 would be met with no progress at all, and an achievement's target would stay 0
    // however often it was claimed.
    if (t.baseTaskNum < 1)
        throw TaskFileError("\"taskNum\" must be at least 1, not " + std::to_string(t.baseTaskNum));
    t.rewardNum = IntOf(entry, "rewardNum");
    if (t.rewardNum < 0) throw TaskFileError("\"rewardNum\" is negative");
    t.isAchievement = TextOf(entry, "isAchievement") == "1";
    t.taskType = static_cast<TaskType>(IntOf(entry, "type"));
    const int32_t reward = IntOf(entry, "rewardType");
    if (reward != int32_t(RewardType::COIN) && reward != int32_t(RewardType::POWER))
        throw TaskFileError("\"rewardType\" " + std::to_string(reward) + " is neither 1 nor 2");
    t.rewardType = static_cast<RewardType>(reward);
    return t;
}

std::string TaskData::Describe() const {
    std::string out = describe;
    const std::string target = std::to_string(taskNum);
    for (size_t at = out.find("{0}"); at != std::string::npos; at = out.find("{0}", at)) {
        out.replace(at, 3, target);
        // Steps past the inserted number, so the search goes on in the remaining text. With
        // taskNum 15, "Play {0} songs" becomes "Play 15 songs".
        at += target.size();
    }
    return out;
}

// A daily task must also be unclaimed. An achievement needs no such test, because each claim
// raises its taskNum.
bool TaskData::CanClaim() const {
    return completeValue >= taskNum && (isAchievement || completeCount <= 0);
}

// The target grows by one base per claim: base 10 gives 10, 20 and 30 after 0, 1 and 2 claims. A
// negative stored count is treated as 0.
int32_t TaskData::AchievementTarget(int32_t base, int32_t claims) {
    return Saturate(int64_t(base) * (int64_t(std::max(claims, 0)) + 1));
}

// ---- TaskManager ------------------------------------------------------------------------------

void TaskManager::LoadTasks(std::vector<TaskData>& daily, std::vector<TaskData>& achievements) {
    // Cleared before anything can throw, so a failed load leaves both lists empty instead of
    // holding old tasks.
    daily.clear();
    achievements.clear();
    std::optional<std::string> text = engine::Resources::LoadText(kTaskResource);
    if (!text) throw TaskFileError(std::string("resource \"") + kTaskResource + "\" not found");
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {  // a syntax error or a number out of range
        throw TaskFileError(std::string(kTaskResource) + " is not JSON: " + e.what());
    }
    if (!root.is_array()) throw TaskFileError(std::string(kTaskResource) + " is not a JSON array");

    std::set<int32_t> ids;
    for (size_t i = 0; i < root.size(); ++i) {
        TaskData t;
        try {
            t = TaskData::FromJson(root[i]);
        } catch (const TaskFileError& e) {
            engine::LogErrorF("TaskManager: ", kTaskResource, " entry ", i, " skipped: ", e.what());
            continue;
        }
        // Progress is stored by id: a second task of the same id would share it.
        if (!ids.insert(t.id).second) {
            engine::LogErrorF("TaskManager: ", kTaskResource, " entry ", i, " skipped: id ", t.id,
                              " appears twice");
            continue;
        }
        // The stored count must be read before the target is worked out from it. A daily task
        // keeps the taskNum of the file.
        t.completeCount = Prefs::GetInt(Keys::TaskCompleteCount(t.id), 0);
        t.completeValue = Prefs::GetInt(Keys::TaskCompleteValue(t.id), 0);
        if (t.isAchievement) {
            t.taskNum = TaskData::AchievementTarget(t.baseTaskNum, t.completeCount);
            achievements.push_back(std::move(t));
        } else {
            daily.push_back(std::move(t));
        }
    }
}

void TaskManager::OnManagerAwake() {
    try {
        LoadTasks(dailyTaskList_, achiveTaskList_);
        loaded_ = true;
    } catch (const TaskFileError& e) {
        // Without the file there is nothing to count; the stored progress waits untouched (no
        // daily reset is spent) for a start with a good file.
        engine::LogErrorF("TaskManager: no tasks: ", e.what());
    }
    engine::LogInfoF("AchiveTaskList", achiveTaskList_.size());
    engine::LogInfoF("DailyTaskList", dailyTaskList_.size());
    if (loaded_) UpdateDailyTask();
}

void TaskManager::UpdateDailyTask() {
    const DateTime now = Clock::Now();
    // DateTime::MinValue() stands in when no earlier reset is stored. On the same day nothing is
    // written, so repeated calls keep the progress.
    if (!IsNewDay(now, ReadStoredDateTime(Keys::dailyTaskTime, DateTime::MinValue()))) return;
    StoreDateTime(Keys::dailyTaskTime, now);
    // Achievements are left out on purpose of the reset: their progress and claim counts run on
    // from day to day.
    for (TaskData& t : dailyTaskList_) {
        t.completeCount = 0;
        t.completeValue = 0;
        SaveData(t);
    }
}

// Adds to each task of the type in both lists, claimed daily tasks included; a negative value
// lowers the progress. Only the value is saved, since the claim count does not change here. One
// refresh is posted at the end, even when no task matched.
void TaskManager::AddCompValueByType(TaskType type, int32_t value) {
    for (auto* list : {&achiveTaskList_, &dailyTaskList_}) {
        for (TaskData& t : *list) {
            if (t.taskType != type) continue;
            t.completeValue = Saturate(int64_t(t.completeValue) + value);
            SaveCompeletValue(t);
        }
    }
    PostRefresh(this);
}

void TaskManager::SaveData(const TaskData& data) {
    SaveCompeletValue(data);
    SaveCompeletCount(data);
}
void TaskManager::SaveCompeletValue(const TaskData& data) {
    Prefs::SetInt(Keys::TaskCompleteValue(data.id), data.completeValue);
}
void TaskManager::SaveCompeletCount(const TaskData& data) {
    Prefs::SetInt(Keys::TaskCompleteCount(data.id), data.completeCount);
}

bool TaskManager::GetCanDailyTaskReward() const {
    return std::any_of(dailyTaskList_.begin(), dailyTaskList_.end(), [](const TaskData& t) {
        return t.completeValue >= t.taskNum && t.completeCount <= 0;
    });
}
// The claim count plays no part: with base 10 and progress 25, claims at 10 and 20 succeed, then
// the target is 30 and this turns false.
bool TaskManager::GetCanAchiveTaskReward() const {
    return std::any_of(achiveTaskList_.begin(), achiveTaskList_.end(),
                       [](const TaskData& t) { return t.completeValue >= t.taskNum; });
}
bool TaskManager::GetCanReward() const {
    return GetCanDailyTaskReward() || GetCanAchiveTaskReward();
}

// Unclaimed tasks, with count 0, move ahead of claimed ones; the stable sort keeps the present
// order within each group. Elements change places, so pointers from FindTask may then refer to
// another task.
void TaskManager::SortDailyTaskList() {
    std::stable_sort(
        dailyTaskList_.begin(), dailyTaskList_.end(),
        [](const TaskData& a, const TaskData& b) { return a.completeCount < b.completeCount; });
}

// Pass the manager's own element, as FindTask returns it. With a copy the claim would reach the
// store, but the task in the list would still look unclaimed.
bool TaskManager::Claim(TaskData& task) {
    if (!task.CanClaim()) return false;
    const PlayerAccount& account = PlayerAccount::Get();
    // FromJson admits only POWER and COIN, so the else branch means COIN for a loaded task.
    if (task.rewardType == RewardType::POWER)
        account.AddPower(task.rewardNum);
    else
        account.AddCoin(task.rewardNum);
    // The count goes up before the target is derived from it. This also blocks a second claim of a
    // daily task, as CanClaim wants a count of 0 there.
    task.completeCount = Saturate(int64_t(task.completeCount) + 1);
    if (task.isAchievement)
        task.taskNum = TaskData::AchievementTarget(task.baseTaskNum, task.completeCount);
    SaveData(task);
    PostRefresh(this);
    return true;
}

// Ids are unique across both lists after LoadTasks, so the search order does not affect the
// result. The pointer leads into a list and must not be kept across a reload; an unknown id gives
// null.
TaskData* TaskManager::FindTask(int32_t id) {
    for (auto* list : {&dailyTaskList_, &achiveTaskList_})
        for (TaskData& t : *list)
            if (t.id == id) return &t;
    return nullptr;
}

}  // namespace tavorix
