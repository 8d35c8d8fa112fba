// The title scene (terms, sign-in, start) and the rate panel in both of its modes, driven as a
// player drives them: taps through the pointer, Escape through the keyboard, frames in between.
// The game scene the title goes on to is a stand-in of this test: the menus are what matters.
#include <gtest/gtest.h>

#include <string>

#include "data/date_time.h"
#include "download/download_mgr.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/settings.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_script.h"
#include "events/event_manager.h"
#include "menu_test_support.h"
#include "player/player_local_data.h"
#include "services/platform_tool.h"
#include "ui/login_panel.h"
#include "ui/protocol_panel.h"
#include "ui/rate_panel.h"
#include "ui/tip_panel.h"

namespace {

using engine::GameObject;
using engine::ui::UIScript;
using tavorix::Clock;
using tavorix::LoginPanel;
using tavorix::PlayerLocalData;
using tavorix::RatePanel;
using tavorix::UIType;

// Each prefix ends in a slash so that a node name can be appended directly. The rate panel hangs
// under the panel manager's object, while the title and the terms lie on the scene's own canvas.
constexpr const char* kRate = "UIManager/RatePanel/frame/";
constexpr const char* kTitle = "Canvas/LoginPanel/";
constexpr const char* kTerms = "Canvas/ProtocolPanel/frame/";

// Adds the title scene and the rate panel's paths to the menu fixture, whose mgr, Run, Tap,
// ShowMain, prepared and sounds the tests use as they are. gtest builds a new fixture for each
// test, so both scene counters start at zero.
class LoginScreensTest : public uitest::MenuFixture {
protected:
    // The base goes first because the listener below is registered with mgr. Both callbacks
    // capture this and only count, so a test can tell "once" from "at all".
    void SetUp() override {
        MenuFixture::SetUp();
        // The platform tool's record of opened addresses is static and would otherwise carry over
        // from one test to the next.
        VintrelTools::PlatformTool::Reset();
        // The title goes on to a game scene of its own here: an empty one that notes its start.
        engine::SceneManager::Register(kGame, [this](engine::Scene&) { ++gameScenes; });
        // Must get the name registered just above: it is the scene the title loads and holds until
        // start is tapped.
        tavorix::RegisterLoginScene(kGame);
        tavorix::MainSceneBus::Instance().AddListener(tavorix::MainSceneEvent::ReScene, mgr,
                                                      [this](engine::Component*) { ++reScenes; });
    }
    void TearDown() override {
        VintrelTools::PlatformTool::Reset();
        MenuFixture::TearDown();
    }
    // A later launch of the game on the same device: the title scene is loaded afresh.
    void OpenTitle() {
        engine::SceneManager::LoadScene(tavorix::kLoginSceneName);
        Run(0.1);
    }
    // Looks the panel up afresh, since each OpenTitle builds a new one. Gives null when the object
    // or its component is missing.
    LoginPanel* Title() const {
        GameObject* g = UIScript::Find("Canvas/LoginPanel");
        return g ? g->GetComponent<LoginPanel>() : nullptr;
    }
    // An absent or inactive tip panel, or one without a label, reads as an empty string, so
    // comparing with a tip's text also checks that the tip is up.
    std::string Tip() const {
        auto* tip = mgr->GetPanel<tavorix::TipPanel>(UIType::TIP);
        return tip && tip->gameObject()->activeSelf() && tip->tipText ? tip->tipText->text() : "";
    }
    // Sets the mode before any frame runs, then lets 0.4 s pass. Tests that time the stars or the
    // "not now" text must count that 0.4 s as already spent. Returns null if the manager gave no
    // rate panel.
    RatePanel* OpenRate(bool exit) {
        auto* p = dynamic_cast<RatePanel*>(mgr->ShowPanel(UIType::RATE, true));
        if (p) p->SetIsExit(exit);
        Run(0.4);  // the pop-in
        return p;
    }
    static std::string StarSprite(const std::string& node, int i) {
        GameObject* g = UIScript::Find(std::string(kRate) + node + "/Button" + std::to_string(i));
        auto* img = g ? g->GetComponent<engine::ui::Image>() : nullptr;
        return img ? img->spriteName() : "<none>";
    }
    static std::string TextOf(const std::string& path) {
        GameObject* g = UIScript::Find(path);
        auto* t = g ? g->GetComponent<engine::ui::Text>() : nullptr;
        return t ? t->text() : "<none>";
    }
    static std::string TextOfTitle() { return TextOf(std::string(kRate) + "header/title"); }
    // Checks the whole parent chain, so a node inside a hidden panel counts as hidden. A node that
    // does not exist also gives false.
    static bool Shown(const std::string& path) {
        GameObject* g = UIScript::Find(path);
        return g && g->activeInHierarchy();
    }

