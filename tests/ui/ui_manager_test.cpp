#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_script.h"
#include "player/audio_manager.h"
#include "ui/tip_panel.h"
#include "ui/ui_manager.h"
#include "ui_test_support.h"

using namespace tavorix;
using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::ui::UIScript;
using uitest::PanelFixture;

namespace {

// A panel that counts its back actions (stands in for the screens' KeyBackAction).
struct BackCounter : UIBase {
    // Static because the manager creates the panels and a test has no instance to count on. The
    // total is shared by every panel type registered with this class and outlives a test, so each
    // test sets it to zero first.
    static inline int backs = 0;
    void KeyBackAction() override { ++backs; }
};

// A rate panel that records the exit mode the back key asks for.
struct ExitRate : UIBase, ExitModePanel {
    static inline int exits = 0;
    // Only a request with true counts; a call with false leaves the total as it was.
    void SetIsExit(bool isExit) override { exits += isExit ? 1 : 0; }
};

}  // namespace

TEST_F(PanelFixture, TypesNamesAndTheStackedSet) {
    // A name's position is its type's numeric value, so a type inserted in the middle of the enum
    // shifts all the names after it.
    const char* names[kUITypeCount] = {
        "SetPanel",      "GradePanel",    "CoinShopPanel", "LifeShopPanel",  "MainView",
        "ThemePanel",    "GameOverPanel", "RevivePanel",   "DownLoadPanel",  "TipPanel",
        "MoreGamePanel", "RankPanel",     "RatePanel",     "DailyPanel",     "VIPPanel",
        "TaskPanel",     "TrialPanel",    "MatchPanel",    "BattleEndPanel", "ChallengePanel",
        "MyMusicPanel",  "PracticePanel"};
    // Twelve values, the same twelve that the next test expects on the stack. The main view (4),
    // the toast (9) and the challenge (19) are among those left out.
    const std::vector<int> stacked = {0, 1, 2, 3, 5, 10, 11, 14, 15, 18, 20, 21};
    for (int v = 0; v < kUITypeCount; ++v) {
        EXPECT_EQ(mgr->UInames[size_t(v)], names[v]);
        bool want = std::find(stacked.begin(), stacked.end(), v) != stacked.end();
        EXPECT_EQ(UIManager::IsStacked(UIType(v)), want) << names[v];
    }
    // The loop above only casts integers, so this ties a named enumerator to its place in the
    // table.
    EXPECT_EQ(int(UIType::CHALLENGE), 19);
}

TEST_F(PanelFixture, EveryPanelLoadsOnceWithAFrameAndAFaderAndOpensAndCloses) {
    for (int v = 0; v < kUITypeCount; ++v) {
        UIBase* p = mgr->ShowPanel(UIType(v), false);
        ASSERT_NE(p, nullptr) << mgr->UInames[size_t(v)];
        EXPECT_EQ(p->gameObject()->parent(), mgr->gameObject());
        EXPECT_TRUE(p->bgform) << mgr->UInames[size_t(v)];
        EXPECT_TRUE(p->canvasGroup) << mgr->UInames[size_t(v)];
        EXPECT_TRUE(mgr->IsActive(UIType(v)));
        // Panels load in the order of their values and each is added as the last child, so the
        // index equals v only while the manager has no other children.
        EXPECT_EQ(p->gameObject()->GetSiblingIndex(), v) << "the newest panel draws on top";
    }
    EXPECT_EQ(mgr->panelDict.size(), size_t(kUITypeCount));
    EXPECT_EQ(mgr->panelStack.size(), 12u);
    EXPECT_NE(dynamic_cast<TipPanel*>(mgr->GetPanel(UIType::TIP)), nullptr);
    // The main view is not stacked, so showing it again leaves the stack at 12; a stacked type
    // would be pushed a second time.
    UIBase* again = mgr->ShowPanel(UIType::MAIN, false);
    EXPECT_EQ(again, mgr->GetPanel(UIType::MAIN)) << "loaded at most once";
    EXPECT_EQ(mgr->gameObject()->childCount(), size_t(kUITypeCount));
    mgr->HideAllPanel(false);
    for (int v = 0; v < kUITypeCount; ++v) EXPECT_FALSE(mgr->IsActive(UIType(v)));
    EXPECT_EQ(mgr->panelStack.size(), 12u) << "HideAllPanel leaves the stack as it is";
    EXPECT_EQ(mgr->loadOrder().front(), UIType::SETTING);
}

