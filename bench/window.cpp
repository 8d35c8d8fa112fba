// The game in its window: frames of a playing run at 540 x 960 (per theme) beside empty frames of
// the same window, the peak memory of a windowed run beside a bare window, and how far each
// landing falls from its note's time in the music over a whole song at a set frame rate, with
// the music clock leading the frame time. Needs a display: run it under
//   ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 540x960x24" bench_window
// (ALSOFT_DRIVERS=null: OpenAL's null output, which plays in real time without a sound card).
#include <GLES3/gl3.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "engine/build_paths.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/game_links.h"
#include "data/game_config.h"
#include "engine/app/app.h"
#include "engine/audio/audio_clip.h"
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
    LinkGame();
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = 540;
    o.app.height = 960;
    o.bot = BotMode::Parse("perfect");
    return o;
}

// CPU time of the calling thread, in milliseconds: the main thread's own work, whatever else
// runs on the machine (waiting for the rasteriser's threads does not count).
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const double rank = std::max(0.0, std::ceil(p * double(v.size())) - 1.0);
    return v[std::min(v.size() - 1, size_t(rank))];
}

// Peak resident memory of a child process running body (its exit status must be 0), in MB.
double PeakMbOf(const std::function<int()>& body, bool& ok) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    rusage use{};
    ok = pid > 0 && wait4(pid, &status, 0, &use) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
    return double(use.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The least a window of ours holds: SDL, an OpenGL ES 3 context on Mesa, cleared and shown for
// 300 frames.
int BareWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 540,
                                     960, SDL_WINDOW_OPENGL);
    SDL_GLContext gl = w ? SDL_GL_CreateContext(w) : nullptr;
    if (!gl) return 1;
    for (int i = 0; i < 300; ++i) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(w);
    }
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

// Peak resident memory of 20 s of a windowed run of the first built-in song (theme 2, music on
// OpenAL) beside a bare SDL + OpenGL ES window; each in a process of its own, so neither
// inherits the other's high-water mark. Registered first: the forks happen before this process
// opens any window or device of its own. Argument: 1 decodes the music whole into memory, as
// songs were played before they were streamed.
void BM_PeakMemoryOfAWindowedRun(benchmark::State& state) {
    const bool decodedMusic = state.range(0) != 0;
    if (!HaveDisplay(state)) return;
    double bare = 0.0, run = 0.0;
    bool bareOk = false, runOk = false;
    for (auto _ : state) {
        bare = PeakMbOf(BareWindow, bareOk);
        run = PeakMbOf(
            [decodedMusic] {
                if (decodedMusic) engine::AudioClip::streamAboveSeconds = 1e9;
                Prepare();
                GameFlowOptions o = WindowOptions();
                o.sceneIndex = 2;
                o.observe = [](GameManager& gm) {
                    if (gm.IsPlay() && engine::Time::timeAsDouble() >= 20.0) engine::App::Quit();
                };
                return GameFlow(o).Run();
            },
            runOk);
    }
    if (!bareOk || !runOk) state.SkipWithError("a window did not open or its process failed");
    state.counters["bare_window_mb"] = bare;
    state.counters["run_mb"] = run;
    state.counters["above_bare_mb"] = run - bare;
    state.SetLabel(decodedMusic ? "music decoded whole" : "music streamed");
}
BENCHMARK(BM_PeakMemoryOfAWindowedRun)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// From the start of a run's process (forked, so what the loader does before main is not in it)
// to its first frame in the window: settings, player record, window, renderer, sound device,
// the song and the scene. Milliseconds: the median and the worst of nine launches. Argument: 1
// decodes the music whole, as songs were loaded before they were streamed. Registered before any
// benchmark that opens a window in this process.
void BM_LaunchToFirstFrame(benchmark::State& state) {
    if (!HaveDisplay(state)) return;
    const bool decodedMusic = state.range(0) != 0;
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 9; ++i) {
            int fds[2];
            if (pipe(fds) != 0) break;
            const SteadyClock::time_point start = SteadyClock::now();
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                if (decodedMusic) engine::AudioClip::streamAboveSeconds = 1e9;
                Prepare();
                GameFlowOptions o = WindowOptions();
                o.sceneIndex = 2;
                o.observe = [&](GameManager&) {
                    const char done = 1;
                    if (write(fds[1], &done, 1) != 1) _exit(3);
                    engine::App::Quit();
                };
                _exit(GameFlow(o).Run());
            }
            close(fds[1]);
            char done = 0;
            const bool seen = read(fds[0], &done, 1) == 1;
            const double took =
                std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            close(fds[0]);
            int status = 0;
            waitpid(pid, &status, 0);
            if (seen) ms.push_back(took);
        }
    }
    if (ms.size() < 9) state.SkipWithError("a launch did not reach its first frame");
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["max_ms"] = Percentile(ms, 1.0);
    state.SetLabel(decodedMusic ? "music decoded whole" : "music streamed");
}
BENCHMARK(BM_LaunchToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Frames that draw nothing but a cleared picture, in the window that is open now: the frame
// time of this machine's window, renderer and display alone. Milliseconds per frame.
double EmptyFrameMs(int frames) {
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    if (!w) return 0.0;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(w);
    const SteadyClock::time_point start = SteadyClock::now();
    for (int i = 0; i < frames; ++i) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(w);
    }
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count() /
           double(frames);
}

