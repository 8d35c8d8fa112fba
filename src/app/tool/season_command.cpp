// tavorix-tool season: days of play on several devices under one account against a real game
// server, with its faults, checking after every step that no coin is lost or paid twice.
//
//   tavorix-tool season --days 30 --devices 3 --seed 7 --faults
//
// Each device is a data folder of its own (preference store, save file) in a temporary folder;
// the game server is the tavorix-game-server program beside this tool, on 127.0.0.1 port 0 with
// a data folder of its own. Each simulated day (the clock is injected), each device opens the
// game, takes the daily box (the 200 coins, or a video that fills, fails, is skipped or never
// answers, possibly tried again and answered late), plays runs for energy and coins, revives
// (twice tapped), buys a theme with coins, claims a task twice, takes the sign-in reward and
// syncs. With --faults the server is killed (SIGKILL) and restarted, or left down for a sync.
// After every step the invariants are checked; the summary is one JSON object on stdout with a
// "violations" list, empty when all held. Exit status 1 when a violation was seen.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/tool/command.h"
#include "data/data_manager.h"
#include "data/date_time.h"
#include "data/player_keys.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "player/save_manager.h"
#include "player/wallet_book.h"
#include "rules/ledger.h"
#include "rules/rewarded_video.h"

extern char** environ;

namespace tavorix::tool {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Keys = PlayerPrefsKeys;

// The game server as a child process; Kill is the fault a crashed machine makes.
class ServerProcess {
public:
    ServerProcess(fs::path binary, fs::path dataDir)
        : binary_(std::move(binary)), dataDir_(std::move(dataDir)) {}
    ~ServerProcess() { Kill(); }

    int Start() {
        Kill();
        int out[2];
        if (pipe(out) != 0) throw ToolError("season: no pipe for the game server");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string log = (dataDir_ / "server.log").string();
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        std::vector<std::string> args = {binary_.string(), "--port", "0", "--data-dir",
                                         dataDir_.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, binary_.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            pid_ = -1;
            throw ToolError("season: cannot start " + binary_.string());
        }
        // The first line names where it listens: "listening on 127.0.0.1:PORT".
        std::string line;
        char ch;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        reader_ = std::thread([fd = out[0]] {
            char buf[256];
            while (read(fd, buf, sizeof buf) > 0) {
            }
            close(fd);
        });
        const auto colon = line.rfind(':');
        port_ = line.rfind("listening on ", 0) == 0 && colon != std::string::npos
                    ? std::atoi(line.c_str() + colon + 1)
                    : 0;
        if (port_ <= 0) throw ToolError("season: the game server did not start: " + line);
        return port_;
    }
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        port_ = 0;
    }
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }

private:
    fs::path binary_, dataDir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::thread reader_;
};

struct Device {
    fs::path folder;
    std::set<int> owned;                // themes and balls seen owned
    std::map<int, int> best;            // level id -> best score seen
};

class Season {
public:
    Season(int days, int devices, uint64_t seed, bool faults, fs::path root, fs::path serverBin)
        : days_(days), faults_(faults), rng_(seed), root_(std::move(root)),
          server_(std::move(serverBin), root_ / "server") {
        fs::create_directories(root_ / "server");
        for (int k = 0; k < devices; ++k) {
            devices_.push_back({root_ / ("device-" + std::to_string(k)), {}, {}});
            fs::create_directories(devices_.back().folder);
        }
        socialId_ = "season-" + std::to_string(seed);
    }

    ordered_json Run() {
        PointAt(server_.Start());
        for (int d = 0; d < days_; ++d) {
            day_ = d;
            now_ = *DateTime::FromFields(2027, 1, 1, 9, 0, 0);
            now_ = now_.AddSeconds(int64_t(d) * 86400);
            for (size_t k = 0; k < devices_.size(); ++k) {
                Fault();
                PlayDay(k);
            }
        }
        // The season ends with every device synced in turn twice, the server up: every balance
        // must then be the same everywhere and equal to what all devices earned minus spent.
        if (!server_.Running()) PointAt(server_.Start());
        for (int round = 0; round < 2; ++round)
            for (size_t k = 0; k < devices_.size(); ++k) {
                Open(k);
                Sync(k);
            }
        return Summary();
    }

private:
    int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    void PointAt(int port) {
        engine::Settings::Override("gameServerUrl",
                                   "\"http://127.0.0.1:" + std::to_string(port) + "/\"");
    }

