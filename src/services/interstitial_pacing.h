#pragma once
// How often interstitials may show, beyond where the screens ask for them: two settings let a
// studio soften the cadence without a new build.
//   "interstitialFreeRuns"   no interstitial until a new player has finished more runs than this
//   "interstitialMinSeconds" at least this long (in seconds of this session) between two
// Both are 0 by default: every place that asks for an interstitial gets one.
//
//   InterstitialPacing::RunFinished();            // the results screen of a run opened
//   if (InterstitialPacing::MayShow()) { ...show...; InterstitialPacing::Shown(); }
//
// The finished runs are counted in the preference store ("InterstitialFinishedRuns"), so the
// free runs are a player's first ones, across launches. Main thread only.
#include <functional>

namespace VintrelTools {

class InterstitialPacing {
public:
    static constexpr const char* freeRunsSetting = "interstitialFreeRuns";
    static constexpr const char* minSecondsSetting = "interstitialMinSeconds";
    static constexpr const char* finishedRunsKey = "InterstitialFinishedRuns";

    // The settings now (a missing one is 0; a negative or unreadable one is 0, with a log line).
    static int FreeRuns();
    static double MinSeconds();
    static int FinishedRuns();

    static void RunFinished();
    // An interstitial may start now.
    static bool MayShow();
    // One started now.
    static void Shown();

    // Seconds of the session (unscaled game time unless a test sets it).
    static inline std::function<double()> clock;
    // Forgets the last show (tests; a new session).
    static void Reset();

private:
    static inline bool shownBefore_ = false;
    static inline double lastShown_ = 0.0;
};

}  // namespace VintrelTools
