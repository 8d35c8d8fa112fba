#pragma once
// How far each touch-down of a whole run falls from its note as the player hears it. The bot
// plays the level on the game flow, headless, at a set frame rate, with the music on a simulated
// device that plays in real time (reports in mixing steps, output latency), so the music clock
// meets what it meets on a real device, and the run takes no real time. The touch-down is the
// moment inside its frame at which the ball reached its tile; the error is in real milliseconds
// (song time divided by the pass's pitch), positive when the ball comes after the note.
//
//   tavorix::LandingTimingOptions o;
//   o.levelId = 4001; o.fps = 120; o.passes = 4;
//   tavorix::LandingTiming t = tavorix::MeasureLandingTiming(o);
//   t.Median(), t.WorstAbs()
#include <string>
#include <vector>

namespace tavorix {

struct LandingTimingOptions {
    int levelId = 0;
    int fps = 60;
    // Passes of an endless level to play (the first run and its endless continuations).
    int passes = 4;
    double mixPeriod = 0.02;  // seconds between the device's position reports
    double latency = 0.04;    // seconds from a start to the ear
    int sceneIndex = 2;
    // A practice rate other than 1: the level is played once as a practice run at that rate
    // (the music time-stretched), and the errors are real milliseconds at that rate.
    double rate = 1.0;
};

struct LandingTiming {
    struct Landing {
        int pass = 0;  // 0 for the first run, 1.. for the endless passes
        int note = 0;  // index into the pass's notes
        double errorMs = 0.0;
    };
    std::vector<Landing> landings;
    int passesPlayed = 0;  // passes begun
    std::string ended;     // "passes" once the passes were played, else how the run ended

    double Median() const;    // of the absolute errors
    double WorstAbs() const;  // the largest absolute error
    // One line of figures: landings, median, 95th percentile and worst, per pass and overall.
    std::string Summary() const;
};

// Needs engine start-up (settings, resource root, data folder, preference store) done; resets
// the world and the player record as the game flow does.
LandingTiming MeasureLandingTiming(const LandingTimingOptions& options);

}  // namespace tavorix
