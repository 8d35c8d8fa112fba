/*
 * Writes each log line to as many as three places: standard error, an append-mode file and a sink
 * callback. One mutex guards the shared settings and is held for the whole of a write, so lines
 * from several threads don't mix and the file can't be closed halfway through one.
 */
#include "engine/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace engine {
namespace {
std::mutex g_mutex;
FILE* g_file = nullptr;
bool g_stderr = true;
LogSink g_sink = nullptr;
void* g_sinkUser = nullptr;

std::string Stamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
}  // namespace

void Log(LogLevel level, std::string_view text) {
    std::lock_guard lock(g_mutex);
    const char* tag = level == LogLevel::Error ? "ERROR" : "INFO";
    if (g_stderr) std::fprintf(stderr, "[%s] %.*s\n", tag, int(text.size()), text.data());
    if (g_file) {
        std::fprintf(g_file, "%s [%s] %.*s\n", Stamp().c_str(), tag, int(text.size()), text.data());
        // Flushed line by line, so what was logged before a crash is already out of the process.
        std::fflush(g_file);
    }
    // The sink runs with g_mutex held and the mutex isn't recursive, so a sink must not log or
    // call the setters here.
    if (g_sink) g_sink(level, text, g_sinkUser);
}

bool OpenLogFile(const std::string& path) {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_file = std::fopen(path.c_str(), "a");
    return g_file != nullptr;
}

void CloseLogFile() {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

void SetLogToStderr(bool on) {
    std::lock_guard lock(g_mutex);
    g_stderr = on;
}

void SetLogSink(LogSink sink, void* user) {
    std::lock_guard lock(g_mutex);
    g_sink = sink;
    g_sinkUser = user;
}

}  // namespace engine
