/*
 * Checks the logger through its two outputs, a sink callback and a log file. The sink cases
 * collect lines in a local vector and look at their order, level and length; the file case writes
 * past the size limit and reads back both the current file and the one set aside as .1. Sink, file
 * and stderr switch are global to the logger, so each case puts back what it changed.
 */
#include "engine/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The user pointer is the vector handed to SetLogSink. The level mark takes two bytes, which is
// why the size checks below allow kMaxLineBytes + 2.
void Collect(engine::LogLevel level, std::string_view text, void* user) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    out->push_back(std::string(level == engine::LogLevel::Error ? "E:" : "I:") + std::string(text));
}
}  // namespace

TEST(Log, SinkSeesBothLevelsInOrder) {
    std::vector<std::string> seen;
    engine::SetLogSink(&Collect, &seen);
    engine::LogInfoF("loaded ", 3, " songs");
    engine::LogError("bad row");
    // The sink must go before seen does, or a later log line would write through a dangling
    // pointer.
    engine::SetLogSink(nullptr, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "I:loaded 3 songs");
    EXPECT_EQ(seen[1], "E:bad row");
}

namespace {
// A missing file gives an empty string, the same as an empty one.
std::string ReadWhole(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}
}  // namespace

TEST(Log, ALongLineIsCutAtACharacterAndSaysHowLongItWas) {
    std::vector<std::string> seen;
    engine::SetLogSink(&Collect, &seen);
    // Two-byte characters all the way, so a cut in the middle of one would show.
    std::string name;
    while (name.size() < 10'000'000) name += "\xc3\xa9";
    // 13 bytes of text and 10,000,000 bytes of name make the 10000013 that the cut note must
    // report.
    engine::LogError("skipped song " + name);
    engine::LogInfo(std::string(engine::kMaxLineBytes, 'a'));
    engine::SetLogSink(nullptr, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    const std::string& cut = seen[0];
    EXPECT_LE(cut.size(), engine::kMaxLineBytes + 2);
    EXPECT_NE(cut.find("[cut: the line is 10000013 bytes]"), std::string::npos)
        << cut.substr(0, 80);
    const size_t end = cut.find(" ... [cut");
    ASSERT_NE(end, std::string::npos);
    // Each character of the name takes two bytes, so an odd count before the note would mean half
    // a character was kept.
    EXPECT_EQ((end - std::string("E:skipped song ").size()) % 2, 0u) << "cut inside a character";
    EXPECT_EQ(seen[1].size(), engine::kMaxLineBytes + 2) << "a line of the limit is whole";
}

TEST(Log, TheFileIsRotatedPastItsLimit) {
    char tmpl[] = "/tmp/tavorix-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/tavorix.log";
    engine::SetLogToStderr(false);
    ASSERT_TRUE(engine::OpenLogFile(path, 10'000));
    // Each line takes more than 90 bytes with its prefix, so 300 of them pass the limit of 10,000
    // more than once.
    for (int i = 0; i < 300; ++i) engine::LogInfoF("line ", i, " ", std::string(60, 'x'));
    engine::CloseLogFile();
    const std::string now = ReadWhole(path), before = ReadWhole(path + ".1");
    EXPECT_LE(now.size(), 10'200u);
    EXPECT_GT(before.size(), 10'000u);
    EXPECT_LE(before.size(), 10'200u);
    EXPECT_NE(now.find("line 299 "), std::string::npos);
    // A file already past the limit when it is opened is set aside first.
    ASSERT_TRUE(engine::OpenLogFile(path, now.size() - 1));
    engine::LogInfo("after the restart");
    engine::CloseLogFile();
    engine::SetLogToStderr(true);
    // The limit of now.size() - 1 put the file one byte over, so opening it moved it whole to .1,
    // replacing the earlier one.
    EXPECT_EQ(ReadWhole(path + ".1"), now);
    EXPECT_EQ(ReadWhole(path).find("[INFO] after the restart"), 20u);
    std::remove(path.c_str());
    std::remove((path + ".1").c_str());
    // rmdir takes only an empty folder, so both files are removed first.
    rmdir(tmpl);
}
