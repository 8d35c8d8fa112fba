#include "engine/core/time.h"

#include <algorithm>

namespace engine {

void Time::Advance(double unscaledSeconds) {
    double dt = std::clamp(unscaledSeconds, 0.0, maximumDeltaTime_);
    unscaledDeltaTime_ = dt;
    unscaledTime_ += dt;
    deltaTime_ = dt * timeScale_;
    time_ += deltaTime_;
    ++frameCount_;
}

void Time::Reset() {
    deltaTime_ = unscaledDeltaTime_ = time_ = unscaledTime_ = 0;
    timeScale_ = 1.0;
    maximumDeltaTime_ = 1.0 / 3.0;
    frameCount_ = 0;
    targetFrameRate_ = 60;
}

}  // namespace engine
