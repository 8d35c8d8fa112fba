// The real OpenAL path: the null driver for positions and timing, and the wave-file driver to
// hear what actually comes out (pitch, length, volume). The wave driver is chosen when OpenAL
// starts, so those cases run in a child process of this test program.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_support.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/music_clock.h"
#include "engine/audio/openal_offline.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

extern char** environ;

using namespace engine;

namespace {

// 441 Hz: exactly 100 samples a period at 44.1 kHz.
std::shared_ptr<AudioClip> Tone(double seconds, double hz = 441.0, int rate = 44100) {
    std::vector<int16_t> pcm(size_t(seconds * rate));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(16000 * std::sin(2 * M_PI * hz * double(i) / rate));
    return std::make_shared<AudioClip>("tone", rate, 1, std::move(pcm));
}

void SleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(s * 1e6)));
}

// OpenAL mixes in periods on its own thread, and a loaded machine delays that thread, so a
// position checked against the wall clock is compared as a rate (within a quarter) plus one
// mixing period of slack. Not advancing, advancing at the wrong pitch, or jumping all fail.
void ExpectAdvancedAtRate(double advanced, double wall, double rate, const char* what) {
    EXPECT_GT(advanced, rate * wall * 0.75 - 0.05) << what << " (wall " << wall << " s)";
    EXPECT_LT(advanced, rate * wall * 1.25 + 0.05) << what << " (wall " << wall << " s)";
}

}  // namespace

