// Song preparation (the DOWNLOAD panel) and the start scene, on the shipped content, against
// the build's real content server (or a faulty server in the test) on 127.0.0.1.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "common/closed_port.h"
#include "common/small_disk.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "download/download_mgr.h"
#include "download/download_support.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/file_utils.h"
#include "engine/net/reachability.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/settings.h"
#include "events/event_manager.h"
#include "player/player_local_data.h"
#include "ui/down_load_panel.h"
#include "ui/load_scene.h"
#include "ui/song_item.h"
#include "ui/tip_panel.h"
#include "ui/ui_manager.h"

using namespace tavorix;
using namespace delivery_test;

namespace {

using PlayBus = GamePlayBus<SongDataPtr, std::shared_ptr<engine::AudioClip>>;

// The game resources, the served content and the app binary the tests use are all looked up under
// this path, which is fixed when the test is compiled.
const std::string kBuildDir = TAVORIX_TEST_BUILD_DIR;
constexpr int kBuiltInNormal = 1001;  // Paper Lanterns: audio and level built in
constexpr int kOnlineBuiltIn = 3002;  // Good 4 U, "online" row, built in

// An empty component: it exists so that AddListener has an owner in the world to register the
// callback under.
struct Listener : engine::Component {};

// The last GamePlay event heard. Each event raises the count and overwrites the other fields, so
// they describe the latest start, and a count of 0 means that no song has started.
struct Played {
    int count = 0;
    SongDataPtr song;
    std::shared_ptr<engine::AudioClip> clip;
    int theme = 0;
    // The frame number at the event. A test subtracts its own starting frame from it to measure a
    // delay in frames.
    int64_t frame = 0;
};

// The shared ground of these tests. SetUp fixes paths, settings, network state and random seed;
// the test then calls Begin with its server's address, which builds the player data, the UI and
// the listener. Prepare needs Begin to have run, because the panel is shown through the UIManager
// created there.
class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        // Without built content the test is skipped, not failed. TearDown still runs after a skip,
        // so its calls have to work even though nothing below this point has been set up.
        if (!fs::exists(kBuildDir + "/resources/GameData") ||
            !fs::exists(kBuildDir + "/content-server"))
            GTEST_SKIP() << "no built content";
        engine::World::Reset();
        engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        engine::SetResourceRoot(kBuildDir + "/resources");
        engine::SetDataDir(data.Path());
        // Fixes the reported network state, so the outcome does not depend on the connection of
        // the machine running the tests.
        engine::net::SetReachabilityOverride(
            engine::net::NetworkReachability::ReachableViaLocalAreaNetwork);
        // A fixed seed makes the random choices repeat from run to run.
        engine::Random::Seed(5);
    }
    // The content address must be set before the song list is read (its addresses are relative).
    void Begin(const std::string& contentUrl) {
        // The override is written as in the JSON settings file, so the address carries its own
        // quotes.
        engine::Settings::Override("contentServerUrl", "\"" + contentUrl + "\"");
        GameConfig::ResetPersistentPaths();
        // Stored preferences go first, then the player data is dropped and read again, so it
        // starts from an empty store. The start scene's tests call Begin once per case, and
        // nothing of an earlier case's energy or tickets may carry over.
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        RegisterPanelWidgets();
        UIManager::CreateWithCanvas();
        DownLoadPanel::Register();
        // Made anew on each Begin, since the World::Reset between cases takes the earlier objects
        // away.
        auto* host = engine::GameObject::Create("listener")->AddComponent<Listener>();
        PlayBus::Instance().AddListener(MainSceneEvent::GamePlay, host,
                                        [this](engine::Component*, auto p) {
                                            ++played.count;
                                            played.song = std::get<0>(p);
                                            played.clip = std::get<1>(p);
                                            played.theme = std::get<2>(p);
                                            played.frame = engine::Time::frameCount();
                                        });
    }
    // Downloads are stopped first, while the world, the settings and the data folder they work
    // with still stand. The overrides and paths are process-wide, so they are put back for the
    // next test.
    void TearDown() override {
        DownloadMgr::Instance().Shutdown();
        engine::World::Reset();
        engine::Settings::ClearOverrides();
        engine::net::SetReachabilityOverride(std::nullopt);
        PlayerLocalData::UnloadData();
        engine::SetDataDir("");
        engine::SetResourceRoot("");
        GameConfig::ResetPersistentPaths();
    }
    // Shows the panel and hands it the song, which begins the preparation. It returns at once: the
    // work goes on frame by frame while the test waits in FramesUntil.
    DownLoadPanel* Prepare(const SongDataPtr& song) {
        auto* p =
            dynamic_cast<DownLoadPanel*>(UIManager::Instance()->ShowPanel(UIType::DOWNLOAD, true));
        p->InitData(song);
        return p;
    }
    static SongDataPtr Level(int id) { return DataManager::Instance()->GetLevelDataByLevelID(id); }
    // A normal row of a song that only the server has.
    static SongDataPtr ServerOnlySong() {
        // Takes the first match in list order, skipping null entries. Both audio and level must be
        // missing from the build, so preparing the song needs two files from the server. With no
        // match the result is null, which the callers assert against.
        for (const auto& s : DataManager::Instance()->SongDataList())
            if (s && s->Difficulty == SongDifficulty::Normal &&
                !DownLoadPanel::HasBuiltInAudio(*s) && !DownLoadPanel::HasBuiltInLevel(*s))
                return s;
        return nullptr;
    }
    // The file behind the server's audio address, read by the tests as the expected bytes of a
    // download.
    static std::string ServedMusic(const SongData& s) {
        return kBuildDir + "/content-server/TavorixColor/music/" + s.SongName + ".mp3";
    }
    BackoffClock backoff;  // retries wait out their back-off in frames, not real time
    TempDir data;
    Played played;
};

}  // namespace

