/*
 * Advances, saves and restores the one process-wide clock, kept in static members.
 */
#include "engine/core/time.h"

#include <algorithm>

namespace engine {

// The clamp comes before scaling, so it limits both clocks: with the default maximum of 1/3 s and
// a scale of 0.5, a 2 s stall adds 1/3 s unscaled and 1/6 s of game time. Negative input counts as
// zero.
void Time::Advance(double unscaledSeconds) {
    double dt = std::clamp(unscaledSeconds, 0.0, maximumDeltaTime_);
    unscaledDeltaTime_ = dt;
    unscaledTime_ += dt;
    deltaTime_ = dt * timeScale_;
    time_ += deltaTime_;
    ++frameCount_;
}

Time::State Time::Save() {
    return State{deltaTime_, unscaledDeltaTime_, time_,       unscaledTime_,
                 timeScale_, maximumDeltaTime_,  frameCount_, targetFrameRate_};
}

void Time::Restore(const State& s) {
    deltaTime_ = s.deltaTime;
    unscaledDeltaTime_ = s.unscaledDeltaTime;
    time_ = s.time;
    unscaledTime_ = s.unscaledTime;
    timeScale_ = s.timeScale;
    maximumDeltaTime_ = s.maximumDeltaTime;
    frameCount_ = s.frameCount;
    targetFrameRate_ = s.targetFrameRate;
}

void Time::Reset() {
    deltaTime_ = unscaledDeltaTime_ = time_ = unscaledTime_ = 0;
    timeScale_ = 1.0;
    maximumDeltaTime_ = 1.0 / 3.0;
    frameCount_ = 0;
    targetFrameRate_ = 60;
}

}  // namespace engine
