// The menus with the ad networks running and a banner loaded: every button a player sees takes
// the tap at its centre (nothing drawn above it, the banner, a frame, another panel's picture,
// swallows it), the banner steps aside, interstitials keep the studio's pacing, and every panel
// closes by the back key without acting on the one below.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/date_time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_script.h"
#include "engine/ui/widgets.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "menu_test_support.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/interstitial_pacing.h"
#include "services/kit_host.h"
#include "services/lumo_ad_manager.h"
#include "services/sandbox_ad_overlay.h"
#include "services/sandbox_ads.h"
#include "services/sdk_manager.h"
#include "ui/game_over_panel.h"
#include "ui/grade_panel.h"
#include "ui/rate_panel.h"
#include "ui/song_item.h"

using namespace tavorix;
using engine::GameObject;
using engine::ui::RectOf;
using engine::ui::UIScript;

namespace {

// True when the screen point lies inside every mask above go (a list row scrolled half out of
// its list is not a button the player sees whole).
bool InsideMasks(GameObject* go, const engine::Vec2& p) {
    for (GameObject* g = go->parent(); g; g = g->parent())
        if (g->GetComponent<engine::ui::Mask>())
            if (auto* rt = RectOf(g); rt && !rt->ScreenBounds().Contains(p)) return false;
    return true;
}

// Every shown, pressable button under root whose centre does not reach it first, as readable
// lines; seen counts the buttons looked at.
std::vector<std::string> UnreachableButtons(GameObject* root, int& seen) {
    std::vector<std::string> faults;
    std::vector<GameObject*> todo{root};
    const float w = float(engine::Screen::width()), h = float(engine::Screen::height());
    while (!todo.empty()) {
        GameObject* g = todo.back();
        todo.pop_back();
        if (!g->activeInHierarchy()) continue;
        for (auto& c : g->children()) todo.push_back(c.get());
        auto* b = g->GetComponent<engine::ui::Button>();
        if (!b || !b->IsInteractable() || engine::ui::GroupAlpha(g) < 0.05f) continue;
        const engine::Vec2 centre = RectOf(g)->ScreenCenter();
        if (!InsideMasks(g, centre)) continue;
        ++seen;
        if (centre.x < 0 || centre.y < 0 || centre.x > w || centre.y > h) {
            faults.push_back(g->Path() + " lies off the screen");
            continue;
        }
        GameObject* hit = engine::ui::EventSystem::RaycastTop(centre);
        auto* handler =
            hit ? engine::ui::EventSystem::FindHandler(hit, engine::ui::PointerEventKind::Click)
                : nullptr;
        // A picture drawn over a button that does the same (the revive offer's frame over its
        // tap-anywhere background) takes nothing from the player.
        auto* over = handler ? dynamic_cast<engine::ui::Button*>(handler) : nullptr;
        const bool same = over && !b->actionName.empty() && over->actionName == b->actionName;
        if ((!handler || handler->gameObject() != g) && !same)
            faults.push_back(g->Path() + " is under " + (hit ? hit->Path() : "nothing"));
    }
    return faults;
}

// What of a panel's frame (with what stands out of it, a title above its top edge) lies outside
// the menus' canvas, the strip kept for the banner included, as a readable line; "" when all of
// it is inside. A list's rows beyond its mask are not drawn and do not count.
GameObject* mgr_canvas(UIBase* p) {
    return RectOf(p->gameObject())->rootCanvas()->gameObject();
}

std::string FrameOutsideCanvas(UIBase* p) {
    GameObject* frame = p->bgform.Get();
    if (!frame || !frame->activeInHierarchy()) return "";
    const auto room = RectOf(mgr_canvas(p))->ScreenBounds();
    std::string out;
    std::vector<GameObject*> todo{frame};
    while (!todo.empty()) {
        GameObject* g = todo.back();
        todo.pop_back();
        if (!g->activeSelf()) continue;
        if (!g->GetComponent<engine::ui::Mask>())
            for (auto& c : g->children()) todo.push_back(c.get());
        auto* rt = RectOf(g);
        if (!rt || rt->size().x <= 0.0f || rt->size().y <= 0.0f) continue;
        const auto r = rt->ScreenBounds();
        if (r.y < room.y - 1.0f || r.y + r.height > room.y + room.height + 1.0f ||
            r.x < room.x - 1.0f || r.x + r.width > room.x + room.width + 1.0f)
            out += " " + g->Path();
    }
    return out.empty() ? "" : "outside the canvas:" + out;
}

class ButtonReachTest : public uitest::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        using VintrelTools::SandboxAds;
        SandboxAds::Reset();
        SandboxAds::config.admobFill = {1, 1, 1};
        SandboxAds::config.lumoNeverAnswers = true;
        SandboxAds::config.loadDelaySeconds = 0.05;
        VintrelTools::AdController::adsOff = false;
        VintrelTools::KitHost::Reset();
        Loom::Initialize();  // the ad networks answer through the main-thread queue
        VintrelTools::SDKManager::SetSingletonTypes<
            VintrelTools::AdController, VintrelTools::LumoAdManager, VintrelTools::AdmobManager>();
        GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
        VintrelTools::InterstitialPacing::Reset();
        Run(0.5);  // the banner loads
    }
    static void Key(engine::Key k) {
        engine::Input::PushKey(k);
        Run(0.05);
    }
    // Counts the game-scene events the screens post.
    struct Posted {
        int restart = 0, overGame = 0;
    };
    Posted& Listen() {
        auto* l = GameObject::Create("listener")->AddComponent<engine::ui::RectTransform>();
        GameSceneBus::Instance().AddListener(GameSceneEvent::Restart, l,
                                             [this](engine::Component*) { ++posted.restart; });
        GameSceneBus::Instance().AddListener(GameSceneEvent::OverGame, l,
                                             [this](engine::Component*) { ++posted.overGame; });
        return posted;
    }
    Posted posted;
    void TearDown() override {
        GameOverPanel::resultSource = nullptr;
        engine::Settings::ClearOverrides();
        VintrelTools::InterstitialPacing::Reset();
        MenuFixture::TearDown();
        VintrelTools::SandboxAds::Reset();
        VintrelTools::KitHost::Reset();
    }
    static VintrelTools::AdmobManager* Admob() { return VintrelTools::AdmobManager::GetInstance(); }
};