TEST_F(PanelFixture, OpeningPlaysTheSoundAndPopsTheFrameIn) {
    UIBase* p = mgr->ShowPanel(UIType::SETTING, true);
    auto* cg = p->canvasGroup.Get();
    GameObject* frame = p->bgform.Get();
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"popIn"}));
    // No frame has run yet: the opening call itself must set the starting alpha and scale, or the
    // panel would be drawn at full size for a moment.
    EXPECT_FLOAT_EQ(cg->alpha, 0.0f);
    // The settings frame with its title stands a little taller than a 540 x 960 screen: it
    // pops in to the scale at which it fits.
    const float fit = p->FrameFit();
    EXPECT_LT(fit, 1.0f);
    EXPECT_GT(fit, 0.9f);
    EXPECT_FLOAT_EQ(frame->transform().localScale().x, 0.5f * fit);
    float peak = 0;
    // The peak is sampled on each frame because the overshoot lies between the start at half scale
    // and the end at fit; checking the end alone would miss it.
    for (int i = 0; i < 24; ++i) {  // 0.4 s
        Run(1.0 / 60);
        peak = std::max(peak, frame->transform().localScale().x);
    }
    EXPECT_GT(peak, 1.02f * fit) << "OutBack overshoots";
    EXPECT_FLOAT_EQ(frame->transform().localScale().x, fit);
    EXPECT_FLOAT_EQ(cg->alpha, 1.0f);
    EXPECT_FLOAT_EQ(frame->transform().localScale().z, fit);

    // Fader without a frame: a 0.2 s fade. Without animation: everything at once.
    mgr->HidePanel(UIType::SETTING, false);
    p->bgform = nullptr;
    // A scale that is neither the pop-in's start (0.5 * fit) nor its end (fit), so any write to
    // the frame would show.
    frame->transform().SetLocalScale(Vec3(0.3f));
    mgr->ShowPanel(UIType::SETTING, true);
    Run(0.1);
    EXPECT_GT(cg->alpha, 0.2f);
    EXPECT_LT(cg->alpha, 1.0f);
    // Run rounds to whole frames: 6 and then 7 make 13 frames, about 0.217 s, just past the fade's
    // 0.2 s.
    Run(0.12);
    EXPECT_FLOAT_EQ(cg->alpha, 1.0f);
    EXPECT_FLOAT_EQ(frame->transform().localScale().x, 0.3f) << "no frame: nothing scales";
    p->bgform = frame;
    // With the scale still at 0.3, this leaves both values wrong on purpose: a show without
    // animation must write the final ones even though the panel is already open.
    cg->alpha = 0.4f;
    mgr->ShowPanel(UIType::SETTING, false);
    EXPECT_FLOAT_EQ(cg->alpha, 1.0f);
    EXPECT_FLOAT_EQ(frame->transform().localScale().x, fit);
    // A frame that fits the screen as made pops in to its own size.
    mgr->HidePanel(UIType::SETTING, false);
    UIBase* vip = mgr->ShowPanel(UIType::VIP, false);
    EXPECT_FLOAT_EQ(vip->FrameFit(), 1.0f);
    EXPECT_FLOAT_EQ(vip->bgform->transform().localScale().x, 1.0f);
}

