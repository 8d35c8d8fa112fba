// The two screens that end a run, on the shipped song list and layouts: what the game-over
// screen books into the player record (once), what it shows and where its buttons lead, and the
// revive offer's countdown, its two ways back into the run and giving up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/challenge_manager.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/music_name.h"
#include "data/task_manager.h"
#include "download/download_mgr.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/settings.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_script.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "player/sound_player.h"
#include "promo_test_support.h"
#include "services/ad_controller.h"
#include "services/platform_tool.h"
#include "ui/game_over_panel.h"
#include "ui/menu_links.h"
#include "ui/revive_panel.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"
#include "ui_test_support.h"

namespace tavorix {
namespace {

namespace fs = std::filesystem;
using engine::ui::UIScript;

constexpr int kNormal = 1001;  // Paper Lanterns, normal: its endless level 4001 needs 6 stars
constexpr int kEndless = 4001;
constexpr int kCoinSongNormal = 1002;   // Good 4 U: its endless level costs 150 coins
constexpr int kVideoSongNormal = 1004;  // Marble Run: its endless level is unlocked by a video

// Hears what the screens post.
class Probe : public engine::Component {
public:
    // Counts run from the probe's creation in SetUp, so a test with several parts on one probe
    // sees them add up. resurrect keeps the answers in the order they came: true for a revive,
    // false for giving up.
    int overGame = 0, reScene = 0, restart = 0;
    std::vector<bool> resurrect;
    void Listen() {
        GameSceneBus::Instance().AddListener(GameSceneEvent::OverGame, this,
                                             [this](engine::Component*) { ++overGame; });
        GameSceneBus::Instance().AddListener(GameSceneEvent::Restart, this,
                                             [this](engine::Component*) { ++restart; });
        MainSceneBus::Instance().AddListener(MainSceneEvent::ReScene, this,
                                             [this](engine::Component*) { ++reScene; });
        GameSceneBoolBus::Instance().AddListener(
            GameSceneEvent::Resurrect, this,
            [this](engine::Component*, bool v) { resurrect.push_back(v); });
    }
};

// Gives each test an empty player record, its own data folder and a new world with a probe in it.
// Tests that need several clean rounds call TearDown and SetUp themselves, on top of the calls
// gtest makes. Both can therefore run twice in a row and must stay repeatable: SetUp clears state
// before building it, and TearDown may find it already cleared.
class ResultPanels : public ::testing::Test {
protected:
    // A skip leaves the test body out, but gtest still calls TearDown, which then works with data_
    // as an empty path. Anything added to TearDown has to cope with a fixture that was never
    // filled.
    void SetUp() override {
        const std::string res = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources";
        if (!fs::exists(res + "/GameData/SongList_v2.json"))
            GTEST_SKIP() << "this build makes no content: the song list is not there";
        // The process id and the test name keep tests that run at the same time out of each
        // other's folder. Repeated SetUp calls within one test get the same path, which is why the
        // folder is removed before it is made.
        data_ = fs::temp_directory_path() /
                ("tavorix-results-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data_);
        fs::create_directories(data_);
        engine::World::Reset();
        engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        engine::SetResourceRoot(res);
        engine::SetDataDir(data_.string());
        GameConfig::ResetPersistentPaths();
        engine::Prefs::DeleteAll();
        // The player data is static and outlives a test, so the record in memory is dropped and
        // built again, after the prefs were emptied.
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        PlayerLocalData::SetIsFirstPlay(false);
        PlayerLocalData::SetRate(1);                  // rated already: no prompt over the results
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily reward box over the main view
        MenuLinks::Reset();
        MenuLinks::online = [] { return false; };  // the main view fetches no covers
        // A fixed seed makes random picks the same on every run.
        engine::Random::Seed(5);
        engine::Input::Clear();
        engine::ui::EventSystem::Reset();
        engine::Screen::SetSize(540, 960);
        UIManager::ResetPanelClasses();
        // The sound player is handed a member of this fixture, so TearDown has to take it away
        // again before the fixture is destroyed.
        SoundPlayer::Install(&sounds);
        UIManager::CreateWithCanvas();
        Loom::Initialize();
        VintrelTools::AdController::adsOff = false;
        probe = engine::GameObject::Create("probe")->AddComponent<Probe>();
        probe->Listen();
        // The panel pulls its run through this hook and reads results at the moment it asks. A
        // test must therefore fill results before it shows the panel. The hook holds this, so
        // TearDown clears it.
        GameOverPanel::resultSource = [this] { return results; };
    }
    // Undoes the static state in hooks, settings, prefs and paths, which would otherwise reach the
    // next test in the same process.
    void TearDown() override {
        // The main view's cover requests end here, while what they use is still there (a
        // worker still running at exit would meet it gone).
        DownloadMgr::Instance().Shutdown();
        MenuLinks::Reset();
        GameOverPanel::resultSource = nullptr;
        VintrelTools::AdController::adsOff = false;
        engine::Settings::ClearOverrides();
        engine::World::Reset();
        SoundPlayer::Install(nullptr);
        UIManager::ResetPanelClasses();
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        engine::SetDataDir("");
        engine::SetResourceRoot("");
        GameConfig::ResetPersistentPaths();
        // With an error code a folder that can't be deleted is left behind, where the plain
        // overload would throw out of TearDown.
        std::error_code ec;
        fs::remove_all(data_, ec);
    }

    // Time moves only by these fixed steps of 1/60 s, so delays and countdowns don't depend on how
    // fast the machine is.
    static void Frame() { engine::World::Get().Frame(1.0 / 60); }
    // Rounds to the nearest whole frame: 0.7 s is 42 frames. Without the 0.5 a product that lands
    // just under 42 would be cut to 41.
    static void Run(double seconds) {
        for (int i = 0; i < int(seconds * 60.0 + 0.5); ++i) Frame();
    }
    static SongDataPtr Song(int level) {
        return DataManager::Instance()->GetLevelDataByLevelID(level);
    }
    // Stores the run first and shows the panel second, because the panel takes it from
    // resultSource. The star, crown and score are those of the run just ended; what the record
    // held before is set by the caller beforehand. Returns null when the panel shown is not a
    // GameOverPanel.
    GameOverPanel* ShowGameOver(int level, int star, int crown, int score, int coins = 0) {
        results = RunResult{.CurrentSong = Song(level),
                            .Score = score,
                            .Star = star,
                            .Crown = crown,
                            .ExtraCoinNum = coins};
        return dynamic_cast<GameOverPanel*>(
            UIManager::Instance()->ShowPanel(UIType::GAMEOVER, true));
    }
    // A missing object or text gives a marker with the path in it, so a failed comparison names
    // the path that was wrong.
    static std::string TextAt(const std::string& path) {
        engine::GameObject* g = UIScript::Find(path);
        auto* t = g ? g->GetComponent<engine::ui::Text>() : nullptr;
        return t ? t->text() : "<no text at " + path + ">";
    }
    // False for a hidden object and for a path that doesn't exist. An EXPECT_FALSE on it still
    // passes after a layout object is renamed, so change such paths with care.
    static bool Shown(const std::string& path) {
        engine::GameObject* g = UIScript::Find(path);
        return g && g->activeInHierarchy();
    }
    // Gives the tap a frame to take effect. Tests for double taps call UIScript::Click twice
    // instead, so that both taps land before the next frame.
    static void Click(const std::string& path) {
        UIScript::Click(path);
        Frame();
    }
    // Progress of the first daily task of a type.
    static int Task(TaskType type) {
        for (const TaskData& t : TaskManager::Instance()->DailyTaskList())
            if (t.taskType == type) return t.completeValue;
        ADD_FAILURE() << "no daily task of type " << int(type);
        return -1;
    }
    // The controller lives in the world, so a world reset removes it, and each round that plays a
    // video has to start its own. adsOff is static and separate: SetUp puts it back to false.
    static VintrelTools::AdController* StartAds() {
        auto* ads = engine::GameObject::Create("Ads")->AddComponent<VintrelTools::AdController>();
        ads->Init();
        return ads;
    }

    static constexpr const char* kOver = "UIManager/GameOverPanel/frame/";
    static constexpr const char* kRevive = "UIManager/RevivePanel/";
    uitest::SoundLog sounds;
    RunResult results;
    // Belongs to the world. It dangles after TearDown until the next SetUp makes a new probe.
    Probe* probe = nullptr;
    fs::path data_;
};

TEST_F(ResultPanels, BookingMovesStarsTasksAndCoinsOnlyWhenTheRunImproved) {
    // The stored values are the record before the run, and star to coins are the run itself. The
    // want values are the record, the star total and the daily tasks afterwards.
    struct Case {
        const char* what;
        int level, storedStar, storedBest, star, crown, score, coins;
        int wantStored, wantStarTotal, wantScoreTask, wantStarTask, wantCrownTask;
        bool wantTip;
        std::string wantMeter;  // "" when the meter stays hidden
    };
    // In the first row 3 stars over a stored 1 add 2 to the star total, while the star task moves
    // by 1. An endless level stores crowns instead of stars: 2 stars without a crown store 0, and
    // 3 stars with 2 crowns store 2. Neither endless row adds to the star total. The meter gains
    // 25% for the first row and 75% for the last.
    const Case cases[] = {
        {"three stars over one", kNormal, 1, 0, 3, 0, 5000, 7, 3, 2, 5000, 1, 0, true, "25%"},
        {"replay without better stars", kNormal, 3, 9000, 2, 0, 4000, 7, 3, 0, 0, 0, 0, false, ""},
        {"endless without crowns stores 0", kEndless, 0, 0, 2, 0, 3000, 0, 0, 0, 3000, 0, 0, false,
         ""},
        {"endless with two crowns", kEndless, 0, 0, 3, 2, 8000, 4, 2, 0, 8000, 0, 0, false, "75%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an untouched record, since tasks, coins and the meter would otherwise
        // carry over from the row before.
        SetUp();
        SongDataPtr song = Song(c.level);
        // Setting the level's stars directly leaves the player's star total at 0, so the total
        // checked below is this run's gain alone.
        song->SetLevelStar(c.storedStar);
        song->SetLevelScore(c.storedBest);
        PlayerLocalData::SetCoin(100);
        GameOverPanel* p = ShowGameOver(c.level, c.star, c.crown, c.score, c.coins);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(song->LevelStar(), c.wantStored);
        EXPECT_EQ(PlayerLocalData::PlayerStar(), c.wantStarTotal);
        EXPECT_EQ(Task(TaskType::SCORE), c.wantScoreTask);
        EXPECT_EQ(Task(TaskType::STAR), c.wantStarTask);
        EXPECT_EQ(Task(TaskType::CROWN), c.wantCrownTask);
        EXPECT_EQ(PlayerLocalData::Coin(), 100 + c.coins) << "the run's coins are always paid";
        EXPECT_EQ(TextAt(std::string(kOver) + "addCoin/addCoinText"),
                  "+ " + std::to_string(c.coins));
        EXPECT_EQ(song->LevelScore(), std::max(c.storedBest, c.score));
        EXPECT_EQ(Shown(std::string(kOver) + "themeTip"), c.wantTip);
        // The meter is not judged at once, because it comes up a moment after the panel.
        Run(0.6);
        EXPECT_EQ(Shown(std::string(kOver) + "imgVideoNode"), !c.wantMeter.empty());
        if (!c.wantMeter.empty()) {
            EXPECT_EQ(TextAt(std::string(kOver) + "imgVideoNode/videoBox/videoProText"),
                      c.wantMeter);
        }
        // Shown again while it is up (the run asking twice): nothing is booked a second time.
        UIManager::Instance()->ShowPanel(UIType::GAMEOVER, false);
        // A second booking would show here: the first row's coins would read 114 instead of 107.
        EXPECT_EQ(PlayerLocalData::Coin(), 100 + c.coins);
        EXPECT_EQ(PlayerLocalData::PlayerStar(), c.wantStarTotal);
        EXPECT_EQ(Task(TaskType::SCORE), c.wantScoreTask);
        TearDown();
    }
}

TEST_F(ResultPanels, StarsSoundInTurnAndTheScoreCountsUpToTheNewBest) {
    Song(kNormal)->SetLevelStar(1);
    Song(kNormal)->SetLevelScore(10000);
    ShowGameOver(kNormal, 3, 0, 12345);
    const std::string score = std::string(kOver) + "scoreText";
    // Read before any frame has run, so the first step is already taken as the panel is shown. The
    // step is a hundredth of the score, rounded down: 12345 / 100 = 123.
    EXPECT_EQ(TextAt(score), "123") << "12345 counts in steps of 123";
    // The record already holds the new best by now, as booking happens when the panel is shown.
    // The label still reads the old one and changes later.
    EXPECT_EQ(TextAt(std::string(kOver) + "scoreBestText"), "Best: 10,000");
    std::vector<std::pair<std::string, double>> heard;
    for (int i = 0; i < 150; ++i) {
        // Emptied before every frame, so a sound found afterwards belongs to that frame and its
        // time is (i + 1) / 60. The 150 frames cover 2.5 s, past the last star at 1.8 s.
        sounds.played.clear();
        Frame();
        for (const std::string& s : sounds.played)
            if (s.rfind("star_0", 0) == 0) heard.emplace_back(s, (i + 1) / 60.0);
    }
    ASSERT_EQ(heard.size(), 3u);
    const double at[3] = {0.9, 1.2, 1.8};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(heard[size_t(k)].first, "star_0" + std::to_string(k + 1));
        // The tolerance of 0.05 s is three frames. The gaps differ, 0.3 s and then 0.6 s, so the
        // times can't be replaced by one interval.
        EXPECT_NEAR(heard[size_t(k)].second, at[k], 0.05);
    }
    // A hundred steps of 123 reach only 12,300, so the last step has to stop at the score itself.
    EXPECT_EQ(TextAt(score), "12,345");
    EXPECT_EQ(TextAt(std::string(kOver) + "scoreBestText"), "Best: 12,345");
    EXPECT_TRUE(Shown(std::string(kOver) + "newScoreSp"));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(Shown(std::string(kOver) + "stars/star" + std::to_string(k) + "/lit"));

    // A small score counts one by one.
    TearDown();
    SetUp();
    ShowGameOver(kNormal, 0, 0, 57);
    // 57 / 100 would be a step of 0 and the count would never move, so the step is at least 1.
    EXPECT_EQ(TextAt(score), "1");
    Run(1.5);
    EXPECT_EQ(TextAt(score), "57");
    EXPECT_FALSE(Shown(std::string(kOver) + "stars/star0/lit"));
}

TEST_F(ResultPanels, TheBottomButtonFollowsTheEndlessLevelsLock) {
    // shown names the one button of the five that may be visible, and an empty string means none.
    // starTotal is the player's total going in.
    struct Case {
        const char* what;
        int level, star, starTotal;
        const char* shown;
        std::string value;
    };
    // The same run gives different buttons by the total alone: the endless level needs 6 stars, so
    // 10 offers btnPlay and 0 offers nothing. The other two locks show their own unlock buttons,
    // and on an endless level there is nothing further to unlock.
    const Case cases[] = {
        {"fewer than three stars", kNormal, 2, 0, "btnAgain", ""},
        {"endless unlocked by stars", kNormal, 3, 10, "btnPlay", ""},
        {"endless locked by stars", kNormal, 3, 0, "", ""},
        {"endless for coins", kCoinSongNormal, 3, 0, "btnCoinUnlock", "150"},
        {"endless for a video", kVideoSongNormal, 3, 0, "btnVideoUnlock", ""},
        {"not a normal level", kEndless, 3, 10, "btnAgain", ""},
    };
    const char* all[] = {"btnAgain", "btnPlay", "btnHome", "btnCoinUnlock", "btnVideoUnlock"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The star total is what it was before this run's stars.
        PlayerLocalData::SetPlayerStar(c.starTotal);
        // The run's own stars are stored beforehand, so it improves nothing and the total stays at
        // the value set above.
        Song(c.level)->SetLevelStar(c.star);
        GameOverPanel* p = ShowGameOver(c.level, c.star, 0, 1000);
        for (const char* b : all)
            EXPECT_EQ(Shown(std::string(kOver) + b), std::string(b) == c.shown) << b;
        if (!c.value.empty()) {
            EXPECT_EQ(TextAt(std::string(kOver) + "btnCoinUnlock/Text_value"), c.value);
        }
        // Wrapped in a string to compare the text; two const char pointers would be compared by
        // address.
        if (std::string(c.shown) == "btnPlay" || std::string(c.shown) == "btnCoinUnlock") {
            ASSERT_TRUE(p->referralSong);
            EXPECT_EQ(p->referralSong->Difficulty, SongDifficulty::Endless);
            EXPECT_EQ(TextAt(std::string(kOver) + c.shown + "/Text_mode"), "Endless mode");
        }
        TearDown();
    }
    // The daily song only goes home.
    SetUp();
    // Fetched after SetUp, on the fresh state. This last round has no TearDown of its own, because
    // gtest's call ends it.
    SongDataPtr today = ChallengeManager::Instance()->GetTodaySong();
    ASSERT_TRUE(today);
    results =
        RunResult{.CurrentSong = today, .Score = 2000, .Star = 1, .Crown = 0, .ExtraCoinNum = 0};
    UIManager::Instance()->ShowPanel(UIType::GAMEOVER, true);
    for (const char* b : all) EXPECT_EQ(Shown(std::string(kOver) + b), std::string(b) == "btnHome");
}

TEST_F(ResultPanels, HomeIsLeftOnceAndAgainRestartsWithoutAnAdAfterAWatchedVideo) {
    ShowGameOver(kNormal, 1, 0, 2000);
    Run(0.5);
    ASSERT_TRUE(Shown(std::string(kOver) + "closeBtn")) << "nothing to wait for: home is offered";
    UIScript::Click(std::string(kOver) + "closeBtn");
    UIScript::Click(std::string(kOver) + "closeBtn");  // a double tap
    Frame();
    Run(0.5);
    // Both notes go out when home is taken, and the second tap must add neither.
    EXPECT_EQ(probe->overGame, 1);
    EXPECT_EQ(probe->reScene, 1);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::MAIN));
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::GAMEOVER));

    // No interstitial loaded and a video just watched: Again restarts at once, for one energy.
    UIManager::Instance()->HidePanel(UIType::MAIN, false);
    // Starting from 3 shows whether the double tap pays twice: one restart leaves 2, two would
    // leave 1.
    PlayerLocalData::SetPower(3);
    ShowGameOver(kNormal, 1, 0, 2000);
    // Posted after the panel is up, since the panel has to be listening. The true tells it that a
    // video was watched.
    MainSceneBoolBus::Instance().PostNotification(MainSceneEvent::OverShowBottom, nullptr, true);
    UIScript::Click(std::string(kOver) + "btnAgain");
    UIScript::Click(std::string(kOver) + "btnAgain");
    Frame();
    EXPECT_EQ(probe->restart, 1);
    EXPECT_EQ(PlayerLocalData::Power(), 2);
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::GAMEOVER));

    // No energy: the energy shop instead.
    PlayerLocalData::SetPower(0);
    ShowGameOver(kNormal, 1, 0, 2000);
    Click(std::string(kOver) + "btnAgain");
    // Still 1 from the restart above, because the probe counts through the whole test.
    EXPECT_EQ(probe->restart, 1);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::LIFESHOP));
}