TEST_F(ButtonReachTest, EveryShownButtonTakesTheTapAtItsCentreOnEveryScreenAndShape) {
    SongDataPtr song = FindSong([](const SongData&) { return true; });
    ASSERT_TRUE(song);
    struct Screen {
        UIType type;
        std::function<void(UIBase*)> fill;  // data the opener passes
    };
    const std::vector<Screen> screens = {
        {UIType::GRADE, [&](UIBase* p) { dynamic_cast<GradePanel*>(p)->InitData(song); }},
        {UIType::SETTING, nullptr},
        {UIType::COINSHOP, nullptr},
        {UIType::LIFESHOP, nullptr},
        {UIType::VIP, nullptr},
        {UIType::TASK, nullptr},
        {UIType::DAILY, nullptr},
        {UIType::RANK, nullptr},
        {UIType::MOREGAME, nullptr},
        {UIType::THEME_MAIN, nullptr},
        {UIType::CHALLENGE, nullptr},
        {UIType::RATE, [](UIBase* p) { dynamic_cast<RatePanel*>(p)->SetIsExit(true); }},
        {UIType::RATE, [](UIBase* p) { dynamic_cast<RatePanel*>(p)->SetIsExit(false); }},
        {UIType::REVIVE, nullptr},
        {UIType::GAMEOVER, nullptr},
    };
    // The rate prompt was answered a moment ago: it does not open over the game-over screen.
    PlayerLocalData::SetShowRateTime(Clock::Now());
    GameOverPanel::resultSource = [&] {
        return RunResult{.CurrentSong = SongItem::FirstLevel(song),
                         .Score = 4321,
                         .Star = 1,
                         .Crown = 0,
                         .ExtraCoinNum = 12};
    };
    struct Shape {
        int w, h;
    } shapes[] = {{540, 960}, {720, 1280}, {1080, 2340}, {600, 800}, {960, 540}, {1920, 1080}};
    for (const Shape& s : shapes) {
        const std::string shape = std::to_string(s.w) + "x" + std::to_string(s.h);
        engine::Screen::SetSize(s.w, s.h);
        UIBase* main = ShowMain();
        Run(0.1);
        ASSERT_TRUE(Admob()->BannerShowing()) << shape << ": the main view shows its banner";
        int seen = 0;
        for (const auto& f : UnreachableButtons(main->gameObject(), seen))
            ADD_FAILURE() << shape << ": " << f;
        EXPECT_GT(seen, 10) << shape;
        for (const Screen& sc : screens) {
            UIBase* p = mgr->ShowPanel(sc.type, false);
            if (sc.fill) sc.fill(p);
            Run(3.2);  // pop-ins, count-ups and delayed buttons settle
            ASSERT_EQ(mgr->TopPanel(), p) << shape << " " << mgr->UInames[size_t(sc.type)];
            const bool bannerScreen = UIManager::ShowsBanner(sc.type);
            if (!bannerScreen) {
                EXPECT_FALSE(Admob()->BannerShowing())
                    << shape << ": the banner steps aside for " << mgr->UInames[size_t(sc.type)];
            }
            int n = 0;
            for (const auto& f : UnreachableButtons(p->gameObject(), n))
                ADD_FAILURE() << shape << ": " << f;
            EXPECT_GT(n, 0) << shape << " " << mgr->UInames[size_t(sc.type)];
            EXPECT_EQ(FrameOutsideCanvas(p), "") << shape;
            mgr->HideAllPanel(false);
            mgr->panelStack.clear();
            Run(0.1);
        }
    }
}

