/*
 * Maps an extensionless resource path to a file under the resource root and returns its text, its
 * bytes or its location. The path rules are checked first, then extensions are tried in the given
 * order, and the chosen file is read whole in binary mode. Text loading adds a directory scan when
 * its usual extensions find nothing, and folder listing yields paths in the same form that the
 * loaders accept. No state is kept between calls, so files are looked up afresh, and failures come
 * back as an empty optional or list.
 */
#include "engine/resources.h"

#include "engine/log.h"
#include "engine/paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Resource paths are partly built from content (song names, level names), so they are checked
// before they touch the disk: relative, '/'-separated, and no component may step out of the root.
bool CheckPath(const std::string& path, bool allowEmpty) {
    auto refuse = [&](const char* why) {
        LogErrorF("resources: refused path '", path, "': ", why);
        return false;
    };
    if (path.empty()) return allowEmpty ? true : refuse("empty");
    if (path.front() == '/') return refuse("absolute");
    size_t start = 0;
    // The bound is <= so that a trailing '/' gets one more pass: for "a/" start becomes 2, equal
    // to the size, and the empty last part is refused. "a/b" ends with start at 4, past its size
    // of 3.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty()) return refuse("empty component");
        if (part == "." || part == "..") return refuse("'.' or '..' component");
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F) return refuse("control character");
        start = end + 1;
    }
    return true;
}

// An empty extension stays empty, so Find then tries the path exactly as given; "txt" and ".txt"
// both give ".txt".
std::string WithDot(const std::string& ext) {
    return ext.empty() || ext.front() == '.' ? ext : "." + ext;
}

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::optional<std::vector<uint8_t>> ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        LogErrorF("resources: cannot open '", file, "'");
        return std::nullopt;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives an empty vector, which callers can tell apart from the
    // nullopt of a failure.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) {
        LogErrorF("resources: cannot read '", file, "'");
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// The order of exts is the priority when several files share a stem. A missing file is not logged,
// unlike a refused path.
std::optional<std::string> Resources::Find(const std::string& path,
                                           const std::vector<std::string>& exts) {
    if (!CheckPath(path, false)) return std::nullopt;
    std::string base = ResourceRoot() + "/" + path;
    for (const auto& ext : exts) {
        std::string candidate = base + WithDot(ext);
        if (IsFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> Resources::LoadText(const std::string& path) {
    static const std::vector<std::string> textExts = {".txt", ".json", ".bytes", ".csv", ".xml"};
    // Checked here although Find checks too: a refusal inside Find looks like a plain miss and
    // would let the path reach the directory scan below.
    if (!CheckPath(path, false)) return std::nullopt;
    std::optional<std::string> file = Find(path, textExts);
    if (!file) {
        // Any other file with that stem, in name order so the choice is stable.
        fs::path full = fs::path(ResourceRoot()) / path;
        std::string stem = full.filename().string();
        std::error_code ec;
        std::set<std::string> names;
        // The error_code overloads make a missing or unreadable folder end the loop instead of
        // throwing.
        for (fs::directory_iterator it(full.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (IsFile(it->path()) && it->path().stem().string() == stem)
                names.insert(it->path().string());
        }
        if (!names.empty()) file = *names.begin();
    }
    if (!file) return std::nullopt;
    auto bytes = ReadAll(*file);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<uint8_t>> Resources::LoadBytes(const std::string& path,
                                                         const std::vector<std::string>& exts) {
    std::optional<std::string> file = Find(path, exts);
    if (!file) return std::nullopt;
    return ReadAll(*file);
}

std::vector<std::string> Resources::List(const std::string& folder) {
    std::string clean = folder;
    while (!clean.empty() && clean.back() == '/') clean.pop_back();
    std::vector<std::string> out;
    // Empty is allowed here and means the root itself; "/" also ends up there once its slash is
    // stripped.
    if (!CheckPath(clean, true)) return out;
    std::set<std::string> stems;
    std::error_code ec;
    fs::path dir = clean.empty() ? fs::path(ResourceRoot()) : fs::path(ResourceRoot()) / clean;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.front() == '.' || !IsFile(it->path())) continue;
        // The set sorts the stems and merges files differing in extension: a.txt and a.json are
        // listed once, as "a".
        stems.insert(it->path().stem().string());
    }
    for (const auto& stem : stems) out.push_back(clean.empty() ? stem : clean + "/" + stem);
    return out;
}

}  // namespace engine