// Frames of a playing run, as fast as they come (no frame-rate cap): the time from one frame's
// update to the next, over 1500 frames once the ball is hopping; 300 empty frames of the same
// window before the run and 300 after it. The playing frame's cost in empty frames
// (cost_in_empty_frames) is the figure that carries across machines and loads. Arguments: the
// theme, and 1 for the plain drawing (every object, every face, full detail: the renderer as it was
// before the quick drawing).
void BM_PlayingRunFrame(benchmark::State& state) {
    if (!HaveDisplay(state)) return;
    std::vector<double> ms;
    double mainCpu = 0.0, emptyMainCpu = 0.0;
    double meshes = 0.0, drawCalls = 0.0, triangles = 0.0, effectDraws = 0.0, particles = 0.0,
           emptyMs = 0.0;
    for (auto _ : state) {
        Prepare();
        GameFlowOptions o = WindowOptions();
        o.sceneIndex = int(state.range(0));
        engine::Renderer::plainDrawing = state.range(1) != 0;
        SteadyClock::time_point last{};
        ms.clear();
        double emptyBefore = 0.0, cpuStart = 0.0, emptyCpu = 0.0;
        o.observe = [&](GameManager& gm) {
            engine::Time::SetTargetFrameRate(0);
            // Empty frames before the run and after it: the machine's load may drift meanwhile.
            if (emptyBefore == 0.0) emptyBefore = EmptyFrameMs(300);
            const SteadyClock::time_point now = SteadyClock::now();
            if (gm.IsPlay() && gm.judge.landings >= 2 && last != SteadyClock::time_point{}) {
                if (ms.empty()) cpuStart = ThreadCpuMs();
                ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                if (const engine::Renderer* r = engine::Renderer::Current()) {
                    meshes += double(r->lastStats().meshes);
                    drawCalls += double(r->lastStats().meshDrawCalls);
                    effectDraws += double(r->lastStats().effectDrawCalls);
                    triangles += double(r->lastStats().meshTriangles);
                    particles += double(r->lastStats().particles);
                }
            }
            last = now;
            if (ms.size() >= 1500 && emptyMs == 0.0) {
                mainCpu = (ThreadCpuMs() - cpuStart) / double(ms.size() - 1);
                const double c0 = ThreadCpuMs();
                emptyMs = 0.5 * (emptyBefore + EmptyFrameMs(300));
                emptyCpu = (ThreadCpuMs() - c0) / 300.0;
                emptyMainCpu = emptyCpu;
                engine::App::Quit();
            }
        };
        if (GameFlow(o).Run() != 0) state.SkipWithError("the window did not open");
        engine::Renderer::plainDrawing = false;
    }
    state.SetLabel(state.range(1) ? "plain drawing" : "quick drawing");
    double total = 0.0;
    for (double v : ms) total += v;
    state.counters["fps"] = ms.empty() ? 0.0 : 1000.0 * double(ms.size()) / total;
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = Percentile(ms, 1.0);
    state.counters["frames"] = double(ms.size());
    // The main thread's CPU time a playing frame (game, scene walk, interface, and the software
    // renderer's vertex work, which runs on the calling thread) beside an empty frame's.
    state.counters["main_cpu_ms"] = mainCpu;
    state.counters["empty_main_cpu_ms"] = emptyMainCpu;
    state.counters["empty_fps"] = emptyMs > 0.0 ? 1000.0 / emptyMs : 0.0;
    state.counters["cost_in_empty_frames"] =
        emptyMs > 0.0 && !ms.empty() ? total / double(ms.size()) / emptyMs : 0.0;
    // What a frame draws, on average (the previous frame's figures, read after the update).
    state.counters["meshes"] = ms.empty() ? 0.0 : meshes / double(ms.size());
    state.counters["mesh_draw_calls"] = ms.empty() ? 0.0 : drawCalls / double(ms.size());
    state.counters["mesh_triangles"] = ms.empty() ? 0.0 : triangles / double(ms.size());
    state.counters["effect_draw_calls"] = ms.empty() ? 0.0 : effectDraws / double(ms.size());
    state.counters["particles"] = ms.empty() ? 0.0 : particles / double(ms.size());
}
BENCHMARK(BM_PlayingRunFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(2, 7, 1), {0, 1}})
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
            if (gm.judge.landings != landings) {
                landings = gm.judge.landings;
                const int note = gm.jumpIndex - 1 - 3;  // the three lead-in tiles have no note
                if (note >= 0 && note < int(gm.track.noteList.size()) && gm.music)
                    err.push_back(gm.music->time() * 1000.0 -
                                  double(gm.track.noteList[size_t(note)].Time));
            }
        };
        o.onRunOver = [&](const RunResult&) { engine::App::Quit(); };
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