    static constexpr const char* kGame = "GameScene";
    int gameScenes = 0;
    int reScenes = 0;
};

// ---- Rate panel ------------------------------------------------------------------------------

TEST_F(LoginScreensTest, RatingWithFewerThanFiveStarsThanksAndFiveOpensTheStoreBothEndThePrompt) {
    struct Case {
        int stars;
        bool store;
    };
    // The two cases sit on either side of the boundary: four is the most stars that still only
    // thanks, five opens the store.
    for (const Case c : {Case{4, false}, Case{5, true}}) {
        SCOPED_TRACE(c.stars);
        // The case before ended the prompt for good, so each case clears the rated flag, the
        // stored time and the opened addresses. The assert below proves that the prompt is due
        // again before anything is tapped.
        engine::Prefs::SetInt("IsRate", 0);
        PlayerLocalData::SetShowRateTime(tavorix::DateTime::MinValue());
        VintrelTools::PlatformTool::Reset();
        ASSERT_TRUE(PlayerLocalData::CanShowRate());
        OpenRate(false);
        // Tapped while the stars still run their wave: the tap decides what they show.
        Tap(std::string(kRate) + "rateNode/Button" + std::to_string(c.stars));
        const auto& opened = VintrelTools::PlatformTool::OpenedAddresses();
        if (c.store) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], engine::Settings::GetString("storeUrl") +
                                     "details?id=" + tavorix::GameConfig::packName);
            EXPECT_NE(Tip(), RatePanel::thanksTip);
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(Tip(), RatePanel::thanksTip);
        }
        // With four stars, buttons 1 to 4 are lit and button 5 is empty; with five, all are lit.
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(StarSprite("rateNode", i), i <= c.stars ? "icon_star" : "icon_star_empty")
                << i;
        EXPECT_TRUE(PlayerLocalData::IsRate());
        EXPECT_FALSE(PlayerLocalData::CanShowRate());
        Run(0.5);
        EXPECT_FALSE(mgr->IsActive(UIType::RATE));
        // No wave comes along later to put the stars out again.
        Run(1.5);
        // At least 2.4 s have passed since opening (0.4 + 0.5 + 1.5), well after the 1.38 s at
        // which an undisturbed wave would have darkened the stars.
        EXPECT_EQ(StarSprite("rateNode", 1), "icon_star");
    }
}

TEST_F(LoginScreensTest, TheStarsLightLeftToRightAndGoDarkTogetherOnce) {
    OpenRate(false);  // 0.4 s in
    // Star i lights at 0.6 + 0.1 i s; all go dark at 1.38 s.
    Run(0.25);  // 0.65 s
    // The i of the timing above counts from zero: Button1 lights at 0.6 s and Button2 at 0.7 s, so
    // 0.65 s falls between them.
    EXPECT_EQ(StarSprite("rateNode", 1), "icon_star");
    EXPECT_EQ(StarSprite("rateNode", 2), "icon_star_empty");
    EXPECT_EQ(StarSprite("rateNode", 5), "icon_star_empty");
    Run(0.55);  // 1.2 s
    // The last star, Button5, lights at 1.0 s, so 1.2 s lies in the short span where all five are
    // lit before going dark together.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(StarSprite("rateNode", i), "icon_star") << i;
    Run(0.3);  // 1.5 s
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(StarSprite("rateNode", i), "icon_star_empty") << i;
    EXPECT_FALSE(mgr->GetPanel<RatePanel>(UIType::RATE)->StarWavePlaying());
    Run(2.0);
    EXPECT_EQ(StarSprite("rateNode", 5), "icon_star_empty");
}

TEST_F(LoginScreensTest, NotNowAppearsAfterThreeSecondsAndPutsThePromptOffFor48Hours) {
    PlayerLocalData::SetShowRateTime(tavorix::DateTime::MinValue());
    OpenRate(false);
    EXPECT_EQ(TextOfTitle(), "Rate");
    EXPECT_FALSE(Shown(std::string(kRate) + "btnClose"));
    EXPECT_FALSE(Shown(std::string(kRate) + "exitText"));
    Run(2.4);  // 2.8 s after opening
    EXPECT_FALSE(Shown(std::string(kRate) + "notText"));
    // Takes the clock from 2.8 s to 3.2 s, across the three-second mark. Both looks keep 0.2 s
    // clear of it, so frame rounding cannot tip them.
    Run(0.4);
    ASSERT_TRUE(Shown(std::string(kRate) + "notText"));
    // Read before the tap, so the time the tap stores cannot be earlier. The one second of slack
    // below lets a stored time pass even if it was cut to whole seconds.
    const tavorix::DateTime before = Clock::Now();
    Tap(std::string(kRate) + "notText");
    EXPECT_GE(PlayerLocalData::GetShowRateTime().SecondsSince(before), -1);
    EXPECT_FALSE(PlayerLocalData::CanShowRate());
    // Shows that the prompt is off because of the stored time and not because the player counts as
    // rated.
    EXPECT_FALSE(PlayerLocalData::IsRate());
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(UIType::RATE));
}

