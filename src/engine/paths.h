#pragma once
// Where the game reads and writes files.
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

// A name that may become one component of a file path: non-empty, at most maxBytes bytes,
// no '/', '\\', NUL or other control characters, not "." or "..", no ".." inside.
// The shared folder of an installed copy: <prefix>/share/tavorix beside <prefix>/bin, where
// bin holds the running executable. Empty when the executable does not run from an install
// (a build tree). An installed game never looks into the tree it was built in.
std::string InstalledShareDir();

bool IsSafeFileName(const std::string& name, size_t maxBytes = 100);

}  // namespace engine
