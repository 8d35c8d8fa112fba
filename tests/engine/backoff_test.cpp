#include "engine/net/backoff.h"
#include "engine/net/miss_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using engine::net::Backoff;
using engine::net::MissCache;

namespace {

// The back-off's clock, moved by hand.
class ManualClock {
public:
    ManualClock() {
        Backoff::SetClock([this] { return now; });
    }
    ~ManualClock() { Backoff::SetClock({}); }
    double now = 500.0;
};

// The n-th failure in a row waits up to min(cap, base * 2^(n-1)), anywhere in that window (full
// jitter: some draws fall in its lower half, some in its upper), and a success starts again.
TEST(Backoff, WaitsGrowToTheCapWithFullJitterAndASuccessStartsAgain) {
    ManualClock clock;
    Backoff::SeedJitter(7);
    const struct {
        int failures;
        double window;
    } cases[] = {{1, 1.0}, {2, 2.0}, {3, 4.0}, {8, 128.0}, {9, 180.0}, {40, 180.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        double low = 1e9, high = 0;
        for (int round = 0; round < 200; ++round) {
            Backoff b(1.0, 180.0);
            double wait = 0;
            for (int i = 0; i < c.failures; ++i) wait = b.Failed();
            low = std::min(low, wait);
            high = std::max(high, wait);
            ASSERT_GE(wait, 0.0);
            ASSERT_LE(wait, c.window);
            EXPECT_EQ(b.Ready(), wait == 0.0);
            clock.now += wait;
            EXPECT_TRUE(b.Ready());
            b.Succeeded();
            EXPECT_EQ(b.Failures(), 0);
            EXPECT_EQ(b.WaitLeft(), 0.0);
        }
        EXPECT_LT(low, c.window / 2);
        EXPECT_GT(high, c.window / 2);
    }
}

TEST(MissCache, AFailedAddressWaitsItsTurnIsLoggedOnceAndASuccessForgetsIt) {
    ManualClock clock;
    MissCache misses;
    EXPECT_TRUE(misses.MayAsk("a"));
    EXPECT_TRUE(misses.Failed("a"));   // the first failure is the one to log
    EXPECT_FALSE(misses.Failed("a"));  // the next ones are not
    const double wait = misses.WaitLeft("a");
    EXPECT_LE(wait, 2.0);
    EXPECT_EQ(misses.MayAsk("a"), wait == 0.0);
    EXPECT_TRUE(misses.MayAsk("b"));
    clock.now += wait;
    EXPECT_TRUE(misses.MayAsk("a"));
    misses.Succeeded("a");
    EXPECT_EQ(misses.Size(), 0u);
    EXPECT_TRUE(misses.Failed("a"));  // failing again after a success is news again

    // Bounded: the oldest waits make room.
    for (size_t i = 0; i < MissCache::kMaxEntries + 10; ++i) misses.Failed(std::to_string(i));
    EXPECT_EQ(misses.Size(), MissCache::kMaxEntries);
}

}  // namespace
