#pragma once
// Turns a playback position that arrives in coarse steps (the device mixes in blocks of ~20 ms)
// into one that moves evenly: the estimate runs on with the elapsed time times the playback rate
// and closes a fraction of its distance to each new report. It never moves backwards, except
// when the report jumps by more than snapThreshold (a seek, a loop, a stall), where it takes the
// report as it is.
#include <algorithm>
#include <cmath>

namespace engine {

class PlaybackSmoother {
public:
    double snapThreshold = 0.2;  // seconds

    void Reset(double position) {
        value_ = position;
        started_ = true;
        snapped_ = false;
    }
    // Returns the new estimate. elapsed: seconds since the last update; rate: playback rate
    // (pitch); fraction: share of the remaining drift closed by this update (0..1).
    double Update(double raw, double elapsed, double rate, double fraction) {
        snapped_ = false;
        if (!started_) {
            Reset(raw);
            return value_;
        }
        double predicted = value_ + std::max(0.0, elapsed) * std::max(0.0, rate);
        double drift = raw - predicted;
        if (std::abs(drift) > snapThreshold) {
            value_ = raw;
            snapped_ = true;
            return value_;
        }
        double next = predicted + drift * std::clamp(fraction, 0.0, 1.0);
        value_ = std::max(value_, next);
        return value_;
    }
    double value() const { return value_; }
    bool started() const { return started_; }
    // The last update took the report as it was.
    bool snapped() const { return snapped_; }

private:
    double value_ = 0.0;
    bool started_ = false;
    bool snapped_ = false;
};

}  // namespace engine
