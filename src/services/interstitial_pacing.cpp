/*
 * Decides whether an interstitial may start, from two settings and a stored count of finished
 * runs. MayShow only answers; a caller that starts one must then call Shown, which sets the time
 * the next gap is measured from. The run count is kept in the preference store, while the last
 * show lives in memory only.
 */
#include "services/interstitial_pacing.h"

#include <cmath>

#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/settings.h"

namespace VintrelTools {

namespace {

double SettingOrZero(const char* key) {
    if (!engine::Settings::IsLoaded() || !engine::Settings::Has(key)) return 0.0;
    try {
        const double v = engine::Settings::GetDouble(key);
        if (std::isfinite(v) && v >= 0.0) return v;
        engine::LogErrorF("setting ", key, " must be 0 or more; 0 is used");
    } catch (const std::exception& e) {
        engine::LogErrorF("setting ", key, ": ", e.what(), "; 0 is used");
    }
    return 0.0;
}

double Now() {
    return InterstitialPacing::clock ? InterstitialPacing::clock()
                                     : engine::Time::unscaledTimeAsDouble();
}

}  // namespace

int InterstitialPacing::FreeRuns() {
    const double v = SettingOrZero(freeRunsSetting);
    // The cap comes before the cast, since converting a double beyond int's range is undefined.
    // Fractions drop: 2.9 gives 2.
    return v > 1e6 ? 1000000 : int(v);
}

double InterstitialPacing::MinSeconds() {
    return SettingOrZero(minSecondsSetting);
}

int InterstitialPacing::FinishedRuns() {
    return engine::Prefs::GetInt(finishedRunsKey, 0);
}

void InterstitialPacing::RunFinished() {
    const int n = FinishedRuns();
    if (n < 1000000) engine::Prefs::SetInt(finishedRunsKey, n + 1);
}

bool InterstitialPacing::MayShow() {
    // With 3 free runs, finished counts 0 to 3 are refused and 4 passes. The second test keeps a
    // setting of 0 from blocking a player with no finished runs.
    if (FinishedRuns() <= FreeRuns() && FreeRuns() > 0) return false;
    const double gap = MinSeconds();
    return !(gap > 0.0 && shownBefore_ && Now() - lastShown_ < gap);
}

void InterstitialPacing::Shown() {
    shownBefore_ = true;
    lastShown_ = Now();
}

void InterstitialPacing::Reset() {
    shownBefore_ = false;
    lastShown_ = 0.0;
    clock = nullptr;
}

}  // namespace VintrelTools
