// Time-stretch: the stretched stream keeps the pitch, is as long as the tempo makes it, and puts
// every sound of the clip at its time over the tempo (also after a seek); an OpenAL voice at a
// tempo plays it and reports its position in the clip's seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/openal_offline.h"
#include "engine/audio/time_stretch.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

constexpr int kRate = 44100;

// A steady 441 Hz hum with a loud click (5 ms of 2 kHz) every `every` seconds from `first`: the
// hum shows the pitch, the clicks where each moment of the clip lands.
std::shared_ptr<AudioClip> ClickTrack(double seconds, double first, double every, int channels) {
    const size_t frames = size_t(seconds * kRate);
    std::vector<int16_t> pcm(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 2000 * std::sin(2 * M_PI * 441.0 * t);
        const double since = t >= first ? std::fmod(t - first, every) : 1e9;
        if (since < 0.005) v += 20000 * std::sin(2 * M_PI * 2000.0 * since);
        for (int c = 0; c < channels; ++c) pcm[i * size_t(channels) + size_t(c)] = int16_t(v);
    }
    return std::make_shared<AudioClip>("clicks", kRate, channels, std::move(pcm));
}

// Onsets: where the level first rises well above the hum, at least 0.1 s apart (seconds of the
// given sound).
std::vector<double> Onsets(const std::vector<float>& mono, int rate) {
    std::vector<double> out;
    double last = -1.0;
    for (size_t i = 0; i < mono.size(); ++i)
        if (std::abs(mono[i]) > 0.3f && (last < 0 || double(i) / rate - last > 0.1)) {
            last = double(i) / rate;
            out.push_back(last);
        }
    return out;
}

std::vector<float> ReadAll(TimeStretchStream& s, int64_t frames) {
    std::vector<float> mono;
    std::vector<int16_t> block(4096 * size_t(s.channels()));
    while (int64_t(mono.size()) < frames) {
        const int64_t want = std::min<int64_t>(4096, frames - int64_t(mono.size()));
        if (!s.WaitReady(want, 10.0)) break;
        const int n = s.Read(block.data(), int(want));
        if (n <= 0) break;
        for (int i = 0; i < n; ++i)
            mono.push_back(float(block[size_t(i) * size_t(s.channels())]) / 32768);
    }
    return mono;
}

// Zero crossings per second over a stretch of sound without clicks: twice the hum's pitch.
double HumHz(const std::vector<float>& mono, size_t from, size_t n) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + n && i < mono.size(); ++i)
        crossings += (mono[i - 1] < 0) != (mono[i] < 0);
    return crossings / 2.0 / (double(n) / kRate);
}

}  // namespace

TEST(TimeStretch, ThreadedKeepsThePitchAndPutsEveryClickAtItsTimeOverTheTempo) {
    auto clip = ClickTrack(6.0, 0.5, 1.0, 2);  // clicks at 0.5, 1.5, ... 5.5 s
    for (double tempo : {0.5, 0.75, 1.25, 1.5}) {
        SCOPED_TRACE(tempo);
        TimeStretchStream s(clip, tempo);
        ASSERT_EQ(s.frames(), TimeStretchStream::StretchedFrames(clip->samples(), tempo));
        EXPECT_NEAR(double(s.frames()) / kRate, 6.0 / tempo, 1.0 / kRate);
        const std::vector<float> out = ReadAll(s, s.frames());
        ASSERT_EQ(int64_t(out.size()), s.frames()) << "exactly the stream's length";
        EXPECT_EQ(s.Read(nullptr, 10), 0) << "nothing past the end";
        const std::vector<double> at = Onsets(out, kRate);
        ASSERT_EQ(at.size(), 6u);
        for (size_t k = 0; k < at.size(); ++k)
            EXPECT_NEAR(at[k] * tempo, 0.5 + double(k), 0.006) << "click " << k;
        // Between the clicks the hum keeps its 441 Hz (a plain resample would make it
        // 441 x tempo).
        const size_t quiet = size_t((1.0 / tempo) * kRate);
        EXPECT_NEAR(HumHz(out, quiet, size_t(0.3 / tempo * kRate)), 441.0, 441.0 * 0.03);
    }
}

