// The settings panel in the real window: under Xvfb with Mesa's software renderer the game opens
// on the main view, the settings panel is opened over it with the music at a quarter and the
// effects at three quarters, and the frame is saved with the rectangles of the two sliders; the
// picture's sliders must be filled to those points, and the colour-blind palette's switch, on,
// must show its knob at the right; the test pad's marker is drawn and the sign-in row is on screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/app.h"
#include "engine/core/time.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/set_panel.h"
#include "player/tile_palette.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

using nlohmann::json;

constexpr int kW = 540, kH = 960;

int SettingsChild(const std::string& dir) {
    PrepareWindowChild(dir, 5);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.menus = true;
    int step = 0;
    o.onStart = [] {
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the view
        PlayerLocalData::SetBgmVolume(0.25f);
        PlayerLocalData::SetSoundsVolume(0.75f);
        TilePalette::SetColourBlind(true);
    };
    o.observe = [&](GameManager&) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (step == 0 && t >= 2.0) {
            step = 1;
            auto* p = static_cast<SetPanel*>(ui->ShowPanel(UIType::SETTING, true));
            p->SetIsGameing(false);
        } else if (step == 1 && t >= 3.0) {
            step = 2;
            SaveFrame(dir + "/settings.png");
            auto* p = ui->GetPanel<SetPanel>(UIType::SETTING);
            json facts = {{"bgm", ScreenRect(p->bgmSlider->gameObject())},
                          {"sound", ScreenRect(p->soundSlider->gameObject())},
                          {"palette", ScreenRect(p->paletteItem->Find("switch"))},
                          {"marker", ScreenRect(p->shoter.Get())},
                          {"signIn", ScreenRect(p->FbImage.Get())}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    return GameFlow(o).Run();
}

}  // namespace

TEST(WindowRun, ThreadedSettingsPanelShowsTheStoredVolumesUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_SETTINGS_WINDOW_CHILD"))
        std::_Exit(SettingsChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_SETTINGS_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the settings frame was never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto shot = LoadFrame(child, "settings.png");
    ASSERT_EQ(shot->width(), kW);
    ASSERT_EQ(shot->height(), kH);
    // Each slider is one colour up to its value and another after it: music filled to a
    // quarter, effects to three quarters. The knob sits on the value, so probe away from it.
    for (auto [name, value] : {std::pair{"bgm", 0.25f}, std::pair{"sound", 0.75f}}) {
        SCOPED_TRACE(name);
        const json& r = f[name];
        ASSERT_TRUE(r.is_object());
        ASSERT_GE(float(r["h"]), 12.0f) << "a slider a player can see";
        const float x = r["x"], y = float(r["y"]) + float(r["h"]) / 2, w = r["w"];
        const Px filled = At(*shot, x + w * (value - 0.15f), y);
        const Px empty = At(*shot, x + w * (value + 0.15f), y);
        EXPECT_GT(Distance(filled, empty), 90) << "fill and background differ around the value";
    }
    // The palette switch is on: its gold knob stands in the right half of the switch.
    const json& sw = f["palette"];
    ASSERT_TRUE(sw.is_object());
    const float sy = float(sw["y"]) + float(sw["h"]) / 2;
    EXPECT_TRUE(Gold(Mean(*shot, float(sw["x"]) + float(sw["w"]) * 0.75f, sy, 2)));
    EXPECT_FALSE(Gold(Mean(*shot, float(sw["x"]) + float(sw["w"]) * 0.25f, sy, 2)));
    // The test pad's gold marker is drawn where it stands.
    const json& m = f["marker"];
    ASSERT_TRUE(m.is_object());
    EXPECT_TRUE(
        Gold(Mean(*shot, float(m["x"]) + float(m["w"]) / 2, float(m["y"]) + float(m["h"]) / 2, 2)));
    // The sign-in row lies whole on the screen, and its buttons stay big enough to press.
    const json& s = f["signIn"];
    ASSERT_TRUE(s.is_object());
    EXPECT_GE(float(s["x"]), 0.0f);
    EXPECT_GE(float(s["y"]), 0.0f);
    EXPECT_LE(float(s["x"]) + float(s["w"]), float(kW));
    EXPECT_GE(float(s["h"]), 44.0f);
}

}  // namespace tavorix
