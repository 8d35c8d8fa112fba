// The theme screen over the real game scene, driven through the pointer as a player drives it:
// buying a scene with coins and playing the next runs in it (and in the trial scene after the
// trial offer's video), what too few coins or notes buy, videos that count only when watched to
// the end, the star scene's video stars, choosing balls and scenes, the preview of scenes, balls
// and the figure, the store, and the trial offer's decline.
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "data/task_manager.h"
#include "ui/down_load_panel.h"
#include "download/download_mgr.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/resources.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_script.h"
#include "engine/video/video_player.h"
#include "events/loom.h"
#include "services/sdk_manager.h"
#include "gameplay/game_resources.h"
#include "gameplay/run_support.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/ads_panel.h"
#include "services/iap_store.h"
#include "services/kit_host.h"
#include "services/lumo_ad_manager.h"
#include "services/our_ads_manager.h"
#include "services/our_game_analysis.h"
#include "services/sandbox_ad_overlay.h"
#include "services/sandbox_ads.h"
#include "ui/main_view.h"
#include "ui/menu_links.h"
#include "player/sound_player.h"
#include "ui/theme_panel.h"
#include "ui/trial_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

using engine::ui::UIScript;
using VintrelTools::SandboxAds;

// Object paths are joined from names, so each prefix ends in a slash and the next name follows
// directly. The names have to be spelled as the screen's objects are, odd spellings such as
// "coinUnlcokBtn" included, or the lookup finds nothing.
const std::string kPanel = "UIManager/ThemePanel/frame/";
const std::string kDetail = kPanel + "lower/detail/";

// Stands in for the real player and writes down each sound's name in order, so a test can count
// the sounds or compare the whole list.
class Sounds : public SoundPlayer {
public:
    void PlaySound(const std::string& name) override { played.push_back(name); }
    std::vector<std::string> played;
};

// Hears the toasts and the previews.
class Ears : public engine::Component {
public:
    // Raised by the listener that SetUp adds for MainSceneEvent::Preview, once for each post.
    int previews = 0;
};

