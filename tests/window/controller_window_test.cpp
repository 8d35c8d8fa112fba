// The game played with a game controller alone, in the real window: under Xvfb a child process
// plugs in SDL's virtual game controller once the window is up and presses its buttons as a
// player would (SDL turns them into the window's controller events), from the terms of a first
// launch, through the title and the first run (its hint card, its start, its revive offer, its
// results) back to the main view. Nothing else reaches the game: no key, no pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/widgets.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

using engine::Input;
using engine::ui::FocusRing;
using nlohmann::json;

bool Shown(const std::string& path) {
    engine::GameObject* g = engine::ui::UIScript::Find(path);
    return g && g->activeInHierarchy();
}

int PadChild(const std::string& dir) {
    PrepareWindowChild(dir, 11);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = 540;
    o.app.height = 960;
    o.menus = true;
    o.login = true;
    SDL_Joystick* pad = nullptr;
    o.onStart = [&] {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;  // button i is the controller's button i
        d.name = "test pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index >= 0) pad = SDL_JoystickOpen(index);
    };
    json facts = {{"accepted", false}, {"started", false}, {"cardClosed", false},
                  {"gaveUp", false},   {"home", false},    {"pointerUsed", false},
                  {"keysFromPad", 0}};
    double last = 0.0;
    int moves = 0;
    int held = -1;  // the button down since the last frame, released on this one
    bool done = false;
    auto press = [&](SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(pad, b, SDL_PRESSED);
        held = b;
        last = engine::Time::unscaledTimeAsDouble();
    };
    // Presses A when the focused button does `action`, else walks the ring on with the d-pad.
    auto reach = [&](const std::string& action) {
        engine::ui::Button* f = FocusRing::Focused();
        if (!f) return false;
        if (f->actionName == action) {
            press(SDL_CONTROLLER_BUTTON_A);
            return true;
        }
        static const SDL_GameControllerButton kMoves[4] = {
            SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
            SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT};
        press(kMoves[(moves++ / 3) % 4]);
        return false;
    };
    o.everyFrame = [&] {
        const double t = engine::Time::unscaledTimeAsDouble();
        if (Input::GetMouseButton(0)) facts["pointerUsed"] = true;
        for (engine::Key k : {engine::Key::PadA, engine::Key::PadB, engine::Key::Down})
            if (Input::GetKeyDown(k)) facts["keysFromPad"] = facts["keysFromPad"].get<int>() + 1;
        if (held >= 0) {
            SDL_JoystickSetVirtualButton(pad, held, SDL_RELEASED);
            held = -1;
            return;
        }
        if (t > 120.0) {
            facts["timedOut"] = true;
            done = true;
            engine::App::Quit();
        }
        if (done || !pad || t - last < 0.25 || t < 1.0) return;  // the controller arrives first
        UIManager* ui = UIManager::InstanceIfExists();
        GameManager* gm = GameManager::Instance();
        if (ui && ui->IsActive(UIType::MAIN) && facts["gaveUp"].get<bool>()) {
            facts["home"] = true;
            done = true;
            engine::App::Quit();
            return;
        }
        if (Shown("Canvas/ProtocolPanel")) {
            if (reach("AcceptTouch")) facts["accepted"] = true;
            return;
        }
        if (Shown("Canvas/LoginPanel/btnStart")) {
            reach("StartBtnClick");
            return;
        }
        if (ui && ui->IsActive(UIType::REVIVE)) {
            if (Shown("UIManager/RevivePanel/frame/cancelText") && reach("CancelClick"))
                facts["gaveUp"] = true;
            return;
        }
        if (ui && ui->IsActive(UIType::GAMEOVER)) {
            if (t - last > 2.0) press(SDL_CONTROLLER_BUTTON_B);  // home, once it has settled
            return;
        }
        if (!gm) return;
        if (gm->gameTipsPanel && gm->gameTipsPanel->activeInHierarchy()) {
            if (reach("CloseClick")) facts["cardClosed"] = true;
            return;
        }
        if (!gm->IsPlay() && gm->IsCanTouch() && gm->gameCanvas &&
            gm->gameCanvas->activeInHierarchy() && !facts["started"].get<bool>()) {
            press(SDL_CONTROLLER_BUTTON_A);  // then nothing: the ball misses, the revive offer
            facts["started"] = true;
        }
    };
    GameFlow flow(o);
    const int rc = flow.Run();
    facts["padOpened"] = pad != nullptr;
    facts["runsStarted"] = flow.runsStarted();
    facts["acceptStored"] = PlayerLocalData::IsAcceptProctol();
    facts["lastDeviceIsPad"] = Input::lastDevice() == engine::InputDevice::Controller;
    std::ofstream(dir + "/facts.json") << facts.dump(1);
    return rc;
}

}  // namespace

TEST(WindowRun, ThreadedAVirtualControllerAlonePlaysFromTheTermsThroughARunBackToTheMainView) {
    if (const char* dir = std::getenv("TAVORIX_PAD_WINDOW_CHILD")) std::_Exit(PadChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (song list)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_PAD_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    std::ifstream in(child.dir() / "facts.json");
    ASSERT_TRUE(in) << "the child wrote no facts";
    const json f = json::parse(in);
    ASSERT_TRUE(f["padOpened"].get<bool>()) << "SDL gave no virtual controller";
    EXPECT_FALSE(f.contains("timedOut")) << f.dump(1);
    EXPECT_TRUE(f["accepted"].get<bool>()) << "the terms were accepted";
    EXPECT_TRUE(f["acceptStored"].get<bool>());
    EXPECT_TRUE(f["cardClosed"].get<bool>()) << "the hint card closed";
    EXPECT_TRUE(f["started"].get<bool>()) << "the run started";
    EXPECT_EQ(f["runsStarted"].get<int>(), 1);
    EXPECT_TRUE(f["gaveUp"].get<bool>()) << "the revive offer was declined";
    EXPECT_TRUE(f["home"].get<bool>()) << "back on the main view";
    EXPECT_FALSE(f["pointerUsed"].get<bool>());
    // The presses came through the window's controller events, as keys of the controller.
    EXPECT_GT(f["keysFromPad"].get<int>(), 4);
    EXPECT_TRUE(f["lastDeviceIsPad"].get<bool>());
}

}  // namespace tavorix
