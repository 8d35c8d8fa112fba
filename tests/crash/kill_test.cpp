// The game killed without warning: SIGKILL at random points of headless autoplay runs, and a
// second copy started on a folder the first one holds. Drives the built game binary as a player's
// system would.
#include "engine/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testutil::TempDir;

namespace {

constexpr const char* kSong = "Paper Lanterns";

struct Child {
    pid_t pid = -1;
};

// Starts the game with args; its output goes to outPath.
Child Start(const std::vector<std::string>& args, const std::string& outPath) {
    std::vector<std::string> all = {TAVORIX_GAME_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // The game decides headless from these; the tests never want a window.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Port 0 never answers: the game asks no server that another program runs.
        setenv("TAVORIX_SERVER_BASE_URL", "http://127.0.0.1:0/", 1);
        setenv("TAVORIX_GAME_SERVER_BASE_URL", "http://127.0.0.1:0/", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

int Wait(const Child& c) {
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Waits up to the given time for the child to end; -1 while it still runs (then it is killed).
int WaitAtMost(const Child& c, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(c.pid, SIGKILL);
    Wait(c);
    return -1;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PRAGMA integrity_check's verdict on the preference database ("ok" when sound).
std::string IntegrityCheck(const std::string& db) {
    sqlite3* h = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        verdict = "cannot check";
        if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
            verdict.clear();
            while (sqlite3_step(st) == SQLITE_ROW)
                verdict += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return verdict;
}

// Every stored value, as text.
std::map<std::string, std::string> Snapshot(const std::string& db) {
    std::map<std::string, std::string> rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT key, CAST(value AS TEXT) FROM prefs", -1, &st, nullptr) ==
            SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                auto* v = sqlite3_column_text(st, 1);
                rows[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
                    v ? reinterpret_cast<const char*>(v) : "";
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return rows;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& s, const std::string& head) {
    return s.rfind(head, 0) == 0;
}

// Values that only ever grow in play: best results, collected stars, counters of things done.
bool OnlyGrows(const std::string& key) {
    for (const char* tail : {"LevelScore", "LevelStar"})
        if (EndsWith(key, tail)) return true;
    for (const char* head : {"PlayerStar", "BattleGameNum", "TaskCompleteCount",
                             "DailySongAcieveMent", "firstEnterGame", "IsRate", "SaveVersion"})
        if (StartsWith(key, head)) return true;
    return false;
}

// What "backwards" means between two snapshots of one data folder; empty when nothing went back.
std::string Backwards(const std::map<std::string, std::string>& before,
                      const std::map<std::string, std::string>& after) {
    for (const auto& [key, old] : before) {
        auto it = after.find(key);
        if (it == after.end()) return "'" + key + "' vanished (was " + old + ")";
        const std::string& now = it->second;
        if (OnlyGrows(key) && std::strtod(now.c_str(), nullptr) < std::strtod(old.c_str(), nullptr))
            return "'" + key + "' went from " + old + " back to " + now;
        // The first-play flag is cleared once and never set again: a first start run twice
        // would set it.
        if (key == "PlayerIsFirstPlay" && old == "0" && now != "0")
            return "'PlayerIsFirstPlay' set again";
    }
    return {};
}

int KillRounds() {
    if (const char* v = std::getenv("TAVORIX_KILL_ROUNDS")) return std::max(1, std::atoi(v));
    return TAVORIX_KILL_ROUNDS;
}

}  // namespace

TEST(KillTest, RandomKillsOfAutoplayRunsLeaveASoundStoreAndAStartingGame) {
    TempDir tmp;
    const std::string out = tmp / "out.txt";
    const std::vector<std::string> runArgs = {"--headless", "--autoplay", "perfect", "--song",
                                              kSong};

    // How long one whole run takes here, so the kills spread over all of it.
    std::string dir = tmp / "calibrate";
    std::vector<std::string> args = runArgs;
    args.insert(args.end(), {"--data-dir", dir, "--seed", "1"});
    auto t0 = std::chrono::steady_clock::now();
    int status = WaitAtMost(Start(args, out), std::chrono::seconds(120));
    const double runMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(out);

    std::mt19937 rng(20261225);
    const int rounds = KillRounds();
    int folder = 0, killedRunning = 0;
    // Where the late kills may fall. A run that ended before its kill means runs here are now
    // quicker than the calibrating one was (the machine got less busy): the window shrinks, so
    // the share of kills that hit a running game does not depend on what else the machine does.
    double windowMs = runMs * 1.1;
    std::map<std::string, std::string> last;
    for (int round = 0; round < rounds; ++round) {
        // A fresh folder now and then, so kills also fall into first starts.
        if (round % 10 == 0) {
            dir = tmp / ("data" + std::to_string(++folder));
            last.clear();
        }
        const std::string db = dir + "/prefs.db";
        // A third of the kills land in the first 40 ms (settings, lock, store, player record),
        // the rest anywhere in a run and a little beyond its end.
        std::uniform_real_distribution<double> early(0.0, 40.0), any(0.0, windowMs);
        const double killAtMs = round % 3 == 0 ? early(rng) : any(rng);
        SCOPED_TRACE("round " + std::to_string(round) + ", kill after " +
                     std::to_string(int(killAtMs)) + " ms in " + dir);

        args = runArgs;
        args.insert(args.end(), {"--data-dir", dir, "--seed", std::to_string(round + 2)});
        Child c = Start(args, out);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(killAtMs));
        kill(c.pid, SIGKILL);
        status = Wait(c);
        if (WIFSIGNALED(status))
            ++killedRunning;
        else
            windowMs = std::max(40.0, windowMs * 0.7);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << status << "\n"
            << ReadFile(out);

        if (std::filesystem::exists(db)) {
            ASSERT_EQ(IntegrityCheck(db), "ok");
        }

        // The next start goes through, past the lock the killed copy left, with a whole record.
        status = WaitAtMost(Start({"--headless", "--frames", "1", "--data-dir", dir}, out),
                            std::chrono::seconds(120));
        const std::string log = ReadFile(out);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
        EXPECT_EQ(log.find("player record was incomplete"), std::string::npos) << log;
        ASSERT_EQ(IntegrityCheck(db), "ok");

        auto now = Snapshot(db);
        EXPECT_EQ(now["firstEnterGame"], "1");
        EXPECT_EQ(now["PlayerPower"], "11");
        EXPECT_EQ(now["PlayerTicket"], "1");
        const std::string back = Backwards(last, now);
        ASSERT_TRUE(back.empty()) << back;
        last = std::move(now);
    }
    // The kills must mostly have hit a running game, or the test proved little.
    EXPECT_GT(killedRunning, rounds / 2);
    std::printf("%d kills, %d of them while the game ran; a whole run takes %.0f ms\n", rounds,
                killedRunning, runMs);
}

TEST(KillTest, ASecondCopyOnTheSameFolderIsRefusedAndNamesIt) {
    TempDir tmp;
    const std::string dir = tmp / "data";
    // The first copy plays until it is asked to stop.
    Child first = Start({"--headless", "--data-dir", dir}, tmp / "first.txt");
    // It holds the folder once its id is in the lock file.
    const std::string lockFile = dir + "/tavorix.lock";
    const std::string pid = std::to_string(first.pid) + "\n";
    for (int i = 0; i < 2000 && ReadFile(lockFile) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ReadFile(lockFile), pid);

    int status =
        WaitAtMost(Start({"--headless", "--frames", "1", "--data-dir", dir}, tmp / "second.txt"),
                   std::chrono::seconds(60));
    const std::string said = ReadFile(tmp / "second.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(
        said.find("the data folder '" + dir + "' is in use by another copy of the game (process " +
                  std::to_string(first.pid) + ")"),
        std::string::npos)
        << said;
    // The refused copy touched nothing: the folder's log has the first copy's start alone.
    const std::string log = ReadFile(dir + "/tavorix.log");
    EXPECT_EQ(log.find("player record"), log.rfind("player record")) << log;

    kill(first.pid, SIGTERM);
    status = WaitAtMost(first, std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Once the first copy is gone the folder is free again.
    status =
        WaitAtMost(Start({"--headless", "--frames", "1", "--data-dir", dir}, tmp / "third.txt"),
                   std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(tmp / "third.txt");
}

// A data folder of the old one-folder layout, made by a real run, moves to the XDG folders on
// the first start of the game without a --data-dir: every value, the replay and the save stay
// in the data folder, the downloads go to the cache folder and the log to the state folder.
// The move happens once: what turns up in the data folder later stays there.
TEST(LayoutMove, AnOldDataFolderMovesToTheXdgFoldersOnceWithNothingLost) {
    namespace fs = std::filesystem;
    TempDir tmp;
    const std::string home = tmp / "home";
    const std::string data = home + "/.local/share/tavorix";
    const std::string cache = home + "/.cache/tavorix";
    const std::string state = home + "/.local/state/tavorix";
    // Today's layout: a run played in one folder, plus downloads as the game kept them there.
    int status = WaitAtMost(Start({"--headless", "--autoplay", "perfect", "--song", kSong,
                                   "--data-dir", data, "--seed", "3"},
                                  tmp / "old.txt"),
                            std::chrono::seconds(120));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(tmp / "old.txt");
    const std::map<std::string, std::string> downloads = {
        {"Level/Zed Song-hard.json", "level bytes"},
        {"pictures/7.png", "cover bytes"},
        {"avatar/friend.png", "avatar bytes"},
        {"Promotion/savePath/icon.gif", "promotion bytes"},
        {"Zed Song.mp3", "audio bytes"},
        {"Half Song.mp3.temp", "partial audio"},
    };
    for (const auto& [rel, bytes] : downloads) {
        fs::create_directories(fs::path(data + "/" + rel).parent_path());
        std::ofstream(data + "/" + rel, std::ios::binary) << bytes;
    }
    // A start on the folder writes the save record from the player record.
    status = WaitAtMost(Start({"--headless", "--frames", "5", "--data-dir", data}, tmp / "old.txt"),
                        std::chrono::seconds(120));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(tmp / "old.txt");
    ASSERT_TRUE(fs::exists(data + "/SavaData/data.json"));
    const std::string oldLog = ReadFile(data + "/tavorix.log");
    ASSERT_FALSE(oldLog.empty());
    const auto values = Snapshot(data + "/prefs.db");
    ASSERT_FALSE(values.empty());
    std::vector<std::string> replays;
    for (const auto& e : fs::directory_iterator(data + "/Replays"))
        replays.push_back(e.path().filename().string());
    ASSERT_FALSE(replays.empty());

    {
        testutil::ScopedEnv h("HOME", home.c_str());
        testutil::ScopedEnv x1("XDG_DATA_HOME", nullptr), x2("XDG_CACHE_HOME", nullptr),
            x3("XDG_STATE_HOME", nullptr), x4("XDG_CONFIG_HOME", nullptr);
        status = WaitAtMost(Start({"--headless", "--frames", "5"}, tmp / "new.txt"),
                            std::chrono::seconds(120));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(tmp / "new.txt");

        for (const auto& [rel, bytes] : downloads) {
            EXPECT_EQ(ReadFile(cache + "/" + rel), bytes) << rel;
            EXPECT_FALSE(fs::exists(data + "/" + rel)) << rel;
        }
        // The log goes on in its new place after the old lines.
        const std::string log = ReadFile(state + "/tavorix.log");
        EXPECT_EQ(log.rfind(oldLog, 0), 0u);
        EXPECT_GT(log.size(), oldLog.size());
        EXPECT_FALSE(fs::exists(data + "/tavorix.log"));
        for (const std::string& name : replays) EXPECT_TRUE(fs::exists(data + "/Replays/" + name));
        EXPECT_TRUE(fs::exists(data + "/SavaData/data.json"));
        EXPECT_FALSE(fs::exists(cache + "/SavaData"));
        const auto now = Snapshot(data + "/prefs.db");
        for (const auto& [key, value] : values) {
            auto it = now.find(key);
            ASSERT_NE(it, now.end()) << key;
            // A start writes the save afresh under the next version and counts itself in the
            // ledger, and the energy clock may tick on; every other value stands as it was.
            if (key == "SaveVersion" || key == "LedgerStarts") {
                EXPECT_EQ(std::atoi(it->second.c_str()), std::atoi(value.c_str()) + 1);
            } else if (key != "PlayerRecordEnergyTime") {
                EXPECT_EQ(it->second, value) << key;
            }
        }

        // Once only: a file that turns up in the data folder afterwards stays there.
        std::ofstream(data + "/Late Song.mp3") << "late";
        status = WaitAtMost(Start({"--headless", "--frames", "1"}, tmp / "again.txt"),
                            std::chrono::seconds(120));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(tmp / "again.txt");
        EXPECT_EQ(ReadFile(data + "/Late Song.mp3"), "late");
        EXPECT_FALSE(fs::exists(cache + "/Late Song.mp3"));
    }
}