TEST_F(ResultPanels, AFullVideoMeterPaysItsCoinsOnceOrIsDeclined) {
    StartAds();
    VintrelTools::AdController::adsOff = true;  // rewarded videos granted at once
    // Set before the panel is shown, because showing it adds the run's 0.25.
    PlayerLocalData::SetGameOverVideoPro(0.9f);
    PlayerLocalData::SetCoin(0);
    ShowGameOver(kNormal, 3, 0, 2000);
    EXPECT_FLOAT_EQ(PlayerLocalData::GetGameOverVideoPro(), 1.0f) << "0.9 + 0.25 stops at 1";
    Run(0.7);
    EXPECT_EQ(TextAt(std::string(kOver) + "imgVideoNode/videoBox/videoProText"), "100%");
    EXPECT_TRUE(Shown(std::string(kOver) + "imgVideoNode/videoBtn"));
    EXPECT_FALSE(Shown(std::string(kOver) + "closeBtn")) << "the player chooses first";
    std::vector<engine::GameObject*> flights;
    MenuLinks::collectCoins = [&](engine::GameObject*, const engine::Vec3&, const engine::Vec3&,
                                  engine::GameObject* target) { flights.push_back(target); };
    UIScript::Click(std::string(kOver) + "imgVideoNode/videoBtn");
    UIScript::Click(std::string(kOver) + "imgVideoNode/videoBtn");
    Run(0.2);
    // One payment is 125; a second tap that counted would make it 250.
    EXPECT_EQ(PlayerLocalData::Coin(), 125);
    ASSERT_EQ(flights.size(), 1u) << "the paid coins fly once, to the coin counter";
    EXPECT_EQ(flights[0],
              UIManager::Instance()->GetPanel<GameOverPanel>(UIType::GAMEOVER)->coinObj.Get());
    EXPECT_EQ(Task(TaskType::VIDEO), 1);
    EXPECT_FLOAT_EQ(PlayerLocalData::GetGameOverVideoPro(), 0.0f);
    EXPECT_TRUE(Shown(std::string(kOver) + "closeBtn"));
    EXPECT_TRUE(UIManager::Instance()->GetPanel<GameOverPanel>(UIType::GAMEOVER)->isGetVideoCoin);

    // Declined: the progress starts again from 0.
    TearDown();
    SetUp();
    // 0.8 + 0.25 passes 1 as well, so the meter is full and the choice is offered again.
    PlayerLocalData::SetGameOverVideoPro(0.8f);
    ShowGameOver(kNormal, 3, 0, 2000);
    Run(5.0);  // the "No, thanks" grows in over 4 s
    Click(std::string(kOver) + "imgVideoNode/thanksText");
    EXPECT_FLOAT_EQ(PlayerLocalData::GetGameOverVideoPro(), 0.0f);
    EXPECT_TRUE(Shown(std::string(kOver) + "closeBtn"));
    EXPECT_FALSE(Shown(std::string(kOver) + "imgVideoNode"));
}

