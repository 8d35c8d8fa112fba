// The settings panel driven as a player drives it: presses and drags on its rows, the close
// button, and taps on the calibration pad timed against its beat.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/player_keys.h"
#include "engine/app/app.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/music_clock.h"
#include "engine/core/time.h"
#include "engine/prefs.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_script.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/audio_manager.h"
#include "player/game_quality.h"
#include "player/player_local_data.h"
#include "player/tile_palette.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/kit_host.h"
#include "services/lumo_ad_manager.h"
#include "services/sandbox_ad_overlay.h"
#include "services/sandbox_ads.h"
#include "services/sdk_manager.h"
#include "ui/set_panel.h"
#include "ui_test_support.h"

using engine::Vec2;
using engine::ui::UIScript;
using namespace tavorix;

namespace {

const std::string kRoot = "UIManager/SetPanel/";

// The fixture starts each test from wiped settings and counts the two events that closing the
// panel can post: ResumeTouch for a run and MainShow for the menu. Tests open the panel in one of
// its two forms, work its rows, and compare the stored value, the part of the game that uses it,
// and what the row displays.
class SetPanelTest : public uitest::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        engine::Prefs::DeleteAll();
        GameQuality::Reset();
        // Half is not among the volumes the volume test expects, so each of its first presses has
        // to move the value.
        PlayerLocalData::SetBgmVolume(0.5f);
        PlayerLocalData::SetSoundsVolume(0.5f);
        // A bus listener is registered under a component, and this one serves as that handle so
        // TearDown can remove both listeners with it. Nothing is played through it here.
        listener_ = engine::GameObject::Create("listener")->AddComponent<engine::AudioSource>();
        GameSceneBus::Instance().AddListener(GameSceneEvent::ResumeTouch, listener_,
                                             [this](engine::Component*) { ++resumes; });
        MainSceneBus::Instance().AddListener(MainSceneEvent::MainShow, listener_,
                                             [this](engine::Component*) { ++mainShows; });
    }
    void TearDown() override {
        // The lambdas hold this fixture's address, so they must be off the static buses before the
        // fixture is gone.
        GameSceneBus::Instance().RemoveListener(listener_);
        MainSceneBus::Instance().RemoveListener(listener_);
        engine::App::ClearVibrations();
        engine::Prefs::DeleteAll();
        GameQuality::Reset();
        PanelFixture::TearDown();
    }
    // The same panel serves the menu and the run; inRun picks the form after it is shown. One
    // frame passes before the caller gets it.
    SetPanel* Open(bool inRun) {
        auto* p = static_cast<SetPanel*>(mgr->ShowPanel(UIType::SETTING, false));
        p->SetIsGameing(inRun);
        Run(1.0 / 60);
        return p;
    }
    // A press at a fraction of a row's touch zone, from its left edge.
    void PressRow(const std::string& row, float fraction) {
        auto* rt = engine::ui::RectOf(UIScript::Require(kRoot + "frame/rows/" + row + "/touch"));
        // The bounds are in screen pixels, as a tap needs. For a zone that starts at x = 100 and
        // is 400 wide, a fraction of 0.25 presses at x = 200, halfway up its height.
        engine::ui::ScreenRect r = rt->ScreenBounds();
        UIScript::Tap(Vec2(r.x + r.width * fraction, r.y + r.height * 0.5f));
        Run(1.0 / 60);
    }

    int resumes = 0, mainShows = 0;

private:
    engine::AudioSource* listener_ = nullptr;
};

