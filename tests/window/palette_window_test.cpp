// The colour-blind tile palette in the real window: under Xvfb the game sets up the first
// built-in song twice, once with the standard colours and once with the colour-blind palette,
// and saves the waiting track (start tile, three lead-in tiles, the ball) each time. The lead-in
// tiles and the ball are drawn in colour 2 of the first group: pink in the standard colours, pale
// yellow in the palette, so every pixel on their tops must move from the one to the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/app.h"
#include "engine/core/time.h"
#include "gameplay/ball.h"
#include "gameplay/block.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "player/tile_palette.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

using nlohmann::json;

constexpr int kW = 540, kH = 960;
constexpr double kAfter = 1.5;  // the track is built and waits for the first touch
constexpr int kTheme = 7;

int PaletteChild(const std::string& dir) {
    PrepareWindowChild(dir, 5);
    const bool colourBlind = std::getenv("TAVORIX_PALETTE_ON") != nullptr;
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.app.screenshotPath = dir + "/frame.png";
    o.app.screenshotAfterSeconds = kAfter;
    o.sceneIndex = kTheme;
    o.onStart = [colourBlind] {
        PlayerLocalData::SetIsFirstPlay(false);  // no first-play card over the track
        TilePalette::SetColourBlind(colourBlind);
    };
    bool written = false;
    o.observe = [&](GameManager& gm) {
        // The same test as the screenshot's: this is the frame that is saved.
        if (written || engine::Time::timeAsDouble() + 1e-9 < kAfter || !gm.ball) return;
        written = true;
        json tiles = json::array();
        for (size_t i = 0; i < std::min<size_t>(3, gm.track.normalBlocks.size()); ++i)
            tiles.push_back(TileFacts(gm.track.normalBlocks[i], *gm.mainCamera, true));
        const engine::Vec4 b = gm.ball->ballColor;
        json f = {
            {"colourBlind", gm.ColourBlindTiles()}, {"tiles", tiles}, {"ball", {b.r, b.g, b.b}}};
        std::ofstream(dir + "/facts.json") << f.dump(1);
    };
    o.everyFrame = [&] {
        if (written && engine::Time::timeAsDouble() > kAfter + 0.5) engine::App::Quit();
    };
    return GameFlow(o).Run();
}

// A colour with its brightness divided out: lighting and a theme's shading scale a tile's
// colour, they do not turn it.
engine::Vec3 Balance(float r, float g, float b) {
    const float m = std::max({r, g, b, 1e-6f});
    return engine::Vec3(r / m, g / m, b / m);
}
float Apart(const engine::Vec3& a, const engine::Vec3& b) {
    const engine::Vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

struct Shot {
    json facts;
    std::shared_ptr<engine::Texture> frame;
};

}  // namespace

TEST(WindowRun, ThreadedColourBlindPaletteRepaintsTheTilesUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_PALETTE_WINDOW_CHILD"))
        std::_Exit(PaletteChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (song list)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    Shot shots[2];
    for (int on = 0; on < 2; ++on) {
        SCOPED_TRACE(on ? "colour-blind palette" : "standard colours");
        const XvfbChild child(
            "TAVORIX_PALETTE_WINDOW_CHILD", "540x960x24",
            on ? std::vector<std::string>{"TAVORIX_PALETTE_ON=1"} : std::vector<std::string>{});
        if (!child.started()) GTEST_SKIP() << child.Describe();
        ASSERT_TRUE(child.succeeded()) << child.Describe();
        ASSERT_TRUE(child.Has("facts.json")) << "the waiting track was never reached";
        std::ifstream in(child.dir() / "facts.json");
        shots[on].facts = json::parse(in);
        shots[on].frame = LoadFrame(child, "frame.png", on ? "palette_on.png" : "palette_off.png");
        ASSERT_EQ(shots[on].frame->width(), kW);
        ASSERT_EQ(shots[on].facts["colourBlind"].get<bool>(), on == 1);
        ASSERT_EQ(shots[on].facts["tiles"].size(), 3u);
    }
    const engine::Vec3 standard =
        Balance(GameManager::noteColorArr[2].r, GameManager::noteColorArr[2].g,
                GameManager::noteColorArr[2].b);
    const engine::Vec3 safe =
        Balance(GameManager::colourBlindColorArr[2].r, GameManager::colourBlindColorArr[2].g,
                GameManager::colourBlindColorArr[2].b);
    for (int on = 0; on < 2; ++on) {
        SCOPED_TRACE(on ? "colour-blind palette" : "standard colours");
        const json& f = shots[on].facts;
        const engine::Vec3 want = on ? safe : standard, other = on ? standard : safe;
        // The ball takes the palette's colour with the tiles.
        const engine::Vec3 ball = Balance(f["ball"][0], f["ball"][1], f["ball"][2]);
        EXPECT_LT(Apart(ball, want), 0.05f) << f["ball"];
        // Each lead-in tile's top, as drawn, is nearer its palette's colour than the other's;
        // all three are, bar one a hint may lie over.
        int right = 0;
        std::string looked;
        for (const json& t : f["tiles"]) {
            ASSERT_FALSE(t.is_null());
            const float x = t["x"], y = t["y"];
            ASSERT_TRUE(x > 4 && x < kW - 4 && y > 4 && y < kH - 4) << t;
            const Px p = Mean(*shots[on].frame, x, y, 2);
            const engine::Vec3 seen = Balance(float(p.r), float(p.g), float(p.b));
            const bool ok = Apart(seen, want) + 0.2f < Apart(seen, other);
            right += ok;
            looked += " " + std::to_string(p.r) + "," + std::to_string(p.g) + "," +
                      std::to_string(p.b) + " at " + std::to_string(int(x)) + "," +
                      std::to_string(int(y)) + (ok ? "" : " (wrong)");
        }
        EXPECT_GE(right, 2) << looked;
    }
    // And between the two pictures the same tile's pixels moved far (the track waits at its
    // start, so the tile stands where it stood).
    const json& a = shots[0].facts["tiles"][1];
    const json& b = shots[1].facts["tiles"][1];
    EXPECT_NEAR(a["x"].get<float>(), b["x"].get<float>(), 2.0f);
    EXPECT_NEAR(a["y"].get<float>(), b["y"].get<float>(), 2.0f);
    EXPECT_GT(Distance(Mean(*shots[0].frame, a["x"], a["y"], 2),
                       Mean(*shots[1].frame, b["x"], b["y"], 2)),
              120);
}

}  // namespace tavorix
