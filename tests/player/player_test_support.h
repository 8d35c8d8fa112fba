#pragma once
// Shared pieces of the player-record tests: a clean preference store, a clock the test moves,
// a real temporary folder and a capture of the error log.
#include "engine/log.h"
#include "engine/prefs.h"
#include "data/date_time.h"
#include "player/player_local_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testutil {

inline tavorix::DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    auto t = tavorix::DateTime::FromFields(y, mo, d, h, mi, s);
    if (!t) throw std::invalid_argument("bad test date");
    return *t;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tavorix-player-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Collects error lines while alive (the log has one sink at a time).
class LogCapture {
public:
    LogCapture() { engine::SetLogSink(&Collect, this); }
    ~LogCapture() { engine::SetLogSink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool AnyErrorContains(const std::string& part) const {
        for (const auto& e : errors_)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }
    size_t ErrorCount() const { return errors_.size(); }

private:
    static void Collect(engine::LogLevel level, std::string_view text, void* user) {
        if (level == engine::LogLevel::Error)
            static_cast<LogCapture*>(user)->errors_.emplace_back(text);
    }
    std::vector<std::string> errors_;
};

// Every test starts from an empty in-memory store, an unloaded record and a clock that stands
// still at `now` until the test moves it.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        tavorix::PlayerLocalData::UnloadData();
        tavorix::Clock::SetNowProvider([this] { return now; });
    }
    void TearDown() override {
        tavorix::Clock::SetNowProvider({});
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        tavorix::PlayerLocalData::UnloadData();
    }
    void Advance(int64_t seconds) { now = now.AddSeconds(seconds); }

    tavorix::DateTime now = At(2025, 3, 10, 12, 0, 0);
};

}  // namespace testutil
