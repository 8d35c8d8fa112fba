#pragma once
// The one uniform random generator of the game. Seedable (--seed, the "seed" setting) so runs
// and tests replay exactly; the mapping from raw bits to ranges is our own, so the same seed
// gives the same numbers on every standard library.
#include <array>
#include <cstdint>

namespace engine {

class Random {
public:
    static void Seed(uint64_t seed);
    // Seeds from the clock (the "seed" setting 0) and returns the seed, so it can be logged and
    // the run replayed with --seed. A generator never seeded does this at its first draw.
    static uint64_t SeedFromClock();
    static uint64_t Next();  // raw 64 bits
    // Half-open; max <= min (an empty or reversed range) returns min.
    static int Range(int minInclusive, int maxExclusive);
    // Both ends; max <= min returns min.
    static int RangeInclusive(int minInclusive, int maxInclusive);
    // Both ends; a reversed pair draws from [max, min].
    static float Range(float minInclusive, float maxInclusive);
    static float Value();  // [0, 1], both ends
    // The generator's whole state, so a recorded run can go on from the very numbers it had.
    // A state of all zeros is not a state the generator can be in: SetState refuses it (false).
    using State = std::array<uint64_t, 4>;
    static State GetState();
    static bool SetState(const State& state);
    // The seed last given (or drawn from the clock): a session's other generators start from it.
    static uint64_t SessionSeed();
    // The mapping Value() applies to Next(): 0 gives 0, all ones give 1.
    static float UnitFromBits(uint64_t bits);
};

// A generator of its own, for draws that come on their own timing, such as an ad network's
// answer after a network delay: drawn from the game's generator they would shift the numbers a
// run takes (its track), and a recorded run would not replay. Same algorithm and ranges.
class RandomStream {
public:
    explicit RandomStream(uint64_t seed);
    uint64_t Next();
    int Range(int minInclusive, int maxExclusive);  // half-open, as Random::Range
    float Value();                                  // [0, 1], as Random::Value

private:
    Random::State s_{};
};

}  // namespace engine
