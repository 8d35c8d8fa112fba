#pragma once
// Moving a data folder of the old layout, where everything lived in one folder, into the XDG
// folders (see paths.h): what can be fetched again goes to the cache folder, the log to the
// state folder, the rest stays. It runs once, at start, before the log and the preference store
// are opened:
//
//   engine::OldLayout old{{"GameData", "Level"}, {".mp3"}, {"tavorix.log"}, {"SomePathKey"}};
//   engine::MoveOldLayout(DataDir(), CacheDir(), StateDir(), old);   // then open the log
//   engine::RepointPathKeys(report, old);                            // once Prefs::Open ran
//
// Each entry moves in one rename (a copy, then removal of the old one, when the folders are on
// different file systems). Where the destination already holds an entry of that name the two
// folders are merged and a file present on both sides stays where it was, named in the report:
// nothing is overwritten or deleted. The marker file ".layout-xdg" in the data folder records
// that the move is done; a move that hit an error leaves no marker and the next start goes on
// where it stopped.
#include <string>
#include <vector>

namespace engine {

struct OldLayout {
    std::vector<std::string> cacheEntries;   // names at the top of the data folder: to the cache
    std::vector<std::string> cacheSuffixes;  // top-level files whose names end so: to the cache
    std::vector<std::string> stateEntries;   // names at the top of the data folder: to the state
    // Preference keys holding a path into a moved entry (an avatar's file): rewritten to the new
    // place by RepointPathKeys.
    std::vector<std::string> pathKeys;
};

struct LayoutMoveReport {
    bool ran = false;        // the marker was absent, so the move was tried
    bool done = false;       // the marker is there now (or was already)
    int moved = 0;           // entries moved
    std::vector<std::string> kept;    // files left in the data folder: the same name was there
    std::vector<std::string> errors;  // what failed (no marker then)
    std::string dataDir, cacheDir, stateDir;
};

inline constexpr const char* kLayoutMarker = ".layout-xdg";

// Nothing to do (done, not ran) when the marker is there or when the folders are one and the
// same (--data-dir). Never throws.
LayoutMoveReport MoveOldLayout(const std::string& dataDir, const std::string& cacheDir,
                               const std::string& stateDir, const OldLayout& what);
// Rewrites each of what.pathKeys whose text names a path under a moved entry of the data folder
// to the same path under the cache or state folder. Needs the preference store open.
void RepointPathKeys(const LayoutMoveReport& report, const OldLayout& what);

}  // namespace engine