TEST_F(ResultPanels, AWatchedCoinVideoBringsAPromotedAppThatOpensItsStorePage) {
    // The cache has to be in place before StartPromotion, as the manager reads it while it is
    // being made.
    ASSERT_TRUE(uitest::FillPromotionCache(data_));
    engine::Settings::Override("promotionUrl", "\"\"");  // the cache alone, no download
    VintrelTools::PromoManager* promo = uitest::StartPromotion();
    ASSERT_FALSE(promo->appList.empty());
    // The opened addresses are static, so they are emptied first; the count of 1 below is then
    // this test's own tap.
    VintrelTools::PlatformTool::Reset();
    StartAds();
    VintrelTools::AdController::adsOff = true;  // rewarded videos granted at once
    PlayerLocalData::SetGameOverVideoPro(0.9f);
    ShowGameOver(kNormal, 3, 0, 2000);
    Run(0.7);
    // No promotion before the video.
    EXPECT_FALSE(Shown(std::string(kOver) + "adItem"));
    Click(std::string(kOver) + "imgVideoNode/videoBtn");
    Run(0.2);
    ASSERT_TRUE(Shown(std::string(kOver) + "adItem"));
    // It stands in the leaderboard excerpt's last row.
    EXPECT_FALSE(Shown(std::string(kOver) + "ranking/item4"));
    auto* item =
        UIScript::Find(std::string(kOver) + "adItem")->GetComponent<VintrelTools::AdItem>();
    const VintrelTools::AppData* app = item->appIcon->GetCurApp();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(TextAt(std::string(kOver) + "adItem/name"), app->name);
    EXPECT_EQ(TextAt(std::string(kOver) + "adItem/info"), app->description);
    EXPECT_EQ(item->appIcon->Opacity(), 1.0f);
    // Copied before the tap, so the comparison doesn't depend on the app pointer afterwards.
    const std::string pkg = app->packageName;
    Click(std::string(kOver) + "adItem/bg");
    ASSERT_EQ(VintrelTools::PlatformTool::OpenedAddresses().size(), 1u);
    const std::string& opened = VintrelTools::PlatformTool::OpenedAddresses()[0];
    // "details?id=" has 11 characters, so this takes the end of the address: for a package name of
    // 15 characters, the last 26. An address shorter than that would make substr throw.
    EXPECT_EQ(opened.substr(opened.size() - pkg.size() - 11), "details?id=" + pkg);

    // Once shown, the row stays with the next game-overs, while the promotion list has apps.
    Click(std::string(kOver) + "closeBtn");
    Run(0.6);
    ShowGameOver(kNormal, 3, 0, 2000);
    Run(0.2);
    EXPECT_TRUE(Shown(std::string(kOver) + "adItem"));
    // The app pointer taken above must not be used past this point. The panel now up was shown
    // with the list still filled, so the effect is checked on the next one.
    promo->appList.clear();
    Run(3.0);  // the video meter fills and goes; then the close button
    Click(std::string(kOver) + "closeBtn");
    Run(0.6);
    ShowGameOver(kNormal, 3, 0, 2000);
    Run(0.2);
    EXPECT_FALSE(Shown(std::string(kOver) + "adItem"));
    EXPECT_TRUE(Shown(std::string(kOver) + "ranking/item4"));
    VintrelTools::PlatformTool::Reset();
}