// With audio and level built in, the song has to start against a closed port. The wait is measured
// in frames, so a slow machine does not change the result.
TEST_F(Delivery, ThreadedBuiltInSongStartsAfterTheDelayWithoutADownload) {
    Begin(tavorix_test::ClosedUrl());  // nothing answers: nothing may be asked
    PlayerLocalData::SetPower(3);
    SongDataPtr song = Level(kBuiltInNormal);
    ASSERT_TRUE(song);
    DownLoadPanel* p = Prepare(song);
    // Taken after InitData has returned, so the difference to played.frame covers the waiting
    // alone.
    const int64_t from = engine::Time::frameCount();
    bool barShown = false;
    // The condition is evaluated again as the frames pass, and the value is gathered with |=, so a
    // bar that showed only briefly is still caught.
    ASSERT_TRUE(FramesUntil([&] {
        barShown |= p->progressFrame->activeSelf();
        return played.count > 0;
    }));
    EXPECT_FALSE(barShown);
    // 1.5 s of 1/60 s frames.
    EXPECT_GE(played.frame - from, 90);
    // 1.5 s at 60 frames a second is 90 frames; up to three more are allowed for steps that each
    // wait for the next frame.
    EXPECT_LE(played.frame - from, 93);
    EXPECT_EQ(played.song, song);
    ASSERT_TRUE(played.clip);
    // The clip's length is in seconds and EndTime in milliseconds, hence the factor: a clip of
    // 60.5 s covers an EndTime of up to 60500.
    EXPECT_GE(played.clip->length() * 1000.0, double(song->EndTime));
    EXPECT_EQ(PlayerLocalData::Power(), 2);
    EXPECT_EQ(PlayerLocalData::GetPlayingSongIdx(), song->listIndex);
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::DOWNLOAD));
}

TEST_F(Delivery, ThreadedServerOnlySongIsDownloadedCheckedAndPlayed) {
    // The server is started before Begin because its address has to be known there.
    ContentServer server(kBuildDir + "/content-server");
    Begin(server.Url());
    SongDataPtr song = ServerOnlySong();
    ASSERT_TRUE(song) << "the content has no song that only the server holds";
    DownLoadPanel* p = Prepare(song);
    std::vector<float> fills;
    ASSERT_TRUE(FramesUntil([&] {
        // One sample of the bar per check, up to the one in which the song starts. The sorted
        // check further down accepts equal neighbours, so the bar may stand still but may not step
        // back.
        fills.push_back(p->progressFill->fillAmount());
        return played.count > 0;
    })) << p->tipText->text();
    EXPECT_EQ(played.song, song);
    ASSERT_TRUE(played.clip);
    EXPECT_GE(played.clip->length() * 1000.0, double(song->EndTime));
    EXPECT_EQ(ReadFile(DownLoadPanel::MusicDevicePath(*song)), ReadFile(ServedMusic(*song)));
    // The row is of Normal difficulty, yet its level is the served file ending in "-hard.json".
    // The other tests put their level under the same name.
    EXPECT_EQ(ReadFile(DownLoadPanel::LevelDevicePath(*song)),
              ReadFile(kBuildDir + "/content-server/TavorixColor/level/" + song->SongName +
                       "-hard.json"));
    EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end()));
    EXPECT_EQ(p->progress, 1.0f);
    EXPECT_EQ(p->progressText->text(), "100.0%");
}

