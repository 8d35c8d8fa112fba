/*
 * Sends each log line to standard error, to the open log file and to a sink, in that order,
 * skipping those that are off. One mutex guards the settings and the file and is held for the
 * whole write, so lines from several threads do not mix. The file's size is counted as lines go
 * in, and the line that passes the limit is still written before the rotation.
 */
#include "engine/log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace engine {
namespace {
std::mutex g_mutex;
FILE* g_file = nullptr;
std::string g_path;
uint64_t g_rotateBytes = kLogRotateBytes;
uint64_t g_fileBytes = 0;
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
// Under g_mutex: the current file becomes "<path>.1" and a new one is begun.
void Rotate() {
    if (g_file) std::fclose(g_file);
    std::rename(g_path.c_str(), (g_path + ".1").c_str());
    // If this open fails g_file stays null: later lines skip the file and OpenLogFile() returns
    // false.
    g_file = std::fopen(g_path.c_str(), "a");
    g_fileBytes = 0;
}

}  // namespace

std::string LogLineText(std::string_view text) {
    if (text.size() <= kMaxLineBytes) return std::string(text);
    // The 64 bytes leave room for the ending, 30 bytes plus the digits of the size: 5000 ASCII
    // bytes are cut to 4032 and come out as 4066.
    size_t cut = kMaxLineBytes - 64;
    // Back to the start of a character: a continuation byte is 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + " ... [cut: the line is " +
           std::to_string(text.size()) + " bytes]";
}

void Log(LogLevel level, std::string_view full) {
    const std::string cut = full.size() > kMaxLineBytes ? LogLineText(full) : std::string();
    const std::string_view text = cut.empty() ? full : std::string_view(cut);
    std::lock_guard lock(g_mutex);
    const char* tag = level == LogLevel::Error ? "ERROR" : "INFO";
    if (g_stderr) std::fprintf(stderr, "[%s] %.*s\n", tag, int(text.size()), text.data());
    if (g_file) {
        const int n = std::fprintf(g_file, "%s [%s] %.*s\n", Stamp().c_str(), tag, int(text.size()),
                                   text.data());
        std::fflush(g_file);
        if (n > 0) g_fileBytes += uint64_t(n);
        if (g_fileBytes > g_rotateBytes) Rotate();
    }
    // The sink runs with g_mutex held, so it must not log or call anything else here that locks
    // it.
    if (g_sink) g_sink(level, text, g_sinkUser);
}

bool OpenLogFile(const std::string& path, uint64_t rotateBytes) {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_path = path;
    g_rotateBytes = rotateBytes;
    g_file = std::fopen(path.c_str(), "a");
    if (!g_file) return false;
    // Counting starts from what the file already holds, so the limit covers lines of earlier runs
    // too.
    const long size = std::fseek(g_file, 0, SEEK_END) == 0 ? std::ftell(g_file) : 0;
    g_fileBytes = size > 0 ? uint64_t(size) : 0;
    if (g_fileBytes > g_rotateBytes) Rotate();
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