// Fixture that starts the game scene with the main view open, a player past the first play and a
// sandbox ad kit. The tests move time on frame by frame with Run, press objects by path, then
// compare three things: what the screen shows, what PlayerLocalData holds and what the analytics
// file recorded. Settings shared by the whole process are put back in TearDown, so one test's
// store, ads or links do not reach the next.
class ThemeScreen : public RunTest {
protected:
    void SetUp() override {
        // The thread-sanitizer build makes no content; the screen stands on the built assets.
        if (!fs::exists(std::string(TAVORIX_TEST_BUILD_DIR) + "/resources/GameData"))
            GTEST_SKIP() << "no built content";
        // The base SetUp can skip or fail too, and that leaves only its own function. Without the
        // check on the next line this one would go on with a scene that was not prepared.
        RunTest::SetUp();
        if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
        engine::ui::EventSystem::Reset();
        // A portrait screen, set before the scene and its panels exist. The preview test later
        // compares screen positions with the preview window's bounds.
        engine::Screen::SetSize(540, 960);
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily reward box over the menus
        PlayerLocalData::SetIsFirstPlay(false);
        PlayerLocalData::SetRate(1);
        PlayerLocalData::SetPower(5);
        SoundPlayer::Install(&sounds);
        // Panel classes are cleared and registered again before the first ShowPanel below, which
        // needs them to build the main view.
        UIManager::ResetPanelClasses();
        RegisterGameScene();  // the preparation screen's class, the theme screen's looks
        RegisterMenuPanels();
        MenuLinks::Reset();
        // Replaces the online check with a fixed answer, so no test depends on the machine's
        // network.
        MenuLinks::online = [] { return false; };
        VintrelTools::IAPStore::Reset();
        VintrelTools::AdController::adsOff = false;
        engine::SceneManager::LoadScene(kGameSceneName);
        Loom::Initialize();
        // The kit and the ears are game objects, so they are made after the scene has been loaded.
        StartKit();
        ears = engine::GameObject::Create("ears")->AddComponent<Ears>();
        // The listener counts through the fixture's pointer, so `ears` has to be set before the
        // first preview is posted.
        MainSceneBus::Instance().AddListener(MainSceneEvent::Preview, ears,
                                             [this](engine::Component*) { ++ears->previews; });
        UIManager::Instance()->ShowPanel(UIType::MAIN, false);
        // Thirty frames for the main view to come up before a test presses anything on it.
        Run(0.5);
    }
    void TearDown() override {
        // A skipped test may have left SetUp before anything was started, so there is nothing here
        // to take down.
        if (::testing::Test::IsSkipped()) return;
        // Lets work still under way, such as a closing panel or an ad's answer, finish while its
        // objects and settings exist.
        Run(0.5);
        DownloadMgr::Instance().ClearAllDownloads();
        MenuLinks::Reset();
        VintrelTools::AdController::adsOff = false;
        VintrelTools::IAPStore::Reset();
        SandboxAds::Reset();
        VintrelTools::KitHost::Reset();
        VintrelTools::OurGameAnalysis::Reset();
        // The installed player is a member of this fixture. It has to be taken out before the
        // fixture is destroyed, or the game would keep a pointer to a dead object.
        SoundPlayer::Install(nullptr);
        RunTest::TearDown();
        UIManager::ResetPanelClasses();
    }
    // The kit with a primary network that always fills and answers at once.
    void StartKit() {
        SandboxAds::Reset();
        // One network fills and the other gives no answer, so which of them serves a video does
        // not vary between runs.
        SandboxAds::config.admobFill = {1, 1, 1};
        SandboxAds::config.lumoNeverAnswers = true;
        SandboxAds::config.loadDelaySeconds = 0.05;
        // FinishVideo reads this value: a full watch runs 2.0 + 0.2 seconds, and a half one stops
        // after 0.5.
        SandboxAds::config.showSeconds = 2.0;
        VintrelTools::KitHost::Reset();
        // No banner over the main view's bottom buttons.
        VintrelTools::KitHost::isRemoveAd = [] { return true; };
        VintrelTools::OurGameAnalysis::Reset();
        VintrelTools::OurGameAnalysis::Init("TavorixColor", false);
        VintrelTools::SDKManager::SetSingletonTypes<
            VintrelTools::AdController, VintrelTools::LumoAdManager, VintrelTools::AdmobManager>();
        engine::GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
        auto* house = VintrelTools::OurAdsManager::CreateWithPanel();
        house->adsPanel = VintrelTools::AdsPanel::Create();
        // Eighteen frames, well beyond the 0.05 second load delay, so that a video can be ready
        // before the first tap.
        Run(0.3);
    }
    // Turns seconds into whole frames at 60 to the second. Adding 0.5 rounds to the nearest frame
    // instead of cutting off: 0.05 gives 3 frames and 0.7 gives 42, even if the product comes out
    // a hair under the whole number.
    static void Run(double seconds) {
        for (int i = 0; i < int(seconds * 60.0 + 0.5); ++i) Frame();
    }
    // Presses the object and lets six frames pass, so the handler and what it changes on the
    // screen are done before the next check.
    static void Tap(const std::string& path) {
        UIScript::Click(path);
        Run(0.1);
    }
    // The main view's shop button opens the screen.
    ThemePanel* Open() {
        // The main view has to be showing, since its button is what gets pressed. The panel may
        // come back null, so callers assert it before use.
        Tap("UIManager/MainView/frame/buttom/btnShop");
        Run(0.5);  // the pop-in
        return UIManager::Instance()->GetPanel<ThemePanel>(UIType::THEME_MAIN);
    }
    // Builds the path of one part of a card. Ids above 1000 are balls and the rest are scenes, so
    // Card(1003, "videoUnlockBtn") ends in "ballView/item1003/videoUnlockBtn". The default part is
    // the card's face, and pressing that previews the card without choosing it.
    static std::string Card(int id, const std::string& part = "bgImage") {
        const std::string view = id > 1000 ? "ballView" : "themeView";
        return kPanel + "lower/cards/" + view + "/item" + std::to_string(id) + "/" + part;
    }
    // True when the object exists and it and all its parents are active. A path that finds nothing
    // gives false as well, just like a hidden object.
    static bool Shown(const std::string& path) {
        engine::GameObject* g = UIScript::Find(path);
        return g && g->activeInHierarchy();
    }
    // When there is no text, the answer names the path, so a failed comparison tells at once which
    // object was missing.
    static std::string TextAt(const std::string& path) {
        engine::GameObject* g = UIScript::Find(path);
        auto* t = g ? g->GetComponent<engine::ui::Text>() : nullptr;
        return t ? t->text() : "<no text at " + path + ">";
    }
    // The toast on the screen ("" when none), and taking it down.
    static std::string Toast() {
        // The panel's state is asked first, so the text of a toast already taken down is not
        // mistaken for a new one.
        return UIManager::Instance()->IsActive(UIType::TIP)
                   ? TextAt("UIManager/TipPanel/frame/tipText")
                   : "";
    }
    // Called between steps so that the next Toast() can only report what the next step caused.
    static void ClearToast() {
        UIManager::Instance()->HidePanel(UIType::TIP, false);
        Run(0.05);
    }
    // The rewarded video on the screen: watched to its end, or closed half way.
    static void FinishVideo(bool toTheEnd) {
        // A fatal assertion leaves only this helper, and the calling test goes on. It stops the
        // null overlay from being used below.
        ASSERT_NE(SandboxAds::CurrentOverlay(), nullptr) << "no video is playing";
        Run(toTheEnd ? SandboxAds::config.showSeconds + 0.2 : 0.5);
        // The overlay is looked up again after the frames have run, not kept from before them.
        // Closing it is what ends the video in both cases; the time that has passed decides
        // whether it counts as watched.
        SandboxAds::CurrentOverlay()->Close();
        Run(1.0);  // the answer, and what it starts (a screen closing)
    }
    // Counts the lines of the analytics file that equal `line`, reading the file afresh on each
    // call. A line becomes its event name, with "|" and the label added if it has one:
    // "coin_get_theme|3" needs both, while "buy_theme" matches only an event without a label. A
    // file that does not exist counts as 0.
    size_t Events(const std::string& line) const {
        std::ifstream in(fs::path(data.path()) / VintrelTools::OurGameAnalysis::fileName);
        size_t n = 0;
        for (std::string l; std::getline(in, l);) {
            auto j = nlohmann::json::parse(l);
            std::string e = j.at("event").get<std::string>();
            if (j.contains("label")) e += "|" + j["label"].get<std::string>();
            n += e == line;
        }
        return n;
    }

