#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_support.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/music_clock.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        char pattern[] = "/tmp/tavorix-audio-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string operator/(const std::string& f) const { return (dir / f).string(); }
};

// A 16-bit PCM WAV of a sine tone.
void WriteToneWav(const std::string& path, int rate, int channels, int frames, double hz) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t bytes = uint32_t(frames * channels * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            u16(uint16_t(int16_t(12000 * std::sin(2 * M_PI * hz * i / rate))));
}

std::shared_ptr<AudioClip> SilentClip(double seconds, int rate = 8000) {
    return std::make_shared<AudioClip>("tone", rate, 1,
                                       std::vector<int16_t>(size_t(seconds * rate), 0));
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        World::Reset();
        Audio::Init(AudioMode::Null);
    }
    void TearDown() override {
        World::Reset();
        Audio::Shutdown();
    }
    static void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) World::Get().Frame(dt);
    }
};

}  // namespace

TEST(AudioClipDecode, Mp3FromLameKeepsItsLengthToWithinAFrame) {
    Scratch tmp;
    // Odd lengths on purpose: neither is a whole number of 1152-sample MP3 frames.
    struct Case {
        int rate, channels, frames;
    } cases[] = {{44100, 2, 44100 * 2 + 333}, {22050, 1, 22050 / 2 + 77}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels));
        std::string wav = tmp / "tone.wav", mp3 = tmp / "tone.mp3";
        WriteToneWav(wav, c.rate, c.channels, c.frames, 440.0);
        std::string cmd = "lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        auto clip = AudioClip::LoadFile(mp3);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->frequency(), c.rate);
        EXPECT_EQ(clip->channels(), c.channels);
        EXPECT_NEAR(double(clip->samples()), double(c.frames), 1152.0);
        EXPECT_NEAR(clip->length(), double(c.frames) / c.rate, 1152.0 / c.rate);
        // The tone survives: a loud middle, not silence or noise of the wrong size.
        int16_t peak = 0;
        for (int16_t s : clip->pcm()) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
        EXPECT_GT(peak, 9000);
        EXPECT_LT(peak, 16000);
    }
}

TEST(AudioClipDecode, WavThroughSndfileIsSampleExact) {
    Scratch tmp;
    WriteToneWav(tmp / "a.wav", 16000, 2, 12345, 300.0);
    auto clip = AudioClip::LoadFile(tmp / "a.wav");
    EXPECT_EQ(clip->samples(), 12345);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->name(), "a");
}

TEST(AudioClipDecode, DamagedOrMissingFilesAreNamedErrors) {
    Scratch tmp;
    {
        std::ofstream(tmp / "junk.mp3") << std::string(5000, 'x');
        std::ofstream(tmp / "junk.wav") << "RIFF....WAVEfmt nonsense";
        std::ofstream(tmp / "empty.mp3");
    }
    for (std::string f : {"junk.mp3", "junk.wav", "empty.mp3", "missing.ogg"}) {
        SCOPED_TRACE(f);
        try {
            AudioClip::LoadFile(tmp / f);
            ADD_FAILURE() << "decoded a damaged file";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
        }
    }
    // A truncated MP3 decodes what it has, shorter.
    WriteToneWav(tmp / "t.wav", 44100, 1, 44100, 440.0);
    ASSERT_EQ(std::system(("lame --quiet '" + tmp / "t.wav" + "' '" + tmp / "t.mp3" + "'").c_str()),
              0);
    auto size = std::filesystem::file_size(tmp / "t.mp3");
    std::filesystem::resize_file(tmp / "t.mp3", size / 2);
    auto half = AudioClip::LoadFile(tmp / "t.mp3");
    EXPECT_GT(half->length(), 0.3);
    EXPECT_LT(half->length(), 0.7);
}

