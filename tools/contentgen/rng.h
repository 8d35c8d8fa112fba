#pragma once
// The content build's own random source. Every generated thing takes its numbers from a Rng
// seeded from a fixed value, so the build writes the same bytes on every machine and every run.
#include <cstdint>
#include <string_view>
#include <vector>

namespace contentgen {

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    // A seed made from a name, so that adding a song does not shift the numbers of the others.
    static uint64_t SeedOf(std::string_view text, uint64_t salt = 0) {
        uint64_t h = 1469598103934665603ull ^ salt;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        return h;
    }

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Half-open [0, n); 0 when n <= 0.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Both ends.
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Chance(double p) { return Unit() < p; }
    template <class T>
    const T& Pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(Below(static_cast<int>(v.size())))];
    }

private:
    uint64_t state_;
};

}  // namespace contentgen