    // Progress of the first daily task that counts videos.
    static int VideoTaskProgress() {
        // Takes the first video task in the list and returns its count so far. Tests compare two
        // readings, so the starting count does not matter.
        for (const TaskData& t : TaskManager::Instance()->DailyTaskList())
            if (t.taskType == TaskType::VIDEO) return t.completeValue;
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and -1 is returned.
        ADD_FAILURE() << "the task file has no video task";
        return -1;
    }

    // Each test gets a new fixture, so the list starts empty, but it also holds the sounds made
    // while SetUp ran. A test that compares the whole list clears it first.
    Sounds sounds;
    Ears* ears = nullptr;
};

// Keeps two states of a card apart: chosen (the check mark, several scenes at once) and previewed
// (the light, one card in a tab). Opening the screen must follow the scene behind the menu, and
// looking at a locked scene must change the preview without choosing it.
TEST_F(ThemeScreen, OpeningLandsOnTheScenesWithTheSceneBehindTheMenuPreviewed) {
    GameManager* gm = GameManager::Instance();
    // Scenes 2 and 6 are both owned and chosen. Starting from 6 shows that the screen follows the
    // current scene and does not simply take the first card.
    gm->LoadSceneObj(6);
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::MAIN));
    EXPECT_TRUE(p->isShowTheme);
    EXPECT_TRUE(Shown(kPanel + "lower/cards/themeView"));
    EXPECT_FALSE(Shown(kPanel + "lower/cards/ballView"));
    ASSERT_TRUE(p->curItem);
    EXPECT_EQ(p->curItem->id, 6);
    EXPECT_TRUE(Shown(Card(6, "lightImage")));
    EXPECT_FALSE(Shown(Card(2, "lightImage")));
    // A new player owns and has chosen scenes 2 and 6 and ball 1001.
    EXPECT_EQ(TextAt(kPanel + "preview/chosen/numText"), "2");
    EXPECT_TRUE(p->FindItem(2)->IsSelect);
    EXPECT_EQ(
        UIScript::Find(Card(2, "selectBtn"))->GetComponent<engine::ui::Image>()->sprite()->name,
        "check_on");
    EXPECT_FALSE(p->FindItem(3)->IsSelect);
    EXPECT_FALSE(Shown(Card(2, "lockObj")));
    EXPECT_TRUE(Shown(Card(3, "lockObj")));
    EXPECT_FALSE(Shown(Card(3, "selectBtn"))) << "a locked card cannot be chosen";

    // Another scene, then the balls; back on the screen it opens on the scenes again.
    Tap(Card(3));
    EXPECT_EQ(gm->CurrentSceneIndex(), 3) << "the scene behind the menu is the previewed one";
    // The total since SetUp: opening the screen and tapping card 3 leave it at two, so a missed or
    // doubled post would show here.
    EXPECT_EQ(ears->previews, 2);
    EXPECT_FALSE(Shown(Card(6, "lightImage"))) << "one card of a tab is lit";
    Tap(kPanel + "lower/tabs/ballBtn");
    EXPECT_FALSE(p->isShowTheme);
    EXPECT_FALSE(Shown(kPanel + "preview/chosen/numText"));
    ASSERT_TRUE(p->curItem);
    EXPECT_EQ(p->curItem->id, 1001) << "the chosen ball is previewed";
    Tap(kPanel + "top/btnClose");
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::MAIN));
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::THEME_MAIN));
    Open();
    // `p` comes from the first opening and is still used, so closing has to hide the panel and
    // keep the object.
    EXPECT_TRUE(p->isShowTheme);
    // Scene 3 is still locked and not chosen, but it is the one behind the menu, and that decides
    // what is lit.
    EXPECT_EQ(p->curItem->id, 3);
    // The back key leads home as well.
    UIScript::PressBack();
    Run(0.5);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::MAIN));
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::THEME_MAIN));
}