TEST(TimeStretch, ThreadedASeekLinesTheStreamUpWithTheClipAndBadTemposAreRefused) {
    auto clip = ClickTrack(8.0, 0.5, 1.0, 1);
    TimeStretchStream s(clip, 0.75);
    ReadAll(s, 20000);  // some read, so the seek starts over
    // 3.2 s into the clip: the clicks at 3.5, 4.5 and 5.5 s follow 0.3, 1.3 and 2.3 s of clip
    // later, that is at those times over 0.75 into the stream read from here.
    s.Seek(s.FrameOf(3.2));
    EXPECT_EQ(s.tell(), s.FrameOf(3.2));
    EXPECT_NEAR(s.ClipSeconds(double(s.tell())), 3.2, 1e-4);
    const std::vector<double> at = Onsets(ReadAll(s, s.FrameOf(3.0)), kRate);
    ASSERT_GE(at.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(at[k] * 0.75, 0.3 + double(k), 0.006) << k;
    // Past the end is the end.
    s.Seek(s.frames() + 100);
    EXPECT_EQ(s.tell(), s.frames());
    EXPECT_EQ(s.Read(nullptr, 10), 0);

    EXPECT_THROW(TimeStretchStream(clip, 0.0), AudioError);
    EXPECT_THROW(TimeStretchStream(clip, 10.0), AudioError);
    EXPECT_THROW(TimeStretchStream(clip, std::nan("")), AudioError);
    auto empty = std::make_shared<AudioClip>("empty", kRate, 1, std::vector<int16_t>{});
    EXPECT_THROW(TimeStretchStream(empty, 0.5), AudioError);
}

TEST(TimeStretch, ThreadedAnOpenAlVoiceAtATempoPlaysTheClipStretchedAndCountsInItsSeconds) {
    auto dev = OpenAlOffline::Make(kRate);
    if (!dev) GTEST_SKIP() << "OpenAL has no loopback device here";
    OpenAlOffline* al = dev.get();
    Audio::Use(std::move(dev));
    World::Reset();
    auto clip = ClickTrack(10.0, 0.5, 1.0, 2);
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(clip);
    src->SetTempo(0.75);
    src->SetTime(2.2);  // the stream gets ready from here while the voice waits
    // Rendering in 10 ms steps with a pump pass each, as the device's own thread would, and a
    // moment for the stretcher's worker, which on a real device has 10 ms of real time a step.
    auto step = [&](std::vector<float>& heard, std::vector<double>& pos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        al->PumpStreams();
        const auto& out = al->Render(441);
        for (size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
        pos.push_back(src->rawTime());
    };
    std::vector<float> heard;
    std::vector<double> pos;
    src->Play();
    ASSERT_TRUE(src->isPlaying());
    for (int i = 0; i < 400; ++i) step(heard, pos);  // 4 s of mixing, 3 s of clip
    // The position moves 0.75 s of clip per second mixed, never backwards.
    for (size_t i = 1; i < pos.size(); ++i) ASSERT_GE(pos[i], pos[i - 1]) << i;
    EXPECT_NEAR(pos.back() - pos[100], 0.75 * 3.0, 0.02);
    // What is heard at a position is the clip at that position: the clicks at 2.5, 3.5 and
    // 4.5 s of clip sound when the voice says it is there.
    const std::vector<double> at = Onsets(heard, kRate);
    ASSERT_GE(at.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const size_t stepAt = std::min(pos.size() - 1, size_t(at[k] / 0.01));
        EXPECT_NEAR(pos[stepAt], 2.5 + double(k), 0.02) << "click " << k;
    }
    // Back to 1x mid-play: the same place, at the clip's own speed from there.
    const double before = src->rawTime();
    src->SetTempo(1.0);
    EXPECT_NEAR(src->rawTime(), before, 0.02);
    std::vector<float> more;
    std::vector<double> pos1;
    for (int i = 0; i < 100; ++i) step(more, pos1);
    EXPECT_NEAR(pos1.back() - pos1[10], 0.89, 0.02);
    World::Reset();
    Audio::Shutdown();
}
