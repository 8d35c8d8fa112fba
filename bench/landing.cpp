// Landings against the music: the perfect bot plays the first built-in song's endless level for
// four passes, headless, with the music on a simulated device that plays in real time (20 ms
// mixing steps, 40 ms output latency), at 60, 120 and 144 frames per second. The figures are
// the touch-downs' distance from their notes as heard, in real milliseconds; the time is what
// the whole run costs to play headless.
//   build/bench/bench_landing
#include <benchmark/benchmark.h>
#include "engine/build_paths.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "data/game_config.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "gameplay/landing_timing.h"

namespace {

using namespace tavorix;

constexpr int kEndlessLevel = 4001;  // Paper Lanterns, endless
constexpr int kNormalLevel = 1001;   // Paper Lanterns, normal

void BM_LandingVersusNoteOverFourEndlessPasses(benchmark::State& state) {
    char pattern[] = "/tmp/tavorix-bench-landing-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    engine::SetLogToStderr(false);
    engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
    engine::SetResourceRoot(std::string(TAVORIX_BUILD_DIR) + "/resources");
    engine::SetDataDir(pattern);
    GameConfig::ResetPersistentPaths();
    LandingTimingOptions o;
    o.levelId = kEndlessLevel;
    o.fps = int(state.range(0));
    o.passes = 4;
    LandingTiming t;
    for (auto _ : state) t = MeasureLandingTiming(o);
    if (t.ended != "passes") state.SkipWithError(("the run ended: " + t.ended).c_str());
    state.counters["landings"] = double(t.landings.size());
    state.counters["median_ms"] = t.Median();
    state.counters["worst_ms"] = t.WorstAbs();
    std::cout << o.fps << " fps: " << t.Summary() << "\n";
    engine::Prefs::Close();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}
// The same at the practice rates: the first built-in song's normal level played once as a
// practice run at 0.5x, 0.75x and 1.25x, the music time-stretched on the simulated device.
void BM_LandingVersusNoteAtPracticeRates(benchmark::State& state) {
    char pattern[] = "/tmp/tavorix-bench-landing-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    engine::SetLogToStderr(false);
    engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
    engine::SetResourceRoot(std::string(TAVORIX_BUILD_DIR) + "/resources");
    engine::SetDataDir(pattern);
    GameConfig::ResetPersistentPaths();
    LandingTimingOptions o;
    o.levelId = kNormalLevel;
    o.rate = double(state.range(0)) / 100.0;
    o.fps = int(state.range(1));
    o.passes = 1;
    LandingTiming t;
    for (auto _ : state) t = MeasureLandingTiming(o);
    if (t.ended != "finished") state.SkipWithError(("the run ended: " + t.ended).c_str());
    state.counters["landings"] = double(t.landings.size());
    state.counters["median_ms"] = t.Median();
    state.counters["worst_ms"] = t.WorstAbs();
    std::cout << o.rate << "x " << o.fps << " fps: " << t.Summary() << "\n";
    engine::Prefs::Close();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}
BENCHMARK(BM_LandingVersusNoteAtPracticeRates)
    ->ArgsProduct({{50, 75, 125}, {60, 120, 144}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_LandingVersusNoteOverFourEndlessPasses)
    ->Arg(60)
    ->Arg(120)
    ->Arg(144)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