TEST_F(SetPanelTest, VolumeRowsSetTheSoundPlayersAndTheRecordAndSnapAtTheEdges) {
    // Both players are set going first, so their volumes can be read while the rows are pressed.
    AudioManager::Instance()->PlayBGM();
    AudioManager::Instance()->PlaySound("tap");
    Open(false);
    // The presses at 0.0004 and 0.9996 fall just inside the ends and are expected to snap to 0 and
    // 1; the other two keep their value.
    struct Case {
        float fraction, expected;
    } cases[] = {{0.25f, 0.25f}, {0.0004f, 0.0f}, {0.9996f, 1.0f}, {0.7f, 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        PressRow("bgm", c.fraction);
        EXPECT_NEAR(AudioManager::Instance()->BgmPlayer()->volume(), c.expected, 0.01f);
        EXPECT_NEAR(PlayerLocalData::BgmVolume(), c.expected, 0.01f);
        PressRow("sound", c.fraction);
        EXPECT_NEAR(AudioManager::Instance()->SoundPlayer("tap")->volume(), c.expected, 0.01f);
        EXPECT_NEAR(PlayerLocalData::SoundsVolume(), c.expected, 0.01f);
    }
    // The snapped edges are exact, not nearly.
    PressRow("bgm", 0.9996f);
    // An unsnapped 0.9996 would pass the 0.01 tolerance of the loop, so the ends are compared
    // exactly here.
    EXPECT_EQ(AudioManager::Instance()->BgmPlayer()->volume(), 1.0f);
    PressRow("bgm", 0.0004f);
    EXPECT_EQ(AudioManager::Instance()->BgmPlayer()->volume(), 0.0f);
}

TEST_F(SetPanelTest, VibrationIsStoredAndFeltOnceAndSensitivityMovesTheKnob) {
    SetPanel* p = Open(false);
    PressRow("vibr", 0.5f);
    // Half of the row is stored as 50, and the same number is the length in milliseconds of the
    // sample vibration.
    EXPECT_EQ(PlayerLocalData::Vibration(), 50);
    // A taste of the new strength on the device (recorded headless); none at 0.
    EXPECT_EQ(engine::App::VibrationCount(), 1);
    EXPECT_EQ(engine::App::LastVibrationMs(), 50);
    PressRow("vibr", 0.0f);
    EXPECT_EQ(PlayerLocalData::Vibration(), 0);
    EXPECT_EQ(engine::App::VibrationCount(), 1);
    // Set back to half so that the reopened panel has a value other than zero to show.
    PressRow("vibr", 0.5f);
    PressRow("sensi", 0.75f);
    EXPECT_NEAR(PlayerLocalData::Sensitivity(), 0.75f, 0.01f);
    EXPECT_EQ(p->sensitivityText->text(), "0.75");
    const float w = engine::ui::RectOf(p->sensiTouch.Get())->rect().width;
    // The knob's position counts from the middle of the row, so 0.75 puts it at (0.75 - 0.5) of
    // the width. On a row 400 wide that is 100 to the right.
    EXPECT_NEAR(engine::ui::RectOf(p->sensitivityBtn.Get())->anchoredPosition().x, w * 0.25f, 1.0f);
    // Opened again, the panel shows what was stored.
    UIScript::Click(kRoot + "frame/btnClose");
    Run(0.5);
    p = Open(false);
    // The slider runs from 0 to 1 while the record holds 50, so reopening has to convert it back.
    EXPECT_NEAR(p->shakeSlider->value(), 0.5f, 1e-6f);
    EXPECT_EQ(p->sensitivityText->text(), "0.75");
}

TEST_F(SetPanelTest, QualitySwitchGoesToHighFromMidAndToLowFromHigh) {
    // The switch has two sides but quality has three levels. Starting from the middle one shows
    // which way the first press goes; after it the switch moves between high and low.
    GameQuality::SetLevel(QualityLevel::Mid);
    SetPanel* p = Open(false);
    const std::string sw = kRoot + "frame/rows/quality/switch";
    UIScript::Click(sw);
    Run(1.0 / 60);
    EXPECT_EQ(GameQuality::Level(), QualityLevel::High);
    EXPECT_EQ(engine::Prefs::GetInt(PlayerPrefsKeys::playerQualityLevel), 3);
    // The knob sits at +40 for on, which is high quality here, and at -40 for off.
    EXPECT_EQ(engine::ui::RectOf(p->qualityIcon.Get())->anchoredPosition().x, 40.0f);
    UIScript::Click(sw);
    Run(1.0 / 60);
    EXPECT_EQ(GameQuality::Level(), QualityLevel::Low);
    // The low level has to reach what is drawn as well as the setting, and fog is the part
    // checked.
    EXPECT_FALSE(GameQuality::FogOn());
    EXPECT_EQ(engine::ui::RectOf(p->qualityIcon.Get())->anchoredPosition().x, -40.0f);
}

TEST_F(SetPanelTest, ThePaletteSwitchIsStoredShownAgainAndOnlyInTheMenuForm) {
    SetPanel* p = Open(false);
    const std::string sw = kRoot + "frame/rows/palette/switch";
    ASSERT_TRUE(p->paletteItem->activeInHierarchy());
    EXPECT_EQ(engine::ui::RectOf(p->paletteIcon.Get())->anchoredPosition().x, -40.0f);
    UIScript::Click(sw);
    Run(1.0 / 60);
    EXPECT_TRUE(TilePalette::ColourBlind());
    EXPECT_EQ(engine::Prefs::GetInt(PlayerPrefsKeys::colourBlindTiles), 1);
    EXPECT_EQ(engine::ui::RectOf(p->paletteIcon.Get())->anchoredPosition().x, 40.0f);
    // Opened again (from the run this time) it shows what is stored, but not the row: the
    // palette, like quality, is the menu's.
    UIScript::Click(kRoot + "frame/btnClose");
    Run(0.5);
    p = Open(true);
    // The row is hidden during a run, yet its knob is still set from the record, which the next
    // line reads.
    EXPECT_FALSE(p->paletteItem->activeInHierarchy());
    EXPECT_EQ(engine::ui::RectOf(p->paletteIcon.Get())->anchoredPosition().x, 40.0f);
    UIScript::Click(kRoot + "frame/btnClose");
    Run(0.5);
    // Back in the menu form, because the switch cannot be pressed while its row is hidden.
    Open(false);
    UIScript::Click(sw);
    Run(1.0 / 60);
    EXPECT_FALSE(TilePalette::ColourBlind());
    // The default of -1 tells a stored 0 apart from a key that was never written.
    EXPECT_EQ(engine::Prefs::GetInt(PlayerPrefsKeys::colourBlindTiles, -1), 0);
}

TEST_F(SetPanelTest, OnAndOffSwitchesDifferByMoreThanTheKnobAndTheOffsetStaysOnOneLine) {
    // Low quality makes this switch start as off, like the palette one, so a single loop can check
    // both from off to on.
    GameQuality::SetLevel(QualityLevel::Low);
    SetPanel* p = Open(false);
    // The knob is a child of the switch: its parent carries the track's sprite, and the word is a
    // sibling of the knob named "state".
    auto track = [](engine::GameObject* knob) {
        return knob->parent()->GetComponent<engine::ui::Image>()->spriteName();
    };
    auto word = [](engine::GameObject* knob) {
        return knob->parent()->Find("state")->GetComponent<engine::ui::Text>()->text();
    };
    struct Case {
        const char* name;
        engine::GameObject* knob;
    } cases[] = {{"quality", p->qualityIcon.Get()}, {"palette", p->paletteIcon.Get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(track(c.knob), SetPanel::kSwitchOffSprite);
        EXPECT_EQ(word(c.knob), "OFF");
        UIScript::Click(kRoot + "frame/rows/" + c.name + "/switch");
        Run(1.0 / 60);
        EXPECT_EQ(track(c.knob), SetPanel::kSwitchOnSprite);
        EXPECT_EQ(word(c.knob), "ON");
        // The word stands clear of the knob, inside the switch.
        const auto k = engine::ui::RectOf(c.knob)->ScreenBounds();
        const auto w = engine::ui::RectOf(c.knob->parent()->Find("state"))->ScreenBounds();
        const auto sw = engine::ui::RectOf(c.knob->parent())->ScreenBounds();
        // Checked while on, when the knob is at the right: the word must end before the knob
        // begins and must not start left of the switch. One pixel is allowed for rounding.
        EXPECT_LE(w.x + w.width, k.x + 1.0f);
        EXPECT_GE(w.x, sw.x - 1.0f);
    }
    // If the two sprites were the same, the track checks above would pass without the switch
    // looking any different.
    EXPECT_NE(std::string(SetPanel::kSwitchOnSprite), SetPanel::kSwitchOffSprite);
    // Every offset the setting takes shows on one line inside its box.
    auto* value = p->offsetText.Get();
    // Each value is reached by storing 5 ms less and pressing plus once, so the label is redrawn
    // by the button's own path. For 150, for example, 145 is stored and the step makes it +150 ms.
    for (int ms : {0, 10, -10, 150, -300, 300}) {
        engine::Prefs::SetInt(PlayerPrefsKeys::audioOffsetMs, ms - 5);
        UIScript::Click(kRoot + "frame/rows/offset/btnPlus");  // shown as the player steps
        Run(1.0 / 60);
        SCOPED_TRACE(value->text());
        const auto layout = value->Layout();
        EXPECT_EQ(layout.lines.size(), 1u);
        // Half a unit is allowed for rounding when the text is measured.
        EXPECT_LE(layout.width, value->rectTransform()->size().x + 0.5f);
    }
}

TEST_F(SetPanelTest, TheInRunFormShowsRunButtonsLiftsTheRowsAndGivesTheTouchBack) {
    SetPanel* menu = Open(false);
    // The heights are copied now because the in-run form moves these same rows when the panel is
    // opened again.
    std::vector<float> menuY;
    for (auto& r : menu->fixItems)
        menuY.push_back(engine::ui::RectOf(r.Get())->anchoredPosition().y);
    EXPECT_FALSE(menu->restartBtn->activeSelf());
    EXPECT_TRUE(menu->qualityItem->activeSelf());
    UIScript::Click(kRoot + "frame/btnClose");
    Run(0.5);
    // Closing the menu form brings the main view back and leaves the run's touch alone; the in-run
    // form below does the opposite.
    EXPECT_EQ(mainShows, 1);
    EXPECT_EQ(resumes, 0) << "the menu form has no run to resume";

    SetPanel* run = Open(true);
    EXPECT_TRUE(run->restartBtn->activeSelf());
    EXPECT_TRUE(run->homeBtn->activeSelf());
    EXPECT_FALSE(run->qualityItem->activeSelf());
    // The loop below indexes three rows in both lists, so a different count has to stop the test
    // here.
    ASSERT_EQ(run->fixItems.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(engine::ui::RectOf(run->fixItems[i].Get())->anchoredPosition().y,
                        menuY[i] + 100.0f);
    UIScript::Click(kRoot + "frame/btnClose");
    Run(0.5);
    // The second close adds one resume, and the main view's count stays at the one from the menu
    // form.
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(mainShows, 1);
    // The back key closes it the same way.
    Open(true);
    UIScript::PressBack();
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(UIType::SETTING));
    EXPECT_EQ(resumes, 2);
    EXPECT_TRUE(mgr->GetPanel(UIType::SETTING)->UnboundActions().empty());
}

TEST_F(SetPanelTest, TheTestPadMovesItsMarkerByTheDragTimesOnePlusSensitivityWithinItsBounds) {
    SetPanel* p = Open(false);
    // The bounds come from two marker objects in the layout, so moving those objects moves the
    // limits.
    EXPECT_FLOAT_EQ(p->minX, engine::ui::RectOf(p->moveMin.Get())->anchoredPosition().x);
    EXPECT_FLOAT_EQ(p->maxX, engine::ui::RectOf(p->moveMax.Get())->anchoredPosition().x);
    ASSERT_LT(p->minX, p->maxX);
    // Screen pixels per layout unit of the pad (the frame may be shrunk to fit the screen).
    auto* pad = engine::ui::RectOf(UIScript::Find(kRoot + "frame/rows/shooter/touch"));
    // Drags are given in screen pixels and the cases in layout units. With the pad drawn at half
    // size the factor is 0.5, and a 40 unit drag becomes 20 pixels.
    const float scale = pad->ScreenBounds().width / pad->size().x;
    auto markerX = [&] { return engine::ui::RectOf(p->shoter.Get())->anchoredPosition().x; };
    // Each case leaves the marker somewhere else, so it is put back midway between the bounds and
    // the starting position is returned.
    auto centre = [&] {
        engine::ui::RectOf(p->shoter.Get())->SetAnchoredPosition(Vec2((p->minX + p->maxX) / 2, 0));
        return markerX();
    };
    // The expected move is units * (1 + sensitivity): 40 at 0.5 gives 60, and -300 at 0.25 gives
    // -375. The big moves have to end at a bound when they would pass it.
    struct Case {
        float sensitivity, units;  // the drag, in layout units
        float expectedMove;        // before the bounds
    } cases[] = {{0.0f, 40.0f, 40.0f},
                 {0.5f, 40.0f, 60.0f},
                 {1.0f, -40.0f, -80.0f},
                 {1.0f, 300.0f, 600.0f},
                 {0.25f, -300.0f, -375.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units * (1 + c.sensitivity));
        PlayerLocalData::SetSensitivity(c.sensitivity);
        const float from = centre();
        const Vec2 at = UIScript::CenterOf(kRoot + "frame/rows/shooter/touch");
        // The drag starts half its length before the pad's centre, so it is centred on the pad in
        // either direction.
        UIScript::DragAt(at - Vec2(c.units * scale / 2, 0), Vec2(c.units * scale, 0), 5);
        Run(0.2);
        // With bounds of -200 and 200, for example, a move of 600 from 0 ends at 200.
        const float want = std::clamp(from + c.expectedMove, p->minX, p->maxX);
        EXPECT_NEAR(markerX(), want, 0.5f);
    }
}

TEST_F(SetPanelTest, TheSignInRowOffersTheRewardAndAFailedSignInPaysNothing) {
    SetPanel* p = Open(false);
    // The reward is announced on the row before the player signs in, and it must still be on offer
    // after the failed attempt below.
    EXPECT_EQ(p->addCoinText->text(), "+100");
    EXPECT_TRUE(p->addCoinText->gameObject()->activeInHierarchy());
    EXPECT_TRUE(p->FbImage->Find("icon_coin")->activeInHierarchy());
    // No sign-in service answers here: the toast says so and no coin is paid.
    const int coins = PlayerLocalData::Coin();
    UIScript::Click(kRoot + "frame/rows/FbImage");
    Run(0.2);
    EXPECT_EQ(PlayerLocalData::Coin(), coins);
    EXPECT_TRUE(mgr->IsActive(UIType::TIP));
    EXPECT_EQ(UIScript::Require("UIManager/TipPanel/frame/tipText")
                  ->GetComponent<engine::ui::Text>()
                  ->text(),
              "Login failed!");
    EXPECT_TRUE(p->addCoinText->gameObject()->activeInHierarchy()) << "still signed out";
}

// The in-run form's Restart and Home with the kit's ads running: each shows an interstitial.
class SetPanelAdsTest : public SetPanelTest {
protected:
    // The ads are configured before the SDKManager component is added, because its first loads use
    // these settings, and the queue comes before it since the answers travel through it.
    void SetUp() override {
        SetPanelTest::SetUp();
        using VintrelTools::SandboxAds;
        SandboxAds::Reset();
        SandboxAds::config.admobFill = {1, 1, 1};
        // This network stays silent, so the interstitial the test expects must appear without
        // waiting for its answer.
        SandboxAds::config.lumoNeverAnswers = true;
        // A load takes 0.05 s, well inside the half second run below, so an ad is ready before the
        // first button is pressed.
        SandboxAds::config.loadDelaySeconds = 0.05;
        SandboxAds::config.interCloseAfterSeconds = 1.0;
        VintrelTools::AdController::adsOff = false;
        VintrelTools::KitHost::Reset();
        Loom::Initialize();  // the ad networks answer through the main-thread queue
        VintrelTools::SDKManager::SetSingletonTypes<
            VintrelTools::AdController, VintrelTools::LumoAdManager, VintrelTools::AdmobManager>();
        engine::GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
        Run(0.5);  // the first loads
        auto* l = engine::GameObject::Create("runListener")->AddComponent<engine::AudioSource>();
        runListener_ = l;
        // Each listener keeps its own copy of the event, so posted records which events came and
        // in what order.
        for (auto e : {GameSceneEvent::Restart, GameSceneEvent::OverGame})
            GameSceneBus::Instance().AddListener(
                e, l, [this, e](engine::Component*) { posted.push_back(e); });
    }
    void TearDown() override {
        GameSceneBus::Instance().RemoveListener(runListener_);
        // A test that stops early can leave an interstitial open; it is closed while the scene
        // still exists and given a moment to finish.
        if (auto* o = VintrelTools::SandboxAds::CurrentOverlay()) o->Close();
        Run(0.2);
        SetPanelTest::TearDown();
        VintrelTools::SandboxAds::Reset();
        VintrelTools::KitHost::Reset();
    }
    std::vector<GameSceneEvent> posted;

private:
    engine::AudioSource* runListener_ = nullptr;
};

TEST_F(SetPanelAdsTest, RestartAndHomeShowAnInterstitialAndHomeOpensTheMainViewAfterAFifth) {
    struct Case {
        const char* button;
        GameSceneEvent event;
    } cases[] = {{"btnRestart", GameSceneEvent::Restart}, {"btnHome", GameSceneEvent::OverGame}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        posted.clear();
        PlayerLocalData::SetIsFirstPlay(true);
        // The main view is hidden first, so finding it active later can be put down to the Home
        // button.
        mgr->HidePanel(UIType::MAIN, false);
        // An interstitial left from the previous button would make the check below pass by itself.
        ASSERT_EQ(VintrelTools::SandboxAds::CurrentOverlay(), nullptr);
        Open(true);
        UIScript::Click(kRoot + "frame/" + c.button);
        // A single frame, so that the delay can be timed: 1/60 s plus 0.13 s is about 0.147 s,
        // short of the fifth of a second, and another 0.1 s makes about 0.247 s, past it.
        engine::World::Get().Frame(1.0 / 60);
        EXPECT_NE(VintrelTools::SandboxAds::CurrentOverlay(), nullptr) << "an interstitial";
        EXPECT_FALSE(mgr->IsActive(UIType::SETTING));
        const bool home = c.event == GameSceneEvent::OverGame;
        if (home) {
            // Not yet at 0.15 s; done by 0.25 s.
            Run(0.13);
            EXPECT_TRUE(posted.empty());
            EXPECT_FALSE(mgr->IsActive(UIType::MAIN));
            EXPECT_TRUE(PlayerLocalData::IsFirstPlay());
            Run(0.1);
            // The interstitial is still open at this point, so the delay runs on behind it.
            EXPECT_TRUE(mgr->IsActive(UIType::MAIN));
            EXPECT_FALSE(PlayerLocalData::IsFirstPlay());
        } else {
            // Restart stays in the run: its event is posted within the first frame and no menu
            // opens.
            EXPECT_FALSE(mgr->IsActive(UIType::MAIN));
        }
        // Comparing the whole list also catches an event posted twice or the other button's event.
        EXPECT_EQ(posted, (std::vector<GameSceneEvent>{c.event}));
        Run(1.2);  // an interstitial can be closed after a second
        VintrelTools::SandboxAds::CurrentOverlay()->Close();
        // Lets the close finish, because the next button begins by requiring that no interstitial
        // is open.
        Run(0.5);
    }
}

// Opens the calibration screen and taps the pad once per beat, lateness[i] seconds after beat
// i + 1. Frames of 10 ms, so the taps land when asked.
void Calibrate(const std::vector<double>& lateness, const char* row = "offset") {
    const double dt = 0.01;
    UIScript::Click(kRoot + "frame/rows/" + row + "/btnCalibrate");
    engine::World::Get().Frame(dt);
    // Lateness is measured from here, after the frame that handles the click, since the beats are
    // counted from the opening of the calibration screen.
    const double start = engine::Time::unscaledTimeAsDouble();
    const Vec2 pad = UIScript::CenterOf(kRoot + "calib/box/pad");
    for (size_t i = 0; i < lateness.size(); ++i) {
        // With a beat of 0.5 s, the first tap at 0.04 late aims for 0.54 s. The loop stops a frame
        // early, at 0.53, because the frame after the tap brings the clock to 0.54. The 1e-6 keeps
        // rounding in the summed 10 ms steps from adding a frame.
        const double at = (double(i) + 1.0) * tavorix::OffsetCalibration::kInterval + lateness[i];
        // The tap is handled in the frame after it is sent.
        while (engine::Time::unscaledTimeAsDouble() + dt - start < at - 1e-6)
            engine::World::Get().Frame(dt);
        UIScript::Tap(pad);
        engine::World::Get().Frame(dt);
    }
}

TEST_F(SetPanelTest, TapsFortyMillisecondsLateSetAFortyMillisecondOffsetThatShiftsTheClock) {
    SetPanel* p = Open(false);
    // Eight taps are what a measurement needs, so the calibration ends by itself on the last one
    // and stores its result.
    Calibrate(std::vector<double>(8, 0.040));
    EXPECT_FALSE(p->calibrating());
    EXPECT_EQ(engine::Prefs::GetInt(PlayerPrefsKeys::audioOffsetMs), 40);
    EXPECT_EQ(SetPanel::OffsetMs(), 40);
    EXPECT_EQ(p->offsetText->text(), "+40 ms");
    EXPECT_EQ(p->calibText->text(), "Offset set to +40 ms");
    EXPECT_GE(sounds.Count("tap"), 8u) << "a beat sound per beat";

    // The run's clock takes the stored offset (as the run does at its start): what is heard
    // and the run's time both lag the device's report by 40 ms.
    engine::MusicClock clock;
    clock.offset = SetPanel::OffsetMs() / 1000.0;
    engine::MusicClock::Reading r{true, 0.0, 1.0f, 1, true};
    clock.Bind([&r] { return r; });
    double runTime = 0.0;
    // About a second of playback at 60 frames per second: the clock reads the position first and
    // the device moves on afterwards.
    for (int i = 0; i <= 60; ++i) {
        clock.Update(1.0 / 60);
        runTime += clock.FrameTime();
        r.position += 1.0 / 60;
    }
    EXPECT_NEAR(clock.RawPosition() - clock.Position(), 0.040, 1e-9);
    // The frame times are summed as a run would do it, so this shows that the offset reaches the
    // run's own time and not just the reported position.
    EXPECT_NEAR(clock.RawPosition() - runTime, 0.040, 1e-9);

    // The step buttons move it by 5 ms and stop at the range's ends.
    UIScript::Click(kRoot + "calib/box/btnBack");
    Run(1.0 / 60);
    UIScript::Click(kRoot + "frame/rows/offset/btnMinus");
    Run(1.0 / 60);
    EXPECT_EQ(SetPanel::OffsetMs(), 35);
    // From 295 the first press reaches 300 and the second, which would make 305, is held there.
    p->SetOffsetMs(295);
    UIScript::Click(kRoot + "frame/rows/offset/btnPlus");
    Run(1.0 / 60);
    UIScript::Click(kRoot + "frame/rows/offset/btnPlus");
    Run(1.0 / 60);
    EXPECT_EQ(SetPanel::OffsetMs(), 300);
}

TEST_F(SetPanelTest, TapsThatDisagreeChangeNothing) {
    SetPanel* p = Open(false);
    // A start of 15 differs from both zero and the median of 30, so a reset or a wrongly accepted
    // result would show.
    p->SetOffsetMs(15);
    // Late by 0 and 60 ms in turn: a median of 30 but 60 ms apart.
    Calibrate({0.0, 0.06, 0.0, 0.06, 0.0, 0.06, 0.0, 0.06});
    auto m = p->calibration().Measure();
    // A measurement exists even when the taps disagree; agreement is a separate flag, and it
    // decides whether the offset is stored.
    ASSERT_TRUE(m.has_value());
    // Four taps at 0 and four at 60 leave the middle two at 0 and 60, whose mean is 30. The spread
    // is the latest minus the earliest, 60.
    EXPECT_EQ(m->medianMs, 30);
    EXPECT_EQ(m->spreadMs, 60);
    EXPECT_FALSE(m->agree);
    EXPECT_EQ(SetPanel::OffsetMs(), 15);
    EXPECT_EQ(p->offsetText->text(), "+15 ms");
    EXPECT_NE(p->calibText->text().find("uneven"), std::string::npos);
}

TEST_F(SetPanelTest, TheVisualTapTestIsSilentSetsTheVisualOffsetAndLeavesTheAudioOne) {
    // Taps 40 ms late on a hopping ball set the visual offset; uneven ones leave it; the audio
    // offset is not touched either way, and no beat is heard.
    SetPanel* p = Open(false);
    // Gives the audio offset a value of its own, so that a visual test writing to the wrong
    // setting would be noticed.
    p->SetOffsetMs(15);
    // The count is taken beforehand so the check can allow for the one sound of the button that
    // opens the test.
    const size_t tapsBefore = sounds.Count("tap");
    Calibrate(std::vector<double>(8, 0.040), "visual");
    EXPECT_TRUE(p->calibratingVisual());
    EXPECT_EQ(SetPanel::VisualOffsetMs(), 40);
    EXPECT_EQ(SetPanel::OffsetMs(), 15);
    EXPECT_EQ(p->visualText->text(), "+40 ms");
    EXPECT_EQ(p->calibText->text(), "Visual offset set to +40 ms");
    EXPECT_LE(sounds.Count("tap"), tapsBefore + 1) << "only the button's own sound, no beats";
    UIScript::Click(kRoot + "calib/box/btnBack");
    Run(1.0 / 60);
    // A second visual run with uneven taps: the 40 from the first run has to survive it.
    Calibrate({0.0, 0.06, 0.0, 0.06, 0.0, 0.06, 0.0, 0.06}, "visual");
    EXPECT_EQ(SetPanel::VisualOffsetMs(), 40);
    EXPECT_NE(p->calibText->text().find("uneven"), std::string::npos);
    // The audio test afterwards is the audio one again.
    UIScript::Click(kRoot + "calib/box/btnBack");
    Run(1.0 / 60);
    // Started from the audio row, the same screen must write the audio offset again. Taps 20 ms
    // early give -20, and the visual 40 stays.
    Calibrate(std::vector<double>(8, -0.020));
    EXPECT_EQ(SetPanel::OffsetMs(), -20);
    EXPECT_EQ(SetPanel::VisualOffsetMs(), 40);
    // Steps and the range's ends as the audio row's; the row is the menu form's only.
    p->SetVisualOffsetMs(-400);
    EXPECT_EQ(SetPanel::VisualOffsetMs(), -300);
    // Switches the open panel to its in-run form directly, without closing it.
    p->SetIsGameing(true);
    EXPECT_FALSE(p->visualItem->activeSelf());
}

// Runs without a panel or a scene, since the calculation takes plain times. The beats fall at 0.5,
// 1.0 and so on: in the first case the taps are off by -10 or -20 ms, which gives a median of -10
// and a spread of 10. A spread of 29 still agrees and 30 does not.
TEST(OffsetCalibration, MedianSpreadAndAgreement) {
    struct Case {
        std::vector<double> taps;  // seconds from the start
        int median, spread;
        bool agree;
    } cases[] = {
        // Early taps count as negative; the spread limit is strict.
        {{0.49, 0.98, 1.49, 1.99, 2.49, 2.98, 3.49, 3.99}, -10, 10, true},
        {{0.5, 1.029, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0}, 0, 29, true},
        {{0.5, 1.03, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0}, 0, 30, false},
        // A tap before the first half beat is no tap.
        {{0.1, 0.54, 1.04, 1.54, 2.04, 2.54, 3.04, 3.54, 4.04}, 40, 0, true},
    };
    for (const Case& c : cases) {
        OffsetCalibration cal;
        cal.Start();
        for (size_t i = 0; i < c.taps.size(); ++i) {
            // No result may exist before the eighth counted tap. In the last case the tap at 0.1
            // is dropped, so there is still none after eight entries and the ninth completes it.
            EXPECT_FALSE(cal.Measure().has_value());
            cal.AddTap(c.taps[i]);
        }
        auto m = cal.Measure();
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->medianMs, c.median);
        EXPECT_EQ(m->spreadMs, c.spread);
        EXPECT_EQ(m->agree, c.agree);
    }
}

}  // namespace
