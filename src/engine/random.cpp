#include "engine/random.h"

#include <chrono>
#include <cmath>
#include <functional>

// xoshiro256** (Blackman and Vigna) with its state filled by splitmix64 from the 64-bit seed,
// as its authors recommend. Ranges are mapped here rather than through <random>'s
// distributions, whose results differ between standard libraries.
//
// Main thread only, like the rest of the game logic that draws from it.

namespace engine {
namespace {

uint64_t g_state[4];
bool g_seeded = false;
uint64_t g_seed = 0;

uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr uint64_t Rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

uint64_t Step(uint64_t* s) {
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

// Uniform in [0, span) without modulo bias: raw values below 2^64 mod span are redrawn, so the
// accepted ones cover every residue equally often.
template <class Draw>
uint64_t Below(uint64_t span, Draw next) {
    uint64_t threshold = (0 - span) % span;
    for (;;) {
        uint64_t r = next();
        if (r >= threshold) return r % span;
    }
}
uint64_t Below(uint64_t span) {
    return Below(span, [] { return Random::Next(); });
}

int RangeWith(int minInclusive, int maxExclusive, const std::function<uint64_t()>& next) {
    if (maxExclusive <= minInclusive) return minInclusive;
    uint64_t span = uint64_t(int64_t(maxExclusive) - int64_t(minInclusive));
    return int(int64_t(minInclusive) + int64_t(Below(span, next)));
}

}  // namespace

void Random::Seed(uint64_t seed) {
    g_seed = seed;
    uint64_t x = seed;
    for (auto& word : g_state) word = SplitMix64(x);
    g_seeded = true;
}

uint64_t Random::SeedFromClock() {
    auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    uint64_t seed = uint64_t(now);
    Seed(seed);
    return seed;
}

uint64_t Random::Next() {
    if (!g_seeded) SeedFromClock();
    return Step(g_state);
}

uint64_t Random::SessionSeed() {
    if (!g_seeded) SeedFromClock();
    return g_seed;
}

RandomStream::RandomStream(uint64_t seed) {
    uint64_t x = seed;
    for (auto& word : s_) word = SplitMix64(x);
}

uint64_t RandomStream::Next() {
    return Step(s_.data());
}

int RandomStream::Range(int minInclusive, int maxExclusive) {
    return RangeWith(minInclusive, maxExclusive, [this] { return Next(); });
}

float RandomStream::Value() {
    return Random::UnitFromBits(Next());
}

Random::State Random::GetState() {
    if (!g_seeded) SeedFromClock();
    return State{g_state[0], g_state[1], g_state[2], g_state[3]};
}

bool Random::SetState(const State& state) {
    if ((state[0] | state[1] | state[2] | state[3]) == 0) return false;
    for (size_t i = 0; i < 4; ++i) g_state[i] = state[i];
    g_seeded = true;
    return true;
}

int Random::Range(int minInclusive, int maxExclusive) {
    // An empty or reversed range gives min, without drawing.
    if (maxExclusive <= minInclusive) return minInclusive;
    uint64_t span = uint64_t(int64_t(maxExclusive) - int64_t(minInclusive));
    return int(int64_t(minInclusive) + int64_t(Below(span)));
}

int Random::RangeInclusive(int minInclusive, int maxInclusive) {
    // A reversed range gives min, as the half-open one does.
    if (maxInclusive <= minInclusive) return minInclusive;
    uint64_t span = uint64_t(int64_t(maxInclusive) - int64_t(minInclusive)) + 1;
    return int(int64_t(minInclusive) + int64_t(Below(span)));
}

float Random::UnitFromBits(uint64_t bits) {
    // 24 bits: every value is an exact float, and dividing by 2^24 - 1 (not 2^24) makes 1 itself
    // reachable.
    constexpr uint32_t top = (1u << 24) - 1;
    return float(uint32_t(bits >> 40)) / float(top);
}

float Random::Value() {
    return UnitFromBits(Next());
}

float Random::Range(float minInclusive, float maxInclusive) {
    // std::lerp is exact at both ends and monotonic between them, so the result never leaves
    // [min, max]; a reversed pair draws from [max, min].
    return float(std::lerp(double(minInclusive), double(maxInclusive), double(Value())));
}

}  // namespace engine
