/*
 * Puts whole files on disk and keeps the text of failed writes in memory until a later try
 * succeeds. A write goes through WriteWholeFile; its errno becomes a sentence, and an empty string
 * means success throughout. A failed text becomes an Entry in the one State, which the retry calls
 * walk from oldest to newest. The FileWrites methods take the State's mutex and hold it during the
 * disk work too, so two writes made through them cannot share a temporary file. Helpers that are
 * handed a State expect that lock to be held already.
 */
#include "engine/file_writes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/log.h"

namespace fs = std::filesystem;

namespace engine {

std::string WriteProblemText(int err, const std::string& folder) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return "the disk is full";
        case EROFS:
            return "the disk is read-only";
        case EACCES:
        case EPERM:
            return "no permission to write in " + folder;
        case 0:
            return "the write failed";
        default:
            return std::strerror(err);
    }
}

namespace {

// The nearest folder above `p` that exists: where a folder that could not be made was refused.
std::string ExistingAbove(fs::path p) {
    std::error_code ec;
    // For "/data/a/b" where only "/data" exists, this steps from b to a and stops at "/data". The
    // root is its own parent, so the break keeps the loop from running forever there. A relative
    // path with no existing part runs out empty and is reported as ".".
    while (!p.empty() && !fs::exists(p, ec)) {
        const fs::path up = p.parent_path();
        if (up == p) break;
        p = up;
    }
    return p.empty() ? "." : p.string();
}

int WriteAll(int fd, const std::string& content) {
    const char* at = content.data();
    size_t left = content.size();
    // write() may take only part of the text, so the loop goes on from where it stopped. A signal
    // that interrupts it is no failure.
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk instead of being
        // tried forever.
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        at += n;
        left -= size_t(n);
    }
    return 0;
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::string& content) {
    const fs::path file(path);
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string folder = parent.string();
    std::error_code ec;
    if (!fs::is_directory(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) return WriteProblemText(ec.value(), ExistingAbove(parent));
    }
    // The temporary file sits in the same folder as the target, so the rename stays within one
    // file system.
    const std::string temp = path + ".writing";
    // O_TRUNC empties a temporary file left over from an interrupted run, so old bytes cannot
    // trail a shorter text.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return WriteProblemText(errno, folder);
    int err = WriteAll(fd, content);
    // A delayed allocation may only now find the disk full.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // The descriptor is closed whatever happened before, but the first error is the one that is
    // kept.
    if (::close(fd) != 0 && err == 0) err = errno;
    // The rename comes after the sync and close have succeeded; before this point the old file has
    // not been touched.
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return WriteProblemText(err, folder);
    }
    // The rename itself is kept through a power cut once the folder is synced.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is not reported as a failure, because the new file is already
    // in place under its name.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return "";
}

namespace {

constexpr int64_t kRetryMs = 2000;

struct Entry {
    std::string path;
    std::string content;
    bool droppable = false;
    std::string problem;
};

struct State {
    std::mutex mutex;
    std::vector<Entry> waiting;  // oldest first
    int64_t nextRetryMs = 0;
};

State& S() {
    static State s;
    return s;
}

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock keeps the retry interval right when the system's time of day is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<Entry>::iterator Find(State& s, const std::string& path) {
    return std::find_if(s.waiting.begin(), s.waiting.end(),
                        [&](const Entry& e) { return e.path == path; });
}

// Gives up the oldest droppable files while more than the cap waits.
void KeepWithinCap(State& s) {
    size_t bytes = 0;
    for (const Entry& e : s.waiting) bytes += e.content.size();
    for (auto it = s.waiting.begin(); bytes > FileWrites::kMaxWaitingBytes && it != s.waiting.end();) {
        // The last entry is passed over even if droppable, and so are entries that must be kept,
        // so the total may stay above the cap. With 10 MiB droppable, 4 MiB to keep and 5 MiB
        // droppable waiting, 19 MiB exceeds 16, the first goes, and the loop ends at 9.
        if (!it->droppable || it + 1 == s.waiting.end()) {
            ++it;
            continue;
        }
        LogErrorF("file writes: '", it->path, "' is given up (", it->problem, "): ",
                  FileWrites::kMaxWaitingBytes, " bytes already wait to be written");
        bytes -= it->content.size();
        it = s.waiting.erase(it);
    }
}

bool RetryLocked(State& s) {
    // The next try is set before the writes start, so the two seconds count from the start of this
    // round.
    s.nextRetryMs = NowMs() + kRetryMs;
    for (auto it = s.waiting.begin(); it != s.waiting.end();) {
        const std::string why = WriteWholeFile(it->path, it->content);
        if (why.empty()) {
            LogInfoF("file writes: '", it->path, "' is written at last");
            it = s.waiting.erase(it);
        } else {
            // A file that fails again keeps its place and takes the newest reason, without a log
            // line.
            it->problem = why;
            ++it;
        }
    }
    return s.waiting.empty();
}

}  // namespace

std::string FileWrites::Write(const std::string& path, const std::string& content,
                              bool droppable) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    const std::string why = WriteWholeFile(path, content);
    auto it = Find(s, path);
    if (why.empty()) {
        if (it != s.waiting.end()) s.waiting.erase(it);
        return "";
    }
    // Logged for a new entry or a changed reason, so saving again and again to a full disk gives
    // one line, not one per save.
    if (it == s.waiting.end() || it->problem != why)
        LogErrorF("file writes: '", path, "' cannot be written (", why,
                  "); it is kept in memory and written when it can be");
    if (it != s.waiting.end()) {
        // The newest text, in the place of the one it replaces.
        it->content = content;
        it->droppable = droppable;
        it->problem = why;
    } else {
        s.waiting.push_back({path, content, droppable, why});
        // Only the first waiting file starts the timer. Later failures leave it alone, otherwise
        // frequent writes could put the retry off without end.
        if (s.waiting.size() == 1) s.nextRetryMs = NowMs() + kRetryMs;
    }
    KeepWithinCap(s);
    return why;
}

std::optional<std::string> FileWrites::Waiting(const std::string& path) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    auto it = Find(s, path);
    if (it == s.waiting.end()) return std::nullopt;
    return it->content;
}

std::vector<std::string> FileWrites::WaitingPaths() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> paths;
    for (const Entry& e : s.waiting) paths.push_back(e.path);
    return paths;
}

std::string FileWrites::Problem() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // The oldest file's reason speaks for all that wait.
    return s.waiting.empty() ? "" : s.waiting.front().problem;
}

bool FileWrites::RetryWrites() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.waiting.empty()) return true;
    if (NowMs() < s.nextRetryMs) return false;
    return RetryLocked(s);
}

bool FileWrites::RetryWritesNow() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // This skips the time check but still sets the timer, so the next timed try is two seconds
    // away.
    return RetryLocked(s);
}

void FileWrites::Clear() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.waiting.clear();
}

}  // namespace engine