// A slow server, so the download spans many frames: the song's rows (SongItem) hear how far it
// is, rising, and forget it once it is done; a download that fails is forgotten too.
TEST_F(Delivery, ThreadedTheSongsRowsFollowItsDownloadAndForgetItWhenItEnds) {
    FileServer files;
    files.blockDelayMs = 2;  // per 16 KiB block
    Begin(files.Url("/"));
    SongDataPtr song = ServerOnlySong();
    ASSERT_TRUE(song);
    // Both files are in place before Prepare, since this server hands out what it has been given.
    files.Put("/TavorixColor/music/" + song->SongName + ".mp3", ReadFile(ServedMusic(*song)));
    files.Put("/TavorixColor/level/" + song->SongName + "-hard.json",
              ReadFile(kBuildDir + "/content-server/TavorixColor/level/" + song->SongName +
                       "-hard.json"));
    DownLoadPanel* p = Prepare(song);
    std::vector<float> seen;
    // A negative value means that no download is known for the song, so those frames are left out.
    // The wait ends at downMusicFinish and not at the start of play, so the checks below see the
    // state just after the audio is done.
    ASSERT_TRUE(FramesUntil([&] {
        const float f = SongItem::SongDownloadProgress(song->SongName);
        if (f >= 0.0f) seen.push_back(f);
        return p->downMusicFinish;
    })) << p->tipText->text();
    // With fewer than three samples the sorted check would prove next to nothing.
    ASSERT_GE(seen.size(), 3u) << "the download lasted some frames";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The first sample must lie in the lower half, which shows that the rise was followed from
    // early on and not just at its end.
    EXPECT_LT(seen.front(), 0.5f);
    EXPECT_EQ(SongItem::SongDownloadProgress(song->SongName), -1.0f) << "done: no bar any more";
    EXPECT_EQ(p->progress, 1.0f) << "and the panel's bar is full";

    // Another song the server refuses: its row's bar goes as the download fails.
    DownloadMgr::Instance().Shutdown();
    // Set after the first song's downloads have been stopped, so the refusal meets the second
    // song.
    files.forceStatus = 404;
    SongDataPtr other;
    // There is no break, so the last match wins. The first song is excluded by name because its
    // audio is already on the device and would need no download.
    for (const auto& s : DataManager::Instance()->SongDataList())
        if (s && s->Difficulty == SongDifficulty::Normal && s->SongName != song->SongName &&
            !DownLoadPanel::HasBuiltInAudio(*s))
            other = s;
    ASSERT_TRUE(other);
    // Without this value the -1 expected below would also hold if the failure had cleared nothing.
    SongItem::SetSongDownloadProgress(other->SongName, 0.3f);  // as if it had begun before
    p = Prepare(other);
    ASSERT_TRUE(FramesUntil([&] { return p->btnRetry->activeSelf(); }));
    EXPECT_EQ(SongItem::SongDownloadProgress(other->SongName), -1.0f);
}

