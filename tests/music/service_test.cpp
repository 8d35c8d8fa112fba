// The game's side: music folders looked through and files dropped on the window analysed on the
// worker, the songs listed, and an own song prepared and started without costing energy.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/app/app.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "events/event_manager.h"
#include "gameplay/run_support.h"
#include "music/own_music_service.h"
#include "music_support.h"
#include "ui/down_load_panel.h"
#include "ui/panel_widgets.h"
#include "ui/ui_manager.h"

namespace music::testing {
namespace {
namespace fs = std::filesystem;
using tavorix::testing::RunTest;
using tavorix::testing::ScratchDir;
using Job = OwnMusicService::Job;

// The service is one shared instance with a worker thread, so each test has to start it and
// TearDown has to stop it again.
class OwnMusicServiceTest : public RunTest {
protected:
    void TearDown() override {
        // The worker stops before the setting overrides and the base fixture's state are taken
        // away, so no import is still running while they change.
        OwnMusicService::Instance().Stop();
        engine::Settings::ClearOverrides();
        RunTest::TearDown();
    }
    // Writes 30 seconds in stereo and makes the folders on the way, so a nested path such as
    // Music/album needs no other set-up. The level scales each sample: 0.1 makes the file 20 dB
    // quieter without moving an onset.
    std::string MakeWav(const std::string& dir, const std::string& name, double bpm, uint32_t seed,
                        float level = 1.0f) {
        fs::create_directories(dir);
        MadeSong s = MakeSong(bpm, 30, 44100, seed);
        for (float& x : s.mono) x *= level;
        WriteWav(dir + "/" + name, s.mono, 44100, 2);
        return dir + "/" + name;
    }
    // Frames until the worker has nothing left, as the game's loop runs them.
    bool Settle() {
        // Two minutes of real time, apart from the simulated sixtieths below. Running out gives
        // false, which the callers turn into a failed assertion instead of a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        OwnMusicService& own = OwnMusicService::Instance();
        for (;;) {
            // Update and a frame come before the question to Busy. A file dropped just before the
            // call is still unclaimed, and asking an idle worker first could end the loop too
            // early.
            own.Update();
            engine::World::Get().Frame(1.0 / 60);
            if (!own.Busy()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static int Count(const std::vector<Job>& jobs, Job::State s) {
        return int(std::count_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.state == s; }));
    }
    ScratchDir files;
};

// The list is followed through its counts. Each song brings three entries, so two files make 6, a
// dropped third makes 9, a second start leaves 9 and a removal goes back to 6.
TEST_F(OwnMusicServiceTest, ThreadedFoldersAndDroppedFilesBecomeListedSongs) {
    const std::string folder = files.path() + "/Music";
    MakeWav(folder, "a.wav", 120, 1);
    // One level further down, so the count of two added songs holds only if subfolders are
    // searched too.
    MakeWav(folder + "/album", "b.wav", 136, 2);
    std::ofstream(folder + "/cover.txt") << "not a song";
    // Two folders separated by a colon, the second of which does not exist: it must not keep the
    // first from being read.
    engine::Settings::Override("musicFolders", "\"" + folder + ":" + files.path() + "/missing\"");
    OwnMusicService& own = OwnMusicService::Instance();
    int heard = 0;
    own.AddListener([&] { ++heard; });
    own.Start(engine::DataDir());
    ASSERT_TRUE(Settle());
    // A copy of the list as it stands now, which is why it is fetched again after every later
    // Settle.
    std::vector<Job> jobs = own.Jobs();
    EXPECT_EQ(Count(jobs, Job::State::Added), 2);
    EXPECT_EQ(Count(jobs, Job::State::Skipped), 1);
    for (const Job& j : jobs) {
        if (j.state == Job::State::Skipped) {
            EXPECT_NE(j.line.find("cover.txt: not an audio file"), std::string::npos) << j.line;
        }
    }
    EXPECT_GE(heard, 1);
    EXPECT_EQ(tavorix::DataManager::Instance()->OwnSongList().size(), 6u);
    // Own songs stay off the pages of the song list.
    for (const auto& s : tavorix::DataManager::Instance()->GetAllSongList("normal")) EXPECT_FALSE(s->isOwnSong);

    // A file dropped on the window joins the list.
    engine::App::PushDroppedFile(MakeWav(files.path() + "/desk", "dropped song.wav", 100, 3));
    ASSERT_TRUE(Settle());
    jobs = own.Jobs();
    // The newest job is expected at the end of the list.
    EXPECT_EQ(jobs.back().state, Job::State::Added) << jobs.back().line;
    EXPECT_EQ(tavorix::DataManager::Instance()->OwnSongList().size(), 9u);

    // The next start finds the folder's files unchanged and reads none of them again.
    own.Start(engine::DataDir());
    ASSERT_TRUE(Settle());
    jobs = own.Jobs();
    // Three songs were added before this start, so zero also shows that the old jobs are not
    // carried over.
    EXPECT_EQ(Count(jobs, Job::State::Added), 0);
    for (const Job& j : jobs) {
        // The length check guards the subtraction: for a shorter path size() - 4 would wrap round
        // and substr would throw.
        if (j.path.size() > 4 && j.path.substr(j.path.size() - 4) == ".wav") {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(j.line.rfind("already in the list: ", 0), 0u) << j.line;
        }
    }
    EXPECT_EQ(tavorix::DataManager::Instance()->OwnSongList().size(), 9u);

    // Removal goes by the song's hash, and one call takes all three of its entries.
    ASSERT_TRUE(own.Remove(own.Library().Songs().front().hash));
    EXPECT_EQ(tavorix::DataManager::Instance()->OwnSongList().size(), 6u);
}

TEST_F(OwnMusicServiceTest, ThreadedAnOwnSongIsPreparedFromThePlayersFileAndCostsNoEnergy) {
    OwnMusicService& own = OwnMusicService::Instance();
    // The folder does not exist, so the dropped file is the only song and Songs()[0] below is
    // certain to be it.
    engine::Settings::Override("musicFolders", "\"" + files.path() + "/none\"");
    own.Start(engine::DataDir());
    // A quiet file: it is played louder, at the built-in songs' loudness.
    engine::App::PushDroppedFile(MakeWav(files.path(), "Good 4 U.wav", 128, 4, 0.1f));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(own.Library().Songs().size(), 1u);
    const int id = own.Library().Songs()[0].songId;

    tavorix::RegisterPanelWidgets();
    tavorix::UIManager::CreateWithCanvas();
    tavorix::DownLoadPanel::Register();
    using PlayBus = tavorix::GamePlayBus<tavorix::SongDataPtr, std::shared_ptr<engine::AudioClip>>;
    // An empty component, there only because AddListener wants an owner for the callback.
    struct Host : engine::Component {};
    auto* host = engine::GameObject::Create("listener")->AddComponent<Host>();
    std::shared_ptr<engine::AudioClip> clip;
    tavorix::SongDataPtr played;
    // The event carries the song and its clip as a tuple. Both are kept as shared pointers, and a
    // filled `played` also ends the waiting loop below.
    PlayBus::Instance().AddListener(tavorix::MainSceneEvent::GamePlay, host, [&](engine::Component*, auto p) {
        played = std::get<0>(p);
        clip = std::get<1>(p);
    });
    // Some energy to lose: with 2 at the start, any charge shows as a smaller number in the check
    // after the event.
    tavorix::PlayerLocalData::SetPower(2);
    const tavorix::SongDataPtr song = tavorix::DataManager::Instance()->GetLevelDataByLevelID(2000 + id);
    ASSERT_TRUE(song);
    auto* panel = dynamic_cast<tavorix::DownLoadPanel*>(
        tavorix::UIManager::Instance()->ShowPanel(tavorix::UIType::DOWNLOAD, true));
    panel->InitData(song);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!played && std::chrono::steady_clock::now() < end) {
        engine::World::Get().Frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After a timeout `played` is still null and differs from the song, so the test ends here
    // before the clip is used.
    ASSERT_EQ(played, song);
    ASSERT_TRUE(clip);
    // The player's file, not the built-in song of the same name.
    EXPECT_NEAR(clip->length(), 30.0, 0.05);
    EXPECT_EQ(tavorix::PlayerLocalData::Power(), 2);
    // At a tenth of the level the file needs a clear boost; 6 dB is about twice the amplitude.
    EXPECT_GT(song->playbackGainDb, 6.0f);
    // Decibels to a linear factor: 20 dB would be a gain of 10.
    EXPECT_NEAR(clip->gain(), std::pow(10.0, song->playbackGainDb / 20.0), 1e-3);
    auto* source = engine::GameObject::Create("music")->AddComponent<engine::AudioSource>();
    source->SetClip(clip);
    source->SetVolume(0.5f);
    EXPECT_NEAR(source->EffectiveGain(), 0.5 * clip->gain(), 1e-4)
        << "the volume times the clip's gain";
}

}  // namespace
}  // namespace music::testing
