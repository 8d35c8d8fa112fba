// Practice-rate music: a 4-minute stereo song at 44.1 kHz stretched whole through its stream's
// worker thread (one core does the stretching: the reader only copies), at the practice rates.
// "x_realtime" is how many times faster than the stretched song plays it was made.
// "read_us" is what the game's side pays per block read: the copy out of the ready ring.
// BM_FrameSideOfAPlayingSong: what the game's thread pays each frame for its music clock (the
// source's report and state, as MusicClock reads them) while the song plays on OpenAL's null
// driver with the stream pump and, below 1x, the stretcher busy on their threads; at 1x the
// same song plays unstretched for comparison.
//   ALSOFT_DRIVERS=null taskset -c 2 build/bench/bench_audio
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/time_stretch.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace {

// Chords that change every half second over a kick on the beat: enough going on for the
// stretcher to work as hard as on a song.
std::shared_ptr<engine::AudioClip> FourMinuteSong() {
    constexpr int rate = 44100;
    constexpr int64_t frames = int64_t(rate) * 240;
    std::vector<int16_t> pcm(size_t(frames) * 2);
    const double chords[4][3] = {
        {220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}, {164.8, 207.7, 246.9}};
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double* c = chords[int64_t(t * 2.0) % 4];
        double v = 0.0;
        for (int k = 0; k < 3; ++k) v += 0.15 * std::sin(2.0 * M_PI * c[k] * t);
        const double beat = std::fmod(t, 0.5);
        v += 0.4 * std::exp(-beat * 30.0) * std::sin(2.0 * M_PI * 60.0 * beat);
        pcm[size_t(i) * 2] = int16_t(v * 20000.0);
        pcm[size_t(i) * 2 + 1] = int16_t(v * 18000.0);
    }
    return std::make_shared<engine::AudioClip>("four-minutes", rate, 2, std::move(pcm));
}

void BM_StretchFourMinuteSong(benchmark::State& state) {
    static std::shared_ptr<engine::AudioClip> song = FourMinuteSong();
    const double tempo = double(state.range(0)) / 100.0;
    std::vector<int16_t> block(8192 * 2);
    double seconds = 0.0, readSeconds = 0.0;
    int64_t reads = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        engine::TimeStretchStream s(song, tempo);
        while (s.tell() < s.frames()) {
            if (!s.WaitReady(std::min<int64_t>(8192, s.frames() - s.tell()), 10.0)) {
                state.SkipWithError("the stretcher stalled");
                return;
            }
            const auto r0 = std::chrono::steady_clock::now();
            s.Read(block.data(), 8192);
            readSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
            ++reads;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double played = 240.0 / tempo * double(state.iterations());
    state.counters["x_realtime"] = played / seconds;
    state.counters["read_us"] = reads ? readSeconds / double(reads) * 1e6 : 0.0;
}
BENCHMARK(BM_StretchFourMinuteSong)
    ->Arg(50)
    ->Arg(75)
    ->Arg(125)
    ->Arg(150)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_FrameSideOfAPlayingSong(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    if (!engine::Audio::Init(engine::AudioMode::OpenAL)) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    static std::shared_ptr<engine::AudioClip> song = FourMinuteSong();
    engine::World::Reset();
    auto* src = engine::GameObject::Create("music")->AddComponent<engine::AudioSource>();
    src->SetClip(song);
    src->SetTempo(double(state.range(0)) / 100.0);
    src->Play();
    std::vector<double> us;
    us.reserve(4000);
    for (auto _ : state) {
        // Four seconds of frames at 240 fps.
        for (int i = 0; i < 960; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(src->isPlaying());
            benchmark::DoNotOptimize(src->rawTime());
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
            std::this_thread::sleep_for(std::chrono::microseconds(4167));
        }
    }
    const double heard = src->rawTime();
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["worst_us"] = us.back();
    state.counters["song_s"] = heard;  // how far the song got: 4 s x the tempo when it kept up
    engine::World::Reset();
    engine::Audio::Shutdown();
}
BENCHMARK(BM_FrameSideOfAPlayingSong)
    ->Arg(100)
    ->Arg(50)
    ->Arg(75)
    ->Arg(125)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
