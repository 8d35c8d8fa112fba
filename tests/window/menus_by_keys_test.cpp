// The game played with the keyboard alone and with a controller alone, headless through the real
// scenes: from the terms of a first launch, through the title and the first run (its hint card,
// its revive offer, its results) back to the main view. The player here only pushes keys (as
// the window would from the keyboard or the controller) and looks at where the focus ring is.
#include <gtest/gtest.h>

#include <string>

#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/run_support.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

using engine::Input;
using engine::Key;
using engine::ui::FocusRing;

bool Shown(const std::string& path) {
    engine::GameObject* g = engine::ui::UIScript::Find(path);
    return g && g->activeInHierarchy();
}

struct Keys {
    const char* name;
    Key press, back, start;
    Key moves[4];  // tried in turn to walk the ring to a button
};

class MenusByKeysTest : public RunTest, public ::testing::WithParamInterface<Keys> {};

TEST_P(MenusByKeysTest, FromTheTermsThroughAFirstRunBackToTheMainView) {
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    const Keys k = GetParam();
    ASSERT_TRUE(PlayerLocalData::IsFirstPlay());
    GameFlowOptions o;
    o.app.headless = true;
    o.app.frames = 12000;
    o.menus = true;
    o.login = true;
    double last = 0.0;
    int moves = 0;
    bool accepted = false, started = false, cardClosed = false, gaveUp = false, home = false;
    bool pointerUsed = false, done = false;
    // One key every 0.2 s, as a player would press them.
    const bool pad = std::string(k.name) == "controller";
    auto push = [&](Key key) {
        Input::PushKey(key);
        // The window marks its d-pad's arrows as the controller's.
        if (pad) Input::NoteDevice(engine::InputDevice::Controller);
        last = engine::Time::unscaledTimeAsDouble();
    };
    // Presses the focused button when it does `action`, else walks the ring on.
    auto reach = [&](const std::string& action) {
        engine::ui::Button* f = FocusRing::Focused();
        if (!f) return false;
        if (f->actionName == action) {
            push(k.press);
            return true;
        }
        push(k.moves[(moves++ / 3) % 4]);
        return false;
    };
    o.everyFrame = [&] {
        const double t = engine::Time::unscaledTimeAsDouble();
        if (Input::GetMouseButton(0)) pointerUsed = true;
        if (done || t - last < 0.2) return;
        UIManager* ui = UIManager::InstanceIfExists();
        GameManager* gm = GameManager::Instance();
        if (ui && ui->IsActive(UIType::MAIN) && gaveUp) {
            home = true;
            done = true;
            engine::App::Quit();
            return;
        }
        if (Shown("Canvas/ProtocolPanel")) {
            accepted = reach("AcceptTouch") || accepted;
            return;
        }
        if (Shown("Canvas/LoginPanel/btnStart")) {
            reach("StartBtnClick");
            return;
        }
        if (ui && ui->IsActive(UIType::REVIVE)) {
            if (Shown("UIManager/RevivePanel/frame/cancelText")) gaveUp = reach("CancelClick") || gaveUp;
            return;
        }
        if (ui && ui->IsActive(UIType::GAMEOVER)) {
            if (t - last > 2.0) push(k.back);  // home, once the results have settled
            return;
        }
        if (!gm) return;
        if (gm->gameTipsPanel && gm->gameTipsPanel->activeInHierarchy()) {
            cardClosed = reach("CloseClick") || cardClosed;
            return;
        }
        if (!gm->IsPlay() && gm->IsCanTouch() && gm->gameCanvas &&
            gm->gameCanvas->activeInHierarchy() && !started) {
            push(k.start);  // then nothing: the ball misses and the revive offer comes
            started = true;
        }
    };
    GameFlow flow(o);
    EXPECT_EQ(flow.Run(), 0);
    EXPECT_TRUE(accepted) << k.name << ": the terms were accepted";
    EXPECT_TRUE(PlayerLocalData::IsAcceptProctol());
    EXPECT_TRUE(cardClosed) << "the hint card closed";
    EXPECT_TRUE(started) << "the run started";
    EXPECT_TRUE(gaveUp) << "the revive offer was declined";
    EXPECT_TRUE(home) << "back on the main view";
    EXPECT_EQ(flow.runsStarted(), 1);
    EXPECT_FALSE(pointerUsed);
    EXPECT_EQ(Input::lastDevice(),
              pad ? engine::InputDevice::Controller : engine::InputDevice::Keyboard);
}

INSTANTIATE_TEST_SUITE_P(
    OneInput, MenusByKeysTest,
    ::testing::Values(Keys{"keyboard", Key::Return, Key::Escape, Key::Space,
                           {Key::Tab, Key::Tab, Key::Tab, Key::Tab}},
                      Keys{"controller", Key::PadA, Key::PadB, Key::PadA,
                           {Key::Down, Key::Right, Key::Up, Key::Left}}),
    [](const ::testing::TestParamInfo<Keys>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tavorix::testing