// Follows a purchase from the button through the saved record to the scene a run is played in. The
// price is 800, so 1000 coins leave 200. The runs then show that the choice reaches the game and
// that the trial scene takes its place for three runs only.
TEST_F(ThemeScreen, ThreadedASceneBoughtWithCoinsIsChosenAndTheNextRunsPlayIt) {
    PlayerLocalData::SetCoin(1000);
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    Tap(Card(3));
    ASSERT_TRUE(Shown(kDetail + "coinUnlcokBtn"));
    EXPECT_EQ(TextAt(kDetail + "coinUnlcokBtn/Text"), "800");
    EXPECT_TRUE(Shown(kDetail + "moneyUnlcokBtn")) << "the store is the other way in";
    Tap(kDetail + "coinUnlcokBtn");
    EXPECT_EQ(PlayerLocalData::Coin(), 200);
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(3));
    EXPECT_TRUE(PlayerLocalData::GetSelectTheme(3));
    // Reads the saved key directly, not through PlayerLocalData. A renamed key would pass the
    // checks above, yet players would lose what they had unlocked.
    EXPECT_EQ(engine::Prefs::GetInt("PlayerThemeUnlock3", 0), 1);
    EXPECT_EQ(TextAt(kPanel + "top/coin/coinText"), "200");
    EXPECT_EQ(TextAt(kPanel + "preview/chosen/numText"), "3");
    EXPECT_EQ(Events("coin_get_theme|3"), 1u);
    EXPECT_FALSE(Shown(kDetail + "coinUnlcokBtn")) << "an owned scene offers nothing to buy";
    EXPECT_TRUE(Shown(Card(3, "selectBtn")));
    EXPECT_FALSE(Shown(Card(3, "lockObj")));

    // Only the new scene stays chosen, so every run plays in it.
    Tap(Card(2, "selectBtn"));
    Tap(Card(6, "selectBtn"));
    // Buying made the chosen scenes 2, 3 and 6. The two taps take away 2 and 6, and with one scene
    // left there is just one that the runs can land on.
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), std::vector<int>{3});
    Tap(kPanel + "top/btnClose");

    // The next run plays in it; after the trial offer's video, three runs in the trial scene,
    // then the chosen scene again.
    GameManager* gm = GameManager::Instance();
    std::vector<int> scenes;
    for (int run = 0; run < 5; ++run) {
        // Each round starts from the main view, so the end of the loop body has to bring it back.
        ASSERT_TRUE(UIManager::Instance()->IsActive(UIType::MAIN));
        Tap("UIManager/MainView/frame/card/btnPlay");
        // Waits until a song is set and the preparation screen has gone, for at most 7200 frames,
        // which is two minutes at 60 to the second.
        const bool started = RunUntil(
            [&] {
                // The preparation decodes the song's audio on a worker: give it the cores.
                if (UIManager::Instance()->IsActive(UIType::DOWNLOAD))
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return gm->CurrentSong() && !UIManager::Instance()->IsActive(UIType::DOWNLOAD);
            },
            60 * 120);
        ASSERT_TRUE(started) << "run " << run << " was never set up; preparing: "
                             << UIManager::Instance()->IsActive(UIType::DOWNLOAD)
                             << " main: " << UIManager::Instance()->IsActive(UIType::MAIN)
                             << " song: "
                             << (gm->CurrentSong() ? gm->CurrentSong()->SongName : "none");
        // Noted while the run is set up, before the way home, so it is the scene of the run
        // itself.
        scenes.push_back(gm->CurrentSceneIndex());
        // Home, as the game-over screen leads there.
        GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, nullptr);
        MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, nullptr);
        UIManager::Instance()->ShowPanel(UIType::MAIN, false);
        Run(0.5);
        // The offer is taken after run 0, so that run still shows the bought scene 3. Runs 1 to 3
        // are then the trial in scene 5, and run 4 returns to 3.
        if (run == 0) {
            UIManager::Instance()->ShowPanel(UIType::TRIAL, true);
            Run(0.5);
            Tap("UIManager/TrialPanel/frame/btnVideo");
            FinishVideo(true);
            ASSERT_FALSE(UIManager::Instance()->IsActive(UIType::TRIAL));
        }
    }
    EXPECT_EQ(scenes, (std::vector<int>{3, 5, 5, 5, 3}));
}

