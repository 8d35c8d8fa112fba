#pragma once
// Two-level logging: information and error. Lines go to standard error and,
// once a log file is opened, to that file too (the state folder's "tavorix.log", see paths.h).
#include <sstream>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Error };

void Log(LogLevel level, std::string_view text);
inline void LogInfo(std::string_view text) { Log(LogLevel::Info, text); }
inline void LogError(std::string_view text) { Log(LogLevel::Error, text); }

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

// Opens (appends to) a log file; returns false when it cannot be opened.
bool OpenLogFile(const std::string& path);
void CloseLogFile();
// Standard-error output can be silenced (tests, tools printing JSON on stdout keep stderr).
void SetLogToStderr(bool on);

// Tests watch the log through a sink; only one sink at a time. Returns the previous one.
using LogSink = void (*)(LogLevel, std::string_view, void* user);
void SetLogSink(LogSink sink, void* user);

}  // namespace engine