TEST(AudioClipDecode, StreamedMp3GivesTheDecodedSamplesFromAnySeekPoint) {
    Scratch tmp;
    // With and without the LAME tag (gapless trimming or none), MPEG-1 and MPEG-2 frame sizes,
    // constant and variable bit rate.
    struct Case {
        int rate, channels;
        const char* lame;
    } cases[] = {{44100, 2, "-b 128"}, {44100, 2, "-b 128 -t"}, {22050, 1, "-V 4"}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels) + " " + c.lame);
        auto bytes = testutil::MusicMp3(tmp.dir.string(), c.rate, c.channels, 2.3, c.lame);
        ASSERT_FALSE(bytes.empty());
        auto decoded = AudioClip::DecodeMp3(bytes, "song");
        auto streamed = AudioClip::StreamMp3(bytes, "song");
        ASSERT_TRUE(streamed->streamed());
        EXPECT_TRUE(streamed->pcm().empty());
        EXPECT_LT(streamed->bytes(), decoded->bytes() / 5);
        EXPECT_EQ(streamed->frequency(), decoded->frequency());
        EXPECT_EQ(streamed->channels(), decoded->channels());
        ASSERT_EQ(streamed->samples(), decoded->samples())
            << "the scan's length is the decoded one";

        const int64_t n = decoded->samples();
        const size_t ch = size_t(c.channels);
        auto s = streamed->OpenStream();
        // The whole clip in odd-sized reads, then the end.
        std::vector<int16_t> all, block(5003 * ch);
        while (int got = s->Read(block.data(), 5003))
            all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(size_t(got) * ch));
        EXPECT_TRUE(all == decoded->pcm()) << "from the top the stream gives the decoded samples";
        EXPECT_EQ(s->tell(), n);
        // Seeks: the start, inside and on MP3 frame borders, near and past the end. After a seek
        // mpg123 may round the first frames a bit differently; a sample out of place would be
        // off by hundreds.
        for (int64_t at : {int64_t(1), int64_t(1151), int64_t(1152), int64_t(c.rate + 7), n - 10,
                           int64_t(0), n + 100}) {
            SCOPED_TRACE("seek to " + std::to_string(at));
            s->Seek(at);
            const int64_t from = std::min(at, n);
            const int got = s->Read(block.data(), 3000);
            ASSERT_EQ(got, int(std::min<int64_t>(3000, n - from)));
            int worst = 0;
            for (size_t i = 0; i < size_t(got) * ch; ++i)
                worst = std::max(worst, std::abs(block[i] - decoded->pcm()[size_t(from) * ch + i]));
            EXPECT_LE(worst, 2);
        }
    }
}

TEST(AudioClipDecode, LongMp3sStreamShortOnesAndDamagedOnesDecode) {
    Scratch tmp;
    auto bytes = testutil::MusicMp3(tmp.dir.string(), 44100, 2, 1.5);
    ASSERT_FALSE(bytes.empty());
    const double before = AudioClip::streamAboveSeconds;
    AudioClip::streamAboveSeconds = 1.0;
    EXPECT_TRUE(AudioClip::FromMp3(bytes, "song")->streamed());
    AudioClip::streamAboveSeconds = 2.0;
    EXPECT_FALSE(AudioClip::FromMp3(bytes, "effect")->streamed());
    AudioClip::streamAboveSeconds = before;
    EXPECT_THROW(AudioClip::StreamMp3(std::vector<uint8_t>(5000, 'x'), "junk"), AudioError);
    EXPECT_THROW(AudioClip::StreamMp3({}, "empty"), AudioError);

    // Cut in the middle of a frame: the stream gives its scanned length exactly, the frames
    // the decoder cannot finish as silence, and nothing after.
    bytes.resize(bytes.size() / 2 + 77);
    auto cut = AudioClip::StreamMp3(bytes, "cut");
    EXPECT_GT(cut->length(), 0.5);
    EXPECT_LT(cut->length(), 1.0);
    auto s = cut->OpenStream();
    std::vector<int16_t> block(4096 * 2);
    int64_t total = 0;
    while (int got = s->Read(block.data(), 4096)) total += got;
    EXPECT_EQ(total, cut->samples());
}

