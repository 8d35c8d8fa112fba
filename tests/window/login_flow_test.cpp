// The game played from its title screen, headless, through the real game scene: start leads to
// the main view, whose back key offers to exit and quits cleanly; the very first run goes from
// the title straight into the first song's first level.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/run_support.h"
#include "ui/login_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

using engine::ui::UIScript;

bool Shown(const std::string& path) {
    engine::GameObject* g = UIScript::Find(path);
    return g && g->activeInHierarchy();
}

class LoginFlowTest : public RunTest {};

TEST_F(LoginFlowTest, StartOpensTheMainViewWhoseExitDialogQuitsTheGameCleanly) {
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    PlayerLocalData::SetIsFirstPlay(false);
    PlayerLocalData::SetAcceptProctol(1);
    PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the main view
    GameFlowOptions o;
    o.app.headless = true;
    o.app.frames = 3000;
    o.menus = true;
    o.login = true;
    int step = 0;
    double at = 0.0;
    bool titleSeen = false, mainSeen = false;
    o.everyFrame = [&] {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::InstanceIfExists();
        switch (step) {
            case 0:
                // The title waits for the player; the game scene is not in yet.
                if (Shown("Canvas/LoginPanel/btnStart") && t > 1.0) {
                    titleSeen = engine::SceneManager::ActiveScene()->name() == kLoginSceneName &&
                                !GameManager::Instance();
                    UIScript::Click("Canvas/LoginPanel/btnStart");
                    step = 1;
                }
                break;
            case 1:
                if (ui && ui->IsActive(UIType::MAIN) && GameManager::Instance()) {
                    mainSeen = !ui->IsActive(UIType::DOWNLOAD);
                    at = t;
                    step = 2;
                }
                break;
            case 2:
                if (t - at > 1.0) {
                    UIScript::PressBack();
                    at = t;
                    step = 3;
                }
                break;
            case 3:
                if (t - at > 0.6 && ui->IsActive(UIType::RATE)) {
                    UIScript::Click("UIManager/RatePanel/frame/exitText");
                    step = 4;
                }
                break;
            default:
                break;
        }
    };
    GameFlow flow(o);
    EXPECT_EQ(flow.Run(), 0);
    EXPECT_TRUE(titleSeen);
    EXPECT_TRUE(mainSeen);
    // Quit by the exit dialog, well before the frame budget.
    EXPECT_EQ(step, 4);
    EXPECT_LT(engine::Time::frameCount(), 2900);
    EXPECT_EQ(flow.runsStarted(), 0);
}

TEST_F(LoginFlowTest, TheVeryFirstRunGoesFromTheTitleIntoTheFirstSongsFirstLevel) {
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    ASSERT_TRUE(PlayerLocalData::IsFirstPlay());
    PlayerLocalData::SetAcceptProctol(1);
    GameFlowOptions o;
    o.app.headless = true;
    o.app.frames = 3000;
    o.menus = true;
    o.login = true;
    bool clicked = false;
    bool mainSeen = false;
    o.everyFrame = [&] {
        if (!clicked && Shown("Canvas/LoginPanel/btnStart")) {
            UIScript::Click("Canvas/LoginPanel/btnStart");
            clicked = true;
        }
        if (UIManager* ui = UIManager::InstanceIfExists(); ui && ui->IsActive(UIType::MAIN))
            mainSeen = true;
    };
    GameFlow* self = nullptr;
    o.observe = [&](GameManager&) {
        if (self && self->runsStarted() > 0) engine::App::Quit();
    };
    GameFlow flow(o);
    self = &flow;
    EXPECT_EQ(flow.Run(), 0);
    ASSERT_EQ(flow.runsStarted(), 1);
    const SongDataPtr first = LoginPanel::FirstRunSong();
    ASSERT_TRUE(first);
    EXPECT_EQ(flow.currentSong(), first);
    EXPECT_FALSE(mainSeen);
}

}  // namespace
}  // namespace tavorix::testing
