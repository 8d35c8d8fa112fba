#pragma once
// Two-level logging: information and error. Lines go to standard error and,
// once a log file is opened, to that file too (the state folder's "tavorix.log", see paths.h).
//
// A line is at most kMaxLineBytes: a longer text (a name from a downloaded file, an answer of a
// server) is cut there, at a character boundary, and ends with how long it was. The file is
// rotated: once it passes its limit it becomes "<path>.1" (replacing the one before) and a new
// file is begun, so the log never takes more than twice the limit.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Error };

void Log(LogLevel level, std::string_view text);
inline void LogInfo(std::string_view text) {
    Log(LogLevel::Info, text);
}
inline void LogError(std::string_view text) {
    Log(LogLevel::Error, text);
}

// Variadic helpers: LogInfoF("loaded ", n, " songs").
template <class... A>
void LogInfoF(const A&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    LogInfo(s.str());
}
template <class... A>
void LogErrorF(const A&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    LogError(s.str());
}

constexpr size_t kMaxLineBytes = 4096;
constexpr uint64_t kLogRotateBytes = 4u << 20;

// Opens (appends to) a log file, rotating it first when it is already past `rotateBytes`;
// returns false when it cannot be opened.
bool OpenLogFile(const std::string& path, uint64_t rotateBytes = kLogRotateBytes);
// The text as a log line shows it (cut as above).
std::string LogLineText(std::string_view text);
void CloseLogFile();
// Standard-error output can be silenced (tests, tools printing JSON on stdout keep stderr).
void SetLogToStderr(bool on);

// Tests watch the log through a sink; only one sink at a time. Returns the previous one.
using LogSink = void (*)(LogLevel, std::string_view, void* user);
void SetLogSink(LogSink sink, void* user);

}  // namespace engine