TEST_F(ResultPanels, TheNextSongRowUnlocksALockedSongAndThenPlaysIt) {
    std::vector<SongDataPtr> played;
    // Records the song instead of starting a run and answers true. It holds played by reference,
    // so the hook must be cleared before this body returns.
    GameOverPanel::playSong = [&](const SongDataPtr& s) {
        played.push_back(s);
        return true;
    };
    PlayerLocalData::SetCoin(5000);
    PlayerLocalData::SetPower(3);
    auto* over = ShowGameOver(kNormal, 1, 0, 2000);
    Run(0.5);
    const SongDataPtr next = over->nextSong();
    ASSERT_TRUE(next);
    const SongDataPtr first = SongItem::FirstLevel(next);
    // The first tap only buys if the song is locked, and for coins. Both are checked here so that
    // a changed song list fails at this point and not at a confusing later one.
    ASSERT_FALSE(PlayerLocalData::IsSongUnlock(*first)) << "the row offers a locked song";
    ASSERT_EQ(first->UnlockType, SongUnlockType::Coin);
    EXPECT_NE(TextAt(std::string(kOver) + "imgNode/songItem/Text_info").find("coins"),
              std::string::npos);
    Click(std::string(kOver) + "imgNode/songItem");
    Run(0.1);
    EXPECT_TRUE(PlayerLocalData::IsSongUnlock(*first)) << "a tap buys it, as its list row does";
    EXPECT_EQ(PlayerLocalData::Coin(), 5000 - first->UnlockNum);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(TextAt(std::string(kOver) + "imgNode/songItem/Text_info").find("coins"),
              std::string::npos);
    Click(std::string(kOver) + "imgNode/songItem");
    ASSERT_EQ(played.size(), 1u) << "the next tap plays it";
    // What is played comes from LevelToPlay, while the lock and the price belong to FirstLevel.
    EXPECT_EQ(played[0], SongItem::LevelToPlay(next));
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::GAMEOVER));
    GameOverPanel::playSong = nullptr;
}