// Covers both currencies and both places a button can be, on the card and in the detail area. A
// refusal must leave the unlock, the choice and both balances as they were, and must tell the
// player which currency is short.
TEST_F(ThemeScreen, TooFewCoinsOrNotesBuyNothing) {
    struct Case {
        int id;
        std::string button;  // on the card or in the detail area
        bool coins;
    };
    // Scenes come before balls because the loop switches to the ball tab once and does not go
    // back.
    const Case cases[] = {{3, kDetail + "coinUnlcokBtn", true},
                          {1002, Card(1002, "coinUnlcokBtn"), true},
                          {1004, kDetail + "noteUnlcokBtn", false},
                          {1010, Card(1010, "noteUnlockBtn"), false}};
    PlayerLocalData::SetCoin(299);  // the dearest for the cheapest coin card, less one
    // One less than the 30 notes that ball 1004 costs further down.
    PlayerLocalData::SetNote(29);
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ClearToast();
        // `isShowTheme` is true until the first ball case, so the tab is pressed once.
        if (c.id > 1000 && p->isShowTheme) Tap(kPanel + "lower/tabs/ballBtn");
        Tap(Card(c.id));
        ASSERT_TRUE(Shown(c.button));
        Tap(c.button);
        EXPECT_FALSE(PlayerLocalData::GetThemeUnlock(c.id));
        EXPECT_FALSE(PlayerLocalData::GetSelectTheme(c.id));
        EXPECT_EQ(PlayerLocalData::Coin(), 299);
        EXPECT_EQ(PlayerLocalData::Note(), 29);
        EXPECT_EQ(Toast(), c.coins ? "Lack of coin." : "Lack of note.");
        // Short of coins, the coin shop is offered; notes cannot be bought there.
        EXPECT_EQ(UIManager::Instance()->IsActive(UIType::COINSHOP), c.coins);
        // The shop opens over this screen and has to go before the next card is tapped.
        if (c.coins) {
            UIManager::Instance()->HidePanel(UIType::COINSHOP, false);
            Run(0.1);
        }
    }
    EXPECT_EQ(Events("coin_get_theme|3"), 0u);
    // With enough notes the same button buys the ball and chooses it alone.
    PlayerLocalData::SetNote(30);
    // Card 1010 was previewed last, so the detail area has to be brought back to 1004 before its
    // button is pressed.
    Tap(Card(1004));
    Tap(kDetail + "noteUnlcokBtn");
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(1004));
    EXPECT_EQ(PlayerLocalData::Note(), 0);
    // A bought ball replaces the chosen one, where a bought scene is added to those already
    // chosen.
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1004});
    EXPECT_EQ(TextAt(kPanel + "top/note/noteText"), "0");
}

// Only a video seen to its end may raise the count, and the third one unlocks the ball. The card
// itself is not tapped here, just its video button, so the preview at the end comes from the
// unlocking.
TEST_F(ThemeScreen, AVideoBallUnlocksOnlyWithVideosWatchedToTheEnd) {
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    Tap(kPanel + "lower/tabs/ballBtn");
    const std::string video = Card(1003, "videoUnlockBtn");
    ASSERT_TRUE(Shown(video));
    EXPECT_EQ(TextAt(video + "/videoNumText"), "0/3");
    // Closed half way: nothing.
    Tap(video);
    FinishVideo(false);
    EXPECT_EQ(PlayerLocalData::GetThemeVideoTimes(1003), 0);
    EXPECT_EQ(TextAt(video + "/videoNumText"), "0/3");
    for (int watched = 1; watched <= 3; ++watched) {
        Tap(video);
        FinishVideo(true);
        EXPECT_EQ(PlayerLocalData::GetThemeVideoTimes(1003), watched);
        // The third video removes the button along with its counter, so the text is compared for
        // the first two only.
        if (watched < 3) {
            EXPECT_EQ(TextAt(video + "/videoNumText"), std::to_string(watched) + "/3");
            EXPECT_FALSE(PlayerLocalData::GetThemeUnlock(1003));
        }
    }
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(1003));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1003})
        << "the unlocked ball is chosen, alone";
    EXPECT_FALSE(Shown(video));
    ASSERT_TRUE(p->curItem);
    EXPECT_EQ(p->curItem->id, 1003) << "and previewed";
    // The sound belongs to the unlocking: one in all, not one for each of the three videos.
    EXPECT_EQ(std::count(sounds.played.begin(), sounds.played.end(), "pay"), 1);
}

