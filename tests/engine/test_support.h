#pragma once
// Shared pieces of the engine tests: a real temporary folder, scoped environment variables and
// a capture of the error log.
#include "engine/log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testutil {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tavorix-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Writes a file (creating its folders) and returns its full path.
    std::string Write(const std::string& rel, const std::string& bytes) const {
        std::string full = *this / rel;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << bytes;
        return full;
    }

private:
    std::string path_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadOld_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool hadOld_ = false;
};

// Collects error lines while alive (the log has one sink at a time).
class LogCapture {
public:
    LogCapture() { engine::SetLogSink(&Collect, this); }
    ~LogCapture() { engine::SetLogSink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& Errors() const { return errors_; }
    size_t ErrorCount() const { return errors_.size(); }
    bool AnyErrorContains(const std::string& part) const {
        for (const auto& e : errors_)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }

private:
    static void Collect(engine::LogLevel level, std::string_view text, void* user) {
        if (level == engine::LogLevel::Error)
            static_cast<LogCapture*>(user)->errors_.emplace_back(text);
    }
    std::vector<std::string> errors_;
};

}  // namespace testutil
