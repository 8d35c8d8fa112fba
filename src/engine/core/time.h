#pragma once
// Frame time, scaled game time and unscaled time. The frame loop advances it once per frame;
// game code reads it and never the wall clock.
#include <cstdint>

namespace engine {

class Time {
public:
    static float deltaTime() { return float(deltaTime_); }
    static double deltaTimeAsDouble() { return deltaTime_; }
    static float unscaledDeltaTime() { return float(unscaledDeltaTime_); }
    static float time() { return float(time_); }
    static double timeAsDouble() { return time_; }
    static float unscaledTime() { return float(unscaledTime_); }
    static double unscaledTimeAsDouble() { return unscaledTime_; }
    static float timeScale() { return float(timeScale_); }
    static void SetTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
    static int64_t frameCount() { return frameCount_; }
    static int targetFrameRate() { return targetFrameRate_; }
    static void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    // A frame longer than this is cut to it (a stall must not make the game jump ahead).
    static float maximumDeltaTime() { return float(maximumDeltaTime_); }
    static void SetMaximumDeltaTime(float s) { maximumDeltaTime_ = s; }

    static double unscaledDeltaTimeAsDouble() { return unscaledDeltaTime_; }

    // Everything the clock holds, so a recorded run can start from the very clock it had: delays
    // are due at absolute game times, and the same sums from another base round differently.
    struct State {
        double deltaTime = 0, unscaledDeltaTime = 0, time = 0, unscaledTime = 0;
        double timeScale = 1.0, maximumDeltaTime = 1.0 / 3.0;
        int64_t frameCount = 0;
        int targetFrameRate = 60;
    };
    static State Save();
    static void Restore(const State& s);

    // Called by the frame loop: the next frame lasted unscaledSeconds.
    static void Advance(double unscaledSeconds);
    // Back to the start state (tests, a new world).
    static void Reset();

private:
    static inline double deltaTime_ = 0, unscaledDeltaTime_ = 0, time_ = 0, unscaledTime_ = 0;
    static inline double timeScale_ = 1.0, maximumDeltaTime_ = 1.0 / 3.0;
    static inline int64_t frameCount_ = 0;
    static inline int targetFrameRate_ = 60;
};

}  // namespace engine