// Each video adds 3 to the player's own 13 stars for this scene: 16 is still short of 18, and 19
// unlocks it. The record changes at once, while the texts on the screen are compared after the
// stars have had a second to fly.
TEST_F(ThemeScreen, AStarSceneTakesThreeStarsAVideoAndTheStarsFlyIntoTheBar) {
    // Without ads no overlay opens, so the reward follows the tap directly. FinishVideo would fail
    // here for want of a video.
    VintrelTools::AdController::adsOff = true;  // videos granted at once
    PlayerLocalData::SetPlayerStar(13);
    const int videosBefore = VideoTaskProgress();
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    EXPECT_EQ(TextAt(Card(7, "starBg/starValueText")), "13/18");
    Tap(Card(7));
    ASSERT_TRUE(Shown(kDetail + "videoUnlockBtn"));
    EXPECT_EQ(TextAt(kDetail + "tipText"), "Collect 18 stars to unlock");
    EXPECT_EQ(TextAt(kDetail + "tipTextAdd"), "(+0)");
    EXPECT_EQ(TextAt(kDetail + "starBg/starValueText"), "13/18");

    Tap(kDetail + "videoUnlockBtn");
    // The stars from videos are kept for scene 7 by themselves, apart from the 13 set above.
    EXPECT_EQ(PlayerLocalData::GetThemeStarVideo(7), 3);
    EXPECT_FALSE(PlayerLocalData::GetThemeUnlock(7)) << "13 + 3 < 18";
    EXPECT_TRUE(Shown(kDetail + "star0")) << "the stars are on their way";
    Run(1.0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Shown(kDetail + "star" + std::to_string(i)));
    EXPECT_EQ(TextAt(kDetail + "starBg/starValueText"), "16/18");
    EXPECT_EQ(TextAt(kDetail + "tipTextAdd"), "(+3)");
    EXPECT_EQ(TextAt(Card(7, "starBg/starValueText")), "16/18");

    Tap(kDetail + "videoUnlockBtn");
    Run(1.0);
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(7)) << "13 + 6 >= 18";
    EXPECT_TRUE(PlayerLocalData::GetSelectTheme(7));
    EXPECT_FALSE(Shown(kDetail + "starBg"));
    EXPECT_FALSE(Shown(Card(7, "starBg")));
    EXPECT_EQ(VideoTaskProgress(), videosBefore + 2) << "each video counts for the daily task";
}

// The two tabs have different rules. Scenes are switched on and off one by one as long as one
// remains; balls replace each other, and tapping the chosen one changes nothing. A VIP card opens
// the VIP screen and cannot be chosen until the player is VIP.
TEST_F(ThemeScreen, OneBallIsChosenAtATimeAndTheLastSceneStaysChosen) {
    // Unlocking alone does not choose the ball, so 1001 is still the chosen one when the ball tab
    // opens.
    PlayerLocalData::SetThemeUnlock(1002, true);
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    // The only chosen scene cannot be given up.
    Tap(Card(6, "selectBtn"));
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), std::vector<int>{2});
    // Scene 2 remains, so giving up scene 6 is allowed and needs no message. The next tap would
    // leave none and is refused.
    EXPECT_EQ(Toast(), "");
    Tap(Card(2, "selectBtn"));
    EXPECT_EQ(Toast(), "Choose at least 1 scene!");
    ClearToast();
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), std::vector<int>{2});
    EXPECT_TRUE(p->FindItem(2)->IsSelect);

    Tap(kPanel + "lower/tabs/ballBtn");
    Tap(Card(1002, "selectBtn"));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1002});
    EXPECT_FALSE(p->FindItem(1001)->IsSelect);
    Tap(Card(1002, "selectBtn"));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1002})
        << "the only chosen ball stays chosen";
    EXPECT_EQ(Toast(), "") << "and nothing needs saying";
    // A VIP card belongs to VIP players.
    Tap(Card(1007, "coinUnlcokBtn"));
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::VIP));
    UIManager::Instance()->HidePanel(UIType::VIP, false);
    Run(0.1);
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1002});
    // Becoming VIP on the way: back on this screen the card is the player's to choose.
    Tap(Card(1007, "coinUnlcokBtn"));
    // Set while the VIP screen is still open. Closing that screen is what brings this one back,
    // and the card has to be drawn anew then, without being reopened.
    PlayerLocalData::SetIsVIP(true);
    UIManager::Instance()->HidePanel(UIType::VIP, false);
    Run(0.1);
    EXPECT_FALSE(Shown(Card(1007, "lockObj")));
    EXPECT_FALSE(Shown(Card(1007, "coinUnlcokBtn")));
    Tap(Card(1007, "selectBtn"));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1007});
}