TEST_F(PanelFixture, ClosingFadesShrinksThenDeactivatesAndMovesToTheBack) {
    UIBase* a = mgr->ShowPanel(UIType::SETTING, false);
    mgr->ShowPanel(UIType::GRADE, false);
    UIBase* c = mgr->ShowPanel(UIType::COINSHOP, false);
    // Drops what the three openings logged, so that the list holds the close alone.
    sounds.played.clear();
    mgr->HidePanel(UIType::COINSHOP, true);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"popOut"}));
    // The close is still running after 12 frames and finished after 36, which puts its end between
    // 0.2 s and 0.6 s.
    Run(0.2);
    EXPECT_TRUE(c->gameObject()->activeSelf()) << "still fading";
    EXPECT_LT(c->canvasGroup->alpha, 1.0f);
    Run(0.2);
    EXPECT_FALSE(c->gameObject()->activeSelf());
    // Index 0 draws first, so a closed panel goes behind the settings and grade panels, which were
    // loaded before it.
    EXPECT_EQ(c->gameObject()->GetSiblingIndex(), 0);
    EXPECT_NEAR(c->bgform->transform().localScale().x, 0.3f, 1e-5);

    // Fader only: deactivated when the 0.2 s fade ends. No animation: at once.
    a->bgform = nullptr;
    // Each hide of a stacked type pops the top entry, so the stack is unwound from the top: grade
    // first, then settings, which leaves it empty for the last check.
    mgr->HidePanel(UIType::GRADE, false);
    mgr->HidePanel(UIType::SETTING, true);
    Run(0.15);
    EXPECT_TRUE(a->gameObject()->activeSelf());
    Run(0.1);
    EXPECT_FALSE(a->gameObject()->activeSelf());
    EXPECT_TRUE(mgr->panelStack.empty());
}

TEST_F(PanelFixture, HidingAClosedOrUnknownPanelIsSilentAndChangesNothing) {
    mgr->HidePanel(UIType::SETTING, true);  // stacked, empty stack
    mgr->HidePanel(UIType::MAIN, true);     // not stacked, never loaded
    EXPECT_TRUE(sounds.played.empty());
    // Hiding must not load a panel merely to close it.
    EXPECT_TRUE(mgr->panelDict.empty());
    mgr->ShowPanel(UIType::MAIN, false);
    mgr->HidePanel(UIType::MAIN, false);
    sounds.played.clear();
    mgr->HidePanel(UIType::MAIN, true);  // already closed
    // Calls the panel directly, past the manager, so the panel itself has to ignore a hide while
    // it is closed.
    mgr->GetPanel(UIType::MAIN)->OnHide(false);
    EXPECT_TRUE(sounds.played.empty());
    mgr->PausePanel(UIType::VIP);  // not loaded: nothing
    mgr->ResumePanel(UIType::VIP);
    EXPECT_EQ(mgr->GetPanel(UIType::VIP), nullptr);
}

TEST_F(PanelFixture, ADoublePushClosesOnTheFirstBackAndRunsTheBackActionTwice) {
    UIManager::RegisterPanelClass<BackCounter>(UIType::SETTING);
    BackCounter::backs = 0;
    UIBase* p = mgr->ShowPanel(UIType::SETTING, false);
    mgr->ShowPanel(UIType::SETTING, false);
    // The stack does not filter duplicates: showing an open stacked panel adds a second entry for
    // the same object.
    ASSERT_EQ(mgr->panelStack.size(), 2u);
    sounds.played.clear();
    UIScript::PressBack();
    Run(0.5);
    EXPECT_FALSE(p->gameObject()->activeSelf());
    EXPECT_EQ(sounds.Count("popOut"), 1u);
    EXPECT_EQ(BackCounter::backs, 1);
    // The second press pops the leftover entry. The panel is closed by now, so the hide does
    // nothing, yet the back action still runs and the count reaches 2.
    UIScript::PressBack();
    Run(1.0 / 60);
    EXPECT_EQ(sounds.Count("popOut"), 1u) << "already closed: no sound";
    EXPECT_EQ(BackCounter::backs, 2);
    EXPECT_TRUE(mgr->panelStack.empty());
}

