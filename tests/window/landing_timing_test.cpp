// Landings against the music over a whole endless song of four passes, headless, with the music
// on a simulated device that plays in real time: the ball's position comes from the time since
// its flight began, so nothing drifts from pass to pass at any frame rate.
#include <gtest/gtest.h>

#include <iostream>

#include "gameplay/landing_timing.h"
#include "gameplay/run_support.h"

namespace tavorix::testing {
namespace {

class LandingTimingTest : public RunTest, public ::testing::WithParamInterface<int> {};

TEST_P(LandingTimingTest, FourEndlessPassesLandOnTheirNotesAsHeard) {
    LandingTimingOptions o;
    o.levelId = kEndlessLevel;
    o.fps = GetParam();
    o.passes = 4;
    const LandingTiming t = MeasureLandingTiming(o);
    std::cout << o.fps << " fps: " << t.Summary() << "\n";
    ASSERT_EQ(t.ended, "passes") << "the perfect bot plays the four passes through";
    ASSERT_EQ(t.passesPlayed, 4);
    for (int pass = 0; pass < 4; ++pass) {
        int n = 0;
        for (const auto& l : t.landings) n += l.pass == pass;
        EXPECT_GT(n, 20) << "landings measured in pass " << pass + 1;
    }
    EXPECT_LT(t.Median(), 2.0);
    EXPECT_LE(t.WorstAbs(), 5.0);
    for (const auto& l : t.landings)
        if (std::abs(l.errorMs) > 5.0)
            ADD_FAILURE() << "pass " << l.pass + 1 << ", note " << l.note << ": " << l.errorMs
                          << " ms from its note";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, LandingTimingTest, ::testing::Values(60, 120, 144),
                         [](const auto& info) { return std::to_string(info.param) + "fps"; });

}  // namespace
}  // namespace tavorix::testing