// A ball skin is shown on the ball and a figure skin on the figure, and never both at once. The
// texture the panel reports has to come from the skin's own set and has to be the one on the model
// that is showing.
TEST_F(ThemeScreen, ThePreviewShowsTheBallModelOrTheFigureDressedByItsSkin) {
    GameResources* assets = GameManager::Instance()->gameAssets;
    ASSERT_TRUE(assets);
    for (int id = 1001; id <= 1012; ++id) PlayerLocalData::SetThemeUnlock(id, true);
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    Tap(kPanel + "lower/tabs/ballBtn");
    struct Case {
        int id;
        // `figure` means the figure stands in place of the ball; `dressed` means that its
        // earphone, glasses and bag are on.
        bool figure, dressed;
    };
    // Goes from a ball to the bare figure, to the dressed one and back to a ball, so changes in
    // both directions are seen.
    for (const Case c : {Case{1003, false, false}, Case{1008, true, false}, Case{1009, true, true},
                         Case{1001, false, false}}) {
        SCOPED_TRACE(c.id);
        Tap(Card(c.id));
        ASSERT_TRUE(p->ball && p->kid);
        EXPECT_EQ(p->ball->activeSelf(), !c.figure);
        EXPECT_EQ(p->kid->activeSelf(), c.figure);
        // One of the first three textures of the skin's set (1003: set 2).
        const BallColor& set = assets->ballColors[size_t(c.id % 1000 - 1)];
        ASSERT_TRUE(p->previewTexture);
        // The panel may take any one of the three, so the test accepts each of them, and then asks
        // that the model wears that same one.
        EXPECT_TRUE(p->previewTexture == set.colorsGroup1[0] ||
                    p->previewTexture == set.colorsGroup1[1] ||
                    p->previewTexture == set.colorsGroup1[2]);
        engine::GameObject* model = c.figure ? p->kid.Get() : p->ball.Get();
        engine::GameObject* skin = model->Find(c.figure ? ThemePanel::kidSkin : "body");
        ASSERT_TRUE(skin);
        EXPECT_EQ(skin->GetComponent<engine::MeshRenderer>()->material().baseMap,
                  p->previewTexture);
        if (c.figure) {
            for (const char* part :
                 {ThemePanel::kidEarphone, ThemePanel::kidGlasses, ThemePanel::kidBag})
                EXPECT_EQ(model->Find(part)->activeSelf(), c.dressed) << part;
        }
        // It stands in front of the camera, inside the window.
        engine::Camera* cam = engine::Camera::main();
        // Takes the model's position into screen coordinates, the same ones the window's bounds
        // are in. A z above 0 means in front of the camera; x and y must lie strictly inside the
        // window.
        const engine::Vec3 s = cam->WorldToScreenPoint(model->transform().position());
        const auto w = engine::ui::RectOf(p->previewWindow.Get())->ScreenBounds();
        EXPECT_GT(s.z, 0.0f);
        EXPECT_GT(s.x, w.x);
        EXPECT_LT(s.x, w.x + w.width);
        EXPECT_GT(s.y, w.y);
        EXPECT_LT(s.y, w.y + w.height);
    }
    // The scene tab's preview is the scene alone; the ball is back on its own tab.
    Tap(kPanel + "lower/tabs/themeBtn");
    EXPECT_FALSE(p->ball->activeSelf());
    EXPECT_FALSE(p->kid->activeSelf());
    Tap(kPanel + "lower/tabs/ballBtn");
    // Ball 1001 was the last one previewed, so it is the ball and not the figure that returns with
    // the tab.
    EXPECT_TRUE(p->ball->activeSelf());
    // Gone with the screen.
    Tap(kPanel + "top/btnClose");
    EXPECT_FALSE(p->ball->activeSelf());
    EXPECT_FALSE(p->kid->activeSelf());
}

// Takes one ball through the store's states: not started, cancelled, bought, and bought earlier
// but missing from the player's record. The last one must be given back without a new payment.
TEST_F(ThemeScreen, TheStoreSellsAndRestoresAPurchaseOnlyBall) {
    ThemePanel* p = Open();
    ASSERT_TRUE(p);
    Tap(kPanel + "lower/tabs/ballBtn");
    Tap(Card(1009));
    const std::string money = kDetail + "moneyUnlcokBtn";
    ASSERT_TRUE(Shown(money));
    // A store that has not started: the button only sounds.
    sounds.played.clear();
    Tap(money);
    // The list was cleared just before the tap, so it must hold this one sound and nothing else.
    EXPECT_EQ(sounds.played, std::vector<std::string>{"tap"});
    EXPECT_EQ(VintrelTools::IAPStore::CurrentConfirm(), nullptr);
    EXPECT_EQ(Toast(), "");
    EXPECT_FALSE(PlayerLocalData::GetThemeUnlock(1009));

    VintrelTools::IAPStore::Initialize();
    // Another card is tapped in between, so that the detail area is filled again for 1009, now
    // with the store running and a price to show.
    Tap(Card(1002));
    Tap(Card(1009));
    EXPECT_EQ(TextAt(money + "/Text"), "$0.99");
    // Cancelled: nothing, and the player hears so.
    Tap(money);
    ASSERT_TRUE(VintrelTools::IAPStore::CurrentConfirm());
    VintrelTools::IAPStore::CurrentConfirm()->Cancel();
    Run(0.1);
    EXPECT_EQ(Toast(), "Payment failed!");
    EXPECT_FALSE(PlayerLocalData::GetThemeUnlock(1009));
    // Bought.
    Tap(money);
    ASSERT_TRUE(VintrelTools::IAPStore::CurrentConfirm());
    VintrelTools::IAPStore::CurrentConfirm()->Buy();
    Run(0.1);
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(1009));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1009});
    EXPECT_EQ(Events("buy_theme"), 1u);
    EXPECT_FALSE(Shown(money));
    // A new device (the record lost, the store keeps it): the button restores.
    PlayerLocalData::SetThemeUnlock(1009, false);
    // The lost record takes the choice with it. Ball 1001 is chosen below, so that one ball is
    // chosen as the rule asks.
    PlayerLocalData::SetSelectTheme(1009, false);
    PlayerLocalData::SetSelectTheme(1001, true);
    Tap(kPanel + "top/btnClose");
    // The screen is closed and opened again so that its cards are read from the changed record.
    Open();
    Tap(kPanel + "lower/tabs/ballBtn");
    Tap(Card(1009));
    EXPECT_EQ(TextAt(money + "/Text"), "Restore");
    Tap(money);
    EXPECT_EQ(VintrelTools::IAPStore::CurrentConfirm(), nullptr) << "nothing is bought again";
    EXPECT_EQ(Toast(), "Payment restore!");
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(1009));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1009});
}

