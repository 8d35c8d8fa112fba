#pragma once
// Where the game reads and writes files.
#include <cstddef>
#include <string>

namespace engine {

// The game's writable folders. With --data-dir (SetDataDir) every one of them is that one folder,
// as it always was; otherwise each follows the XDG base-directory rules (a relative or empty
// variable is ignored, as those rules say):
//   ConfigDir()  $XDG_CONFIG_HOME/tavorix, ~/.config/tavorix: the player's own settings file
//   DataDir()    $XDG_DATA_HOME/tavorix, ~/.local/share/tavorix: the preference store (the
//                player record), the save, replays, analytics lines, the folder lock
//   CacheDir()   $XDG_CACHE_HOME/tavorix, ~/.cache/tavorix: whatever can be fetched again (song
//                audio, levels, song lists, covers, avatars, promotion files)
//   StateDir()   $XDG_STATE_HOME/tavorix, ~/.local/state/tavorix: the log
// Each is created (with parents) on every call and returned without a trailing separator; one
// that cannot be created throws std::runtime_error naming it.
std::string ConfigDir();
std::string DataDir();
std::string CacheDir();
std::string StateDir();
void SetDataDir(const std::string& dir);
// True when SetDataDir named a folder (everything then lives in it).
bool HasDataDirOverride();

// Root of the built-in resource tree (the content build's output). Set from the command line or
// the "resourceRoot" setting; else the installed copy's (InstalledShareDir() + "/resources"),
// else the build tree's resources folder.
std::string ResourceRoot();
// Whether ResourceRoot() is dir, without copying it when it was set (a per-frame check).
bool ResourceRootIs(const std::string& dir);
void SetResourceRoot(const std::string& dir);

// The shared folder of an installed copy: <prefix>/share/tavorix beside <prefix>/bin (or
// <prefix>/games), where that folder holds the running executable, marked as installed by the
// game's data or by the servers' package. Empty when the executable does not run from an install
// (a build tree). An installed game never looks into the tree it was built in.
std::string InstalledShareDir();

// The longest file name the file systems we run on can hold, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// Why a name may not become one component of a file path, or empty text when it may. Refused:
// the empty name, "." and ".." as the whole name, '/' and '\\', NUL and the other control
// characters, and a name that together with `extension` (the longest suffix the caller adds,
// such as ".mp3") is longer than kMaxFileNameBytes. Dots inside a name ("Wait...", "Oh.. Yeah")
// are fine: without a separator they cannot leave the folder.
std::string FileNameProblem(const std::string& name, const std::string& extension = "");
bool IsSafeFileName(const std::string& name, const std::string& extension = "");

}  // namespace engine
