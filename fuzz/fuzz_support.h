#pragma once
// Shared set-up of the fuzz harnesses: the shipped settings (the data-file key), a quiet log and
// a scratch folder of this process for harnesses that feed the game's own file readers.
#include "engine/log.h"
#include "engine/settings.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzutil {

inline void Init() {
    // A few hundred thousand runs a minute would otherwise print as many error lines.
    engine::SetLogToStderr(false);
    engine::Settings::Load(engine::Settings::DefaultPath());
}

// This process's scratch folder, removed at exit.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char pattern[] = "/tmp/tavorix-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline const std::string& Scratch() {
    static const ScratchDir dir;
    return dir.path;
}

inline std::string WriteScratch(const std::string& rel, const std::string& bytes) {
    const std::string path = Scratch() + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A fault the harness found in the module's own terms (an exception that must not escape).
[[noreturn]] inline void Fault(const char* what) {
    std::fprintf(stderr, "fault: %s\n", what);
    std::abort();
}

}  // namespace fuzzutil
