/*
 * Checks that a log sink gets info and error lines in the order they were logged, with LogInfoF's
 * pieces already joined into one text.
 */
#include "engine/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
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
    // The sink writes to the local vector, so it is unset before that goes.
    engine::SetLogSink(nullptr, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "I:loaded 3 songs");
    EXPECT_EQ(seen[1], "E:bad row");
}