TEST(OpenAl, ThreadedNullDriverPlaysInRealTimeAtItsPitchAndNeverRunsBackwards) {
    setenv("ALSOFT_DRIVERS", "null", 1);  // before OpenAL first starts in this process
    World::Reset();
    if (!Audio::Init(AudioMode::OpenAL)) GTEST_SKIP() << "OpenAL's null driver does not open here";
    EXPECT_FALSE(Audio::IsNull());
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(Tone(5.0));
    src->Play();
    auto t0 = std::chrono::steady_clock::now();
    double prev = 0.0;
    for (int i = 0; i < 300; ++i) {  // about 0.3 s of polling
        double p = src->time();
        ASSERT_GE(p, prev) << "poll " << i;
        prev = p;
        SleepSeconds(0.001);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(src->isPlaying());
    ExpectAdvancedAtRate(src->time(), wall, 1.0, "a played clip advances with the real clock");

    src->SetTime(1.0);
    src->SetPitch(2.0f);
    t0 = std::chrono::steady_clock::now();
    SleepSeconds(0.3);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ExpectAdvancedAtRate(src->time() - 1.0, wall, 2.0, "pitch 2 plays twice as fast");

    // The music clock follows the device with the frames' real time.
    MusicClock clock;
    clock.Bind(src);
    clock.Update(0.0);
    double start = clock.Position(), last = start;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) {
        SleepSeconds(1.0 / 100);
        double p = clock.Update(1.0 / 100);
        ASSERT_GE(p, last);
        last = p;
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ExpectAdvancedAtRate(last - start, wall, 2.0, "the music clock follows the device");
    EXPECT_NEAR(clock.Position(), src->rawTime(), 0.06);

    src->Pause();
    double held = src->time();
    SleepSeconds(0.1);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_NEAR(src->time(), held, 1e-3);
    src->Stop();
    EXPECT_DOUBLE_EQ(src->time(), 0.0);
    src->SetTime(3.0);  // set while stopped: the next play starts there
    src->SetPitch(1.0f);
    t0 = std::chrono::steady_clock::now();
    src->Play();
    SleepSeconds(0.05);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The heard position trails the mixed one by the device latency (tens of milliseconds).
    EXPECT_GT(src->time(), 3.0 - 0.05) << "played from where it was set, not from the start";
    EXPECT_LT(src->time(), 3.0 + wall + 0.05);
    World::Reset();
    Audio::Shutdown();
}

namespace {

struct Heard {
    double seconds = 0;  // length of the part above the noise floor
    double hz = 0;       // from zero crossings
    double rms = 0;
};

Heard Analyse(const std::string& wavPath) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wavPath.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(size_t(info.frames));
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = all[i * size_t(info.channels)];
    size_t first = mono.size(), last = 0;
    for (size_t i = 0; i < mono.size(); ++i)
        if (std::abs(mono[i]) > 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    Heard h;
    if (first >= last) return h;
    h.seconds = double(last - first) / info.samplerate;
    int crossings = 0;
    double sum = 0;
    for (size_t i = first + 1; i <= last; ++i) {
        if ((mono[i - 1] < 0) != (mono[i] < 0)) ++crossings;
        sum += double(mono[i]) * mono[i];
    }
    h.hz = crossings / 2.0 / h.seconds;
    h.rms = std::sqrt(sum / double(last - first));
    return h;
}

}  // namespace

TEST(OpenAl, ThreadedWaveDriverHearsPitchLengthAndVolume) {
    if (const char* job = std::getenv("TAVORIX_WAVE_CHILD")) {
        // The child: play one half-second tone with the given settings, then close the device
        // so the driver finishes its file.
        float pitch = 1, volume = 1, master = 1;
        sscanf(job, "%f,%f,%f", &pitch, &volume, &master);
        World::Reset();
        if (!Audio::Init(AudioMode::OpenAL)) std::_Exit(3);
        AudioListener::SetVolume(master);
        auto* src = GameObject::Create("tone")->AddComponent<AudioSource>();
        src->SetClip(Tone(0.5));
        src->SetPitch(pitch);
        src->SetVolume(volume);
        src->Play();
        for (int i = 0; i < 300 && src->isPlaying(); ++i) {
            World::Get().Frame(0.01);
            SleepSeconds(0.01);
        }
        SleepSeconds(0.1);
        World::Reset();
        Audio::Shutdown();
        std::_Exit(0);
    }

    char pattern[] = "/tmp/tavorix-wave-XXXXXX";
    std::filesystem::path dir = mkdtemp(pattern);
    auto run = [&](const std::string& job) -> Heard {
        std::string wav = (dir / "out.wav").string(), conf = (dir / "alsoft.conf").string();
        std::filesystem::remove(wav);
        std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav << "\n";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            if (s.rfind("ALSOFT_", 0) != 0 && s.rfind("TAVORIX_WAVE_CHILD=", 0) != 0)
                env.push_back(s);
        }
        env.push_back("ALSOFT_CONF=" + conf);
        env.push_back("ALSOFT_DRIVERS=wave");
        env.push_back("TAVORIX_WAVE_CHILD=" + job);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=OpenAl.ThreadedWaveDriverHearsPitchLengthAndVolume";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {};
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "child for " << job << " ended with status " << status;
            return {};
        }
        return Analyse(wav);
    };

    Heard plain = run("1,1,1");
    if (plain.seconds == 0) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "OpenAL's wave driver wrote nothing here";
    }
    Heard fast = run("2,1,1");
    Heard quiet = run("1,0.5,0.5");  // half the source's volume under half the master volume
    std::filesystem::remove_all(dir);

    EXPECT_NEAR(plain.seconds, 0.5, 0.02);
    EXPECT_NEAR(plain.hz, 441.0, 441.0 * 0.02);
    EXPECT_NEAR(fast.seconds, 0.25, 0.02) << "pitch 2 plays the clip in half the time";
    EXPECT_NEAR(fast.hz, 882.0, 882.0 * 0.02) << "and an octave higher";
    EXPECT_NEAR(fast.rms, plain.rms, plain.rms * 0.1);
    EXPECT_NEAR(quiet.rms / plain.rms, 0.25, 0.03) << "volumes multiply, linear in amplitude";
}

