// The window opens where the player left it: under Xvfb (a 1280 x 1024 screen, no window
// manager) a child process launches the window five times over one preference store, as five
// launches of the game would, and writes down where each opened:
//   1. a first launch: the default size, centred; the player moves it to 120,40 and sizes it
//      600 x 800;
//   2. it comes back there, and the player makes it fullscreen;
//   3. it comes back fullscreen, and leaving fullscreen brings back 120,40 and 600 x 800;
//   4. a damaged store (a place on no display, a size of another type): the default, centred;
//   5. a size larger than the screen at a place near its corner: cut to the screen, inside it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "common/xvfb_child.h"
#include "engine/app/app.h"
#include "engine/app/window_place.h"
#include "engine/core/world.h"
#include "engine/prefs.h"

using namespace engine;
using nlohmann::json;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

json Where() {
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(win, &x, &y);
    SDL_GetWindowSize(win, &w, &h);
    const bool full = (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}, {"fullscreen", full}};
}

// One launch: opens the window as the game does, notes where it opened, lets `act` do what
// the player does (a few frames in, so the window's events are in), waits until `settled`
// holds (the display takes its time under load; at most 10 s), then closes it.
json Launch(const std::function<void(SDL_Window*)>& act,
            const std::function<bool(const json&)>& settled) {
    World::Reset();
    AppOptions o;
    o.headless = false;
    o.width = 540;
    o.height = 960;
    o.nullAudio = true;
    RememberWindowPlace(o);
    json facts;
    int frame = 0;
    o.onFrame = [&] {
        ++frame;
        if (frame == 3) {
            SDL_Rect d{0, 0, 0, 0};
            SDL_GetDisplayUsableBounds(0, &d);
            facts["screen"] = {d.w, d.h};
            facts["opened"] = Where();
            if (act) act(SDL_GL_GetCurrentWindow());
        }
        if (frame > 3 && ((settled ? settled(Where()) : frame >= 10) || frame > 600)) {
            facts["closing"] = Where();
            App::Quit();
        }
    };
    facts["rc"] = App::Run(o);
    return facts;
}

int PlaceChild(const std::string& dir) {
    tavorix::MarkChildStarted(dir);
    Prefs::Open(dir + "/prefs.db");
    json out = json::array();
    out.push_back(Launch(
        [](SDL_Window* w) {
            SDL_SetWindowPosition(w, 120, 40);
            SDL_SetWindowSize(w, 600, 800);
        },
        [](const json& p) { return p["x"] == 120 && p["y"] == 40 && p["w"] == 600; }));
    out.push_back(Launch([](SDL_Window*) { App::SetFullscreen(true); },
                         [](const json& p) { return p["w"] == kScreenW && p["h"] == kScreenH; }));
    out.push_back(Launch([](SDL_Window*) { App::SetFullscreen(false); },
                         [](const json& p) { return p["w"] == 600 && p["x"] == 120; }));
    Prefs::SetInt(kWindowXKey, 99999);
    Prefs::SetInt(kWindowYKey, -50000);
    Prefs::SetString(kWindowWidthKey, "wide");
    out.push_back(Launch(nullptr, nullptr));
    Prefs::SetInt(kWindowXKey, 1200);
    Prefs::SetInt(kWindowYKey, 1000);
    Prefs::SetInt(kWindowWidthKey, 3000);
    Prefs::SetInt(kWindowHeightKey, 2000);
    Prefs::SetInt(kWindowFullscreenKey, 0);
    out.push_back(Launch(nullptr, nullptr));
    Prefs::Close();
    std::ofstream(dir + "/launches.json") << out.dump(1);
    return 0;
}

}  // namespace

TEST(Window, ThreadedTheWindowOpensWhereItWasClosedAndADamagedPlaceFallsBackUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_PLACE_CHILD")) std::_Exit(PlaceChild(dir));
    if (!tavorix::XvfbInstalled())
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const tavorix::XvfbChild child("TAVORIX_PLACE_CHILD", "1280x1024x24");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    std::ifstream in(child.dir() / "launches.json");
    ASSERT_TRUE(in);
    const json l = json::parse(in);
    ASSERT_EQ(l.size(), 5u) << l.dump(1);
    for (const auto& launch : l) EXPECT_EQ(launch["rc"], 0);
    // Two xvfb-run -a started at once on the machine may share a display: the child then drew
    // on another's screen, whose size is not the one the places below are worked out for.
    for (const auto& launch : l)
        if (launch["screen"] != json::array({kScreenW, kScreenH}))
            GTEST_SKIP() << "the child's display is " << launch["screen"] << ", not the "
                         << kScreenW << "x" << kScreenH << " asked for";
    auto expectPlace = [](const json& p, int x, int y, int w, int h, const char* what) {
        EXPECT_EQ(p["x"], x) << what;
        EXPECT_EQ(p["y"], y) << what;
        EXPECT_EQ(p["w"], w) << what;
        EXPECT_EQ(p["h"], h) << what;
        EXPECT_FALSE(p["fullscreen"].get<bool>()) << what;
    };
    const int cx = (kScreenW - 540) / 2, cy = (kScreenH - 960) / 2;
    expectPlace(l[0]["opened"], cx, cy, 540, 960, "a first launch opens centred");
    expectPlace(l[0]["closing"], 120, 40, 600, 800, "the player's move and size took");
    expectPlace(l[1]["opened"], 120, 40, 600, 800, "the next launch opens where it was left");
    EXPECT_TRUE(l[1]["closing"]["fullscreen"].get<bool>());
    EXPECT_TRUE(l[2]["opened"]["fullscreen"].get<bool>()) << "closed fullscreen, back fullscreen";
    expectPlace(l[2]["closing"], 120, 40, 600, 800, "leaving fullscreen gives the place back");
    expectPlace(l[3]["opened"], cx, cy, 540, 960, "a damaged place: the default, centred");
    // Too large for the screen: the screen's size, inside it.
    expectPlace(l[4]["opened"], 0, 0, kScreenW, kScreenH, "a place larger than the screen");
}
