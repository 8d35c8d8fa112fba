#pragma once
// Colour gradients with separate colour and alpha keys (times 0..1), evaluated linearly, and a
// float range that is either constant or drawn between two values.
#include <cstdint>
#include <vector>

#include "engine/core/transform.h"

namespace engine {

struct GradientColorKey {
    Vec3 color;
    float time;
};
struct GradientAlphaKey {
    float alpha;
    float time;
};

class Gradient {
public:
    Gradient() = default;
    Gradient(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas);
    static Gradient Constant(const Vec4& color);
    // From one colour to another (alpha included) over the whole range.
    static Gradient Between(const Vec4& from, const Vec4& to);

    // Keys are kept sorted by time; an empty set counts as white / opaque.
    void SetKeys(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas);
    // The colour of the earliest key, in place (the keys are never empty).
    void SetFirstColor(const Vec3& color) { colors_.front().color = color; }
    const std::vector<GradientColorKey>& colorKeys() const { return colors_; }
    const std::vector<GradientAlphaKey>& alphaKeys() const { return alphas_; }
    Vec4 Evaluate(float t) const;

private:
    std::vector<GradientColorKey> colors_{{Vec3(1.0f), 0.0f}};
    std::vector<GradientAlphaKey> alphas_{{1.0f, 0.0f}};
};

// A small, fast generator for effects. Effects draw from their own generators so that they
// never take numbers from the game's seeded generator (a replayed run stays the same however
// many sparks were shown).
class EffectRandom {
public:
    explicit EffectRandom(uint64_t seed = 0x9E3779B97F4A7C15ull) : state_(seed ? seed : 1) {}
    void Seed(uint64_t seed) { state_ = seed ? seed : 1; }
    uint64_t Next();
    float Float01() { return float(Next() >> 40) / float(1u << 24); }  // [0, 1)
    float Range(float a, float b) { return a + (b - a) * Float01(); }
    Vec3 InsideUnitSphere();
    Vec3 OnUnitSphere();

private:
    uint64_t state_;
};

struct FloatRange {
    float min = 0.0f, max = 0.0f;
    FloatRange() = default;
    FloatRange(float v) : min(v), max(v) {}  // NOLINT: a constant converts implicitly
    FloatRange(float lo, float hi) : min(lo), max(hi) {}
    float Draw(EffectRandom& r) const { return min == max ? min : r.Range(min, max); }
};

}  // namespace engine