namespace {

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        char pattern[] = "/tmp/tavorix-openal-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

// What one run of a clip on the offline device gave: the mixed sound, and after every rendered
// step the source's position in frames and the music clock's position.
struct Played {
    std::vector<float> sound;
    std::vector<double> frames;  // fractions of a frame at another pitch than 1
    std::vector<double> clock;
    size_t endedAt = 0;   // the step after which the source no longer played
    size_t seekFrom = 0;  // where in sound the first seek lands
    bool backAtStart = false;
};

// Plays a clip as a run does: from the top, a seek back (a restart or a revive's rewind), a
// pause and resume, a stretch at pitch 1.25 (fever), to the end. The steps' sizes vary so the
// blocks' borders fall anywhere in them.
Played PlayThrough(const std::shared_ptr<AudioClip>& clip) {
    Played p;
    auto dev = OpenAlOffline::Make(clip->frequency());
    if (!dev) return p;
    OpenAlOffline* al = dev.get();
    Audio::Use(std::move(dev));
    World::Reset();
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(clip);
    MusicClock clock;
    clock.Bind(src);
    src->Play();
    const int sizes[] = {441, 1024, 1777, 300};
    const double rate = clip->frequency();
    for (size_t step = 0; step < 100000; ++step) {
        if (step == 400) {
            src->SetTime(3.21);
            p.seekFrom = p.sound.size();
        }
        if (step == 700) src->Pause();
        if (step == 720) src->UnPause();
        if (step == 900) src->SetPitch(1.25f);
        if (step == 1400) src->SetPitch(1.0f);
        al->PumpStreams();
        const int n = sizes[step % 4];
        const std::vector<float>& out = al->Render(n);
        p.sound.insert(p.sound.end(), out.begin(), out.end());
        p.frames.push_back(src->rawTime() * rate);
        p.clock.push_back(clock.Update(n / rate));
        if (!src->isPlaying() && !src->isPaused()) {
            p.endedAt = step;
            p.backAtStart = src->time() == 0.0;
            break;
        }
    }
    World::Reset();
    Audio::Shutdown();
    return p;
}

}  // namespace

TEST(OpenAlOffline, ThreadedStreamedSongPlaysAndCountsToTheSampleAsTheDecodedOne) {
    Scratch tmp;
    auto bytes = testutil::MusicMp3(tmp.dir.string(), 44100, 2, 40.0);
    ASSERT_FALSE(bytes.empty());
    if (!OpenAlOffline::Make(44100)) GTEST_SKIP() << "OpenAL has no loopback device here";
    auto decoded = AudioClip::DecodeMp3(bytes, "song");
    auto streamed = AudioClip::StreamMp3(bytes, "song");
    ASSERT_EQ(streamed->samples(), decoded->samples());

    const Played a = PlayThrough(decoded);
    const Played b = PlayThrough(streamed);
    ASSERT_GT(a.endedAt, 1400u) << "the decoded song played to its end";
    EXPECT_EQ(b.endedAt, a.endedAt) << "both end on the same step";
    EXPECT_TRUE(a.backAtStart);
    EXPECT_TRUE(b.backAtStart);
    ASSERT_EQ(b.frames.size(), a.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        ASSERT_NEAR(b.frames[i], a.frames[i], 0.01) << "position (in frames) at step " << i;
        ASSERT_NEAR(b.clock[i], a.clock[i], 0.5 / 44100) << "music clock at step " << i;
    }
    ASSERT_EQ(b.sound.size(), a.sound.size());
    // From the top the stream gives the decoded samples and the mix is the same to the bit.
    // After a seek mpg123 decodes a frame or two again and may round a sample a bit
    // differently; at pitch 1.25 the mixer interpolates across the blocks' borders. A sample out
    // of place would be off by thousands of bits.
    const float bit = 1.0f / 32768;
    size_t differ = 0;
    float worst = 0;
    for (size_t i = 0; i < a.sound.size(); ++i) {
        if (i < a.seekFrom)
            differ += a.sound[i] != b.sound[i];
        else
            worst = std::max(worst, std::abs(a.sound[i] - b.sound[i]));
    }
    EXPECT_EQ(differ, 0u) << "of " << a.seekFrom << " samples mixed before the seek";
    EXPECT_LE(worst, 8 * bit);
    // A run of sound, not silence on both sides.
    float peak = 0;
    for (float v : b.sound) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1f);
}

