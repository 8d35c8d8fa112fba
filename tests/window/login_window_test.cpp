// The title scene and the rate panel in the real window: under Xvfb a child process plays the
// game from its title screen on a fresh install and saves four frames: the terms over the
// title, the title once accepted, the rating prompt with its stars lit, and the exit dialog the
// back key opens on the main view, which then quits the game. The pictures are checked here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/app.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/login_panel.h"
#include "ui/rate_panel.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

using engine::ui::UIScript;
using nlohmann::json;

constexpr int kW = 540, kH = 960;

bool Shown(const std::string& path) {
    engine::GameObject* g = UIScript::Find(path);
    return g && g->activeInHierarchy();
}

int LoginChild(const std::string& dir) {
    PrepareWindowChild(dir, 7);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.menus = true;
    o.login = true;
    o.onStart = [] {
        PlayerLocalData::SetIsFirstPlay(false);       // the main view, not the first song
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over it
    };
    json facts;
    int step = 0;
    double at = 0.0;
    bool rateLit = false;
    o.everyFrame = [&] {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::InstanceIfExists();
        if (step == 0 && t >= 1.5 && Shown("Canvas/ProtocolPanel/frame")) {
            // A fresh install: the terms over the title.
            SaveFrame(dir + "/terms.png");
            facts["terms"] = {
                {"accept", ScreenRect(UIScript::Find("Canvas/ProtocolPanel/frame/btnAccept"))},
                {"start", ScreenRect(UIScript::Find("Canvas/LoginPanel/btnStart"))}};
            UIScript::Click("Canvas/ProtocolPanel/frame/btnAccept");
            step = 1;
            at = t;
        } else if (step == 1 && t - at >= 1.5) {
            // Accepted: the title with its two buttons and the hopping ball.
            SaveFrame(dir + "/title.png");
            facts["title"] = {
                {"termsShown", Shown("Canvas/ProtocolPanel")},
                {"start", ScreenRect(UIScript::Find("Canvas/LoginPanel/btnStart"))},
                {"signIn", ScreenRect(UIScript::Find("Canvas/LoginPanel/btnFacebook"))},
                {"ball", ScreenRect(UIScript::Find("Canvas/LoginPanel/title/ball"))}};
            UIScript::Click("Canvas/LoginPanel/btnStart");
            step = 2;
        } else if (step == 2 && ui && ui->IsActive(UIType::MAIN) && GameManager::Instance()) {
            step = 3;
            at = t;
        } else if (step == 3 && t - at >= 1.5) {
            // The rating prompt as the game-over screen opens it.
            auto* rate = dynamic_cast<RatePanel*>(ui->ShowPanel(UIType::RATE, true));
            rate->SetIsExit(false);
            step = 4;
        } else if (step == 4) {
            // The frame in which every star of the wave is lit.
            auto* rate = ui->GetPanel<RatePanel>(UIType::RATE);
            bool allLit = rate->starsBtn.size() == 5;
            for (auto* s : rate->starsBtn) allLit = allLit && s->spriteName() == "icon_star";
            // The frame drawn after the one that lit the last star shows them all.
            if (allLit && !rateLit) {
                rateLit = true;
            } else if (allLit) {
                SaveFrame(dir + "/rate.png");
                json stars = json::array();
                for (auto* s : rate->starsBtn) stars.push_back(ScreenRect(s->gameObject()));
                facts["rate"] = {{"stars", stars}};
                ui->HidePanel(UIType::RATE, false);
                UIScript::PressBack();
                step = 5;
                at = t;
            } else if (!rate->StarWavePlaying()) {
                facts["rate"] = "the stars never were all lit at once";
                step = 5;
            }
        } else if (step == 5 && t - at >= 1.8) {
            // The back key on the main view: the exit dialog, once its star wave is over.
            SaveFrame(dir + "/exit.png");
            facts["exit"] = {
                {"open", ui->IsActive(UIType::RATE)},
                {"exit", ScreenRect(UIScript::Find("UIManager/RatePanel/frame/exitText"))},
                {"star",
                 ScreenRect(UIScript::Find("UIManager/RatePanel/frame/adExitNode/Button3"))}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            UIScript::Click("UIManager/RatePanel/frame/exitText");
            step = 6;
        } else if (t > 60.0) {
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    const int rc = GameFlow(o).Run();
    std::ofstream(dir + "/quit.txt") << step;
    return rc;
}

Px CentreOf(const engine::Texture& t, const json& r, int half = 3) {
    return Mean(t, float(r["x"]) + float(r["w"]) / 2, float(r["y"]) + float(r["h"]) / 2, half);
}
// A button's own colour: beside its label, a tenth of its width in from the left.
Px FaceOf(const engine::Texture& t, const json& r) {
    return Mean(t, float(r["x"]) + float(r["w"]) * 0.1f, float(r["y"]) + float(r["h"]) / 2, 2);
}
bool Green(Px p) {
    return p.g > p.r + 40 && p.g > p.b + 20;
}
bool Red(Px p) {
    return p.r > 150 && p.r > p.g + 70 && p.r > p.b + 50;
}

}  // namespace

TEST(WindowRun, ThreadedTitleTermsRatingAndExitScreensAreDrawnUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_LOGIN_WINDOW_CHILD")) std::_Exit(LoginChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (song list)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_LOGIN_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the exit dialog was never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    ASSERT_TRUE(f.contains("exit")) << f.dump(1);
    // The exit button quit the game (the child's flow returned after its last step).
    std::ifstream quit(child.dir() / "quit.txt");
    int lastStep = 0;
    quit >> lastStep;
    EXPECT_EQ(lastStep, 6);

    auto terms = LoadFrame(child, "terms.png", "login-terms.png");
    auto title = LoadFrame(child, "title.png", "login-title.png");
    auto rate = LoadFrame(child, "rate.png", "login-rate.png");
    auto exitFrame = LoadFrame(child, "exit.png", "login-exit.png");
    ASSERT_EQ(title->width(), kW);
    ASSERT_EQ(title->height(), kH);

    // The terms lie over the title: the accept button is green, and where the start button
    // shows on the title the terms' frame covers it.
    EXPECT_TRUE(Green(FaceOf(*terms, f["terms"]["accept"])));
    const Px startOnTitle = FaceOf(*title, f["title"]["start"]);
    EXPECT_TRUE(Green(startOnTitle));
    EXPECT_GT(Distance(FaceOf(*terms, f["terms"]["start"]), startOnTitle), 90);
    EXPECT_FALSE(f["title"]["termsShown"].get<bool>());
    // The title's ball is its own pink, on a sign-in button of another colour.
    const Px ball = CentreOf(*title, f["title"]["ball"], 2);
    EXPECT_TRUE(ball.r > 200 && ball.g < 140 && ball.b > 90 && ball.b < 190)
        << ball.r << "," << ball.g << "," << ball.b;
    EXPECT_GT(Distance(FaceOf(*title, f["title"]["signIn"]), startOnTitle), 90);

    // The rating prompt at the height of its wave: five gold stars.
    ASSERT_TRUE(f["rate"].is_object()) << f["rate"];
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Gold(CentreOf(*rate, f["rate"]["stars"][i], 2))) << "star " << i + 1;

    // The exit dialog: a red exit button, and the empty stars of a player who has not rated.
    EXPECT_TRUE(f["exit"]["open"].get<bool>());
    EXPECT_TRUE(Red(FaceOf(*exitFrame, f["exit"]["exit"])));
    EXPECT_FALSE(Gold(CentreOf(*exitFrame, f["exit"]["star"], 2)));
}

}  // namespace tavorix