TEST_F(ResultPanels, TheLeaderboardExcerptPlacesThePlayer) {
    ShowGameOver(kNormal, 1, 0, 500);
    const std::string rows = std::string(kOver) + "ranking/";
    EXPECT_EQ(TextAt(rows + "item0/Text_name"), "You");
    EXPECT_EQ(TextAt(rows + "item0/Text_rank"), "99+") << "a best below the board is not on it";
    EXPECT_EQ(TextAt(rows + "item0/Text_score"), "500 pts");
    const auto& board = RankManager::Instance()->RankDataList();
    // Entry 4 is read below, so the board needs at least five entries. Row i shows entry i, and
    // row 0 is the player's.
    ASSERT_GE(board.size(), 5u);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(TextAt(rows + "item" + std::to_string(i) + "/Text_name"),
                  board[size_t(i)].Person.name);
        // Ranks 1 to 3 get a medal image; row 4 has its rank as text.
        EXPECT_EQ(Shown(rows + "item" + std::to_string(i) + "/Image_rank"), i <= 3);
    }
    EXPECT_EQ(TextAt(rows + "item4/Text_rank"), "4");

    // A best above every generated score: first, with the first medal.
    TearDown();
    SetUp();
    ShowGameOver(kNormal, 1, 0, 70000);
    // The index counts from 0, so 0 is first place. The medal then replaces the rank text.
    EXPECT_EQ(RankManager::Instance()->MyRankIndex(), 0);
    EXPECT_TRUE(Shown(rows + "item0/Image_rank"));
    EXPECT_FALSE(Shown(rows + "item0/Text_rank"));
    EXPECT_EQ(TextAt(rows + "item0/Text_score"), "70,000 pts");
}

