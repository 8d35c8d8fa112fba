/*
 * Moves named entries of one data folder into separate cache and state folders, then rewrites
 * stored paths that pointed into them. MoveOldLayout picks the entries and hands each to
 * MergeInto, which walks down until it meets something missing on the other side and lets
 * MoveEntry move that whole. Failures and clashes are gathered in the report and do not stop the
 * other entries. The marker is written only when the report has no errors, so a failed run is
 * tried again. RepointPathKeys needs the report of that same run and must come after it.
 */
#include "engine/folder_layout.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/prefs.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& s, const std::string& end) {
    // The size test comes first because the subtraction would wrap around for a name shorter than
    // the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Moves `from` to `to`, which does not exist. A rename where it can; across file systems a copy
// beside the destination, renamed into place once whole, then removal of the original.
void MoveEntry(const fs::path& from, const fs::path& to, LayoutMoveReport& r) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (!ec) {
        ++r.moved;
        return;
    }
    // Only a move between file systems is worth copying; other failures, such as a missing
    // permission, are reported and the entry stays.
    if (ec != std::errc::cross_device_link) {
        r.errors.push_back("cannot move '" + from.string() + "' to '" + to.string() +
                           "': " + ec.message());
        return;
    }
    const fs::path part = to.string() + ".moving";
    // A partial copy from an interrupted run is cleared first, so its files do not mix with the
    // new copy.
    fs::remove_all(part, ec);
    // Symbolic links are copied as links, so the copy does not pull in what they point to.
    fs::copy(from, part, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    // The copy is already on the destination's file system, so this rename makes it appear under
    // its real name in one step, complete.
    if (!ec) fs::rename(part, to, ec);
    if (ec) {
        fs::remove_all(part, ec);
        r.errors.push_back("cannot copy '" + from.string() + "' to '" + to.string() +
                           "': " + ec.message());
        return;
    }
    fs::remove_all(from, ec);
    if (ec)
        r.errors.push_back("copied '" + from.string() + "' but cannot remove it: " +
                           ec.message());
    // The entry counts as moved even if the original could not be removed, since the destination
    // is whole by now.
    ++r.moved;
}

// Merges `from` into `to`: entries missing there move, folders on both sides merge, files on
// both sides stay in `from`. An emptied `from` folder is removed.
void MergeInto(const fs::path& from, const fs::path& to, LayoutMoveReport& r) {
    std::error_code ec;
    if (!fs::exists(to, ec)) {
        MoveEntry(from, to, r);
        return;
    }
    // The source is checked without following links: a link to a folder counts as a file here, so
    // the merge does not walk into its target and move things out of it.
    const bool fromDir = fs::is_directory(fs::symlink_status(from, ec));
    const bool toDir = fs::is_directory(to, ec);
    if (!fromDir || !toDir) {
        r.kept.push_back(from.string());
        return;
    }
    // The names are collected before anything moves, because the moves change the folder being
    // listed.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    if (ec) {
        r.errors.push_back("cannot list '" + from.string() + "': " + ec.message());
        return;
    }
    for (const fs::path& child : children) MergeInto(child, to / child.filename(), r);
    // Files kept back by a clash leave the folder non-empty, and it then stays with them.
    if (fs::is_empty(from, ec)) fs::remove(from, ec);
}

std::string WithSlash(const std::string& dir) {
    return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

}  // namespace

LayoutMoveReport MoveOldLayout(const std::string& dataDir, const std::string& cacheDir,
                               const std::string& stateDir, const OldLayout& what) {
    LayoutMoveReport r;
    r.dataDir = dataDir;
    r.cacheDir = cacheDir;
    r.stateDir = stateDir;
    std::error_code ec;
    const fs::path data(dataDir);
    const fs::path marker = data / kLayoutMarker;
    // With one folder for all three there is nothing to separate, so the result is done without a
    // marker being written.
    if (fs::exists(marker, ec) || (dataDir == cacheDir && dataDir == stateDir)) {
        r.done = true;
        return r;
    }
    r.ran = true;
    auto moveNamed = [&](const std::string& name, const std::string& destDir) {
        const fs::path from = data / name;
        // The link itself is checked, not its target, so a link that points nowhere still gets
        // moved.
        if (destDir == dataDir || !fs::exists(fs::symlink_status(from, ec))) return;
        MergeInto(from, fs::path(destDir) / name, r);
    };
    for (const std::string& name : what.cacheEntries) moveNamed(name, cacheDir);
    for (const std::string& name : what.stateEntries) moveNamed(name, stateDir);
    if (!what.cacheSuffixes.empty() && cacheDir != dataDir) {
        std::vector<std::string> files;
        for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string name = it->path().filename().string();
            if (std::any_of(what.cacheSuffixes.begin(), what.cacheSuffixes.end(),
                            [&](const std::string& s) { return EndsWith(name, s); }))
                files.push_back(name);
        }
        if (ec) r.errors.push_back("cannot list '" + dataDir + "': " + ec.message());
        // Directory listings come in no fixed order; sorting makes the moves and the report the
        // same from run to run.
        std::sort(files.begin(), files.end());
        for (const std::string& name : files) moveNamed(name, cacheDir);
    }
    // Files in `kept` do not hold the marker back, as a clash would only repeat at the next start.
    if (r.errors.empty()) {
        std::ofstream out(marker, std::ios::trunc);
        out << "The downloads of this folder live in " << cacheDir << ", the log in " << stateDir
            << ".\n";
        // Closing flushes the text, so a failed write shows in the stream's state before it is
        // tested.
        out.close();
        if (out)
            r.done = true;
        else
            r.errors.push_back("cannot write '" + marker.string() + "'");
    }
    return r;
}

void RepointPathKeys(const LayoutMoveReport& report, const OldLayout& what) {
    if (!report.ran) return;
    const std::string data = WithSlash(report.dataDir);
    for (const std::string& key : what.pathKeys) {
        const std::string value = Prefs::GetString(key, "");
        // The prefix ends in a slash, so with the data folder "/d" a value under "/d2" does not
        // match.
        if (value.rfind(data, 0) != 0) continue;
        const std::string rest = value.substr(data.size());
        // The first name below the data folder decides where the path went. With data folder "/d"
        // and cache folder "/c", the value "/d/Level/a.png" leaves "Level/a.png", whose first part
        // is "Level"; if that is a cache entry, the new value is "/c/Level/a.png".
        const std::string first = rest.substr(0, rest.find('/'));
        auto has = [&](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), first) != names.end();
        };
        std::string moved;
        if (has(what.cacheEntries)) moved = WithSlash(report.cacheDir) + rest;
        else if (has(what.stateEntries)) moved = WithSlash(report.stateDir) + rest;
        std::error_code ec;
        // Only where the file really went: one kept back by a clash still sits at the old path.
        if (!moved.empty() && !fs::exists(value, ec)) Prefs::SetString(key, moved);
    }
}

}  // namespace engine