TEST_F(PanelFixture, HideAllThenBackPopsClosedPanelsAndStillRunsTheirBackActions) {
    UIManager::RegisterPanelClass<BackCounter>(UIType::SETTING);
    UIManager::RegisterPanelClass<BackCounter>(UIType::GRADE);
    BackCounter::backs = 0;
    mgr->ShowPanel(UIType::SETTING, false);
    mgr->ShowPanel(UIType::GRADE, false);
    mgr->HideAllPanel(false);
    sounds.played.clear();
    // One press for each entry that HideAllPanel left behind.
    for (int i = 0; i < 2; ++i) {
        UIScript::PressBack();
        Run(1.0 / 60);
    }
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_EQ(BackCounter::backs, 2);
    EXPECT_TRUE(mgr->panelStack.empty());
    UIScript::PressBack();  // empty stack, no main view: nothing
    Run(1.0 / 60);
    EXPECT_EQ(BackCounter::backs, 2);
    EXPECT_FALSE(mgr->IsActive(UIType::RATE));
}

TEST_F(PanelFixture, HidingAStackedPanelPopsTheTopAndResumesTheOneBelow) {
    UIBase* set = mgr->ShowPanel(UIType::SETTING, false);
    mgr->ShowPanel(UIType::COINSHOP, false);
    // Paused by hand so that the resume after the hide has something to undo.
    mgr->PausePanel(UIType::SETTING);
    EXPECT_FALSE(set->canvasGroup->blocksRaycasts);
    EXPECT_FALSE(set->canvasGroup->interactable);
    mgr->HidePanel(UIType::COINSHOP, false);
    ASSERT_EQ(mgr->panelStack.size(), 1u);
    EXPECT_EQ(mgr->panelStack.back().Get(), set);
    EXPECT_TRUE(set->canvasGroup->blocksRaycasts);
    EXPECT_TRUE(set->canvasGroup->interactable);
    // Hiding another stacked type than the top still pops the top.
    mgr->ShowPanel(UIType::GRADE, false);
    // The type passed in does not choose the entry. The stack is settings, grade; hiding settings
    // removes grade's entry, and grade stays open without one.
    mgr->HidePanel(UIType::SETTING, false);
    ASSERT_EQ(mgr->panelStack.size(), 1u);
    EXPECT_EQ(mgr->panelStack.back().Get(), set);
    EXPECT_TRUE(mgr->IsActive(UIType::GRADE));
}

TEST_F(PanelFixture, BackOnTheMainViewOpensTheExitDialogUnlessDownloadOrChallengeIsOpen) {
    UIManager::RegisterPanelClass<ExitRate>(UIType::RATE);
    ExitRate::exits = 0;
    // None of the main view, download and challenge panels is stacked, so the stack stays empty
    // and the back key reaches the main view's own handling.
    mgr->ShowPanel(UIType::MAIN, false);
    mgr->ShowPanel(UIType::DOWNLOAD, false);
    UIScript::PressBack();
    Run(1.0 / 60);
    EXPECT_FALSE(mgr->IsActive(UIType::RATE));
    mgr->HidePanel(UIType::DOWNLOAD, false);
    mgr->ShowPanel(UIType::CHALLENGE, false);
    UIScript::PressBack();
    Run(1.0 / 60);
    EXPECT_FALSE(mgr->IsActive(UIType::RATE));
    mgr->HidePanel(UIType::CHALLENGE, false);
    sounds.played.clear();
    UIScript::PressBack();
    Run(1.0 / 60);
    EXPECT_TRUE(mgr->IsActive(UIType::RATE));
    EXPECT_EQ(ExitRate::exits, 1);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"popIn"})) << "shown with its animation";
}