TEST_F(LoginScreensTest, EscapeOnTheMainViewOpensTheExitDialogWhoseCloseKeepsThePromptDue) {
    PlayerLocalData::SetShowRateTime(tavorix::DateTime::MinValue());
    // The order matters: the pass with rated set comes last and leaves the flag on, which the
    // check after the loop relies on.
    for (bool rated : {false, true}) {
        SCOPED_TRACE(rated);
        engine::Prefs::SetInt("IsRate", rated ? 1 : 0);
        ShowMain();
        UIScript::PressBack();
        Run(0.5);
        ASSERT_TRUE(mgr->IsActive(UIType::RATE));
        EXPECT_EQ(TextOfTitle(), "Exit");
        EXPECT_TRUE(Shown(std::string(kRate) + "exitText"));
        EXPECT_FALSE(Shown(std::string(kRate) + "notText"));
        EXPECT_FALSE(Shown(std::string(kRate) + "rateNode"));
        // A player who has rated is not asked again, even here.
        EXPECT_EQ(Shown(std::string(kRate) + "adExitNode"), !rated);
        EXPECT_EQ(Shown(std::string(kRate) + "adNode"), rated);
        Tap(std::string(kRate) + "btnClose");
        Run(0.5);
        EXPECT_FALSE(mgr->IsActive(UIType::RATE));
        // Closing the exit dialog stores no time, unlike "not now", so the value set at the top is
        // still there.
        EXPECT_EQ(PlayerLocalData::GetShowRateTime(), tavorix::DateTime::MinValue());
        EXPECT_FALSE(engine::World::Get().quitRequested());
    }
    EXPECT_FALSE(PlayerLocalData::CanShowRate());  // rated by now
    // With only the flag cleared the prompt is due at once, which proves that neither pass put it
    // off.
    engine::Prefs::SetInt("IsRate", 0);
    EXPECT_TRUE(PlayerLocalData::CanShowRate());
    // Exit leaves the game.
    UIScript::PressBack();
    // The main view is still up from the last pass, so Escape brings the exit dialog back without
    // another ShowMain.
    Run(0.5);
    Tap(std::string(kRate) + "exitText");
    EXPECT_TRUE(engine::World::Get().quitRequested());
}

// ---- Title scene -----------------------------------------------------------------------------

TEST_F(LoginScreensTest, TheTermsCoverTheTitleAtEveryLaunchUntilAcceptedAndOpenBothDocuments) {
    PlayerLocalData::SetIsFirstPlay(false);
    OpenTitle();
    // Nothing has accepted the terms in this test; the tests that need a free title call
    // SetAcceptProctol(1) first.
    ASSERT_TRUE(Shown(std::string(kTerms)));
    // The start button lies under the terms: a tap there lands on them.
    EXPECT_THROW(UIScript::Click(std::string(kTitle) + "btnStart"), engine::ui::UIScriptError);
    Tap(std::string(kTerms) + "btnTerms");
    Tap(std::string(kTerms) + "btnPolicy");
    // Comparing the whole list checks the order too, and that neither button opened its page
    // twice.
    EXPECT_EQ(VintrelTools::PlatformTool::OpenedAddresses(),
              (std::vector<std::string>{engine::Settings::GetString("termsUrl"),
                                        engine::Settings::GetString("privacyUrl")}));
    // Not accepted: the next launch asks again.
    OpenTitle();
    ASSERT_TRUE(Shown(std::string(kTerms)));
    Tap(std::string(kTerms) + "btnAccept");
    Run(0.5);
    EXPECT_TRUE(PlayerLocalData::IsAcceptProctol());
    EXPECT_FALSE(Shown("Canvas/ProtocolPanel"));
    // The same click that threw while the terms were up now reaches the button. It really presses
    // start; the OpenTitle after it loads the title again.
    EXPECT_NO_THROW(UIScript::Click(std::string(kTitle) + "btnStart"));
    OpenTitle();
    EXPECT_FALSE(Shown("Canvas/ProtocolPanel"));
    // Declining quits the game and leaves the terms unaccepted.
    PlayerLocalData::SetAcceptProctol(0);
    OpenTitle();
    Tap(std::string(kTerms) + "btnDecline");
    EXPECT_TRUE(engine::World::Get().quitRequested());
    EXPECT_FALSE(PlayerLocalData::IsAcceptProctol());
}

