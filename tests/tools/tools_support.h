#pragma once
// Shared helpers of the content and content-server tests: where the build put things, running
// the build's programs, decoding MP3 and reading encrypted files the way the game does.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/process_support.h"

namespace tools_test {

namespace fs = std::filesystem;

inline fs::path BuildDir() {
    return TAVORIX_TEST_BUILD_DIR;
}
inline fs::path ResourcesDir() {
    return BuildDir() / "resources";
}
inline fs::path ServerDir() {
    return BuildDir() / "content-server";
}
inline fs::path PlainDir() {
    return BuildDir() / "content-plain";
}
inline fs::path SourceDir() {
    return TAVORIX_SOURCE_DIR;
}

std::vector<uint8_t> ReadBytes(const fs::path& p);
std::string ReadText(const fs::path& p);

// The manifest the content build writes beside the plain files.
const nlohmann::json& Manifest();

// The plain text of an encrypted data file, decrypted with the game's cipher and configured key.
std::string DecryptFile(const fs::path& p);

struct Pcm {
    long rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
};
// Decodes with libmpg123 in gapless mode (encoder delay and padding removed); throws on error.
Pcm DecodeMp3(const std::vector<uint8_t>& bytes);

using test_common::ProcessResult;
using test_common::RunProgram;

// A fresh folder under the system's temp folder, removed with its contents at the end.
class TempDir : public test_common::TempDir {
public:
    TempDir() : test_common::TempDir("tavorix-tools-") {}
};

}  // namespace tools_test

// The content tests read what the content build wrote; a build without it has nothing to check.
#define REQUIRE_CONTENT()                                                              \
    do {                                                                               \
        if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "content build is off";            \
        ASSERT_TRUE(std::filesystem::exists(tools_test::PlainDir() / "manifest.json")) \
            << "content build output missing under " << tools_test::BuildDir();        \
    } while (0)