    void Violation(const std::string& what) {
        if (violations_.size() < 100) violations_.push_back(what);
        ++violationCount_;
    }
    std::string Where(size_t k) const {
        return "day " + std::to_string(day_) + ", device " + std::to_string(k) + ": ";
    }

    void Fault() {
        if (!faults_) return;
        if (!server_.Running()) {
            PointAt(server_.Start());
            ++restarts_;
            return;
        }
        if (Chance(0.12)) {  // a crash and a restart
            server_.Kill();
            PointAt(server_.Start());
            ++kills_;
            ++restarts_;
        } else if (Chance(0.10)) {  // down for the next device's day
            server_.Kill();
            ++kills_;
        }
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(1.0 / 60);
    }

    void Open(size_t k) {
        engine::World::Reset();
        engine::Prefs::Close();
        PlayerLocalData::UnloadData();
        engine::SetDataDir(devices_[k].folder.string() + "/");
        engine::Prefs::Open((devices_[k].folder / "prefs.db").string());
        Clock::SetNowProvider([this] { return now_; });
        Loom::Initialize();
        PlayerLocalData::InitData();
        engine::Prefs::SetString(Keys::facebookIsLoggedIn, "true");
        engine::Prefs::SetString(Keys::facebookID, socialId_);
        engine::Prefs::SetString(Keys::facebookName, "Season Player");
        SaveManager::Instance();
        Frames(2);  // its first frame writes this run's save
        Check(k, "open");
    }

    void Check(size_t k, const char* step) {
        ++checks_;
        for (Currency c : kCurrencies) {
            const int64_t shown = PlayerLocalData::BalanceOf(c);
            if (shown != WalletBook::Balance(c) || shown != WalletBook::RebuiltBalance(c))
                Violation(Where(k) + step + ": " + CurrencyName(c) + " shows " +
                          std::to_string(shown) + ", the book " +
                          std::to_string(WalletBook::Balance(c)) + ", its entries " +
                          std::to_string(WalletBook::RebuiltBalance(c)));
        }
        std::set<std::string> ids;
        for (const WalletBook::Entry& e : WalletBook::Entries())
            if (!e.id.empty() && !ids.insert(e.id).second)
                Violation(Where(k) + step + ": grant " + e.id + " paid twice");
        Device& dev = devices_[k];
        for (int id : dev.owned)
            if (!PlayerLocalData::GetThemeUnlock(id))
                Violation(Where(k) + step + ": theme or ball " + std::to_string(id) + " lost");
        for (int id = 2; id <= 7; ++id)
            if (PlayerLocalData::GetThemeUnlock(id)) dev.owned.insert(id);
        for (auto& [level, score] : dev.best) {
            const SongDataPtr row = DataManager::Instance()->GetLevelDataByLevelID(level);
            const int now = row ? row->LevelScore() : 0;
            if (now < score)
                Violation(Where(k) + step + ": best score of " + std::to_string(level) +
                          " went back");
            score = std::max(score, now);
        }
    }

