/*
 * Keeps the tests' files apart, runs child processes and gathers what was logged. A test makes a
 * TempDir, fills it with WriteAll and passes its path to RunCommand as scratch space, so the
 * folder has to outlive the command. ErrorLog works differently: it takes over the engine's log
 * sink for its lifetime, so only one may exist at a time.
 */
#pragma once
// Small helpers shared by the data tests: a temporary folder, whole-file reads and writes, and
// running a command line with its output captured.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/log.h"

namespace tavorix::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, the same as an empty file; use fs::exists to
// tell them apart.
inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders and replaces earlier content. A failed write is not reported.
inline void WriteAll(const fs::path& p, const std::string& text) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder for one test, removed afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& tag) {
        static int counter = 0;
        // The process id separates test programs running side by side, the counter the folders
        // within one of them.
        path_ = fs::temp_directory_path() / ("tavorix_" + tag + "_" + std::to_string(::getpid()) +
                                             "_" + std::to_string(++counter));
        // A process id can come round again, so a folder left by a run that died is cleared first.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form does not throw on a file system error, which in a destructor would
        // end the program.
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// An exitCode of -1 means that the command did not start or was ended by a signal.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line; stdout and stderr are captured separately.
inline RunResult RunCommand(const std::string& command, const fs::path& scratch) {
    // Sending stderr to a file leaves one pipe to read, so the child cannot stall on a second one
    // that nobody empties.
    const fs::path errFile = scratch / ".stderr";
    RunResult r;
    FILE* pipe = ::popen((command + " 2>'" + errFile.string() + "'").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadAll(errFile);
    fs::remove(errFile);
    return r;
}

// Counts line ends, so a last line without one does not count.
inline size_t LineCount(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Collects the error lines logged while it lives.
class ErrorLog {
public:
    ErrorLog() { engine::SetLogSink(&Collect, this); }
    // Clears the sink rather than restoring an earlier one.
    ~ErrorLog() { engine::SetLogSink(nullptr, nullptr); }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }
    bool Contains(const std::string& part) const {
        for (const auto& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    // A plain function for the sink, which hands the object back as self; levels other than Error
    // are dropped.
    static void Collect(engine::LogLevel level, std::string_view text, void* self) {
        if (level == engine::LogLevel::Error)
            static_cast<ErrorLog*>(self)->lines_.emplace_back(text);
    }
    std::vector<std::string> lines_;
};

}  // namespace tavorix::testing