TEST_F(ResultPanels, TheDailyEndlessRunWithThreeCrownsCompletesTheDay) {
    SongDataPtr today = ChallengeManager::Instance()->GetTodaySong();
    ASSERT_TRUE(today);
    SongDataPtr endless;
    // The completing run is on the endless level of today's song, looked up by SongID in the
    // challenge manager's own list.
    for (const SongDataPtr& s : ChallengeManager::Instance()->GetLevelListBySongID(today->SongID))
        if (s->Difficulty == SongDifficulty::Endless) endless = s;
    ASSERT_TRUE(endless);
    // Taken before the run, because only the rise matters here and not the size of the reward.
    const int notes = PlayerLocalData::Note();
    results =
        RunResult{.CurrentSong = endless, .Score = 9000, .Star = 3, .Crown = 3, .ExtraCoinNum = 0};
    UIManager::Instance()->ShowPanel(UIType::GAMEOVER, true);
    EXPECT_TRUE(ChallengeManager::AcieveHaveComplete());
    EXPECT_GT(PlayerLocalData::Note(), notes);
    EXPECT_EQ(PlayerLocalData::PlayerStar(), 0) << "daily stars are not the player's star total";
}

TEST_F(ResultPanels, TheRatingPromptFollowsAMomentLaterButNotAfterTheFirstRun) {
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "first run" : "a later run");
        SetUp();
        // Undoes SetUp's rated state, which would keep the prompt away in both rounds.
        PlayerLocalData::SetRate(0);
        PlayerLocalData::SetIsFirstPlay(first);
        ShowGameOver(kNormal, 1, 0, 100);
        Run(1.1);
        EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::RATE));
        // Brackets the delay: nothing at 1.1 s, the prompt by 1.3 s.
        Run(0.2);
        EXPECT_EQ(UIManager::Instance()->IsActive(UIType::RATE), !first);
        EXPECT_FALSE(PlayerLocalData::IsFirstPlay()) << "the first run is over";
        TearDown();
    }
}