TEST_F(PanelFixture, TheCloseButtonClosesItsPanelAndAPausedPanelTakesNoInput) {
    mgr->ShowPanel(UIType::SETTING, false);
    Run(1.0 / 60);
    const std::string close = "UIManager/SetPanel/frame/btnClose";
    mgr->PausePanel(UIType::SETTING);
    UIScript::Tap(UIScript::CenterOf(close));
    Run(0.5);
    EXPECT_TRUE(mgr->IsActive(UIType::SETTING)) << "paused: the tap goes through";
    mgr->ResumePanel(UIType::SETTING);
    UIScript::Click(close);
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(UIType::SETTING));
    EXPECT_TRUE(mgr->panelStack.empty());
    EXPECT_TRUE(mgr->GetPanel(UIType::SETTING)->UnboundActions().empty());
}

TEST_F(PanelFixture, ShowingDuringTheCloseAnimationKeepsThePanelOpen) {
    UIBase* p = mgr->ShowPanel(UIType::RANK, false);
    mgr->HidePanel(UIType::RANK, true);
    Run(0.1);
    mgr->ShowPanel(UIType::RANK, true);
    // Far longer than a whole close animation, so a leftover step of the old close would have had
    // time to deactivate the panel.
    Run(1.0);
    EXPECT_TRUE(p->gameObject()->activeSelf()) << "the old close must not finish the job";
    EXPECT_FLOAT_EQ(p->canvasGroup->alpha, 1.0f);
    EXPECT_FLOAT_EQ(p->bgform->transform().localScale().x, 1.0f);
}

TEST_F(PanelFixture, ToastBoxFollowsTheTextAndKeepsALongTextsSize) {
    // The order of the toasts matters: the box keeps its size from one to the next, so the short
    // text has to come first, on a fresh box.
    mgr->ShowTip("Hi", 1.5f);
    auto* tip = mgr->GetPanel<TipPanel>(UIType::TIP);
    ASSERT_NE(tip, nullptr);
    auto* box = tip->tipText->rectTransform();
    auto* bg = engine::ui::RectOf(tip->bgform.Get());
    EXPECT_EQ(box->size(), Vec2(200, 40)) << "a short text keeps the box";
    // The background is the box plus 50 in width and 60 in height: 200 + 50 by 40 + 60.
    EXPECT_EQ(bg->size(), Vec2(250, 100));

    const std::string mid = "Unlock success! Well done";  // between 200 and 500 wide
    mgr->ShowTip(mid, 1.5f);
    float w = tip->tipText->preferredWidth();
    ASSERT_GT(w, 200.0f);
    ASSERT_LT(w, 500.0f);
    EXPECT_FLOAT_EQ(box->size().x, w);
    EXPECT_FLOAT_EQ(box->size().y, 40.0f);
    EXPECT_EQ(bg->size(), box->size() + Vec2(50, 60));

    const std::string text =
        "Please check your network connection and try again in a little while, the song "
        "could not be downloaded";
    mgr->ShowTip(text, 1.5f);
    // The width stops at 500; beyond that the text wraps and the height grows instead, rounded up
    // to a whole unit.
    EXPECT_FLOAT_EQ(box->size().x, 500.0f);
    float h = std::ceil(tip->tipText->PreferredHeightAt(500));
    EXPECT_FLOAT_EQ(box->size().y, h);
    EXPECT_GT(h, 40.0f);
    EXPECT_EQ(bg->size(), Vec2(550, h + 60));

    mgr->ShowTip("Thank you!", 1.5f);
    EXPECT_EQ(tip->tipText->text(), "Thank you!");
    EXPECT_EQ(box->size(), Vec2(500, h)) << "a short toast after a long one keeps the long box";
    EXPECT_EQ(bg->size(), Vec2(550, h + 60));
}