TEST_F(ButtonReachTest, WithoutTheBannersPlaceTheBottomBarIsUnderIt) {
    UIBase* main = ShowMain();
    Run(0.1);
    ASSERT_TRUE(Admob()->BannerShowing());
    // The menus laid out as if the strip were not there: the check names the bar's buttons.
    mgr->canvas()->bottomInset = 0.0f;
    int seen = 0;
    const auto faults = UnreachableButtons(main->gameObject(), seen);
    ASSERT_GE(faults.size(), 3u) << ::testing::PrintToString(faults);
    for (const auto& f : faults) EXPECT_NE(f.find("SandboxBanner"), std::string::npos) << f;
    Run(0.05);
    EXPECT_GT(mgr->canvas()->bottomInset, 0.0f) << "the place comes back by itself";
    EXPECT_TRUE(UnreachableButtons(main->gameObject(), seen).empty());
}

TEST_F(ButtonReachTest, TheBannerStepsAsideForDialogsAndFullScreenAdsAndLeavesNoPlaceWhenGone) {
    ShowMain();
    Run(0.1);
    const float inset = mgr->canvas()->bottomInset;
    EXPECT_FLOAT_EQ(inset, VintrelTools::AdmobManager::bannerHeight);
    // A dialog over the main view: the strip hides, the view behind keeps its place.
    mgr->ShowPanel(UIType::DAILY, false);
    Run(0.05);
    EXPECT_FALSE(Admob()->BannerShowing());
    EXPECT_FLOAT_EQ(mgr->canvas()->bottomInset, inset);
    mgr->HidePanel(UIType::DAILY, false);
    Run(0.05);
    EXPECT_TRUE(Admob()->BannerShowing());
    // A full-screen interstitial.
    ASSERT_TRUE(Admob()->IsLoadInterstitial());
    ASSERT_TRUE(Admob()->ShowInterstitial());
    Run(0.05);
    EXPECT_FALSE(Admob()->BannerShowing());
    VintrelTools::SandboxAds::CurrentOverlay()->elapsed = 100;
    VintrelTools::SandboxAds::CurrentOverlay()->Close();
    Run(0.05);
    EXPECT_TRUE(Admob()->BannerShowing());
    // A run: no menu screen is open, so neither the strip nor its place.
    mgr->HidePanel(UIType::MAIN, false);
    Run(0.05);
    EXPECT_FALSE(Admob()->BannerShowing());
    EXPECT_FLOAT_EQ(mgr->canvas()->bottomInset, 0.0f);
    // A screen that hides the banner (the rank screen, a VIP purchase): the view reaches the
    // bottom again.
    ShowMain();
    Run(0.05);
    Admob()->HideBanner();
    Run(0.05);
    EXPECT_FLOAT_EQ(mgr->canvas()->bottomInset, 0.0f);
}

// --- interstitials -----------------------------------------------------------------------------

