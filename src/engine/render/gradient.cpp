/*
 * Turns time-keyed colours into one blended value and produces pseudo-random numbers and points
 * for effects. SetKeys leaves both key lists sorted and non-empty, and Evaluate relies on that
 * when it samples colour and alpha independently. The random points are built from repeated draws
 * on one generator state, so each point moves the sequence on.
 */
#include "engine/render/gradient.h"

#include <algorithm>
#include <cmath>

namespace engine {

Gradient::Gradient(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas) {
    SetKeys(std::move(colors), std::move(alphas));
}

Gradient Gradient::Constant(const Vec4& c) {
    return Gradient({{Vec3(c), 0.0f}}, {{c.a, 0.0f}});
}

Gradient Gradient::Between(const Vec4& a, const Vec4& b) {
    return Gradient({{Vec3(a), 0.0f}, {Vec3(b), 1.0f}}, {{a.a, 0.0f}, {b.a, 1.0f}});
}

void Gradient::SetKeys(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas) {
    if (colors.empty()) colors.push_back({Vec3(1.0f), 0.0f});
    if (alphas.empty()) alphas.push_back({1.0f, 0.0f});
    // Stable, so keys with equal times keep their given order and can form a hard step: with A at
    // 0, B and C at 0.5 and D at 1, t = 0.5 gives B and anything just above blends from C.
    std::stable_sort(colors.begin(), colors.end(),
                     [](auto& a, auto& b) { return a.time < b.time; });
    std::stable_sort(alphas.begin(), alphas.end(),
                     [](auto& a, auto& b) { return a.time < b.time; });
    colors_ = std::move(colors);
    alphas_ = std::move(alphas);
}

namespace {
// Needs at least one key, sorted by time. Outside the keys the end values hold; a NaN t fails
// every comparison and gets the last key.
template <class K, class V, class Get>
V Sample(const std::vector<K>& keys, float t, Get get) {
    if (t <= keys.front().time) return get(keys.front());
    if (t >= keys.back().time) return get(keys.back());
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].time) {
            float span = keys[i].time - keys[i - 1].time;
            float f = span <= 0 ? 1.0f : (t - keys[i - 1].time) / span;
            return get(keys[i - 1]) + (get(keys[i]) - get(keys[i - 1])) * f;
        }
    return get(keys.back());
}
}  // namespace

Vec4 Gradient::Evaluate(float t) const {
    Vec3 c = Sample<GradientColorKey, Vec3>(colors_, t, [](auto& k) { return k.color; });
    float a = Sample<GradientAlphaKey, float>(alphas_, t, [](auto& k) { return k.alpha; });
    return Vec4(c, a);
}

uint64_t EffectRandom::Next() {
    // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Rejection sampling keeps the points uniform. About 52% of the cube's points pass, so the number
// of draws per call varies.
Vec3 EffectRandom::InsideUnitSphere() {
    for (;;) {
        Vec3 p(Range(-1, 1), Range(-1, 1), Range(-1, 1));
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

Vec3 EffectRandom::OnUnitSphere() {
    for (;;) {
        Vec3 p = InsideUnitSphere();
        float l = glm::length(p);
        // Points very near the centre are drawn again, because dividing by a tiny length would be
        // unstable.
        if (l > 1e-4f) return p / l;
    }
}

}  // namespace engine
