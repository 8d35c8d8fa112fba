// The game in its window: frames of a playing run at 540 x 960 (per theme), and how far each
// landing falls from its note's time in the music over a whole song at a set frame rate, with
// the music clock leading the frame time. Needs a display: run it under
//   ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 540x960x24" bench_window
// (ALSOFT_DRIVERS=null: OpenAL's null output, which plays in real time without a sound card).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/game_config.h"
#include "engine/app/app.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/settings.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"

using namespace tavorix;
using SteadyClock = std::chrono::steady_clock;

namespace {

bool HaveDisplay(benchmark::State& state) {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) return true;
    state.SkipWithError("no display: run under xvfb-run -a -s \"-screen 0 540x960x24\"");
    return false;
}

// Settings, the build's resources, a scratch data folder, and a player past the first play (so
// no hint card holds the start).
void Prepare() {
    static bool done = false;
    if (!done) {
        engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        engine::SetResourceRoot(std::string(TAVORIX_BUILD_DIR) + "/resources");
        const std::string data = std::filesystem::temp_directory_path() / "tavorix-bench-window";
        std::filesystem::create_directories(data);
        engine::SetDataDir(data);
        GameConfig::ResetPersistentPaths();
        done = true;
    }
    engine::Random::Seed(3);
    PlayerLocalData::InitData();
    PlayerLocalData::SetIsFirstPlay(false);
}

GameFlowOptions WindowOptions() {
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = 540;
    o.app.height = 960;
    o.bot = BotMode::Parse("perfect");
    return o;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const double rank = std::max(0.0, std::ceil(p * double(v.size())) - 1.0);
    return v[std::min(v.size() - 1, size_t(rank))];
}

// Frames of a playing run, as fast as they come (no frame-rate cap): the time from one frame's
// update to the next, over 1500 frames once the ball is hopping. Argument: the theme.
void BM_PlayingRunFrame(benchmark::State& state) {
    if (!HaveDisplay(state)) return;
    std::vector<double> ms;
    double meshes = 0.0, particles = 0.0;
    for (auto _ : state) {
        Prepare();
        GameFlowOptions o = WindowOptions();
        o.sceneIndex = int(state.range(0));
        SteadyClock::time_point last{};
        ms.clear();
        o.observe = [&](GameManager& gm) {
            engine::Time::SetTargetFrameRate(0);
            const SteadyClock::time_point now = SteadyClock::now();
            if (gm.IsPlay() && gm.landings >= 2 && last != SteadyClock::time_point{}) {
                ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                if (const engine::Renderer* r = engine::Renderer::Current()) {
                    meshes += double(r->lastStats().meshes);
                    particles += double(r->lastStats().particles);
                }
            }
            last = now;
            if (ms.size() >= 1500) engine::App::Quit();
        };
        if (GameFlow(o).Run() != 0) state.SkipWithError("the window did not open");
    }
    double total = 0.0;
    for (double v : ms) total += v;
    state.counters["fps"] = ms.empty() ? 0.0 : 1000.0 * double(ms.size()) / total;
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = Percentile(ms, 1.0);
    state.counters["frames"] = double(ms.size());
    // What a frame draws, on average (the previous frame's figures, read after the update).
    state.counters["meshes"] = ms.empty() ? 0.0 : meshes / double(ms.size());
    state.counters["particles"] = ms.empty() ? 0.0 : particles / double(ms.size());
}
BENCHMARK(BM_PlayingRunFrame)
    ->DenseRange(2, 7)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A whole run of the first built-in song at a capped frame rate. At every landing on a note's
// tile: the music's position as heard then, less the note's time. Arguments: frames per second,
// and 1 for the music clock leading the frame time (0: the plain real-time frame clock).
void BM_LandingVersusNote(benchmark::State& state) {
    if (!HaveDisplay(state)) return;
    const int fps = int(state.range(0));
    const bool musicClock = state.range(1) != 0;
    std::vector<double> err;
    int64_t frames = 0;
    double seconds = 0.0;  // real time of the frames while the run played
    std::string device;
    for (auto _ : state) {
        Prepare();
        GameFlowOptions o = WindowOptions();
        o.sceneIndex = 2;
        int landings = 0;
        bool first = true;
        SteadyClock::time_point last{};
        err.clear();
        o.observe = [&](GameManager& gm) {
            engine::Time::SetTargetFrameRate(fps);
            if (first) {
                first = false;
                device = engine::Audio::Device().name();
                if (!musicClock) engine::App::ClearFrameTimeSource();
            }
            const SteadyClock::time_point now = SteadyClock::now();
            if (gm.IsPlay() && last != SteadyClock::time_point{}) {
                ++frames;
                seconds += std::chrono::duration<double>(now - last).count();
            }
            last = now;
            if (gm.landings != landings) {
                landings = gm.landings;
                const int note = gm.jumpIndex - 1 - 3;  // the three lead-in tiles have no note
                if (note >= 0 && note < int(gm.noteList.size()) && gm.music)
                    err.push_back(gm.music->time() * 1000.0 -
                                  double(gm.noteList[size_t(note)].Time));
            }
        };
        o.onRunOver = [&](const SimulationResult&) { engine::App::Quit(); };
        if (GameFlow(o).Run() != 0) state.SkipWithError("the window did not open");
    }
    std::vector<double> absErr;
    double sum = 0.0;
    for (double e : err) {
        absErr.push_back(std::abs(e));
        sum += e;
    }
    state.SetLabel(std::string(musicClock ? "music clock" : "real-time clock") + ", audio " +
                   device);
    state.counters["landings"] = double(err.size());
    state.counters["median_abs_ms"] = Percentile(absErr, 0.5);
    state.counters["max_abs_ms"] = Percentile(absErr, 1.0);
    state.counters["mean_ms"] = err.empty() ? 0.0 : sum / double(err.size());
    state.counters["earliest_ms"] = err.empty() ? 0.0 : *std::min_element(err.begin(), err.end());
    state.counters["latest_ms"] = err.empty() ? 0.0 : *std::max_element(err.begin(), err.end());
    state.counters["fps_seen"] = seconds > 0.0 ? double(frames) / seconds : 0.0;
}
BENCHMARK(BM_LandingVersusNote)
    ->Args({60, 1})
    ->Args({120, 1})
    ->Args({144, 1})
    ->Args({60, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
