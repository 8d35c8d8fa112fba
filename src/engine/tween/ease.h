#pragma once
// Easing curves: map the linear progress t (0 at the start, 1 at the end) to the eased progress.
// Back curves overshoot (the result leaves 0..1); Flash runs back and forth and ends at 1.
namespace engine {

enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InBack,
    OutBack,
    InOutBack,
    Flash,
};

// The usual overshoot of the Back curves (about 10 % past the end).
inline constexpr float kBackOvershoot = 1.70158f;
// Flash's default: three passes (there, back, there again).
inline constexpr float kFlashPasses = 3.0f;

// overshoot: the Back curves' overshoot; for Flash the number of passes (rounded, at least 1; an
// even count is made odd so that the curve ends at 1). Negative: the curve's default.
float EaseValue(Ease ease, float t, float overshoot = -1.0f);

// "OutBack" -> Ease::OutBack (layout files and tools); false when the name is unknown.
bool EaseFromName(const char* name, Ease& out);

}  // namespace engine