// ---- Revive -------------------------------------------------------------------------------

TEST_F(ResultPanels, TheReviveCountdownReadsWholeSecondsAndTapsHurryIt) {
    auto* p = dynamic_cast<RevivePanel*>(UIManager::Instance()->ShowPanel(UIType::REVIVE, true));
    ASSERT_NE(p, nullptr);
    const std::string time = std::string(kRevive) + "frame/timer/timeText";
    EXPECT_EQ(TextAt(std::string(kRevive) + "frame/btnCoin/revivecoinText"), "-120");
    std::vector<std::string> read;
    // Six seconds, one more than the countdown, so the final 0 is seen too. A reading is kept only
    // when it differs from the last, which folds 360 frames into six entries and would also show a
    // number skipped or shown twice.
    for (int i = 0; i < 6 * 60; ++i) {
        Frame();
        if (read.empty() || read.back() != TextAt(time)) read.push_back(TextAt(time));
    }
    EXPECT_EQ(read, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    EXPECT_TRUE(Shown(std::string(kRevive) + "frame/cancelText")) << "time is up: give up now";
    EXPECT_TRUE(probe->resurrect.empty()) << "the countdown alone never ends the run";

    UIManager::Instance()->HidePanel(UIType::REVIVE, false);
    UIManager::Instance()->ShowPanel(UIType::REVIVE, false);
    EXPECT_FALSE(Shown(std::string(kRevive) + "frame/cancelText")) << "each offer starts again";
    for (int i = 0; i < 3; ++i) {
        UIScript::Click(std::string(kRevive) + "frame");
        Frame();
    }
    // Each tap takes a whole second off, and the three frames take another 0.05 s: 5 - 3 - 0.05 =
    // 1.95.
    EXPECT_NEAR(p->reviveTime, 2.0f, 0.1f);
}

TEST_F(ResultPanels, ReviveAnswersOnceForCoinsOrAVideoAndGivingUpFails) {
    // Exactly the price: revived with nothing left, once however often it is tapped.
    PlayerLocalData::SetCoin(GameConfig::reviveCoin);
    UIManager::Instance()->ShowPanel(UIType::REVIVE, false);
    UIScript::Click(std::string(kRevive) + "frame/btnCoin");
    Frame();
    UIManager::Instance()->ShowPanel(UIType::REVIVE, false);  // shown over again at once
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    // Exactly one answer, although the offer was shown again right after the tap.
    EXPECT_EQ(probe->resurrect, std::vector<bool>{true});
    EXPECT_EQ(Task(TaskType::REVIVE), 1);

    // Too few coins: the coin shop, and the offer still waits.
    UIScript::Click(std::string(kRevive) + "frame/btnCoin");
    Frame();
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::COINSHOP));
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::REVIVE));
    EXPECT_EQ(probe->resurrect.size(), 1u);
    UIManager::Instance()->HidePanel(UIType::COINSHOP, false);

    // A video that fails leaves the offer as it was; one that plays revives.
    StartAds();  // no network fills and the house player is missing: the video fails
    Click(std::string(kRevive) + "frame/btnVideo");
    Run(0.2);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::REVIVE));
    EXPECT_EQ(probe->resurrect.size(), 1u);
    VintrelTools::AdController::adsOff = true;
    // Both taps land before the next frame, and only one may count. The coins are still 0, so this
    // revive is paid by the video alone.
    UIScript::Click(std::string(kRevive) + "frame/btnVideo");
    UIScript::Click(std::string(kRevive) + "frame/btnVideo");
    Run(0.2);
    EXPECT_EQ(probe->resurrect, (std::vector<bool>{true, true}));
    // The failed video is not counted as watched, so the task stands at 1. The revive task counts
    // both ways back and stands at 2.
    EXPECT_EQ(Task(TaskType::VIDEO), 1);
    EXPECT_EQ(Task(TaskType::REVIVE), 2);

    // Giving up, once the time is up.
    UIManager::Instance()->ShowPanel(UIType::REVIVE, false);
    // Runs past the 5 s countdown, because the text for giving up appears only when time is up.
    Run(5.2);
    Click(std::string(kRevive) + "frame/cancelText");
    Run(0.5);
    EXPECT_EQ(probe->resurrect, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::REVIVE));
}

}  // namespace
}  // namespace tavorix
