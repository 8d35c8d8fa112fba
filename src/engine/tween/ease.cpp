/*
 * Turns linear progress into eased progress by plain arithmetic, with no state beyond a constant
 * name table. EaseValue fixes both ends first and then picks the formula, building the three Back
 * curves on one helper; EaseFromName maps text to the enum.
 */
#include "engine/tween/ease.h"

#include <cmath>
#include <cstring>

namespace engine {
namespace {
constexpr float kPi = 3.14159265358979f;

// Runs from 0 to 1 but is negative while t < s / (s + 1): with s = 1.70158 and t = 0.5 it gives
// about -0.088.
float Back(float t, float s) {
    return t * t * ((s + 1.0f) * t - s);
}
}  // namespace

float EaseValue(Ease ease, float t, float overshoot) {
    // Exact ends, free of rounding, for every curve; progress outside 0..1 is held there.
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float s = overshoot < 0 ? kBackOvershoot : overshoot;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1.0f - std::cos(t * kPi * 0.5f);
        case Ease::OutSine:
            return std::sin(t * kPi * 0.5f);
        case Ease::InOutSine:
            return 0.5f * (1.0f - std::cos(t * kPi));
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Ease::InBack:
            return Back(t, s);
        case Ease::OutBack:
            return 1.0f - Back(1.0f - t, s);
        case Ease::InOutBack: {
            // Each half is scaled by 0.5, which would halve the overshoot; the larger s brings it
            // back to about 10 %.
            float s2 = s * 1.525f;
            return t < 0.5f ? 0.5f * Back(2.0f * t, s2) : 1.0f - 0.5f * Back(2.0f - 2.0f * t, s2);
        }
        case Ease::Flash: {
            int passes = overshoot < 0 ? int(kFlashPasses) : int(std::lround(overshoot));
            if (passes < 1) passes = 1;
            if (passes % 2 == 0) ++passes;
            // With 3 passes, t = 0.4 gives x = 1.2: pass 1 runs backward, so the result is 0.8.
            float x = t * float(passes);
            int pass = int(x);
            float f = x - float(pass);
            return pass % 2 == 0 ? f : 1.0f - f;
        }
    }
    return t;
}

// The match is exact and case-sensitive, name must not be null, and out keeps its value on
// failure. A new curve needs an entry here too.
bool EaseFromName(const char* name, Ease& out) {
    static const struct {
        const char* name;
        Ease ease;
    } table[] = {
        {"Linear", Ease::Linear},       {"InSine", Ease::InSine},   {"OutSine", Ease::OutSine},
        {"InOutSine", Ease::InOutSine}, {"InQuad", Ease::InQuad},   {"OutQuad", Ease::OutQuad},
        {"InOutQuad", Ease::InOutQuad}, {"InCubic", Ease::InCubic}, {"OutCubic", Ease::OutCubic},
        {"InBack", Ease::InBack},       {"OutBack", Ease::OutBack}, {"InOutBack", Ease::InOutBack},
        {"Flash", Ease::Flash}};
    for (const auto& e : table)
        if (std::strcmp(e.name, name) == 0) {
            out = e.ease;
            return true;
        }
    return false;
}

}  // namespace engine
