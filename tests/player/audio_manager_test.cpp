/*
 * Plays sounds and menu music through the audio manager on a null audio device, with short WAV
 * files generated into a scratch resource folder. Every test begins with a reset world, cleared
 * prefs and known volumes, 0.4 for sounds and 0.7 for music, so the expected numbers come from the
 * set-up. Playback is moved on by running frames of a sixtieth of a second. The checks read the
 * state of the players, which are looked up by sound name or as the one music player.
 */
#include "player/audio_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "player/player_local_data.h"

using tavorix::AudioManager;
using tavorix::PlayerLocalData;

namespace {

// A resource tree with two sound effects and the menu music as short WAV files.
class SoundFolder {
public:
    SoundFolder() {
        char pattern[] = "/tmp/tavorix-sounds-XXXXXX";
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array. The name
        // it makes is unique, which keeps test processes running side by side out of each other's
        // files.
        dir_ = mkdtemp(pattern);
        std::filesystem::create_directories(dir_ / "Sounds");
        WriteWav("getStar", 1.0);
        WriteWav("tap", 1.0);
        // Longer than the effects, so the pause test can run a full second and still be well
        // inside the music.
        WriteWav("mainBGM", 4.0);
    }
    ~SoundFolder() { std::filesystem::remove_all(dir_); }
    std::string Path() const { return dir_.string(); }

private:
    // Writes a plain PCM file by hand: a 44-byte header, then 16-bit mono samples at 8000 Hz. The
    // numbers go out in the machine's own byte order, which matches WAV on a little-endian
    // machine.
    void WriteWav(const std::string& name, double seconds) {
        const int rate = 8000, frames = int(seconds * rate);
        std::ofstream out(dir_ / "Sounds" / (name + ".wav"), std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t bytes = uint32_t(frames * 2);
        out.write("RIFF", 4);
        // The size of all that follows this field: 36 more header bytes and the samples, so 16036
        // for one second.
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        // Format 1 is uncompressed PCM; the next value is the channel count.
        u16(1);
        u16(1);
        u32(rate);
        // Bytes per second, then bytes per frame and bits per sample. They must agree: one channel
        // of 16 bits is 2 bytes a frame.
        u32(rate * 2);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        // A sine at about a quarter of full scale. The cast goes through int16_t first because
        // turning a negative double straight into an unsigned type is undefined.
        for (int i = 0; i < frames; ++i) u16(uint16_t(int16_t(8000 * std::sin(i * 0.3))));
    }
    std::filesystem::path dir_;
};

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Audio::Init(engine::AudioMode::Null);
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        // Set after DeleteAll, which would wipe them. The two values differ so that a mix-up of
        // sound and music volume shows.
        PlayerLocalData::SetSoundsVolume(0.4f);
        PlayerLocalData::SetBgmVolume(0.7f);
        engine::SetResourceRoot(sounds.Path());
    }
    void TearDown() override {
        // The world goes before the audio is shut down, so that sources are not left behind
        // without a device.
        engine::World::Reset();
        engine::Audio::Shutdown();
        engine::SetResourceRoot("");
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
    }
    // n frames are n/60 seconds of game time: 30 make half a second.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(1.0 / 60);
    }

    // Built before SetUp, which needs its path, and deleted only after TearDown has pointed the
    // resource root elsewhere.
    SoundFolder sounds;
};

TEST_F(AudioManagerTest, IsOnePersistentObjectNamedAudioManager) {
    AudioManager* a = AudioManager::Instance();
    EXPECT_EQ(a, AudioManager::Instance());
    EXPECT_EQ(a->gameObject()->name(), "AudioManager");
    EXPECT_TRUE(a->gameObject()->persistent());
}

TEST_F(AudioManagerTest, FirstPlayMakesAPlayerWithTheClipAtTheSoundVolume) {
    AudioManager* a = AudioManager::Instance();
    // Asking for a player does not make one; only playing does.
    EXPECT_EQ(a->SoundPlayer("getStar"), nullptr);
    a->PlaySound("getStar");
    engine::AudioSource* p = a->SoundPlayer("getStar");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->clip(), nullptr);
    EXPECT_NEAR(p->clip()->length(), 1.0, 1e-3);
    EXPECT_FLOAT_EQ(p->volume(), 0.4f);
    EXPECT_FALSE(p->loop());
    EXPECT_TRUE(p->isPlaying());
    // The same name keeps its one player.
    a->PlaySound("getStar");
    EXPECT_EQ(a->SoundPlayer("getStar"), p);
    EXPECT_EQ(a->SoundPlayerCount(), 1u);
}

// The second argument asks for a restart and the third for looping.
TEST_F(AudioManagerTest, PlayingAgainRestartsOnlyWhenAskedTo) {
    AudioManager* a = AudioManager::Instance();
    a->PlaySound("tap");
    engine::AudioSource* p = a->SoundPlayer("tap");
    // Half a second into a one-second clip, so the sound is still running when it is asked for
    // again.
    Frames(30);
    const double before = p->time();
    ASSERT_GT(before, 0.3);
    a->PlaySound("tap", false, false);
    EXPECT_GE(p->time(), before);  // still going, not from the top
    a->PlaySound("tap", true, false);
    EXPECT_LT(p->time(), 0.05);
    EXPECT_TRUE(p->isPlaying());
    // Looping follows the last request.
    a->PlaySound("tap", false, true);
    // The loop flag reaches the player even though no restart was asked for.
    EXPECT_TRUE(p->loop());
    // A finished sound plays again without isRePlay.
    a->PlaySound("tap", false, false);
    // 90 frames are 1.5 seconds, enough for the one-second clip to end now that looping is off.
    Frames(90);
    ASSERT_FALSE(p->isPlaying());
    a->PlaySound("tap");
    EXPECT_TRUE(p->isPlaying());
}