    void Sync(size_t k) {
        SaveManager* sm = SaveManager::Instance();
        const int before = sm->finishedSteps;
        sm->GetGameDataFromHttp();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (sm->finishedSteps == before && std::chrono::steady_clock::now() < end) {
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++syncs_;
        if (sm->finishedSteps == before) Violation(Where(k) + "a sync never ended");
        if (!server_.Running()) ++syncsWhileDown_;
        Check(k, "sync");
    }

    void PlayDay(size_t k) {
        Open(k);
        // The daily box: a video (which fills, fails, is skipped or never answers, and may be
        // tried again and answered late) or the plain 200.
        if (PlayerLocalData::CanShowDaily()) {
            RewardedVideo video;
            std::vector<std::function<void(bool)>> late;
            RewardedVideo::show = [&](const std::string&, const std::string&,
                                      std::function<void(bool)> answer) {
                const int outcome = Draw(0, 3);
                ++videos_;
                if (outcome == 0) answer(true);
                if (outcome == 1) answer(false);
                if (outcome == 3) late.push_back(answer);  // answers after all, later
            };
            auto pay = [](int coin) {
                const DateTime t = Clock::Now();
                if (Ledger::Grant(Ledger::DailyBoxId(t), Currency::Coin, coin) ==
                    LedgerAnswer::Paid)
                    PlayerLocalData::SetDailyTime(t);
            };
            if (Chance(0.6)) {
                for (int tries = Draw(1, 2); tries > 0; --tries)
                    video.Ask("video_get_coin_daily", "", [&](int64_t) { pay(400); });
                Frames(2);
            }
            pay(200);  // a box not taken by a video is taken plainly (refused when paid)
            for (auto& a : late) a(true);
            Frames(2);
            RewardedVideo::show = nullptr;
            Check(k, "daily box");
        }
        // Energy comes back over the day.
        Ledger::Grant("energy:" + Ledger::DayText(now_), Currency::Power, 5);
        // Runs: one energy each, coins from the run, a best result that only rises.
        for (int run = Draw(1, 4); run > 0; --run) {
            if (Ledger::Spend(Currency::Power, 1, "run") != LedgerAnswer::Paid) break;
            const std::string runId = Ledger::DayText(now_) + ":" + std::to_string(run);
            Ledger::Grant("run:" + runId, Currency::Coin, Draw(0, 60));
            const int level = 1000 + Draw(1, 5);
            const int score = Draw(0, 9000);
            if (SongDataPtr row = DataManager::Instance()->GetLevelDataByLevelID(level)) {
                devices_[k].best.try_emplace(level, 0);
                row->SetLevelScore(std::max(row->LevelScore(), score));
            }
            // Died: a revive for coins, tapped twice.
            if (Chance(0.3))
                for (int tap = 0; tap < 2; ++tap)
                    Ledger::Spend(Currency::Coin, 150, "revive", "revive:" + runId);
            Check(k, "run");
        }
        // A theme bought with coins, a task claimed (twice tapped), the sign-in reward.
        if (Chance(0.3)) {
            const int theme = Draw(3, 7);
            if (!PlayerLocalData::GetThemeUnlock(theme) &&
                Ledger::Spend(Currency::Coin, 300, "theme " + std::to_string(theme)) ==
                    LedgerAnswer::Paid)
                Ledger::GrantItem("theme:" + std::to_string(theme) + ":" + Ledger::DayText(now_),
                                  OwnedItem::Theme, theme);
            Check(k, "shop");
        }
        for (int tap = 0; tap < 2; ++tap)
            Ledger::Grant(Ledger::TaskId(1, Ledger::DayText(now_)), Currency::Coin, 50);
        Ledger::Grant(Ledger::SignInRewardId(), Currency::Coin, 100);
        Check(k, "tasks");
        if (Chance(0.8)) Sync(k);
    }

    ordered_json Summary() {
        // What every device booked itself, summed: the balance each device must show.
        std::map<Currency, int64_t> own;
        std::vector<std::map<Currency, int64_t>> shown;
        for (size_t k = 0; k < devices_.size(); ++k) {
            Open(k);
            std::map<Currency, int64_t> s;
            for (Currency c : kCurrencies) s[c] = PlayerLocalData::BalanceOf(c);
            shown.push_back(s);
            for (const WalletBook::Entry& e : WalletBook::Entries()) {
                own[e.currency] += e.amount;
                if (e.amount > 0 && e.currency == Currency::Coin) earned_ += e.amount;
                if (e.amount < 0 && e.currency == Currency::Coin) spent_ -= e.amount;
            }
        }
        ordered_json balances = ordered_json::array();
        for (size_t k = 0; k < devices_.size(); ++k) {
            ordered_json b;
            for (Currency c : kCurrencies) {
                b[CurrencyName(c)] = shown[k][c];
                if (shown[k][c] != own[c])
                    Violation("end, device " + std::to_string(k) + ": " + CurrencyName(c) + " " +
                              std::to_string(shown[k][c]) + " where all devices booked " +
                              std::to_string(own[c]));
            }
            balances.push_back(b);
        }
        engine::World::Reset();
        engine::Prefs::Close();
        PlayerLocalData::UnloadData();
        Clock::SetNowProvider(nullptr);
        server_.Kill();
        ordered_json j;
        j["days"] = days_;
        j["devices"] = devices_.size();
        j["faults"] = faults_;
        j["checks"] = checks_;
        j["syncs"] = syncs_;
        j["syncsWhileServerDown"] = syncsWhileDown_;
        j["serverKills"] = kills_;
        j["serverRestarts"] = restarts_;
        j["videosAsked"] = videos_;
        j["coinsEarned"] = earned_;
        j["coinsSpent"] = spent_;
        ordered_json expected;
        for (Currency c : kCurrencies) expected[CurrencyName(c)] = own[c];
        j["bookedByAllDevices"] = expected;
        j["balances"] = balances;
        j["violationCount"] = violationCount_;
        j["violations"] = violations_;
        return j;
    }

    int days_;
    bool faults_;
    std::mt19937_64 rng_;
    fs::path root_;
    ServerProcess server_;
    std::vector<Device> devices_;
    std::string socialId_;
    int day_ = 0;
    DateTime now_;
    int64_t checks_ = 0, syncs_ = 0, syncsWhileDown_ = 0, kills_ = 0, restarts_ = 0, videos_ = 0;
    int64_t earned_ = 0, spent_ = 0, violationCount_ = 0;
    std::vector<std::string> violations_;
};

int Positive(const Args& args, const char* name, int fallback, int most) {
    const auto v = args.Value(name);
    if (!v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    if (end == v->c_str() || *end || n < 1 || n > most)
        throw UsageError(std::string(name) + " takes a whole number from 1 to " +
                         std::to_string(most));
    return int(n);
}

int RunSeason(const Args& args) {
    const int days = Positive(args, "--days", 10, 3650);
    const int devices = Positive(args, "--devices", 2, 16);
    const uint64_t seed = CommonOptions().seed.value_or(1);
    StartEngine({.openPrefs = false, .openLogFile = false});
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw ToolError("season: cannot find this program's folder");
    self[n] = 0;
    const fs::path serverBin = fs::path(self).parent_path() / "tavorix-game-server";
    if (!fs::exists(serverBin)) throw ToolError("season: no " + serverBin.string());
    char pattern[] = "/tmp/tavorix-season-XXXXXX";
    if (!mkdtemp(pattern)) throw ToolError("season: no temporary folder");
    const fs::path root = pattern;
    ordered_json summary;
    {
        Season season(days, devices, seed, args.Flag("--faults"), root, serverBin);
        summary = season.Run();
    }
    summary["seed"] = seed;
    std::error_code ec;
    fs::remove_all(root, ec);
    std::puts(summary.dump(2).c_str());
    return summary["violations"].empty() ? 0 : 1;
}

const CommandRegistration season({
    .name = "season",
    .summary = "play simulated days on several devices under one account against the game "
               "server and check that no coin is lost or paid twice (JSON)",
    .valueOptions = {"--days", "--devices"},
    .flagOptions = {"--faults"},
    .run = RunSeason,
    .details = "  --days N      days to play (default 10)\n"
               "  --devices K   devices under the one account (default 2)\n"
               "  --faults      kill (SIGKILL) and restart the game server between devices, or\n"
               "                leave it down for a device's sync\n"
               "  --seed S      the season's random choices\n"
               "Prints a JSON summary whose \"violations\" list is empty when every check held; "
               "exits 1 otherwise.",
});

}  // namespace
}  // namespace tavorix::tool