// The data folder on a disk too small for the song, then read-only: the panel says what is wrong
// with the disk, not that the network failed.
TEST_F(Delivery, ThreadedASongThatDoesNotFitOnTheDiskSaysTheDiskIsFullOrReadOnly) {
    // Set up before Begin, so that what the game writes to its data folder lands on the 256 KiB
    // disk.
    test_common::SmallDisk disk(data.Path(), 256 * 1024);
    // Not every environment lets a test mount a disk; there the test is skipped with the reason.
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    FileServer files;
    Begin(files.Url("/"));
    SongDataPtr song = ServerOnlySong();
    ASSERT_TRUE(song);
    const std::string music = ReadFile(ServedMusic(*song));
    // The audio alone must exceed the disk. A smaller file might fit, and the test would then wait
    // for a failure that never comes.
    ASSERT_GT(music.size(), 256u * 1024);
    files.Put("/TavorixColor/music/" + song->SongName + ".mp3", music);
    files.Put("/TavorixColor/level/" + song->SongName + "-hard.json",
              ReadFile(kBuildDir + "/content-server/TavorixColor/level/" + song->SongName +
                       "-hard.json"));
    DownLoadPanel* p = Prepare(song);
    ASSERT_TRUE(FramesUntil([&] { return p->btnRetry->activeSelf(); })) << p->tipText->text();
    EXPECT_EQ(p->tipText->text(), DownLoadPanel::diskFullTip);
    EXPECT_EQ(played.count, 0);
    // Ends the downloads before the disk changes state, so that none of them still has a file open
    // for writing on it.
    DownloadMgr::Instance().Shutdown();

    ASSERT_TRUE(disk.SetReadOnly(true));
    // The same panel tries the same song again, now against a disk that refuses the write from the
    // start and not partway through the audio.
    p->Redownload();
    ASSERT_TRUE(FramesUntil([&] { return p->btnRetry->activeSelf(); })) << p->tipText->text();
    // This tip is a fixed beginning followed by the reason, unlike the full disk, which has a
    // whole text of its own.
    EXPECT_EQ(p->tipText->text(),
              std::string(DownLoadPanel::kCannotWriteTip) + "the disk is read-only.");
    EXPECT_EQ(played.count, 0);
    DownloadMgr::Instance().Shutdown();
    // Writable again before the disk and the temporary folder are cleared away.
    ASSERT_TRUE(disk.SetReadOnly(false));
}

// One panel is taken through several failures in a row: first no server, then two bad files on the
// device. Energy is charged when a song starts, so none may be missing after a failed preparation.
TEST_F(Delivery, ThreadedFailuresShowRetryAndCloseAndChargeNothing) {
    Begin(tavorix_test::ClosedUrl());
    PlayerLocalData::SetPower(4);
    SongDataPtr song = ServerOnlySong();
    ASSERT_TRUE(song);
    DownLoadPanel* p = Prepare(song);
    // Retry while preparing does nothing.
    p->Redownload();
    EXPECT_TRUE(p->isDownload);
    EXPECT_FALSE(p->btnRetry->activeSelf());
    ASSERT_TRUE(FramesUntil([&] { return p->btnRetry->activeSelf(); }));
    EXPECT_EQ(p->tipText->text(), DownLoadPanel::failTip);
    EXPECT_TRUE(p->btnClose->activeSelf());
    EXPECT_FALSE(p->isDownload);
    EXPECT_EQ(PlayerLocalData::Power(), 4);
    EXPECT_EQ(played.count, 0);

    // Audio on the device that is damaged, or shorter than the song: moved aside and fetched
    // again, which the refusing server fails, so the retry does not meet the bad file again.
    struct Case {
        // The two cases fail at different steps. The first bytes are no audio at all, while the
        // second are a real sound, so that file can be rejected for its length.
        const char* what;
        std::string bytes;
    } cases[] = {
        {"damaged audio", "not an mp3 at all"},
        {"audio shorter than the song", ReadFile(kBuildDir + "/resources/Sounds/btn1.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written to the place where the panel looks for the song's audio, as if an earlier
        // download had left it there.
        data.Write(song->SongName + ".mp3", c.bytes);
        p->Redownload();
        // The button must already be hidden when Redownload returns. Otherwise the wait on the
        // next line would end at once on the button left from the previous failure.
        EXPECT_FALSE(p->btnRetry->activeSelf());
        ASSERT_TRUE(FramesUntil([&] { return p->btnRetry->activeSelf(); }));
        EXPECT_EQ(played.count, 0);
        EXPECT_FALSE(fs::exists(DownLoadPanel::MusicDevicePath(*song)));
        // The rejected bytes are kept under the added ending. In the second case they replace the
        // first case's copy, so this also shows that an older ".damaged" file does not block the
        // move.
        EXPECT_EQ(ReadFile(DownLoadPanel::MusicDevicePath(*song) + ".damaged"), c.bytes);
    }
    // Close goes back to the main view.
    p->CloseClick();
    EXPECT_TRUE(FramesUntil([] { return !UIManager::Instance()->IsActive(UIType::DOWNLOAD); }, 10));
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::MAIN));
}

