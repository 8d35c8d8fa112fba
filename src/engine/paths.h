#pragma once
// Where the game reads and writes files.
#include <cstddef>
#include <string>

namespace engine {

// The writable data folder: --data-dir, else $XDG_DATA_HOME/tavorix, else ~/.local/share/tavorix.
// Created (with parents) on first use. Returned without a trailing separator.
std::string DataDir();
void SetDataDir(const std::string& dir);

// Root of the built-in resource tree (the content build's output). Set from the command line or
// the "resourceRoot" setting; else the installed copy's (InstalledShareDir() + "/resources"),
// else the build tree's resources folder.
std::string ResourceRoot();
void SetResourceRoot(const std::string& dir);

// The shared folder of an installed copy: <prefix>/share/tavorix beside <prefix>/bin, where
// bin holds the running executable. Empty when the executable does not run from an install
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