TEST(OpenAlOffline, ThreadedAStarvedStreamGoesOnWhereItRanDryAndLoopsRound) {
    Scratch tmp;
    auto bytes = testutil::MusicMp3(tmp.dir.string(), 44100, 2, 3.0);
    ASSERT_FALSE(bytes.empty());
    auto decoded = AudioClip::DecodeMp3(bytes, "song");
    // How the song sounds on this mixer, decoded and played straight through.
    std::vector<float> ref;
    {
        auto dev = OpenAlOffline::Make(44100);
        if (!dev) GTEST_SKIP() << "OpenAL has no loopback device here";
        OpenAlOffline* al = dev.get();
        Audio::Use(std::move(dev));
        auto voice = Audio::Device().CreateVoice();
        voice->SetClip(decoded);
        voice->Play();
        for (int i = 0; i < 100; ++i) {
            const auto& out = al->Render(1000);
            ref.insert(ref.end(), out.begin(), out.end());
        }
        voice.reset();
        Audio::Shutdown();
    }
    auto dev = OpenAlOffline::Make(44100);
    OpenAlOffline* al = dev.get();
    Audio::Use(std::move(dev));
    World::Reset();
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(AudioClip::StreamMp3(bytes, "song"));
    src->Play();
    // No pump for longer than the queue lasts: the source runs dry where the queue ends and
    // waits there, still playing to the game, until the pump comes again.
    std::vector<float> heard;
    for (int i = 0; i < 50; ++i) {
        const auto& out = al->Render(1000);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    const double dry = src->rawTime();
    EXPECT_TRUE(src->isPlaying());
    EXPECT_GT(dry, 0.5);
    EXPECT_LT(dry, 50000.0 / 44100);
    for (int i = 0; i < 40; ++i) {
        al->PumpStreams();
        const auto& out = al->Render(1000);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    // A start on this mixer is heard up to a couple of milliseconds after the call; from
    // there the song goes on where it ran dry, without a skip or a repeat.
    const int64_t dryFrames = std::llround(dry * 44100);
    const int64_t late = 40000 - (std::llround(src->rawTime() * 44100) - dryFrames);
    EXPECT_GE(late, 0);
    EXPECT_LE(late, 100);
    size_t differ = 0;
    for (size_t i = 0; i < size_t(dryFrames) * 2; ++i) differ += heard[i] != ref[i];
    for (size_t i = size_t(dryFrames) * 2; i < 50000 * 2; ++i) differ += heard[i] != 0.0f;
    for (size_t i = 0; i < 30000 * 2; ++i)
        differ += heard[size_t(50000 + late) * 2 + i] != ref[size_t(dryFrames) * 2 + i];
    EXPECT_LT(differ, 256u) << "of " << heard.size();
    // Looping: the stream goes round at its end and keeps playing from the top.
    src->SetLoop(true);
    src->SetTime(2.9);
    for (int i = 0; i < 20; ++i) {
        al->PumpStreams();
        al->Render(1000);
    }
    EXPECT_TRUE(src->isPlaying());
    EXPECT_NEAR(src->rawTime(), 2.9 + 20000.0 / 44100 - decoded->length(), 100.0 / 44100);
    World::Reset();
    Audio::Shutdown();
}

TEST(OpenAl, ThreadedNullDriverStreamsASongThroughItsPumpToTheEnd) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    Scratch tmp;
    auto bytes = testutil::MusicMp3(tmp.dir.string(), 44100, 2, 2.0);
    ASSERT_FALSE(bytes.empty());
    World::Reset();
    if (!Audio::Init(AudioMode::OpenAL)) GTEST_SKIP() << "OpenAL's null driver does not open here";
    auto* src = GameObject::Create("music")->AddComponent<AudioSource>();
    src->SetClip(AudioClip::StreamMp3(bytes, "song"));
    src->Play();
    auto t0 = std::chrono::steady_clock::now();
    double prev = 0.0;
    for (int i = 0; i < 600; ++i) {  // about 0.6 s: three blocks played and refilled
        double p = src->time();
        ASSERT_GE(p, prev) << "poll " << i;
        prev = p;
        SleepSeconds(0.001);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(src->isPlaying());
    ExpectAdvancedAtRate(src->time(), wall, 1.0, "a streamed clip advances with the real clock");
    src->SetTime(1.7);  // a seek decodes from there
    EXPECT_NEAR(src->rawTime(), 1.7, 0.05);
    for (int i = 0; i < 200 && src->isPlaying(); ++i) SleepSeconds(0.01);
    EXPECT_FALSE(src->isPlaying()) << "the song ends";
    EXPECT_DOUBLE_EQ(src->time(), 0.0);
    src->Play();  // and plays again from the top
    SleepSeconds(0.2);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_GT(src->time(), 0.0);
    EXPECT_LT(src->time(), 0.5);
    World::Reset();
    Audio::Shutdown();
}