TEST_F(AudioManagerTest, SoundOffPlaysNothingAndMakesNoPlayer) {
    AudioManager* a = AudioManager::Instance();
    a->turnSound = false;
    a->PlaySound("getStar");
    EXPECT_EQ(a->SoundPlayer("getStar"), nullptr);
    // A source of the test's own, to show that PlayAudio obeys the same switch as the named
    // sounds.
    auto* own = a->gameObject()->AddComponent<engine::AudioSource>();
    own->SetClip(engine::AudioClip::Load("Sounds/tap"));
    a->PlayAudio(own);
    EXPECT_FALSE(own->isPlaying());
    a->turnSound = true;
    a->PlayAudio(own);
    EXPECT_TRUE(own->isPlaying());
    a->PlayAudio(nullptr);  // nothing to play is no fault
}

TEST_F(AudioManagerTest, StopAndVolumesReachTheRightPlayers) {
    AudioManager* a = AudioManager::Instance();
    a->StopSound("getStar");  // never played: nothing happens
    a->PlaySound("getStar");
    a->PlaySound("tap");
    a->PlayBGM();
    a->SetSoundVolume(0.25f);
    EXPECT_FLOAT_EQ(a->SoundPlayer("getStar")->volume(), 0.25f);
    EXPECT_FLOAT_EQ(a->SoundPlayer("tap")->volume(), 0.25f);
    // The sound volume has changed by now, so the old 0.7 shows that music is left out of it; the
    // checks below show the reverse.
    EXPECT_FLOAT_EQ(a->BgmPlayer()->volume(), 0.7f);
    a->SetBgmVolume(0.1f);
    EXPECT_FLOAT_EQ(a->BgmPlayer()->volume(), 0.1f);
    EXPECT_FLOAT_EQ(a->SoundPlayer("tap")->volume(), 0.25f);
    a->StopSound("tap");
    EXPECT_FALSE(a->SoundPlayer("tap")->isPlaying());
    EXPECT_TRUE(a->SoundPlayer("getStar")->isPlaying());
}

TEST_F(AudioManagerTest, MenuMusicLoopsAndResumesAfterAPause) {
    AudioManager* a = AudioManager::Instance();
    a->turnBGM = false;
    a->PlayBGM();
    // With music switched off no player is made, so the stop and pause that follow have to cope
    // without one.
    EXPECT_EQ(a->BgmPlayer(), nullptr);
    a->StopBGM();  // no player yet: nothing happens
    a->PauseBGM();
    a->turnBGM = true;
    a->PlayBGM();
    engine::AudioSource* m = a->BgmPlayer();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->clip(), nullptr);
    EXPECT_NEAR(m->clip()->length(), 4.0, 1e-3);
    EXPECT_FALSE(m->playOnAwake);
    EXPECT_TRUE(m->loop());
    EXPECT_TRUE(m->isPlaying());
    EXPECT_FLOAT_EQ(m->volume(), 0.7f);
    Frames(60);
    a->PauseBGM();
    const double at = m->time();
    ASSERT_GT(at, 0.5);
    // Ten frames are about 0.17 seconds, far more than the 0.02 tolerance below, so a pause that
    // let time run on would be caught.
    Frames(10);
    a->PlayBGM();
    EXPECT_TRUE(m->isPlaying());
    EXPECT_NEAR(m->time(), at, 0.02);
    // Unlike a pause, a stop gives up the position: the next play begins at the top.
    a->StopBGM();
    EXPECT_FALSE(m->isPlaying());
    a->PlayBGM();
    EXPECT_LT(m->time(), 0.05);
}

TEST_F(AudioManagerTest, MissingOrHostileNamesGiveSilentPlayersAndAnErrorLine) {
    struct Sink {
        std::vector<std::string> errors;
        // Static because the log takes a plain function and a user pointer, through which the sink
        // comes back. The text is copied, as a string_view does not own its characters.
        static void Collect(engine::LogLevel level, std::string_view text, void* user) {
            if (level == engine::LogLevel::Error)
                static_cast<Sink*>(user)->errors.emplace_back(text);
        }
    } sink;
    engine::SetLogSink(&Sink::Collect, &sink);
    AudioManager* a = AudioManager::Instance();
    a->PlaySound("noSuchSound");
    // This path leads back to a file that exists, so the silence must come from the name being
    // refused and not from a missing file.
    a->PlaySound("../Sounds/tap");
    // The sink lives on this test's stack, so it is unhooked before the first ASSERT that could
    // leave the function.
    engine::SetLogSink(nullptr, nullptr);
    for (const char* name : {"noSuchSound", "../Sounds/tap"}) {
        SCOPED_TRACE(name);
        // A failed load still leaves a player under the name, only without a clip.
        ASSERT_NE(a->SoundPlayer(name), nullptr);
        EXPECT_EQ(a->SoundPlayer(name)->clip(), nullptr);
        EXPECT_FALSE(a->SoundPlayer(name)->isPlaying());
    }
    bool refused = false;
    for (auto& e : sink.errors) refused |= e.find("refused sound name") != std::string::npos;
    EXPECT_TRUE(refused);
    EXPECT_GE(sink.errors.size(), 2u);
}

}  // namespace
