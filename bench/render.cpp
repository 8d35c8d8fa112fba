// Rendering and sound hot paths: the per-frame draw list and particle simulation (headless),
// a whole frame through OpenGL ES when a display is there (run under xvfb-run), and MP3 decoding.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_list.h"

using namespace engine;

namespace {

// A track-like scene: rows of lit boxes running away from a tilted camera, with fog.
void BuildBoxes(int n) {
    // Starts from an empty world, so repeated calls with other counts do not pile up boxes.
    World::Reset();
    Screen::SetSize(540, 960);
    auto* cam = GameObject::Create("cam")->AddComponent<Camera>();
    cam->transform().SetPosition(Vec3(0, 3, -4));
    cam->transform().SetEulerAngles(Vec3(20, 0, 0));
    cam->fog = true;
    cam->fogStart = 10;
    cam->fogEnd = 60;
    GameObject::Create("sun")->AddComponent<Light>()->transform().SetEulerAngles(Vec3(50, 30, 0));
    auto tile = Material::Create("tile", Vec4(0.3f, 0.7f, 0.9f, 1));
    for (int i = 0; i < n; ++i) {
        auto* go = GameObject::Create("b");
        // Five boxes to a row, centred on x = 0: box 7 is in column 2 of row 1, so x is 0 and z is
        // 0.8. With 500 boxes the last row lies at z = 79.2, beyond the end of the fog.
        go->transform().SetPosition(Vec3(float(i % 5 - 2) * 0.6f, 0, float(i / 5) * 0.8f));
        go->transform().SetLocalScale(Vec3(0.5f, 0.1f, 0.6f));
        go->AddComponent<MeshRenderer>(MeshKind::Box, tile);
    }
}

void BM_CollectScene(benchmark::State& state) {
    BuildBoxes(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(CollectScene());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    World::Reset();
}
BENCHMARK(BM_CollectScene)->Arg(100)->Arg(500);

void BM_ParticleStep(benchmark::State& state) {
    World::Reset();
    auto* ps = GameObject::Create("p")->AddComponent<ParticleSystem>();
    ps->maxParticles = 100000;
    // At 1/60 s a step, this lifetime lasts about 60 million steps, so particles do not expire
    // during a run and the count behind the items figure holds.
    ps->startLifetime = 1e6f;
    ps->gravityModifier = 1;
    ps->colorOverLifetimeEnabled = true;
    ps->sizeOverLifetimeEnabled = true;
    ps->Emit(int(state.range(0)));
    for (auto _ : state) ps->Step(1.0f / 60);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    World::Reset();
}
BENCHMARK(BM_ParticleStep)->Arg(1000);

// A whole frame at 540 x 960: draw list, GL calls and a finished picture. Skipped without a
// display.
void BM_GlFrame(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    // SDL applies these when the window and context are created, so they must be set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 540, 960, SDL_WINDOW_OPENGL);
    SDL_GLContext gl = win ? SDL_GL_CreateContext(win) : nullptr;
    if (!gl) {
        state.SkipWithError("no OpenGL ES 3 context");
        if (win) SDL_DestroyWindow(win);
        return;
    }
    // With vertical sync on, the swap would wait for the display and cap the measured rate.
    SDL_GL_SetSwapInterval(0);
    {
        // The inner scope destroys the renderer while its context still exists. A failed Init
        // passes through the same clean-up below.
        GlRenderer r;
        if (!r.Init()) {
            state.SkipWithError("renderer did not start");
        } else {
            BuildBoxes(int(state.range(0)));
            for (auto _ : state) {
                r.Render(540, 960);
                SDL_GL_SwapWindow(win);
                // GL calls may return before the work is done; waiting here charges each frame's
                // full cost to its own iteration.
                glFinish();
            }
            // A rate counter is divided by the elapsed time: 300 frames in 2 s read as 150.
            state.counters["fps"] =
                benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        }
    }
    World::Reset();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
// With 0 boxes only the camera and the light remain, a base cost to compare the others with.
BENCHMARK(BM_GlFrame)->Arg(0)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoding a minute of 44.1 kHz stereo MP3 (a song is about three).
void BM_Mp3DecodeMinute(benchmark::State& state) {
    const char* wav = "/tmp/tavorix-bench-minute.wav";
    const char* mp3 = "/tmp/tavorix-bench-minute.mp3";
    {
        // The enclosing block closes this stream, so the last samples are on file before lame
        // reads it.
        std::ofstream out(wav, std::ios::binary);
        const int rate = 44100, frames = rate * 60;
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // Counts everything after this field: 36 bytes of headers plus 4 per stereo frame, so
        // 2646000 frames give 10584036.
        u32(36 + frames * 4);
        out.write("WAVEfmt ", 8);
        u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
        out.write("data", 4);
        u32(frames * 4);
        for (int i = 0; i < frames; ++i) {
            // A step of 0.0627 radians at 44100 samples a second is a tone of about 440 Hz. Going
            // through int16_t first keeps the negative half as signed 16-bit patterns.
            auto s = uint16_t(int16_t(8000 * std::sin(i * 0.0627)));
            u16(s), u16(s);
        }
    }
    if (std::system((std::string("lame --quiet -b 128 ") + wav + " " + mp3).c_str()) != 0) {
        state.SkipWithError("lame is not installed");
        return;
    }
    std::ifstream in(mp3, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The MP3 is already in memory, so encoding and file reading stay out of the timing.
    for (auto _ : state) benchmark::DoNotOptimize(AudioClip::DecodeMp3(bytes, "minute"));
    std::remove(wav);
    std::remove(mp3);
}
BENCHMARK(BM_Mp3DecodeMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