TEST_F(AudioTest, NullDeviceAdvancesWithUnscaledFrameTimeTimesPitch) {
    auto* go = GameObject::Create("music");
    auto* src = go->AddComponent<AudioSource>();
    src->SetClip(SilentClip(10.0));
    Time::SetTimeScale(0.5f);  // game time slows; the music does not
    src->Play();
    Frames(60);
    EXPECT_NEAR(src->time(), 1.0, 1e-6);
    src->SetPitch(1.5f);
    Frames(30);
    EXPECT_NEAR(src->time(), 1.75, 1e-6);
    src->Pause();
    Frames(30);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_NEAR(src->time(), 1.75, 1e-6);
    src->Play();  // resumes after a pause
    Frames(12);
    EXPECT_NEAR(src->time(), 2.05, 1e-6);
    src->SetTime(9.9);
    Frames(12);  // 0.3 s at pitch 1.5 runs off the end of a non-looping clip
    EXPECT_FALSE(src->isPlaying());
    EXPECT_DOUBLE_EQ(src->time(), 0.0);
}

TEST_F(AudioTest, PlayStopLoopAndMissingClip) {
    auto* src = GameObject::Create("sfx")->AddComponent<AudioSource>();
    src->Play();  // no clip: nothing happens, nothing breaks
    EXPECT_FALSE(src->isPlaying());
    src->SetClip(SilentClip(1.0));
    src->SetLoop(true);
    src->Play();
    Frames(90);  // 1.5 s over a 1 s loop
    EXPECT_TRUE(src->isPlaying());
    EXPECT_NEAR(src->time(), 0.5, 1e-6);
    src->Play();  // playing: starts over
    EXPECT_NEAR(src->time(), 0.0, 1e-9);
    src->Stop();
    Frames(10);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_DOUBLE_EQ(src->time(), 0.0);
    src->SetTime(0.25);  // set while stopped: the next play starts there
    src->Play();
    Frames(6);
    EXPECT_NEAR(src->time(), 0.35, 1e-6);
}

TEST_F(AudioTest, PlayOnAwakeAndDisableSilence) {
    auto* go = GameObject::Create("bgm");
    go->SetActive(false);
    auto* src = go->AddComponent<AudioSource>();
    src->SetClip(SilentClip(5.0));
    src->playOnAwake = true;
    go->SetActive(true);
    Frames(30);
    EXPECT_TRUE(src->isPlaying());
    go->SetActive(false);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_DOUBLE_EQ(src->time(), 0.0);

    auto* quiet = GameObject::Create("quiet")->AddComponent<AudioSource>();
    quiet->SetClip(SilentClip(5.0));
    Frames(5);
    EXPECT_FALSE(quiet->isPlaying()) << "playOnAwake is off unless asked for";
}

TEST_F(AudioTest, SourcesSurviveADeviceChange) {
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(SilentClip(10.0));
    src->SetPitch(2.0f);
    src->Play();
    Frames(30);
    Audio::Init(AudioMode::Null);  // a new device: the source moves with its state
    EXPECT_TRUE(src->isPlaying());
    EXPECT_NEAR(src->time(), 1.0, 1e-6);
    Frames(30);
    EXPECT_NEAR(src->time(), 2.0, 1e-6);
}

// ---- music clock ----

namespace {
// A scripted device report for the clock.
struct FakeMusic {
    MusicClock::Reading r;
    MusicClock::Reader Reader() {
        return [this] { return r; };
    }
};
}  // namespace

TEST(MusicClockTest, BlockReportsGiveAClockOnTheMusicThatNeverRunsBackwards) {
    FakeMusic m;
    m.r = {true, 0.0, 1.0f, 1, true};
    MusicClock clock;
    clock.Bind(m.Reader());
    clock.Update(0.0);
    const double dt = 1.0 / 144;
    double truth = 0.0, prev = 0.0, worst = 0.0;
    for (int i = 0; i < 2000; ++i) {
        truth += dt;
        // The device reports what was heard at its last mix, in 23 ms blocks, sometimes a
        // block late.
        double block = 0.023 * std::floor(truth / 0.023);
        m.r.position = (i % 37 == 0) ? std::max(0.0, block - 0.023) : block;
        double p = clock.Update(dt);
        ASSERT_GE(p, prev) << "frame " << i;
        prev = p;
        // The clock follows what is heard, not the reports' average (half a block behind).
        if (i > 200) worst = std::max(worst, std::abs(p - truth));
        EXPECT_GE(clock.FrameTime(), 0.0);
    }
    EXPECT_LT(worst, 0.008) << "the clock stays within a frame of the music as heard";
}