TEST_F(PanelFixture, ToastClosesAfterItsTimeAndANewOneRestartsTheCount) {
    mgr->ShowTip("Got 80 coins.", 1.5f);
    auto* tip = mgr->GetPanel<TipPanel>(UIType::TIP);
    Run(1.0);
    mgr->ShowTip("Lack of coin.", 1.5f);
    // 2.0 s after the first toast, whose own time would have run out at 1.5 s; the second runs
    // until 2.5 s.
    Run(1.0);
    EXPECT_TRUE(mgr->IsActive(UIType::TIP)) << "the second toast started its own 1.5 s";
    EXPECT_FALSE(tip->isHide);
    // Reaches 2.6 s: the hide has begun, but the panel is deactivated only once its closing
    // animation is over, hence the further 0.4 s.
    Run(0.6);
    EXPECT_TRUE(tip->isHide);
    Run(0.4);
    EXPECT_FALSE(mgr->IsActive(UIType::TIP));
    EXPECT_TRUE(mgr->panelStack.empty()) << "the toast is not stacked";
    // A toast takes no input: what lies under it can still be pressed.
    EXPECT_FALSE(tip->canvasGroup->blocksRaycasts);
}

TEST_F(PanelFixture, TheCanvasTakesTheSceneCameraAndABareManagerIsReplacedByTheScenes) {
    // The fixture's mgr belongs to the world dropped here, so the rest of this test uses only bare
    // and real.
    engine::World::Reset();
    auto* bare = UIManager::Instance();
    EXPECT_EQ(bare->gameObject()->name(), "UIManager");
    EXPECT_TRUE(bare->gameObject()->persistent());
    EXPECT_EQ(bare->canvas(), nullptr);
    GameObject* cam = GameObject::Create("UICamera");
    UIManager* real = UIManager::CreateWithCanvas();
    EXPECT_EQ(UIManager::Instance(), real) << "a later copy overwrites the instance";
    ASSERT_NE(real->canvas(), nullptr);
    // The camera is looked up when a panel is shown, not when the canvas is made, although the
    // camera object already exists here.
    EXPECT_FALSE(real->canvas()->worldCamera);
    real->ShowPanel(UIType::VIP, false);
    EXPECT_EQ(real->canvas()->worldCamera.Get(), cam);
    EXPECT_FLOAT_EQ(real->canvas()->scaleFactor(), 0.75f);
    // Only the instance answers the back key.
    real->ShowPanel(UIType::SETTING, false);
    bare->ShowPanel(UIType::SETTING, false);
    ASSERT_EQ(real->panelStack.size(), 2u);  // VIP and SETTING
    UIScript::PressBack();
    Run(1.0 / 60);
    EXPECT_EQ(real->panelStack.size(), 1u);
    EXPECT_EQ(bare->panelStack.size(), 1u);
}

TEST_F(PanelFixture, ABrokenPanelResourceIsAClearError) {
    // The factory receives the panel's game object, so that object already exists when the throw
    // comes and the manager has to remove it.
    UIManager::RegisterPanelClass(UIType::VIP, [](GameObject*) -> UIBase* {
        throw std::runtime_error("the VIP class is broken");
    });
    EXPECT_THROW(mgr->ShowPanel(UIType::VIP, false), std::runtime_error);
    EXPECT_EQ(mgr->GetPanel(UIType::VIP), nullptr);
    // The removal is checked after a frame has run, not straight after the throw.
    engine::World::Get().Frame(1.0 / 60);
    EXPECT_EQ(mgr->gameObject()->Find("VIPPanel"), nullptr) << "the half-made panel is gone";
    // Valid types run from 0 to 21, so 25 must be refused before it is used as an index.
    EXPECT_THROW(mgr->ShowPanel(UIType(25), false), std::invalid_argument);
}

TEST_F(PanelFixture, WithoutARecorderPanelSoundsGoToTheAudioManager) {
    // Takes out the fixture's recorder, which would otherwise receive the sounds.
    SoundPlayer::Install(nullptr);
    mgr->ShowPanel(UIType::DAILY, false);
    mgr->HidePanel(UIType::DAILY, false);
    // This lookup does not create the manager, so a non-null result means that playing the panel
    // sounds brought it into being.
    auto* audio = AudioManager::InstanceIfExists();
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(audio->SoundPlayer("popIn"), nullptr);
    EXPECT_NE(audio->SoundPlayer("popOut"), nullptr);
}
