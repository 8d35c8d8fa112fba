// challenge, tasks, leaderboard, battle: the rule managers' answers as JSON, for content authors
// and support. challenge and tasks read a data folder without changing it: they work on a
// private copy of its preferences (and downloaded daily list).
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "app/tool/command.h"
#include "data/battle_manager.h"
#include "data/challenge_manager.h"
#include "data/date_time.h"
#include "data/game_config.h"
#include "data/player_account.h"
#include "data/player_keys.h"
#include "data/rank_manager.h"
#include "data/task_manager.h"
#include "engine/paths.h"
#include "engine/prefs.h"

namespace tavorix::tool {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Keys = PlayerPrefsKeys;

// Reads a whole-number option in the int32 range. Passing nullopt as the fallback makes the option
// required; either kind of failure is a UsageError, so the tool exits with 2.
int32_t IntOption(const Args& args, const std::string& name, std::optional<int32_t> fallback) {
    const auto v = args.Value(name);
    if (!v) {
        if (!fallback) throw UsageError(name + " N is required");
        return *fallback;
    }
    try {
        size_t used = 0;
        // stoll stops at the first character it cannot use and reports how many it read: "12abc"
        // gives used = 2 against a size of 5 and is refused. 3000000000 fits a long long but not
        // an int32, so the range test catches it. The throw here is caught just below, which gives
        // every bad value the same message.
        const long long n = std::stoll(*v, &used);
        if (used != v->size() || n < INT32_MIN || n > INT32_MAX) throw std::out_of_range(*v);
        return static_cast<int32_t>(n);
    } catch (const std::exception&) {
        throw UsageError(name + " needs a whole number, got '" + *v + "'");
    }
}

// The data folder's preferences and downloaded daily list, copied to a folder of our own that
// then serves as the data folder: what the managers change on a roll-over stays in the copy.
class DataFolderCopy {
public:
    DataFolderCopy() {
        // The preferences are not opened here, because the real file must stay untouched; they are
        // opened from the copy at the end of the constructor.
        StartEngine({.openPrefs = false, .openLogFile = false});
        // The preferences live in the data folder, the downloaded list in the cache folder.
        const fs::path prefs = fs::path(engine::DataDir()) / "prefs.db";
        // Both source paths must be taken before SetDataDir and ResetPersistentPaths below, or
        // they could point into the new folder instead of the player's.
        const fs::path dailyList = GameConfig::dailySongPatch();
        // The process id keeps tools running at the same time apart, and the counter keeps several
        // copies within one process apart, as in "tavorix-tool-4242-0".
        dir_ = fs::temp_directory_path() /
               ("tavorix-tool-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        // This creates dir_ along with its subfolder. copy_file does not create missing parent
        // folders, so it has to happen before the loop.
        fs::create_directories(dir_ / "GameData");
        std::error_code ec;
        // A source that does not exist is passed over, so a fresh data folder works too. A copy
        // that fails does throw, since copy_file is called without an error code.
        for (const auto& [from, rel] : {std::pair{prefs, "prefs.db"},
                                        std::pair{dailyList, "GameData/DailySongList.json"}})
            if (fs::is_regular_file(from, ec))
                fs::copy_file(from, dir_ / rel, fs::copy_options::overwrite_existing);
        // From here on the process works on the copy. The folder is switched first, then the paths
        // GameConfig holds are reset, and only then are the preferences opened.
        engine::SetDataDir(dir_.string());
        GameConfig::ResetPersistentPaths();
        engine::Prefs::Open((dir_ / "prefs.db").string());
    }
    // The preferences are closed before their file is deleted, and remove_all takes an error code
    // so that a failed clean-up cannot throw out of a destructor. The data folder is not switched
    // back, so the object must outlive all work with the managers.
    ~DataFolderCopy() {
        engine::Prefs::Close();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Two objects sharing one dir_ would both delete it, so copying is ruled out.
    DataFolderCopy(const DataFolderCopy&) = delete;
    DataFolderCopy& operator=(const DataFolderCopy&) = delete;

private:
    static inline int counter_ = 0;
    fs::path dir_;
};

// A null song becomes JSON null, so "todaySong" is present in the output even when there is no
// song.
ordered_json SongJson(const SongDataPtr& s) {
    if (!s) return nullptr;
    return {{"levelId", s->LevelID},      {"songId", s->SongID},
            {"songName", s->SongName},    {"artist", s->Artist},
            {"listIndex", s->listIndex},  {"levelScore", s->LevelScore()},
            {"levelStar", s->LevelStar()}};
}

// ---- challenge ----------------------------------------------------------------------------------

std::string IsoDate(DateTime t) {
    // The text needs 10 characters and the terminator for a four-digit year; snprintf cuts off
    // anything beyond the buffer.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.Year(), t.Month(), t.Day());
    return buf;
}

// Takes the date, makes the private copy, fixes the clock and only then asks the manager for the
// song, so that a roll-over happens on the chosen day and inside the copy.
int RunChallenge(const Args& args) {
    std::optional<DateTime> date;
    if (auto text = args.Value("--date")) {
        date = DateTime::Parse(*text);
        // Text with a colon is refused even when Parse accepts it, because the option stands for a
        // day and not for a time of day.
        if (!date || text->find(':') != std::string::npos)
            throw UsageError("--date needs YYYY-MM-DD, got '" + *text + "'");
        // Twelve hours are added, so a date parsed as midnight becomes noon of the same day, well
        // away from either day boundary.
        date = date->AddSeconds(12 * 3600);
    }
    DataFolderCopy copy;
    // The clock has to be fixed before the first call to the manager. The lambda holds its own
    // copy of the date, so it does not depend on the local variable.
    if (date) Clock::SetNowProvider([d = *date] { return d; });
    // Must be read before GetTodaySong: a roll-over shows only as a difference between the stored
    // time before that call and after it.
    const DateTime before = ChallengeManager::GetDailySongTime();
    ChallengeManager* cm = ChallengeManager::Instance();
    SongDataPtr today = cm->GetTodaySong();
    const bool rolled = ChallengeManager::GetDailySongTime() != before;
    ordered_json achievements = ordered_json::array();
    bool canClaim = false;
    // Without a song for today the list stays empty and canClaim stays false.
    if (today) {
        for (const SongDataPtr& row : cm->GetLevelListBySongID(today->SongID)) {
            int id = -1;
            bool earned = false;
            if (row->Difficulty == SongDifficulty::Normal) {
                id = ChallengeManager::achieveThreeStars;
                earned = row->LevelStar() >= 3;
            } else if (row->Difficulty == SongDifficulty::Endless) {
                id = ChallengeManager::achieveThreeCrowns;
                earned = row->LevelStar() > 2;
            } else {
                // Rows of other difficulties have no achievement here and are left out of the
                // list.
                continue;
            }
            const bool claimed = ChallengeManager::AcieveHaveGet(id);
            // One earned and unclaimed row is enough: if the first is earned and claimed and the
            // second earned and unclaimed, the result is true. Later rows cannot turn it back to
            // false.
            canClaim = canClaim || (earned && !claimed);
            achievements.push_back(
                {{"id", id}, {"levelId", row->LevelID}, {"earned", earned}, {"claimed", claimed}});
        }
    }
    // Read after GetTodaySong, so it includes whatever a roll-over did to the streak. The same
    // value selects the reward below.
    const int streak = ChallengeManager::GetAcieveHaveCompleteDays();
    ordered_json out = {
        {"date", IsoDate(Clock::Now())},
        {"rolledOver", rolled},
        {"todaySong", SongJson(today)},
        {"dailySongIndex", ChallengeManager::GetTodaySongIdx()},
        {"dailySongs", cm->GetAllSongList().size()},
        {"streak", streak},
        {"completedToday", ChallengeManager::AcieveHaveComplete()},
        {"rewardNotes", ChallengeManager::GetTodayAwardValue(streak)},
        {"ticket", engine::Prefs::GetInt(Keys::playerTicket, 0)},
        {"achievements", achievements},
        {"canClaim", canClaim},
    };
    std::printf("%s\n", out.dump(2).c_str());
    // The fixed clock is taken out only after the output is built, since the "date" field still
    // reads Clock::Now().
    Clock::SetNowProvider({});
    return 0;
}

// The operand limits keep their default of 0, so Main answers any operand with the usage line.
const CommandRegistration challenge({
    .name = "challenge",
    .summary = "print today's challenge song, streak, ticket and achievements as JSON",
    .valueOptions = {"--date"},
    .run = RunChallenge,
    .details = "  --date YYYY-MM-DD  the day to look at (default: today)\n"
               "Reads the data folder (--data-dir) as the game would on that day, including the "
               "roll-over\nto a new song, on a private copy: the data folder itself is never "
               "changed.",
});

// ---- tasks --------------------------------------------------------------------------------------

ordered_json TaskJson(const TaskData& t) {
    // The task type is printed as the enum's number, so renumbering the enum changes the output.
    // The reward type is printed as a word, and everything other than POWER shows as "coin".
    return {
        {"id", t.id},
        {"describe", t.Describe()},
        {"type", static_cast<int>(t.taskType)},
        {"target", t.taskNum},
        {"progress", t.completeValue},
        {"claims", t.completeCount},
        {"reward",
         {{"type", t.rewardType == RewardType::POWER ? "power" : "coin"}, {"amount", t.rewardNum}}},
        {"canClaim", t.CanClaim()}};
}

int RunTasks(const Args&) {
    DataFolderCopy copy;
    std::vector<TaskData> daily, achievements;
    try {
        // Fills both lists from the copied preferences, so the progress shown is the player's
        // while any write stays in the copy.
        TaskManager::LoadTasks(daily, achievements);
    } catch (const TaskFileError& e) {
        throw ToolError(e.what());
    }
    // MinValue is the fallback for a folder with no stored reset time.
    const DateTime last = ReadStoredDateTime(Keys::dailyTaskTime, DateTime::MinValue());
    // The reset is only reported, not carried out here: "daily" shows the tasks as LoadTasks
    // returned them, even when a reset is due.
    ordered_json out = {{"dailyTaskTime", last.ToText()},
                        {"dailyResetDue", IsNewDay(Clock::Now(), last)},
                        {"daily", ordered_json::array()},
                        {"achievements", ordered_json::array()}};
    for (const TaskData& t : daily) out["daily"].push_back(TaskJson(t));
    for (const TaskData& t : achievements) out["achievements"].push_back(TaskJson(t));
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

const CommandRegistration tasks({
    .name = "tasks",
    .summary = "print the daily tasks and achievements with the data folder's progress as JSON",
    .run = RunTasks,
    .details = "Progress and claims come from the data folder (--data-dir); \"dailyResetDue\" "
               "tells whether the\ngame's next start resets the daily tasks. Nothing is written.",
});

// ---- leaderboard --------------------------------------------------------------------------------

int RunLeaderboard(const Args& args) {
    // The seed is a common option that Main takes out before the command's own options, so it is
    // found here and not in args. It is required so that the same call gives the same board.
    if (!CommonOptions().seed) throw UsageError("--seed N is required");
    const int32_t lo = IntOption(args, "--min", std::nullopt);
    const int32_t hi = IntOption(args, "--max", std::nullopt);
    // The upper bound is exclusive, so equal bounds would leave no score to draw: 100 to 100 is
    // refused, 100 to 101 is accepted.
    if (hi <= lo) throw UsageError("--max must be above --min");
    const int32_t song = IntOption(args, "--song", 1);
    // Start-up applies the seed, so it must come before the manager draws anything.
    StartEngine({.openPrefs = false, .openLogFile = false});
    RankManager* rm = RankManager::Instance();
    rm->RandomListData(lo, hi, song);
    // This tests only whether the option was given; the fallback of 0 below therefore never comes
    // into play.
    if (args.Value("--score")) {
        RankData me;
        me.Person.name = "You";
        // The local id is what marks the player: the "player" field below compares each row's
        // userId with it.
        me.Person.userId = GameConfig::myLocalId;
        me.score = IntOption(args, "--score", 0);
        rm->AddMyRank(me);
    }
    ordered_json rows = ordered_json::array();
    const auto& board = rm->RankDataList();
    for (size_t i = 0; i < board.size(); ++i) {
        // The rank is the position in the manager's list counted from 1, so rows with equal scores
        // still get different ranks.
        rows.push_back({{"rank", i + 1},
                        {"name", board[i].Person.name},
                        {"score", board[i].score},
                        {"player", board[i].Person.userId == GameConfig::myLocalId}});
    }
    // This index counts from 0, and a negative one means the player is not on the board: 4 prints
    // as rank 5, -1 as null.
    const int mine = rm->MyRankIndex();
    ordered_json out = {{"songId", song},
                        {"min", lo},
                        {"max", hi},
                        {"seed", *CommonOptions().seed},
                        {"playerRank", mine >= 0 ? ordered_json(mine + 1) : ordered_json(nullptr)},
                        {"rows", rows}};
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

const CommandRegistration leaderboard({
    .name = "leaderboard",
    .summary = "print a seeded generated leaderboard as JSON",
    .valueOptions = {"--min", "--max", "--score", "--song"},
    .run = RunLeaderboard,
    .details = "  --min A --max B  score range (scores are drawn from A to B - 1, rounded down to "
               "tens)\n"
               "  --seed N         the random seed (required; a common option)\n"
               "  --score S        the player's score, slotted in when it beats the lowest row\n"
               "  --song ID        the song id the board belongs to (default 1)",
});

// ---- battle -------------------------------------------------------------------------------------

ordered_json Roster(BattleManager& bm) {
    ordered_json list = ordered_json::array();
    for (size_t i = 0; i < bm.UserList().size(); ++i) {
        const BattleUserData& u = bm.UserList()[i];
        // "avatar" names the picture that was drawn, and is null for number 0, while
        // "avatarLoaded" tells whether the image itself is there; a name with false is a normal
        // result. "flag" is null when no flag image is loaded, although the country is still
        // printed.
        list.push_back(
            {{"index", i},
             {"id", u.id},
             {"userName", u.userName},
             {"winRate", u.winRate},
             {"avatar", u.avatarNumber ? ordered_json(BattleManager::AvatarFileName(u.avatarNumber))
                                       : ordered_json(nullptr)},
             {"avatarLoaded", u.avatar != nullptr},
             {"country",
              {{"id", u.countryData.id},
               {"code", u.countryData.code},
               {"name", u.countryData.name}}},
             {"flag", u.countrySp ? ordered_json(BattleManager::kFlagPrefix +
                                                 std::to_string(u.countryData.id))
                                  : ordered_json(nullptr)}});
    }
    return list;
}

int RunBattle(const Args& args) {
    if (!CommonOptions().seed) throw UsageError("--seed N is required");
    const int32_t wins = IntOption(args, "--wins", 0);
    if (wins < 0) throw UsageError("--wins must not be negative");
    // A set drops repeats and sorts, so "3,1,3" becomes 1 and 3, and the "asking" field prints in
    // that order.
    std::set<int> asking;
    if (auto list = args.Value("--asking")) {
        // Main has parsed the whole command line by now, so --again may come before or after
        // --asking.
        if (!args.Flag("--again")) throw UsageError("--asking goes with --again");
        std::stringstream s(*list);
        std::string item;
        while (std::getline(s, item, ',')) {
            // An empty item is refused like any other wrong one, so "1,,3" fails. A trailing comma
            // passes, because getline yields no item after it.
            if (item != "1" && item != "2" && item != "3")
                throw UsageError("--asking takes opponents 1, 2 and 3, got '" + item + "'");
            // The item is known to be a single digit from 1 to 3, so subtracting '0' gives its
            // value: '3' becomes 3.
            asking.insert(item[0] - '0');
        }
    } else {
        asking = {2};
    }
    StartEngine({.openPrefs = false, .openLogFile = false});
    // The account hook must be installed before Match, so that the deal can see the requested
    // number of wins instead of a real player's.
    PlayerAccount::Install({.BattleGameNumWin = [wins] { return wins; }});
    BattleManager* bm = BattleManager::Instance();
    // Turned off before the first Match, which keeps the run off the network and its result
    // dependent only on local files.
    bm->SetAvatarDownloads(false);
    bm->Match(false);
    // Roster reads the manager's live list, so the first match has to be turned into JSON before
    // the rematch below changes that list.
    ordered_json out = {{"seed", *CommonOptions().seed}, {"wins", wins}, {"match", Roster(*bm)}};
    if (args.Flag("--again")) {
        // The numbers are used directly as positions in the list that Match(false) has filled, the
        // same as the printed "index", so that list must hold at least four entries. The marks
        // must be set before Match(true) reads them.
        for (int i : asking) bm->UserList()[size_t(i)].isAgain = true;
        bm->Match(true);
        out["asking"] = asking;
        out["rematch"] = Roster(*bm);
    }
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

// --seed is missing from valueOptions because Main handles common options before it looks at this
// list.
const CommandRegistration battle({
    .name = "battle",
    .summary = "print the seeded participants of a battle (and of a rematch) as JSON",
    .valueOptions = {"--wins", "--asking"},
    .flagOptions = {"--again"},
    .run = RunBattle,
    .details = "  --seed N       the random seed (required; a common option)\n"
               "  --wins W       the player's battle wins (default 0)\n"
               "  --again        deal a rematch after the match as well\n"
               "  --asking LIST  opponents that asked for the rematch, e.g. 1,3 (default 2)\n"
               "Avatars are named as drawn; \"avatarLoaded\" tells whether the data folder holds "
               "the picture\n(the tool downloads nothing).",
});

}  // namespace
}  // namespace tavorix::tool
