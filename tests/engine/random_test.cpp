/*
 * Checks that the random generator replays exactly from a seed and that its integer and float
 * ranges keep their bounds. The generator is one shared state, so each test seeds it first, and
 * the order of draws after that decides every result. Fixed seeds also make the statistical checks
 * repeatable: they give the same counts on each run.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

using engine::Random;

namespace {

// Reseeds the shared generator, so calling it discards whatever sequence was in progress.
std::vector<uint64_t> Draw(uint64_t seed, int n) {
    Random::Seed(seed);
    std::vector<uint64_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Random::Next());
    return out;
}

TEST(Random, ASeedReplaysTheSameNumbersOnEveryBuild) {
    EXPECT_EQ(Draw(42, 1000), Draw(42, 1000));
    EXPECT_NE(Draw(42, 4), Draw(43, 4));
    // Pinned values (xoshiro256** seeded through splitmix64, checked against an independent
    // implementation): a change here breaks every recorded replay.
    EXPECT_EQ(Draw(42, 3), (std::vector<uint64_t>{0x15780b2e0c2ec716ull, 0x6104d9866d113a7eull,
                                                  0xae17533239e499a1ull}));
    // Pins the mapping from raw bits to a range too, since a change there would alter replays even
    // with the same raw stream.
    Random::Seed(7);
    std::vector<int> ranged;
    for (int i = 0; i < 5; ++i) ranged.push_back(Random::Range(0, 100));
    EXPECT_EQ(ranged, (std::vector<int>{94, 74, 38, 64, 64}));
}

TEST(Random, IntegerRangesHitBothEndsAndNothingOutside) {
    struct Case {
        int min, max;
        bool inclusive;
    };
    const Case cases[] = {{13, 18, true}, {0, 100, false}, {-5, 5, false},
                          {0, 1, true},   {-3, -1, true},  {0, 2, false}};
    Random::Seed(2024);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.min << ".." << c.max << (c.inclusive ? " inclusive" : " half-open"));
        // The largest value that may appear: 99 for the half-open 0..100, but 18 for the inclusive
        // 13..18.
        const int hi = c.inclusive ? c.max : c.max - 1;
        std::map<int, int> seen;
        // Scales with the width so that each value expects 2000 hits; 13..18 has 6 values and gets
        // 12000 draws.
        const int draws = 2000 * (hi - c.min + 1);
        for (int i = 0; i < draws; ++i) {
            int v =
                c.inclusive ? Random::RangeInclusive(c.min, c.max) : Random::Range(c.min, c.max);
            ASSERT_GE(v, c.min);
            ASSERT_LE(v, hi);
            ++seen[v];
        }
        // Every value, ends included, and each near its share (2000; 25% is over 11 sigma).
        ASSERT_EQ(seen.size(), size_t(hi - c.min + 1));
        for (const auto& [value, count] : seen) {
            EXPECT_GT(count, 1500) << value;
            EXPECT_LT(count, 2500) << value;
        }
    }
}

TEST(Random, EmptyReversedAndExtremeRanges) {
    Random::Seed(1);
    // An empty or reversed range returns its first argument, so (7, 3) gives 7.
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(7, 3), 7);
    EXPECT_EQ(Random::RangeInclusive(4, 4), 4);
    EXPECT_EQ(Random::RangeInclusive(9, 2), 9);
    bool negative = false, positive = false;
    for (int i = 0; i < 1000; ++i) {
        // The width of this range overflows int, and the inclusive one below spans 2^32 values,
        // one more than 32 unsigned bits can count. Seeing both signs guards against a collapsed
        // range.
        int a = Random::Range(INT_MIN, INT_MAX);
        EXPECT_LT(a, INT_MAX);
        int b = Random::RangeInclusive(INT_MIN, INT_MAX);
        negative |= b < 0;
        positive |= b > 0;
    }
    EXPECT_TRUE(negative && positive);
}

TEST(Random, FloatDrawsIncludeBothEnds) {
    EXPECT_EQ(Random::UnitFromBits(0), 0.0f);
    EXPECT_EQ(Random::UnitFromBits(~0ull), 1.0f);
    // 2^40 is one step in the top 24 bits, so the neighbours of both extremes must already lie
    // strictly inside 0 and 1.
    EXPECT_LT(Random::UnitFromBits(~0ull - (1ull << 40)), 1.0f);
    EXPECT_GT(Random::UnitFromBits(1ull << 40), 0.0f);

    Random::Seed(99);
    EXPECT_EQ(Random::Range(2.5f, 2.5f), 2.5f);
    // Both start outside the range on the wrong side, so the first draw replaces them.
    float lo = 10, hi = -10;
    for (int i = 0; i < 100000; ++i) {
        float v = Random::Range(-1.5f, 0.3f);
        ASSERT_GE(v, -1.5f);
        ASSERT_LE(v, 0.3f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        float u = Random::Value();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        float r = Random::Range(3.0f, 1.0f);  // reversed: between the two
        ASSERT_GE(r, 1.0f);
        ASSERT_LE(r, 3.0f);
    }
    // Each 0.01 margin is 1/180 of the 1.8 span, so about 555 of the 100000 draws should fall into
    // it.
    EXPECT_LT(lo, -1.49f);
    EXPECT_GT(hi, 0.29f);
}

}  // namespace
