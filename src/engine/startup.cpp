#include "engine/startup.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/data_lock.h"
#include "engine/folder_layout.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/file_writes.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/settings.h"

namespace engine {

const char* GameVersion() {
    return TAVORIX_VERSION;
}

void PrintVersion(const char* program) {
    std::printf("%s %s\n", program, GameVersion());
}

uint64_t Startup(const CommonOptions& options, StartupFlags flags) {
    Settings::Load(options.configPath.empty() ? Settings::DefaultPath() : options.configPath);
    if (!options.dataDir.empty()) SetDataDir(options.dataDir);
    if (!options.resourceRoot.empty()) {
        // A folder given by hand that is not a resource tree would only show up later as one
        // missing picture after another; say at once where we looked.
        std::error_code ec;
        const std::filesystem::path root(options.resourceRoot);
        if (!std::filesystem::is_directory(root / "UIPanel", ec))
            throw UsageError("--resource-root '" + options.resourceRoot +
                             "' does not hold the game's resources (no folder '" +
                             (root / "UIPanel").string() + "')");
        SetResourceRoot(options.resourceRoot);
    }
    std::string playerSettingsProblem;
    try {
        Settings::LoadPlayerFile(ConfigDir() + "/tavorix.json");
    } catch (const std::exception& e) {
        playerSettingsProblem = std::string(e.what()) + "; the player's settings are left out";
    }
    // Checked against the shipped config, which names every key the game reads.
    std::vector<std::string> settingsFindings =
        Settings::CheckAgainst(Settings::DefaultPath(), environ);
    if (!playerSettingsProblem.empty()) settingsFindings.push_back(playerSettingsProblem);
    // A value out of its range would only show later as odd behaviour (a download cap of 0, a
    // fill rate of -3): the start stops here and says which.
    if (const std::vector<std::string> out = Settings::CheckRanges(Settings::DefaultRangesPath());
        !out.empty()) {
        std::string text = "settings out of range: ";
        for (size_t i = 0; i < out.size(); ++i) text += (i ? "; " : "") + out[i];
        throw SettingsError(text);
    }

    uint64_t seed = options.seed ? *options.seed : uint64_t(Settings::GetInt("seed", 0));
    if (seed == 0 && !options.seed)
        seed = Random::SeedFromClock();
    else
        Random::Seed(seed);

    if (flags.lockDataDir) DataDirLock::Acquire(DataDir());
    // Before the log opens: the old log is one of the files that move.
    LayoutMoveReport moved;
    if (flags.oldLayout && !HasDataDirOverride())
        moved = MoveOldLayout(DataDir(), CacheDir(), StateDir(), *flags.oldLayout);
    if (flags.openLogFile) {
        std::string logPath = StateDir() + "/tavorix.log";
        if (!OpenLogFile(logPath)) LogErrorF("cannot open log file ", logPath);
    }
    for (const std::string& finding : settingsFindings) LogErrorF("settings: ", finding);
    if (moved.ran) {
        LogInfoF("moved ", moved.moved, " entries of the old data folder layout to ",
                 moved.cacheDir, " and ", moved.stateDir);
        for (const std::string& kept : moved.kept)
            LogErrorF("kept '", kept, "' in the data folder: its new place already holds one");
        for (const std::string& error : moved.errors)
            LogErrorF("moving the old layout: ", error, " (tried again at the next start)");
    }
    LogInfoF("settings ", Settings::LoadedPath(), ", resources ", ResourceRoot(), ", data folder ",
             DataDir(), ", cache ", CacheDir(), ", log ", StateDir());
    if (flags.openPrefs) {
        Prefs::Open(DataDir() + "/prefs.db");
        if (flags.oldLayout) RepointPathKeys(moved, *flags.oldLayout);
    }
    return seed;
}

namespace {
std::mutex g_hooksMutex;
std::vector<std::function<void()>> g_hooks;
}  // namespace

void AtShutdown(std::function<void()> hook) {
    std::lock_guard lock(g_hooksMutex);
    g_hooks.push_back(std::move(hook));
}

void Shutdown() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(g_hooksMutex);
        hooks.swap(g_hooks);
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        try {
            (*it)();
        } catch (const std::exception& e) {
            LogErrorF("shutdown: ", e.what());
        }
    }
    // A last try for the files that wait; what still cannot be written is lost with the process.
    if (!FileWrites::RetryWritesNow())
        for (const std::string& path : FileWrites::WaitingPaths())
            LogErrorF("'", path, "' could not be written (", FileWrites::Problem(), ")");
    Prefs::Close();
    CloseLogFile();
    DataDirLock::Release();
}

}  // namespace engine
