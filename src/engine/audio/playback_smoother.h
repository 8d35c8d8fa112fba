#pragma once
// Turns a playback position that arrives in coarse steps (the device mixes in blocks of ~20 ms)
// into one that moves evenly and follows what is heard. A report is the position heard at the
// device's last mix, so it is never ahead of the truth: the estimate runs on with the elapsed
// time times the playback rate, rises at once to a report that is ahead of it, and sinks slowly
// (sink seconds per second, for a device clock a little slower than ours) but never below a
// report nor backwards. A report more than snapThreshold away (a seek, a loop, a stall) is taken
// as it is.
#include <algorithm>
#include <cmath>

namespace engine {

class PlaybackSmoother {
public:
    double snapThreshold = 0.2;  // seconds
    double sink = 0.002;         // seconds per second

    void Reset(double position) {
        value_ = position;
        started_ = true;
        snapped_ = false;
    }
    // Returns the new estimate. elapsed: seconds since the last update; rate: playback rate
    // (pitch).
    double Update(double raw, double elapsed, double rate) {
        snapped_ = false;
        if (!started_) {
            Reset(raw);
            return value_;
        }
        elapsed = std::max(0.0, elapsed);
        const double predicted = value_ + elapsed * std::max(0.0, rate);
        if (std::abs(raw - predicted) > snapThreshold) {
            value_ = raw;
            snapped_ = true;
            return value_;
        }
        value_ = std::max({value_, raw, predicted - sink * elapsed});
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