TEST_F(LoginScreensTest, OnALaterLaunchTheLogoGrowsOnceFromSmallAndNeverSnapsBack) {
    PlayerLocalData::SetIsFirstPlay(false);
    PlayerLocalData::SetAcceptProctol(1);  // nothing covers the title
    // Not OpenTitle, which would run 0.1 s unseen: the samples have to begin with the first frame.
    engine::SceneManager::LoadScene(tavorix::kLoginSceneName);
    auto scale = [] {
        return UIScript::Find(std::string(kTitle) + "title/logo")->transform().localScale().x;
    };
    std::vector<float> seen;
    // One sample per frame, 120 at 1/60 s, so even a jump that lasts a single frame is caught.
    for (int i = 0; i < 120; ++i) {  // 2 s: the wait, the intro, the first loops
        Run(1.0 / 60);
        seen.push_back(scale());
    }
    EXPECT_LE(seen.front(), 0.25f) << "small before the intro";
    // Growth is unlimited, but one frame may shrink the logo by less than 0.1. From 1.0 a step to
    // 0.95 passes as part of a gentle loop, while a fall to 0.25 fails.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1] - 0.1f) << "the logo snapped from " << seen[i - 1]
                                                << " to " << seen[i] << " at frame " << i;
    EXPECT_NEAR(seen.back(), 1.0f, 0.05f);
}

TEST_F(LoginScreensTest, StartLetsTheGameSceneInBehindTheLoadingScreenAndOpensTheMainView) {
    PlayerLocalData::SetIsFirstPlay(false);
    PlayerLocalData::SetAcceptProctol(1);
    OpenTitle();
    LoginPanel* title = Title();
    ASSERT_NE(title, nullptr);
    // The platform sign-in is hidden and the two buttons below the title close the gap.
    EXPECT_FALSE(Shown(std::string(kTitle) + "btnApple"));
    EXPECT_EQ(TextOf(std::string(kTitle) + "btnFacebook/coin/Text_num"), "+100");
    // The game scene waits, loaded, for the start button.
    Run(1.0);
    EXPECT_EQ(gameScenes, 0);
    ASSERT_TRUE(title->asyScene);
    // The held load stops at 0.9: the scene is ready but not let in, which is why its start count
    // is still zero.
    EXPECT_FLOAT_EQ(title->asyScene->progress, 0.9f);
    // The title pointer is not used beyond this tap, because the game scene takes the title's
    // place.
    Tap(std::string(kTitle) + "btnStart");
    Run(0.2);
    EXPECT_EQ(gameScenes, 1);
    EXPECT_EQ(engine::SceneManager::ActiveScene()->name(), kGame);
    EXPECT_TRUE(mgr->IsActive(UIType::MAIN));
    EXPECT_FALSE(mgr->IsActive(UIType::DOWNLOAD));
    EXPECT_EQ(reScenes, 1);
    // No level is prepared on an ordinary start; the very first run below is the opposite case,
    // with a level and no main view.
    EXPECT_TRUE(prepared.empty());
    EXPECT_EQ(sounds.Count("tap"), 1u);
}

TEST_F(LoginScreensTest, TheVeryFirstRunGoesFromTheTitleStraightIntoTheFirstSongsFirstLevel) {
    // Asserted, not set, so the test also checks that a player with no save counts as a first run.
    ASSERT_TRUE(PlayerLocalData::IsFirstPlay());  // a fresh install
    PlayerLocalData::SetAcceptProctol(1);
    OpenTitle();
    Tap(std::string(kTitle) + "btnStart");
    Run(0.2);
    EXPECT_EQ(gameScenes, 1);
    ASSERT_EQ(prepared.size(), 1u);
    const auto& normal = tavorix::DataManager::Instance()->GetAllSongList("normal");
    ASSERT_FALSE(normal.empty());
    EXPECT_EQ(prepared[0]->SongID, normal.front()->SongID);
    // The song check alone would accept any level of that song; this one pins it to the first.
    EXPECT_EQ(prepared[0],
              tavorix::DataManager::Instance()->GetLevelListBySongID(normal.front()->SongID)[0]);
    EXPECT_FALSE(mgr->IsActive(UIType::MAIN));
    EXPECT_EQ(reScenes, 0);
}

TEST_F(LoginScreensTest, SignInWithoutTheSocialServiceSaysLoginFailedAndPaysNothing) {
    PlayerLocalData::SetAcceptProctol(1);
    // A known balance above zero shows a change either way: a reward paid by mistake would not
    // leave it at 10.
    PlayerLocalData::SetCoin(10);
    OpenTitle();
    Tap(std::string(kTitle) + "btnFacebook");
    EXPECT_EQ(Tip(), LoginPanel::loginFailedTip);
    EXPECT_EQ(PlayerLocalData::Coin(), 10);
    // The button stays after the failure, so the player can try again.
    EXPECT_TRUE(Shown(std::string(kTitle) + "btnFacebook"));
}

}  // namespace