TEST(MusicClockTest, StartsWhenHeardSnapsOnLargeJumpsAndHoldsWhilePaused) {
    FakeMusic m;
    m.r = {false, 0.0, 1.0f, 1, true};
    MusicClock clock;
    clock.Bind(m.Reader());
    clock.Update(1.0 / 60);
    EXPECT_DOUBLE_EQ(clock.FrameTime(), 1.0 / 60) << "not playing: real time";
    // Started: the output latency passes before the report moves; nothing counts until then,
    // and the frame the run went on before the song began is taken back afterwards.
    m.r.playing = true;
    for (int i = 0; i < 3; ++i) {
        clock.Update(1.0 / 60);
        EXPECT_DOUBLE_EQ(clock.Position(), 0.0);
        EXPECT_DOUBLE_EQ(clock.FrameTime(), 0.0) << "frame " << i << " while not yet heard";
    }
    m.r.position = 0.01;
    clock.Update(1.0 / 60);
    EXPECT_DOUBLE_EQ(clock.Position(), 0.01);
    double total = clock.FrameTime();
    for (int i = 0; i < 30; ++i) {
        m.r.position += 1.0 / 60;
        clock.Update(1.0 / 60);
        total += clock.FrameTime();
    }
    EXPECT_NEAR(total, clock.Position() - 1.0 / 60, 1e-9) << "the song's time less one frame";
    // Half a second ahead (a stall): taken at once, and the frame counts for all of it.
    double before = clock.Position();
    m.r.position = before + 0.6;
    clock.Update(1.0 / 60);
    EXPECT_TRUE(clock.snapped());
    EXPECT_DOUBLE_EQ(clock.Position(), before + 0.6);
    EXPECT_NEAR(clock.FrameTime(), 0.6, 1e-9);
    // Pitch: song time runs faster than the frames; the frame time is in real seconds.
    m.r.pitch = 1.5f;
    m.r.position = clock.Position() + 0.015;
    clock.Update(0.01);
    EXPECT_NEAR(clock.LastAdvance(), 0.015, 1e-9);
    EXPECT_NEAR(clock.FrameTime(), 0.01, 1e-9);
    // Paused: holds, frames go on in real time.
    m.r.playing = false;
    before = clock.Position();
    clock.Update(0.5);
    EXPECT_DOUBLE_EQ(clock.Position(), before);
    EXPECT_DOUBLE_EQ(clock.FrameTime(), 0.5);
    // Restarted on purpose: back to the start without counting as running backwards, and
    // waiting to be heard again.
    m.r = {true, 0.0, 1.0f, 2, true};
    clock.Update(1.0 / 60);
    EXPECT_DOUBLE_EQ(clock.Position(), 0.0);
    EXPECT_DOUBLE_EQ(clock.FrameTime(), 0.0);
    m.r.position = 0.1;
    double held = clock.Update(0.1);
    EXPECT_GT(held, 0.0);
    // A report behind the clock never pulls it back.
    m.r.position = 0.05;
    EXPECT_GE(clock.Update(0.0), held);
}

TEST_F(AudioTest, MusicClockOnTheNullDeviceIsTheFrameClock) {
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(SilentClip(30.0));
    src->SetPitch(1.25f);
    MusicClock clock;
    clock.Bind(src);
    auto source = clock.MakeFrameTimeSource();
    src->Play();
    for (int i = 0; i < 120; ++i) {
        double dt = source(1.0 / 60);
        EXPECT_DOUBLE_EQ(dt, 1.0 / 60);
        World::Get().Frame(dt);
    }
    EXPECT_NEAR(clock.Position(), 120 / 60.0 * 1.25, 1e-6);
    EXPECT_NEAR(src->time(), clock.Position(), 1e-9);
}

