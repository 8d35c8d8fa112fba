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

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/music_clock.h"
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
