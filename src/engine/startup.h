#pragma once
// Start-up shared by the game and the tools: the options every executable understands, the
// settings, the data folder, the log file, the random seed and the preference store.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/command_line.h"

namespace engine {

struct OldLayout;

// Read from the command line by TakeCommonOption (command_line.h).
struct CommonOptions {
    std::string configPath;        // --config FILE (empty: the shipped config)
    std::string dataDir;           // --data-dir DIR (empty: the default data folder)
    std::string resourceRoot;      // --resource-root DIR (empty: the setting or the build's tree)
    std::optional<uint64_t> seed;  // --seed N (else the "seed" setting; 0 there = clock)
};

// The game's version, as the build names it ("0.1.0").
const char* GameVersion();
// What every executable prints for --version: "PROGRAM VERSION".
void PrintVersion(const char* program);

struct StartupFlags {
    bool openPrefs = true;
    bool openLogFile = true;
    // The game holds its data folder for the whole session (see data_lock.h); a second copy
    // gets DataDirInUse from Startup before it touches any file there.
    bool lockDataDir = false;
    // The game's files of the old one-folder layout that move to the cache and state folders
    // on the first start with the XDG folders (see folder_layout.h); null: nothing moves.
    const OldLayout* oldLayout = nullptr;
};

// Loads the settings (throws SettingsError naming the file and key) and the player's own
// settings file from the config folder (a malformed one is logged and left out), fixes the
// folders, seeds the random generator, moves an old layout over (flags.oldLayout), and opens the
// log file in the state folder and the preference store in the data folder.
// Returns the seed in use.
uint64_t Startup(const CommonOptions& options, StartupFlags flags = {});
// Runs the shutdown hooks (last registered first), then closes the preference store and the log.
void Shutdown();
// A step for Shutdown(): worker threads that must be stopped and joined while everything they
// use still exists. Left to static destructors they would run on into objects already destroyed
// at exit. Each hook runs once; a hook that throws is logged and the others still run.
void AtShutdown(std::function<void()> hook);

}  // namespace engine