TEST(MusicClockTest, TheAudioOffsetShiftsTheHeardPositionAndHoldsTheRunBackOrPushesItAhead) {
    // 40 ms late (a slow headset), 25 ms early, none: the run's time after two seconds of song
    // is the song's time less the offset.
    for (double offset : {0.040, -0.025, 0.0}) {
        SCOPED_TRACE(offset);
        FakeMusic m;
        m.r = {true, 0.0, 1.0f, 1, true};
        MusicClock clock;
        clock.offset = offset;
        clock.Bind(m.Reader());
        double total = 0.0;
        clock.Update(1.0 / 60);
        total += clock.FrameTime();
        for (int i = 0; i < 120; ++i) {
            m.r.position += 1.0 / 60;
            clock.Update(1.0 / 60);
            total += clock.FrameTime();
            ASSERT_GE(clock.FrameTime(), 0.0);
            ASSERT_LE(clock.FrameTime(), 1.5 / 60 + 1e-9) << "paid in steps, never a jump";
        }
        EXPECT_NEAR(clock.RawPosition(), 2.0, 1e-9);
        EXPECT_NEAR(clock.Position(), 2.0 - offset, 1e-9);
        EXPECT_NEAR(total, 2.0 - offset, 1e-9);
    }
}

TEST_F(AudioTest, MusicClockOnTheNullDeviceRunsTheFramesAtTheTempo) {
    // At 0.5x a frame of 1/60 s real is 1/120 s of song, and the voice, moving on the frames,
    // stands at the song's time: not 0.25x (the tempo taken twice) nor 1x.
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(SilentClip(30.0));
    src->SetTempo(0.5);
    MusicClock clock;
    clock.Bind(src);
    auto source = clock.MakeFrameTimeSource();
    src->Play();
    for (int i = 0; i < 120; ++i) {
        double dt = source(1.0 / 60);
        EXPECT_DOUBLE_EQ(dt, 0.5 / 60);
        World::Get().Frame(dt);
    }
    EXPECT_NEAR(clock.Position(), 1.0, 1e-6);
    EXPECT_NEAR(src->time(), clock.Position(), 1e-9);
    src->Pause();
    EXPECT_DOUBLE_EQ(source(1.0 / 60), 1.0 / 60) << "a paused run keeps real time";
}

TEST(MusicClockTest, AtATempoFramesLastTheSongTimeGainedAndTheOffsetCountsTimesTheTempo) {
    // Two real seconds of a song stretched to `tempo` with a 40 ms slow headset: the run moved
    // on as far as the song did, less the headset's delay in song time.
    for (double tempo : {0.5, 0.75, 1.25}) {
        SCOPED_TRACE(tempo);
        FakeMusic m;
        m.r = {true, 0.0, 1.0f, 1, true};
        m.r.tempo = tempo;
        MusicClock clock;
        clock.offset = 0.040;
        clock.Bind(m.Reader());
        double total = 0.0, prev = 0.0;
        clock.Update(1.0 / 60);
        total += clock.FrameTime();
        for (int i = 0; i < 120; ++i) {
            // Reports in 20 ms blocks of real time, as a device mixes.
            const double real = (i + 1) / 60.0;
            m.r.position = tempo * 0.02 * std::floor(real / 0.02 + 1e-9);
            const double p = clock.Update(1.0 / 60);
            ASSERT_GE(p, prev);
            prev = p;
            total += clock.FrameTime();
        }
        EXPECT_NEAR(clock.RawPosition(), 2.0 * tempo, 0.02 * tempo);
        EXPECT_NEAR(clock.Position(), clock.RawPosition() - 0.040 * tempo, 1e-9);
        EXPECT_NEAR(total, clock.RawPosition() - 0.040 * tempo, 1e-6);
    }
}