// A server that hands out a cut copy of the audio (half its bytes, a shorter song): the copy
// fails the length check, is moved aside and fetched once more. A good second copy plays; a
// second cut one is the player's failure, leaves no audio file behind, and a retry once the
// server is mended plays.
TEST_F(Delivery, ThreadedCutAudioIsFetchedAgainOnceAndOnlyASecondCutFails) {
    FileServer files;
    Begin(files.Url("/"));
    SongDataPtr song = ServerOnlySong();
    ASSERT_TRUE(song);
    const std::string whole = ReadFile(ServedMusic(*song));
    // An MP3 is a run of short frames, so its first half still decodes, as a shorter song. That is
    // why the length check has to catch it.
    const std::string cut = whole.substr(0, whole.size() / 2);
    const std::string audio = "/TavorixColor/music/" + song->SongName + ".mp3";
    files.Put("/TavorixColor/level/" + song->SongName + "-hard.json",
              ReadFile(kBuildDir + "/content-server/TavorixColor/level/" + song->SongName +
                       "-hard.json"));
    struct Case {
        const char* what;
        std::string second;
        bool plays;
    } cases[] = {{"cut, then whole", whole, true}, {"cut twice", cut, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts clean. The first one leaves a whole audio file on the device, and with
        // that in place the second would never ask the server.
        DownloadMgr::Instance().Shutdown();
        std::error_code ec;
        // In the first case there is nothing to remove; the error_code form keeps a failed removal
        // from throwing.
        fs::remove(DownLoadPanel::MusicDevicePath(*song), ec);
        played = Played{};
        // The first fetch is answered with the cut copy and the one after it with the case's
        // second copy.
        files.Put(audio, cut);
        files.PutAfter(audio, c.second);
        // The server's count runs on through both cases, so the difference is checked: two fetches
        // of two requests each make 4.
        const int before = files.RequestCount(audio);
        DownLoadPanel* p = Prepare(song);
        // Waits for either ending, so a wrong outcome shows up in the checks below and not as a
        // timeout.
        ASSERT_TRUE(FramesUntil([&] { return played.count > 0 || p->btnRetry->activeSelf(); }));
        // Each fetch is a HEAD for the size and a GET of the body.
        EXPECT_EQ(files.RequestCount(audio) - before, 4);
        EXPECT_EQ(ReadFile(DownLoadPanel::MusicDevicePath(*song) + ".damaged"), cut);
        if (c.plays) {
            EXPECT_EQ(played.count, 1);
            ASSERT_TRUE(played.clip);
            EXPECT_GE(played.clip->length() * 1000.0, double(song->EndTime));
            EXPECT_EQ(ReadFile(DownLoadPanel::MusicDevicePath(*song)), whole);
        } else {
            EXPECT_EQ(played.count, 0);
            EXPECT_EQ(p->tipText->text(), DownLoadPanel::failTip);
            EXPECT_FALSE(fs::exists(DownLoadPanel::MusicDevicePath(*song)));
            // Retried later against a mended server, the song plays.
            files.Put(audio, whole);
            // The one automatic second fetch is used up by now. A retry is a new preparation and
            // may fetch again.
            p->Redownload();
            ASSERT_TRUE(FramesUntil([&] { return played.count > 0; })) << p->tipText->text();
            EXPECT_EQ(ReadFile(DownLoadPanel::MusicDevicePath(*song)), whole);
        }
    }
}

// One song's preparation against nginx: the audio and the level are each sent once, whole
// (the size comes from a HEAD, which sends no body), and the access log says so.
TEST_F(Delivery, ThreadedOneSongsPreparationAgainstNginxSendsEachFileOnce) {
    if (!Nginx::Installed()) GTEST_SKIP() << "nginx is not installed";
    Nginx nginx(kBuildDir + "/content-server");
    ASSERT_TRUE(nginx.Running()) << nginx.Failure();
    Begin(nginx.Url());
    SongDataPtr song = ServerOnlySong();
    ASSERT_TRUE(song);
    DownLoadPanel* p = Prepare(song);
    ASSERT_TRUE(FramesUntil([&] { return played.count > 0; })) << p->tipText->text();
    // The prefetch of the next song may follow: only this song's files are counted.
    const std::string audio = "/TavorixColor/music/" + song->SongName + ".mp3";
    const std::string level = "/TavorixColor/level/" + song->SongName + "-hard.json";
    // Both maps add up over all log lines of a path. A HEAD adds 0 body bytes and no GET, so one
    // whole transfer gives exactly the file's size and a GET count of 1; a second or repeated
    // partial transfer would push a figure higher.
    std::map<std::string, int64_t> bytes;
    std::map<std::string, int> gets;
    // nginx writes a request's line when the request ends; the last may trail the frames.
    FramesUntil([&] { return nginx.AccessLog().size() >= 4; }, 5);
    for (const auto& r : nginx.AccessLog()) {
        bytes[r.path] += r.bytes;
        // The comparison is added as a number: 1 for a GET, 0 for another method.
        gets[r.path] += r.method == "GET";
    }
    EXPECT_EQ(gets[audio], 1);
    EXPECT_EQ(gets[level], 1);
    EXPECT_EQ(bytes[audio], int64_t(fs::file_size(ServedMusic(*song))));
    EXPECT_EQ(bytes[level],
              int64_t(fs::file_size(kBuildDir + "/content-server" + level)));
}

// Each row of the table sets energy, tickets and the unlimited flag, starts a built-in song and
// compares what is left. From energy 3 and 2 tickets, a normal row leaves 2 and 2, while a daily
// row leaves 3 and 1. A row with nothing left to charge still starts, and its balance stays at 0.
TEST_F(Delivery, ThreadedStartingChargesByTheKindOfRow) {
    Begin(tavorix_test::ClosedUrl());
    struct Case {
        const char* what;
        int level;
        bool daily;
        int power, ticket;
        bool unlimited;
        int expectPower, expectTicket, battleAdded;
    } cases[] = {
        {"normal row", kBuiltInNormal, false, 3, 2, false, 2, 2, 0},
        {"energy 0 stays 0", kBuiltInNormal, false, 0, 0, false, 0, 0, 0},
        {"unlimited energy", kBuiltInNormal, false, 3, 0, true, 3, 0, 0},
        {"daily challenge: a ticket", kBuiltInNormal, true, 3, 2, false, 3, 1, 0},
        {"daily challenge without tickets", kBuiltInNormal, true, 3, 0, false, 3, 0, 0},
        {"online row: energy and the battle count", kOnlineBuiltIn, false, 3, 0, false, 2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SongDataPtr row = Level(c.level);
        ASSERT_TRUE(row);
        if (c.daily) {
            // The daily flag is set on a copy, because the row from the DataManager is shared and
            // the later cases would otherwise see a daily song.
            auto copy = std::make_shared<SongData>(*row);
            copy->isDailySong = true;
            row = copy;
        }
        PlayerLocalData::SetPower(c.power);
        PlayerLocalData::SetTicket(c.ticket);
        PlayerLocalData::SetIsUnlimited(c.unlimited);
        // The battle count has no starting value in the table, so its increase is checked. The
        // count of starts is compared in the same way, because played is not cleared between
        // cases.
        const int battles = PlayerLocalData::BattleGameNum();
        const int before = played.count;
        Prepare(row);
        ASSERT_TRUE(FramesUntil([&] { return played.count > before; }));
        EXPECT_EQ(PlayerLocalData::Power(), c.expectPower);
        EXPECT_EQ(PlayerLocalData::Ticket(), c.expectTicket);
        EXPECT_EQ(PlayerLocalData::BattleGameNum() - battles, c.battleAdded);
        auto themes = PlayerLocalData::GetSelectThemes();
        // Which selected theme is used is not fixed, so it is enough that the played one is among
        // them. The check is left out when no theme is selected or DeUseTrialTheme answers true
        // for the song.
        if (!themes.empty() && !PlayerLocalData::DeUseTrialTheme(row->SongName)) {
            EXPECT_NE(std::find(themes.begin(), themes.end(), played.theme), themes.end());
        }
    }
}

// ---- the start scene ----

namespace {

// A nearly empty scene to follow the start scene, so that entering it can be observed without
// building the real one.
constexpr const char* kNext = "DeliveryNextScene";

class StartScene : public Delivery {
protected:
    // Begin comes first, since the start scene needs the settings and the UI. Both scenes are
    // registered before the first is loaded, and the frame count is taken at the load, so the
    // tests can tell how long the start scene stayed.
    void Enter(const std::string& contentUrl) {
        Begin(contentUrl);
        engine::SceneManager::Register(kNext,
                                       [](engine::Scene&) { engine::GameObject::Create("next"); });
        RegisterStartScene(kNext);
        engine::SceneManager::LoadScene(kStartSceneName);
        from = engine::Time::frameCount();
    }
    // False as well while no scene is active, so it can be polled during the change of scenes.
    bool Entered() const {
        auto* s = engine::SceneManager::ActiveScene();
        return s && s->name() == kNext;
    }
    LoadScene* Loader() const {
        auto* s = engine::SceneManager::ActiveScene();
        auto* go = s ? s->Find("LoadScene") : nullptr;
        return go ? go->GetComponent<LoadScene>() : nullptr;
    }
    // The toast's text, "" when none is up.
    static std::string Toast() {
        auto* ui = UIManager::Instance();
        // Asked before the text is read, so that words left in a closed toast are not taken for a
        // toast on screen.
        if (!ui->IsActive(UIType::TIP)) return "";
        auto* tip = ui->GetPanel<TipPanel>(UIType::TIP);
        return tip && tip->tipText ? tip->tipText->text() : "";
    }
    static std::string Md5(const std::string& path) {
        return VintrelTools::MD5Utils::GetMD5HashFromFile(path);
    }
    int64_t from = 0;
};

}  // namespace

// The version file's md5 is compared with the list on the device. Each case pairs a local list
// with a version file and checks whether the list was requested, which toast appeared and what was
// stored.
TEST_F(StartScene, ThreadedVersionFileDecidesWhichListsAreRefreshed) {
    const std::string served = kBuildDir + "/content-server/TavorixColor/conf/";
    const std::string listMd5 = Md5(served + "SongList_v2.json");
    FileServer server;
    server.Put("/TavorixColor/conf/SongList_v2.json", ReadFile(served + "SongList_v2.json"));
    server.Put("/TavorixColor/conf/DailySongList.json", ReadFile(served + "DailySongList.json"));
    // The update value is inserted as it stands, so a case can pass either the JSON string "true"
    // or the bare JSON value true. The last two table rows differ in just that, and the string
    // alone brings the toast.
    auto version = [&](const std::string& md5, const std::string& update, const std::string& ver) {
        return "{\"version\":\"" + ver + "\",\"md5\":\"" + md5 +
               "\",\"dailysongmd5\":\"\",\"update\":" + update + "}";
    };
    struct Case {
        const char* what;
        std::string localList;  // "" for none
        std::string versionFile;
        bool listFetched;
        std::string toast;
    } cases[] = {
        {"fresh device: both lists fetched", "", version(listMd5, "\"false\"", "0.1.0"), true, ""},
        {"matching md5: nothing fetched", ReadFile(served + "SongList_v2.json"),
         version(listMd5, "\"true\"", LoadScene::AppVersion()), false, ""},
        {"changed md5: the list is replaced", "an old list", version(listMd5, "\"true\"", "9.9.9"),
         true, LoadScene::updateTip},
        {"JSON true is no update order", "an old list", version(listMd5, "true", "9.9.9"), true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied first, so a list fetched in one case cannot give the next one a
        // matching md5.
        fs::remove_all(data / "GameData");
        if (!c.localList.empty()) data.Write("GameData/SongList_v2.json", c.localList);
        data.Write("GameData/DailySongList.json", "daily");
        server.Put("/TavorixColor/conf/version_v2.json", c.versionFile);
        int listRequests = server.RequestCount("/TavorixColor/conf/SongList_v2.json");
        Enter(server.Url("/"));
        std::string toast;
        ASSERT_TRUE(FramesUntil([&] {
            // The manager is driven by hand on each check. Entering the next scene is not enough
            // to stop at: a list may arrive later, so the wait also needs no running worker and no
            // finished download still to be handed over.
            DownloadMgr::Instance().Update();
            // Keeps the last text seen before the scene change, because the toast may be gone by
            // the time the wait ends.
            if (!Entered()) toast = Toast().empty() ? toast : Toast();
            return Entered() && DownloadMgr::Instance().WorkerCount() == 0 &&
                   DownloadMgr::Instance().ReadyCount() == 0;
        }));
        EXPECT_GT(engine::Time::frameCount() - from, 150) << "entered before 2.5 s";
        // Compares whether the list was requested, not how often. The server's count carries on
        // from the earlier cases, so it is set against the value taken before Enter.
        EXPECT_EQ(server.RequestCount("/TavorixColor/conf/SongList_v2.json") > listRequests,
                  c.listFetched);
        EXPECT_EQ(toast, c.toast);
        if (c.listFetched) {
            EXPECT_EQ(Md5(GameConfig::songlistPatch()), listMd5);
        }
        // The daily list's md5 is empty: an existing daily list stays.
        EXPECT_EQ(ReadFile(GameConfig::dailySongPatch()), "daily");
        // The version file is stored exactly as served, also when its md5 matches and no list is
        // fetched.
        EXPECT_EQ(ReadFile(GameConfig::versionPatch()), c.versionFile);
        DownloadMgr::Instance().Shutdown();
        // The next case calls Begin again, which creates a new UIManager and listener, so the old
        // world has to be gone.
        engine::World::Reset();
    }
}

// The start scene must not depend on the server. It is tried once with a refused connection and
// once with an answer that comes too late, with a list on the device that has to survive both.
TEST_F(StartScene, ThreadedServerDownOrSlowStillEntersAndKeepsTheLists) {
    struct Case {
        const char* what;
        bool down;
    } cases[] = {{"server down", true}, {"server slower than 3 s", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data.Write("GameData/SongList_v2.json", "my list");
        fs::remove(data / "GameData/DailySongList.json");
        std::unique_ptr<FileServer> slow;
        std::string url = tavorix_test::ClosedUrl();
        if (!c.down) {
            slow = std::make_unique<FileServer>();
            slow->blockDelayMs = 6000;  // a head at once, the body 6 s later
            // Read in time, this file would call for a new list, as its md5 does not fit the local
            // one. The list still being there shows that the scene went on without it.
            slow->Put("/TavorixColor/conf/version_v2.json",
                      "{\"version\":\"9\",\"md5\":\"ffffffffffffffffffffffffffffffff\","
                      "\"dailysongmd5\":\"\",\"update\":\"true\"}");
            url = slow->Url("/");
        }
        Enter(url);
        ASSERT_TRUE(FramesUntil([&] { return Entered(); }));
        const int64_t frames = engine::Time::frameCount() - from;
        // At 60 frames a second, 150 frames are the 2.5 s the scene stays in any case, and 180 are
        // the 3 s it waits for a server that has not answered.
        EXPECT_GT(frames, c.down ? 150 : 180);
        // The list on the device stays; a missing daily list is still queued (and retried).
        EXPECT_EQ(ReadFile(data / "GameData/SongList_v2.json"), "my list");
        // Drops the downloads still queued or waiting for a retry before the slow server goes at
        // the end of this pass.
        DownloadMgr::Instance().Shutdown();
        engine::World::Reset();
    }
}

// Runs the real app as a separate process, twice over one data folder: first with no audio there,
// then with a cut copy. The fixture itself is used just to find a suitable song and start the
// server.
TEST_F(Delivery, ThreadedCommandLineSongOnlyOnTheServerIsDownloadedAndPlayedByTheBot) {
    ContentServer server(kBuildDir + "/content-server");
    Begin(server.Url());
    SongDataPtr song = ServerOnlySong();
    ASSERT_TRUE(song);
    // The address goes in through the environment, because the override made in Begin holds for
    // this process alone. The values are in single quotes since popen passes the line to a shell,
    // and the app's error output goes to a file so that the pipe carries its standard output
    // alone.
    const std::string cmd = "TAVORIX_CONTENT_SERVER_URL='" + server.Url() + "' '" + kBuildDir +
                            "/src/app/tavorix' --headless --data-dir '" + data.Path() +
                            "/game' --autoplay perfect --song '" + song->SongName + "' 2>'" +
                            data.Path() + "/err.txt'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    // pclose waits for the app to end and returns its status. The pipe has been read to its end by
    // then, so the app cannot be stuck on a full pipe.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << ReadFile(data / "err.txt");
    EXPECT_NE(out.find("\"song\":\"" + song->SongName + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"ended\":\"finished\""), std::string::npos) << out;
    EXPECT_EQ(ReadFile(data / ("game/" + song->SongName + ".mp3")), ReadFile(ServedMusic(*song)));

    // A downloaded copy cut short since gets the same check on this path: fetched again, the
    // song plays in full.
    const std::string served = ReadFile(ServedMusic(*song));
    data.Write("game/" + song->SongName + ".mp3", served.substr(0, served.size() / 2));
    pipe = popen(cmd.c_str(), "r");
    ASSERT_TRUE(pipe);
    // The first run's output already contains the "finished" text and would satisfy the check
    // below on its own.
    out.clear();
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << ReadFile(data / "err.txt");
    EXPECT_NE(out.find("\"ended\":\"finished\""), std::string::npos) << out;
    EXPECT_EQ(ReadFile(data / ("game/" + song->SongName + ".mp3")), served);
    // The redirection starts the file afresh on each run, so this message comes from the second
    // one. It shows that the cut copy was replaced because it was checked and rejected.
    EXPECT_NE(ReadFile(data / "err.txt").find("fails its check"), std::string::npos);
}