// The decline button must be hidden after 3.0 seconds and there after 3.7. The offer closes on a
// full video or on declining, while a video closed early leaves it open to be tried again.
TEST_F(ThemeScreen, TheTrialOfferWantsAWholeVideoAndLetsThePlayerDeclineAfterAMoment) {
    // The panel comes back as a general type. The cast gives null if another class was registered
    // for it, and the assertion stops the test there.
    auto* trial = dynamic_cast<TrialPanel*>(UIManager::Instance()->ShowPanel(UIType::TRIAL, true));
    ASSERT_TRUE(trial);
    const std::string root = "UIManager/TrialPanel/frame/";
    Run(3.0);
    EXPECT_FALSE(Shown(root + "btnNo")) << "declining waits until the offer was seen";
    Run(0.7);
    EXPECT_TRUE(Shown(root + "btnNo"));
    // Half a video is no trial.
    Tap(root + "btnVideo");
    FinishVideo(false);
    EXPECT_EQ(PlayerLocalData::TrialThemeNum(), 0);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::TRIAL));
    Tap(root + "btnVideo");
    FinishVideo(true);
    EXPECT_EQ(PlayerLocalData::TrialThemeNum(), 1);
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::TRIAL));
    // Or no, thanks: nothing changes.
    PlayerLocalData::SetTrialThemeNum(0);
    // Shown a second time, so the wait for the decline button has to start over; the 3.7 seconds
    // below cover it.
    UIManager::Instance()->ShowPanel(UIType::TRIAL, true);
    Run(3.7);
    Tap(root + "btnNo");
    Run(0.5);
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::TRIAL));
    EXPECT_EQ(PlayerLocalData::TrialThemeNum(), 0);
}

}  // namespace
}  // namespace tavorix::testing

namespace tavorix::testing {
namespace {

// Puts wrong card lists into the shipped layout and expects the panel to refuse each one as it is
// added, with a message that names the panel and what is wrong.
TEST_F(ThemeScreen, ABrokenCardListIsRefusedNamingTheCard) {
    auto text = engine::Resources::LoadText("UIPanel/ThemePanel");
    ASSERT_TRUE(text);
    const nlohmann::json shipped = nlohmann::json::parse(*text);
    struct Case {
        const char* themes;
        const char* says;
    };
    // One fault for each case: an id out of range, a repeated id, an id given as text, an unknown
    // way to unlock, a price of 0, and an empty list. The second value has to appear somewhere in
    // the message.
    const Case cases[] = {
        {R"([{"id": 9}])", "card 0: id 9 is not one of 2 to 7"},
        {R"([{"id": 2}, {"id": 2}])", "card 1: id 2 is listed twice"},
        {R"([{"id": "2"}])", "card 0 needs a whole-number 'id'"},
        {R"([{"id": 3, "unlockType": "GIFT"}])", "card 0: unknown unlockType 'GIFT'"},
        {R"([{"id": 3, "unlockType": "COIN", "unlockValue": 0}])", "above 0"},
        {R"([])", "panel 'themes' must list the cards"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.themes);
        // A fresh copy for each case, so the card list is the one thing that differs from the
        // shipped layout.
        nlohmann::json layout = shipped;
        layout["panel"]["themes"] = nlohmann::json::parse(c.themes);
        // Built outside the try block: the objects themselves must build, and the refusal has to
        // come from adding the panel.
        engine::GameObject* root = engine::ui::BuildLayoutFromText(
            layout.dump(), "UIPanel/ThemePanel", UIManager::Instance()->gameObject());
        try {
            root->AddComponent<ThemePanel>();
            // Reached only when the panel accepted the list. Any other type of exception is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "taken";
        } catch (const engine::ui::LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("ThemePanel"), std::string::npos) << e.what();
        }
        // The objects exist whether or not the panel was refused, so they are removed on both ways
        // and the next case starts without them.
        engine::Destroy(root);
    }
}

}  // namespace
}  // namespace tavorix::testing