TEST_F(ButtonReachTest, InterstitialsFollowTheStudiosPacingOverANewPlayersFirstRuns) {
    SongDataPtr song = FindSong([](const SongData&) { return true; });
    ASSERT_TRUE(song);
    GameOverPanel::resultSource = [&] {
        return RunResult{.CurrentSong = SongItem::FirstLevel(song),
                         .Score = 1000,
                         .Star = 1,
                         .Crown = 0,
                         .ExtraCoinNum = 0};
    };
    PlayerLocalData::SetShowRateTime(Clock::Now());
    struct Case {
        const char* freeRuns;
        const char* minSeconds;
        int shown;  // of the three runs' exits, a minute apart
    } cases[] = {
        {nullptr, nullptr, 3}, {"0", "0", 3}, {"2", "90", 1}, {"0", "90", 2}, {"1", "0", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.freeRuns ? c.freeRuns : "unset") + " free runs, " +
                     (c.minSeconds ? c.minSeconds : "unset") + " s");
        engine::Settings::ClearOverrides();
        if (c.freeRuns) engine::Settings::Override("interstitialFreeRuns", c.freeRuns);
        if (c.minSeconds) engine::Settings::Override("interstitialMinSeconds", c.minSeconds);
        engine::Prefs::DeleteKey(VintrelTools::InterstitialPacing::finishedRunsKey);
        VintrelTools::InterstitialPacing::Reset();
        double now = 0.0;
        VintrelTools::InterstitialPacing::clock = [&] { return now; };
        int shown = 0;
        for (int run = 1; run <= 3; ++run) {
            now += 60.0;  // a run
            PlayerLocalData::SetPower(5);
            mgr->ShowPanel(UIType::GAMEOVER, false);
            Run(0.5);
            ASSERT_TRUE(Admob()->IsLoadInterstitial()) << "run " << run;
            UIScript::Click("UIManager/GameOverPanel/frame/btnAgain");
            Run(0.05);
            if (auto* o = VintrelTools::SandboxAds::CurrentOverlay()) {
                ++shown;
                o->elapsed = 100;
                o->Close();
            }
            Run(0.3);
            EXPECT_FALSE(mgr->IsActive(UIType::GAMEOVER)) << "run " << run << " restarted";
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(ButtonReachTest, TheSandboxInterstitialMayBeClosedAfterFiveSeconds) {
    ASSERT_TRUE(Admob()->IsLoadInterstitial());
    ASSERT_TRUE(Admob()->ShowInterstitial());
    auto* o = VintrelTools::SandboxAds::CurrentOverlay();
    ASSERT_TRUE(o);
    Run(4.9);
    EXPECT_FALSE(o->CloseVisible());
    Run(0.2);
    EXPECT_TRUE(o->CloseVisible());
    UIScript::Click("SandboxAdOverlay/SandboxAd/btnClose");
    Run(0.05);
    EXPECT_EQ(VintrelTools::SandboxAds::CurrentOverlay(), nullptr);
}

// --- closing -----------------------------------------------------------------------------------

TEST_F(ButtonReachTest, TheBackKeyClosesTheTopPanelAloneAndTheRatePromptHasNotNow) {
    SongDataPtr song = FindSong([](const SongData&) { return true; });
    ASSERT_TRUE(song);
    GameOverPanel::resultSource = [&] {
        return RunResult{.CurrentSong = SongItem::FirstLevel(song),
                         .Score = 1000,
                         .Star = 1,
                         .Crown = 0,
                         .ExtraCoinNum = 0};
    };
    Posted& p = Listen();
    // The rate prompt over the results: back is "Not now", the results stay, no ad, no home.
    auto* over = dynamic_cast<GameOverPanel*>(mgr->ShowPanel(UIType::GAMEOVER, false));
    Run(0.5);
    over->ShowRate();
    Run(0.5);
    ASSERT_EQ(mgr->TopPanel()->panelType(), UIType::RATE);
    Key(engine::Key::Escape);
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(UIType::RATE));
    EXPECT_TRUE(mgr->IsActive(UIType::GAMEOVER));
    EXPECT_EQ(p.overGame, 0);
    EXPECT_EQ(VintrelTools::SandboxAds::CurrentOverlay(), nullptr);
    EXPECT_FALSE(PlayerLocalData::CanShowRate()) << "postponed as Not now postpones it";
    // Its visible way out: "Not now", shown after 3 s and taking the tap.
    PlayerLocalData::SetShowRateTime(DateTime{});
    over->ShowRate();
    Run(2.5);
    EXPECT_FALSE(UIScript::Find("UIManager/RatePanel/frame/notText")->activeInHierarchy());
    Run(1.0);
    ASSERT_TRUE(UIScript::Find("UIManager/RatePanel/frame/notText")->activeInHierarchy());
    UIScript::Click("UIManager/RatePanel/frame/notText");
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(UIType::RATE));
    EXPECT_TRUE(mgr->IsActive(UIType::GAMEOVER));
    // With nothing over it, back on the results goes home.
    Key(engine::Key::Escape);
    Run(0.5);
    EXPECT_EQ(p.overGame, 1);
    if (auto* o = VintrelTools::SandboxAds::CurrentOverlay()) {
        o->elapsed = 100;
        o->Close();
    }
    Run(0.3);
    ASSERT_TRUE(mgr->IsActive(UIType::MAIN));

    // Dialogs over the main view: back closes each and leaves the view as it was.
    struct Dialog {
        UIType type;
    } dialogs[] = {{UIType::DAILY}, {UIType::SETTING}, {UIType::TASK}, {UIType::COINSHOP}};
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(mgr->UInames[size_t(d.type)]);
        mgr->ShowPanel(d.type, false);
        Run(0.3);
        Key(engine::Key::Escape);
        Run(0.5);
        EXPECT_FALSE(mgr->IsActive(d.type));
        EXPECT_TRUE(mgr->IsActive(UIType::MAIN));
        EXPECT_FALSE(mgr->IsActive(UIType::RATE)) << "the key did not reach the main view";
    }
    // The exit dialog opens on back and closes on the next one.
    Key(engine::Key::Escape);
    Run(0.4);
    ASSERT_TRUE(mgr->IsActive(UIType::RATE));
    Key(engine::Key::Escape);
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(UIType::RATE));
    EXPECT_TRUE(mgr->IsActive(UIType::MAIN));
}

}  // namespace
