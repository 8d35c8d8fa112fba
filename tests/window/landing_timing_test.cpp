// Landings against the music over a whole endless song of four passes, headless, with the music
// on a simulated device that plays in real time: the ball's position comes from the time since
// its flight began, so nothing drifts from pass to pass at any frame rate.
#include <gtest/gtest.h>

#include <iostream>

#include "data/player_keys.h"
#include "engine/core/time.h"
#include "engine/prefs.h"
#include "engine/ui/ui_script.h"
#include "gameplay/landing_timing.h"
#include "gameplay/run_support.h"
#include "ui/set_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

class LandingTimingTest : public RunTest, public ::testing::WithParamInterface<int> {};

TEST_P(LandingTimingTest, FourEndlessPassesLandOnTheirNotesAsHeard) {
    LandingTimingOptions o;
    o.levelId = kEndlessLevel;
    o.fps = GetParam();
    o.passes = 4;
    const LandingTiming t = MeasureLandingTiming(o);
    std::cout << o.fps << " fps: " << t.Summary() << "\n";
    ASSERT_EQ(t.ended, "passes") << "the perfect bot plays the four passes through";
    ASSERT_EQ(t.passesPlayed, 4);
    for (int pass = 0; pass < 4; ++pass) {
        int n = 0;
        for (const auto& l : t.landings) n += l.pass == pass;
        EXPECT_GT(n, 20) << "landings measured in pass " << pass + 1;
    }
    EXPECT_LT(t.Median(), 2.0);
    EXPECT_LE(t.WorstAbs(), 5.0);
    for (const auto& l : t.landings)
        if (std::abs(l.errorMs) > 5.0)
            ADD_FAILURE() << "pass " << l.pass + 1 << ", note " << l.note << ": " << l.errorMs
                          << " ms from its note";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, LandingTimingTest, ::testing::Values(60, 120, 144),
                         [](const auto& info) { return std::to_string(info.param) + "fps"; });

double MeanErrorMs(const LandingTiming& t) {
    double sum = 0.0;
    for (const auto& l : t.landings) sum += l.errorMs;
    return t.landings.empty() ? 0.0 : sum / double(t.landings.size());
}

// The settings panel's calibration, as a player does it: the panel opened over the menus, the
// calibration screen started, and the pad tapped 40 ms after each of its beats.
void CalibrateFortyMillisecondsLate() {
    engine::World::Reset();
    engine::Screen::SetSize(540, 960);
    UIManager::ResetPanelClasses();
    UIManager::RegisterPanelClass<GenericPanel>(UIType::MAIN);
    UIManager::CreateWithCanvas()->ShowPanel(UIType::SETTING, false);
    const std::string root = "UIManager/SetPanel/";
    const double dt = 0.01;
    engine::World::Get().Frame(dt);
    engine::ui::UIScript::Click(root + "frame/rows/offset/btnCalibrate");
    engine::World::Get().Frame(dt);
    const double start = engine::Time::unscaledTimeAsDouble();
    const engine::Vec2 pad = engine::ui::UIScript::CenterOf(root + "calib/box/pad");
    for (int i = 0; i < OffsetCalibration::kTaps; ++i) {
        const double at = double(i + 1) * OffsetCalibration::kInterval + 0.040;
        while (engine::Time::unscaledTimeAsDouble() + dt - start < at - 1e-6)
            engine::World::Get().Frame(dt);
        engine::ui::UIScript::Tap(pad);
        engine::World::Get().Frame(dt);
    }
    engine::World::Reset();
    UIManager::ResetPanelClasses();
}

TEST_F(RunTest, ACalibratedOffsetMovesTheRunsLandingsByIt) {
    LandingTimingOptions o;
    o.levelId = kNormalLevel;
    o.fps = 60;
    o.passes = 1;
    const LandingTiming before = MeasureLandingTiming(o);
    ASSERT_GT(before.landings.size(), 20u) << before.ended;

    CalibrateFortyMillisecondsLate();
    ASSERT_EQ(engine::Prefs::GetInt(PlayerPrefsKeys::audioOffsetMs), 40);
    const LandingTiming after = MeasureLandingTiming(o);
    ASSERT_EQ(after.landings.size(), before.landings.size()) << after.ended;
    std::cout << "without the offset: " << before.Summary() << "\nwith 40 ms: " << after.Summary()
              << "\n";
    // The sound reaches this player's ear 40 ms after the device says, so every landing comes
    // 40 ms later against the device's sound, and lands on the note as the player hears it.
    EXPECT_NEAR(MeanErrorMs(after) - MeanErrorMs(before), 40.0, 2.0);
    for (size_t i = 0; i < after.landings.size(); ++i)
        EXPECT_NEAR(after.landings[i].errorMs - before.landings[i].errorMs, 40.0, 6.0)
            << "note " << after.landings[i].note;
}

}  // namespace
}  // namespace tavorix::testing
