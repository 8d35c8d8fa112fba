// The theme screen in the real window: under Xvfb the game opens on the main view, and a child
// started through xvfb-run taps the shop button, previews two scenes (each dressed behind the
// menu and seen through the screen's window), then a ball and the running figure (the models
// standing in that window), and opens the trial offer, saving a frame of each with the screen
// rectangles that matter; the pictures are checked here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/theme_panel.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

using nlohmann::json;

constexpr int kW = 540, kH = 960;
const std::string kCards = "UIManager/ThemePanel/frame/lower/cards/";

// Where a preview model stands on the screen, and how big it is there.
json ModelOnScreen(engine::GameObject* model, float worldSize) {
    engine::Camera* cam = engine::Camera::main();
    if (!model || !cam) return nullptr;
    const engine::Vec3 c = model->transform().position();
    const engine::Vec3 s = cam->WorldToScreenPoint(c);
    const engine::Vec3 top = cam->WorldToScreenPoint(
        c + engine::Vec3(0.0f, 0.5f * worldSize * model->transform().localScale().y, 0.0f));
    return {{"x", s.x}, {"y", s.y}, {"r", std::abs(s.y - top.y)}};
}

int ThemesChild(const std::string& dir) {
    PrepareWindowChild(dir, 5);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.menus = true;
    o.onStart = [] {
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the view
        PlayerLocalData::SetCoin(1250);
        PlayerLocalData::SetPlayerStar(12);
        PlayerLocalData::SetThemeUnlock(1002, true);
    };
    json facts;
    int step = 0;
    double at = 2.0;  // the main view settled
    o.observe = [&](GameManager& gm) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (!ui->GetPanel(UIType::MAIN) || t < at) return;
        auto* p = ui->GetPanel<ThemePanel>(UIType::THEME_MAIN);
        at = t + 1.0;
        switch (step++) {
            case 0:
                engine::ui::UIScript::Click("UIManager/MainView/frame/buttom/btnShop");
                break;
            case 1:
                engine::ui::UIScript::Click(kCards + "themeView/item3/bgImage");
                break;
            case 2:
                SaveFrame(dir + "/scene3.png");
                facts["scene3"] = {{"window", ScreenRect(p->previewWindow.Get())},
                                   {"scene", gm.CurrentSceneIndex()},
                                   {"card", ScreenRect(p->FindWidget("frame/lower/cards/"
                                                                     "themeView/item3"))}};
                engine::ui::UIScript::Click(kCards + "themeView/item7/bgImage");
                break;
            case 3:
                SaveFrame(dir + "/scene7.png");
                facts["scene7"] = {{"scene", gm.CurrentSceneIndex()},
                                   {"bar", ScreenRect(p->starBg.Get())}};
                engine::ui::UIScript::Click("UIManager/ThemePanel/frame/lower/tabs/ballBtn");
                break;
            case 4:
                engine::ui::UIScript::Click(kCards + "ballView/item1002/bgImage");
                break;
            case 5:
                SaveFrame(dir + "/ball.png");
                facts["ball"] = ModelOnScreen(p->ball.Get(), 1.0f);
                facts["ballShown"] = p->ball && p->ball->activeInHierarchy();
                // The next frame without the model, to tell it from the scene behind.
                if (p->ball) p->ball->SetActive(false);
                at = t;
                break;
            case 6:
                SaveFrame(dir + "/noball.png");
                if (p->ball) p->ball->SetActive(true);
                engine::ui::UIScript::Click(kCards + "ballView/item1009/bgImage");
                break;
            case 7:
                SaveFrame(dir + "/kid.png");
                facts["kid"] = ModelOnScreen(p->kid.Get(), 0.37f);
                facts["kidShown"] = p->kid && p->kid->activeInHierarchy();
                if (p->kid) p->kid->SetActive(false);
                at = t;
                break;
            case 8:
                SaveFrame(dir + "/nokid.png");
                ui->ShowPanel(UIType::TRIAL, true);
                break;
            case 9: {
                // The trial offer a moment after it opened: the decline is not there yet.
                SaveFrame(dir + "/trial.png");
                UIBase* trial = ui->GetPanel(UIType::TRIAL);
                facts["trial"] = {{"video", ScreenRect(trial->FindWidget("frame/btnVideo"))},
                                  {"pic", ScreenRect(trial->FindWidget("frame/pic"))},
                                  {"no", trial->FindWidget("frame/btnNo")->activeInHierarchy()}};
                std::ofstream(dir + "/facts.json") << facts.dump(1);
                engine::App::Quit();
                break;
            }
            default:
                break;
        }
    };
    return GameFlow(o).Run();
}

}  // namespace

