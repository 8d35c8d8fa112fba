// The quick drawing (clear objects left out, hidden faces of closed shapes dropped, alike opaque
// objects drawn together in one instanced draw) must look like the plain one. Each theme's run is
// played in the window under Xvfb; at a fixed moment of the run the same frame is drawn both ways
// and the two pictures compared pixel by pixel.
//
// Both pictures come from the same scene in the same process, so the comparison holds whatever
// Mesa version draws them; a stored reference picture would not (llvmpipe's rasterising and the
// run's frame times differ between machines, and with them where the ball is at a given second).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/game_config.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kW = 540, kH = 960;
// The run is going by then (the first play's card closes at 2 s, the first notes come from
// 2.4 s), with the day sky showing and the night and fever pictures clear.
constexpr double kAfter = 5.0;

struct Drawn {
    std::vector<uint8_t> rgba;
    size_t meshes = 0, drawCalls = 0;
};

Drawn DrawFrame(engine::Renderer& r, bool plain) {
    engine::Renderer::plainDrawing = plain;
    r.Render(engine::Screen::width(), engine::Screen::height());
    engine::Renderer::plainDrawing = false;
    Drawn d;
    d.meshes = r.lastStats().meshes;
    d.drawCalls = r.lastStats().meshDrawCalls;
    int w = 0, h = 0;
    if (!r.ReadPixels(w, h, d.rgba) || w != kW || h != kH) d.rgba.clear();
    return d;
}

int LookChild(const std::string& dir, int theme) {
    PrepareWindowChild(dir, 5);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.bot = BotMode::Parse("perfect");
    o.sceneIndex = theme;
    bool done = false;
    o.observe = [&](GameManager& gm) {
        if (done || engine::Time::timeAsDouble() + 1e-9 < kAfter) return;
        done = true;
        engine::Renderer* r = engine::Renderer::Current();
        if (!r) return;
        const Drawn plain = DrawFrame(*r, true), quick = DrawFrame(*r, false);
        if (plain.rgba.empty() || quick.rgba.size() != plain.rgba.size()) return;
        engine::WritePng(dir + "/plain.png", kW, kH, plain.rgba);
        engine::WritePng(dir + "/quick.png", kW, kH, quick.rgba);
        std::ofstream(dir + "/facts.json") << json{
            {"playing", gm.IsPlay()},
            {"plainMeshes", plain.meshes},
            {"quickMeshes", quick.meshes},
            {"plainDrawCalls", plain.drawCalls},
            {"quickDrawCalls", quick.drawCalls}}.dump();
        engine::App::Quit();
    };
    return GameFlow(o).Run();
}

}  // namespace

TEST(WindowRun, ThreadedEveryThemeLooksTheSameDrawnQuickAndPlainUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_LOOK_CHILD"))
        std::_Exit(LookChild(dir, std::atoi(std::getenv("TAVORIX_LOOK_THEME"))));
    if (!TAVORIX_CONTENT_BUILT)
        GTEST_SKIP() << "this build makes no content (TAVORIX_BUILD_CONTENT=OFF): the runs play "
                        "the built-in songs";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (int theme = 2; theme <= 7; ++theme) {
        SCOPED_TRACE("theme " + std::to_string(theme));
        const XvfbChild child("TAVORIX_LOOK_CHILD", "540x960x24",
                              {"TAVORIX_LOOK_THEME=" + std::to_string(theme)});
        if (!child.started()) GTEST_SKIP() << child.Describe();
        ASSERT_TRUE(child.succeeded()) << child.Describe();
        ASSERT_TRUE(child.Has("facts.json")) << "the compared frame was never reached";
        std::ifstream in(child.dir() / "facts.json");
        const json f = json::parse(in);
        const std::string t = std::to_string(theme);
        auto plain = LoadFrame(child, "plain.png", "look-" + t + "-plain.png");
        auto quick = LoadFrame(child, "quick.png", "look-" + t + "-quick.png");
        ASSERT_TRUE(plain && quick);
        EXPECT_TRUE(f["playing"].get<bool>());
        // The night sky and the fever picture are clear by day: the quick drawing leaves them
        // out.
        EXPECT_LE(f["quickMeshes"].get<size_t>() + 2, f["plainMeshes"].get<size_t>());
        // The plain drawing takes a draw per object; the quick one draws the track's and the
        // scenery's many alike objects together.
        EXPECT_EQ(f["plainDrawCalls"].get<size_t>(), f["plainMeshes"].get<size_t>());
        EXPECT_LE(f["quickDrawCalls"].get<size_t>() * 3, f["quickMeshes"].get<size_t>() * 2);

        // Edges where a back face and a front face meet at the same depth may round either
        // way, and a small ball drawn with fewer faces has its outline a fraction of a pixel
        // off: a pixel of the quick picture is wrong only when no pixel around the same place
        // in the plain one has its colour. Pixels may differ a little, no area may change.
        auto worstOf = [](uint32_t a, uint32_t b) {
            int worst = 0;
            for (int shift : {24, 16, 8})
                worst =
                    std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
            return worst;
        };
        size_t off = 0, bad = 0;
        double sum = 0.0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t a = plain->PixelAt(x, y), b = quick->PixelAt(x, y);
                for (int shift : {24, 16, 8})
                    sum += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
                const int worst = worstOf(a, b);
                off += worst > 2;
                if (worst <= 24) continue;
                int nearest = worst;
                for (int ny = std::max(0, y - 1); ny <= std::min(kH - 1, y + 1); ++ny)
                    for (int nx = std::max(0, x - 1); nx <= std::min(kW - 1, x + 1); ++nx)
                        nearest = std::min(nearest, worstOf(plain->PixelAt(nx, ny), b));
                bad += nearest > 24;
            }
        const size_t all = size_t(kW) * kH;
        EXPECT_LE(bad, all / 2000)
            << off << " pixels differ, " << bad << " by more than 24 from all their neighbours";
        EXPECT_LT(sum / double(all * 3), 0.25) << "mean difference per channel";
    }
}

}  // namespace tavorix
