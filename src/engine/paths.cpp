#include "engine/paths.h"
#include "engine/build_paths.h"

#include "engine/settings.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace engine {
namespace {

std::mutex g_mutex;
std::string g_dataDir;       // --data-dir; empty means the XDG default
std::string g_resourceRoot;  // --resource-root; empty means the setting or the build tree

std::string StripTrailingSlashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // A service started without HOME still has a home in the password database.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    throw std::runtime_error("data folder: neither $HOME nor a home directory for this user");
}

// One XDG base folder: the variable when it holds an absolute path (the rules say a relative
// one is invalid and must be ignored), else its default under the home folder.
std::string XdgDir(const char* variable, const char* homeRelative) {
    if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/')
        return StripTrailingSlashes(xdg) + "/tavorix";
    return StripTrailingSlashes(HomeDir()) + "/" + homeRelative + "/tavorix";
}

std::string Folder(const char* what, const char* variable, const char* homeRelative) {
    std::string dir;
    {
        std::lock_guard lock(g_mutex);
        dir = g_dataDir;
    }
    if (dir.empty()) dir = XdgDir(variable, homeRelative);
    // Checked on every call, not cached: a folder removed under a running game (or between
    // tests) comes back instead of failing every later write.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        throw std::runtime_error(std::string(what) + " folder '" + dir + "' cannot be created" +
                                 (ec ? ": " + ec.message() : std::string(": not a directory")));
    return dir;
}

}  // namespace

std::string ConfigDir() {
    return Folder("config", "XDG_CONFIG_HOME", ".config");
}
std::string DataDir() {
    return Folder("data", "XDG_DATA_HOME", ".local/share");
}
std::string CacheDir() {
    return Folder("cache", "XDG_CACHE_HOME", ".cache");
}
std::string StateDir() {
    return Folder("state", "XDG_STATE_HOME", ".local/state");
}

bool HasDataDirOverride() {
    std::lock_guard lock(g_mutex);
    return !g_dataDir.empty();
}

void SetDataDir(const std::string& dir) {
    std::lock_guard lock(g_mutex);
    g_dataDir = dir.empty() ? std::string() : StripTrailingSlashes(dir);
}

std::string ResourceRoot() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_resourceRoot.empty()) return g_resourceRoot;
    }
    if (Settings::IsLoaded()) {
        std::string fromSettings = Settings::GetString("resourceRoot", "");
        if (!fromSettings.empty()) return StripTrailingSlashes(fromSettings);
    }
    if (std::string share = InstalledShareDir(); !share.empty()) return share + "/resources";
    return std::string(TAVORIX_BUILD_DIR) + "/resources";
}

bool ResourceRootIs(const std::string& dir) {
    {
        std::lock_guard lock(g_mutex);
        if (!g_resourceRoot.empty()) return g_resourceRoot == dir;
    }
    return ResourceRoot() == dir;
}

std::string InstalledShareDir() {
    // Looked up once: the executable does not move while it runs.
    static const std::string dir = [] {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::string();
        const auto share = exe.parent_path().parent_path() / "share" / "tavorix";
        // The marker is written by the install step only, so a build tree that happens to sit
        // under a folder with share/tavorix is not mistaken for an install.
        // The game's data package and the servers' package each bring one, so either alone is
        // a whole install.
        if (!std::filesystem::is_regular_file(share / "installed-layout", ec) &&
            !std::filesystem::is_regular_file(share / "installed-layout-server", ec))
            return std::string();
        return share.string();
    }();
    return dir;
}

void SetResourceRoot(const std::string& dir) {
    std::lock_guard lock(g_mutex);
    g_resourceRoot = dir.empty() ? std::string() : StripTrailingSlashes(dir);
}

std::string FileNameProblem(const std::string& name, const std::string& extension) {
    if (name.empty()) return "the name is empty";
    if (name == "." || name == "..") return "\"" + name + "\" names a folder";
    for (unsigned char c : name) {
        // Bytes above 0x7F are UTF-8 and fine: song and player names are not all ASCII.
        if (c == '/' || c == '\\') return "the name holds a path separator";
        if (c == 0) return "the name holds a NUL byte";
        if (c < 0x20 || c == 0x7F) return "the name holds a control character";
    }
    if (name.size() + extension.size() > kMaxFileNameBytes)
        return "the file name would be " + std::to_string(name.size() + extension.size()) +
               " bytes long" + (extension.empty() ? "" : " with \"" + extension + "\"") +
               ", more than the " + std::to_string(kMaxFileNameBytes) + " a file system can hold";
    return {};
}

bool IsSafeFileName(const std::string& name, const std::string& extension) {
    return FileNameProblem(name, extension).empty();
}

}  // namespace engine