TEST(WindowRun, ThreadedThemeScreenPreviewsScenesBallsAndTheFigureUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_THEMES_WINDOW_CHILD")) std::_Exit(ThemesChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (theme assets)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_THEMES_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the previews were never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto scene3 = LoadFrame(child, "scene3.png", "themes_scene3.png");
    auto scene7 = LoadFrame(child, "scene7.png", "themes_scene7.png");
    auto ball = LoadFrame(child, "ball.png", "themes_ball.png");
    auto noball = LoadFrame(child, "noball.png", "themes_noball.png");
    auto kid = LoadFrame(child, "kid.png", "themes_kid.png");
    auto nokid = LoadFrame(child, "nokid.png", "themes_nokid.png");
    auto trial = LoadFrame(child, "trial.png", "themes_trial.png");
    ASSERT_EQ(scene3->width(), kW);
    ASSERT_EQ(scene3->height(), kH);

    // Each previewed scene is the one behind the menu, and it shows through the window: the
    // window's upper part (the sky) has another colour for each, and neither is the panel's.
    EXPECT_EQ(f["scene3"]["scene"], 3);
    EXPECT_EQ(f["scene7"]["scene"], 7);
    const json& w = f["scene3"]["window"];
    const float wx = float(w["x"]) + float(w["w"]) / 2, wy = float(w["y"]) + float(w["h"]) * 0.25f;
    const Px sky3 = Mean(*scene3, wx, wy, 4), sky7 = Mean(*scene7, wx, wy, 4);
    const Px panel = Mean(*scene3, wx, float(f["scene3"]["card"]["y"]) - 6.0f, 1);
    EXPECT_GT(Distance(sky3, sky7), 60) << "two scenes look alike through the window";
    EXPECT_GT(Distance(sky3, panel), 40) << "the window shows the panel, not the scene";
    EXPECT_GT(Distance(sky7, panel), 40) << "the window shows the panel, not the scene";
    // The star scene's progress bar in the detail area: 12 of 18 stars, gold two thirds across.
    const json& bar = f["scene7"]["bar"];
    EXPECT_TRUE(Gold(Mean(*scene7, float(bar["x"]) + float(bar["w"]) * 0.3f,
                          float(bar["y"]) + float(bar["h"]) / 2, 1)));
    EXPECT_FALSE(Gold(Mean(*scene7, float(bar["x"]) + float(bar["w"]) * 0.85f,
                           float(bar["y"]) + float(bar["h"]) / 2, 1)));

    // The ball and the figure stand inside the window, big enough to see, and are drawn there:
    // the frame with the model differs from the next one without it at the model's middle.
    for (const auto& [name, with, without] :
         {std::tuple{"ball", ball, noball}, std::tuple{"kid", kid, nokid}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(f[std::string(name) + "Shown"].get<bool>());
        const json& m = f[name];
        const float mx = m["x"], my = m["y"], r = m["r"];
        EXPECT_GT(mx, float(w["x"]));
        EXPECT_LT(mx, float(w["x"]) + float(w["w"]));
        EXPECT_GT(my, float(w["y"]));
        EXPECT_LT(my, float(w["y"]) + float(w["h"]));
        EXPECT_GT(r, 50.0f) << "the model is too small to see";
        EXPECT_GT(Distance(Mean(*with, mx, my, 2), Mean(*without, mx, my, 2)), 60)
            << "nothing is drawn where the model stands";
    }

    // The trial offer: its green video button under the trial scene's picture (the sky of
    // Ocean Reef, blue), and no way to decline yet.
    const json& v = f["trial"]["video"];
    const Px button =
        Mean(*trial, float(v["x"]) + float(v["w"]) * 0.88f, float(v["y"]) + float(v["h"]) / 2, 2);
    EXPECT_TRUE(button.g > 150 && button.g > button.r + 40) << button.r << "," << button.g;
    const json& pic = f["trial"]["pic"];
    const Px sky = Mean(*trial, float(pic["x"]) + float(pic["w"]) / 2,
                        float(pic["y"]) + float(pic["h"]) * 0.3f, 2);
    EXPECT_TRUE(sky.b > sky.r + 40) << sky.r << "," << sky.g << "," << sky.b;
    EXPECT_FALSE(f["trial"]["no"].get<bool>());
}

}  // namespace tavorix
