// A run in the real window: the game runs under Xvfb with Mesa's software renderer, the bot plays
// a few seconds of the first built-in song, and the frame is saved through the screenshot option.
// The window runs in a child process started through xvfb-run; at the frame it saves it also
// writes down where the ball, the tiles and the interface are, and the picture is checked there,
// and when each landing came against its note as heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/game_config.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "gameplay/ball.h"
#include "gameplay/block.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/game_quality.h"
#include "player/player_local_data.h"
#include "window/window_support.h"

namespace tavorix {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kW = 540, kH = 960;
// The card of a first play waits 2 s for its close button; the bot then starts the run, and the
// song's first notes come at 2.4 s, 3 s, 3.6 s... By 7.5 s a few of them were landed on even when
// slow frames delay the card's close.
constexpr double kAfter = 7.5;
constexpr int kTheme = 7;

json Rgb(const engine::Vec4& c) {
    return {c.r, c.g, c.b};
}
json Rect(const engine::ui::ScreenRect& r) {
    return {r.x, r.y, r.width, r.height};
}

json Facts(GameManager& gm) {
    json f;
    f["playing"] = gm.IsPlay();
    f["score"] = gm.judge.Score();
    f["landings"] = gm.judge.landings;
    f["scoreText"] = gm.scoreText->text();
    f["scoreRect"] = Rect(gm.scoreText->rectTransform()->ScreenBounds());
    f["progress"] = gm.progressBar->fillAmount();
    f["progressRect"] = Rect(gm.progressBar->rectTransform()->ScreenBounds());
    const engine::Camera& cam = *gm.mainCamera;
    const engine::Vec3 b = gm.ball->transform().position();
    const engine::Vec3 s = cam.WorldToScreenPoint(b);
    const float radius = gm.ball->ballScale.x * 0.5f;
    const engine::Vec3 edge = cam.WorldToScreenPoint(b + engine::Vec3(radius, 0.0f, 0.0f));
    f["ball"] = {{"x", s.x},
                 {"y", s.y},
                 {"r", std::abs(edge.x - s.x)},
                 {"color", Rgb(gm.ball->ballColor)},
                 {"visible", gm.ball->gameObject()->activeInHierarchy() && gm.ball->IsAlive}};
    json tiles = json::array();
    for (int i = gm.jumpIndex;
         i < std::min<int>(gm.jumpIndex + 8, int(gm.track.normalBlocks.size())); ++i) {
        Block* t = gm.track.normalBlocks[size_t(i)];
        if (t->IsAlive() && t->gameObject()->activeInHierarchy())
            if (json j = TileFacts(t, cam, true); !j.is_null()) tiles.push_back(j);
    }
    for (Block* t : gm.track.fakeBlockList)
        if (t->IsAlive() && t->gameObject()->activeInHierarchy())
            if (json j = TileFacts(t, cam, false); !j.is_null()) tiles.push_back(j);
    f["tiles"] = tiles;
    return f;
}

int WindowChild(const std::string& dir) {
    // Running at all means xvfb-run found a display; what fails from here on is the game's.
    PrepareWindowChild(dir, 5);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.app.screenshotPath = dir + "/frame.png";
    o.app.screenshotAfterSeconds = kAfter;
    o.bot = BotMode::Parse("perfect");
    o.sceneIndex = kTheme;
    bool written = false;
    int landings = 0;
    double longest = 0.0;  // the longest frame in real time while the song played, seconds
    auto lastFrame = std::chrono::steady_clock::now();
    json landed = json::array();
    o.observe = [&](GameManager& gm) {
        const auto now = std::chrono::steady_clock::now();
        if (gm.IsPlay())
            longest = std::max(longest, std::chrono::duration<double>(now - lastFrame).count());
        lastFrame = now;
        if (gm.judge.landings != landings) {
            landings = gm.judge.landings;
            // The tile landed on, less the three lead-in tiles, which have no note.
            const int note = gm.jumpIndex - 1 - 3;
            if (note >= 0 && note < int(gm.track.noteList.size()))
                landed.push_back({{"heard", gm.music->time() * 1000.0},
                                  {"note", gm.track.noteList[size_t(note)].Time},
                                  {"frame", engine::Time::deltaTime() * 1000.0}});
        }
        // The same test as the screenshot's: this is the frame that is saved.
        if (!written && engine::Time::timeAsDouble() + 1e-9 >= kAfter) {
            written = true;
            json f = Facts(gm);
            f["landed"] = landed;
            f["longestFrame"] = longest;
            f["maxFrame"] = engine::Time::maximumDeltaTime();
            std::ofstream(dir + "/facts.json") << f.dump(1);
        }
    };
    return GameFlow(o).Run();
}

// Hue in degrees and saturation 0..1 of a colour given in 0..1.
void HueSat(float r, float g, float b, float& hue, float& sat) {
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    sat = mx > 0.0f ? d / mx : 0.0f;
    if (d <= 1e-6f) {
        hue = 0.0f;
    } else if (mx == r) {
        hue = 60.0f * std::fmod((g - b) / d + 6.0f, 6.0f);
    } else if (mx == g) {
        hue = 60.0f * ((b - r) / d + 2.0f);
    } else {
        hue = 60.0f * ((r - g) / d + 4.0f);
    }
}
float HueDistance(float a, float b) {
    const float d = std::fmod(std::abs(a - b), 360.0f);
    return std::min(d, 360.0f - d);
}
// The colour's hue, shown on the screen at (x, y) by most of a small patch: true when the
// patch is saturated and within 30 degrees of the wanted hue.
bool PatchHasHue(const engine::Texture& t, float x, float y, float wantHue, int half = 2) {
    int hits = 0, n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const Px p = At(t, x + float(dx), y + float(dy));
            float h, s;
            HueSat(float(p.r) / 255.0f, float(p.g) / 255.0f, float(p.b) / 255.0f, h, s);
            hits += s > 0.3f && HueDistance(h, wantHue) < 30.0f;
            ++n;
        }
    return hits * 3 >= n * 2;
}
float HueOf(const json& rgb) {
    float h, s;
    HueSat(rgb[0], rgb[1], rgb[2], h, s);
    return h;
}

}  // namespace

TEST(WindowRun, ThreadedBotsRunIsDrawnWithTrackBallAndInterfaceUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_WINDOW_RUN_CHILD")) std::_Exit(WindowChild(dir));

    if (!TAVORIX_CONTENT_BUILT)
        GTEST_SKIP() << "this build makes no content (TAVORIX_BUILD_CONTENT=OFF): the window run "
                        "plays the built-in songs";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_WINDOW_RUN_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the saved frame was never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto frame = LoadFrame(child, "frame.png", "window-run.png");
    ASSERT_EQ(frame->width(), kW);
    ASSERT_EQ(frame->height(), kH);
    ASSERT_TRUE(f["playing"].get<bool>()) << "the bot had the run going";
    ASSERT_GT(f["landings"].get<int>(), 3);

    // The ball: its colour over the upper half of its disc (the lower half may lie on its tile,
    // which has the same colour).
    const json& ball = f["ball"];
    ASSERT_TRUE(ball["visible"].get<bool>());
    const float bx = ball["x"], by = ball["y"], br = ball["r"];
    ASSERT_GT(br, 8.0f) << "the ball is big enough to be seen";
    ASSERT_TRUE(bx > br && bx < kW - br && by > br && by < kH - br) << "the ball is on screen";
    int inBall = 0, ballHue = 0;
    for (float dy = -0.8f * br; dy <= -0.1f * br; dy += 1.0f)
        for (float dx = -0.6f * br; dx <= 0.6f * br; dx += 1.0f) {
            ++inBall;
            ballHue += PatchHasHue(*frame, bx + dx, by + dy, HueOf(ball["color"]), 0);
        }
    EXPECT_GE(ballHue * 10, inBall * 6) << ballHue << " of " << inBall << " pixels of the ball at "
                                        << bx << "," << by << " have its colour " << ball["color"];

    // The tiles along the track: each top face in its own colour group's colour.
    int realSeen = 0, realRight = 0, decoysRight = 0, decoysSeen = 0;
    std::string looked;  // what was found where, for the failure messages
    for (const json& t : f["tiles"]) {
        const float x = t["x"], y = t["y"];
        // Off screen, under the run interface at the top, too far off to hold a patch, or behind
        // the ball: not looked at.
        if (x < 8 || x > kW - 8 || y < 230 || y > kH - 8 || t["depth"].get<float>() <= 0) continue;
        if (t["width"].get<float>() < 30.0f) continue;
        if (std::hypot(x - bx, y - by) < br + 12.0f) continue;
        const bool right = PatchHasHue(*frame, x, y, HueOf(t["color"]));
        if (t["real"].get<bool>()) {
            ++realSeen;
            realRight += right;
        } else {
            ++decoysSeen;
            decoysRight += right;
        }
        const Px p = At(*frame, x, y);
        looked += std::string(t["real"].get<bool>() ? " tile" : " decoy") + " at " +
                  std::to_string(int(x)) + "," + std::to_string(int(y)) + " wants " +
                  t["color"].dump() + " shows " + std::to_string(p.r) + "," + std::to_string(p.g) +
                  "," + std::to_string(p.b) + (right ? "" : " (wrong)") + ";";
    }
    ASSERT_GE(realSeen, 3) << "tiles of the track ahead are on screen:" << looked;
    // A landing's flash may lie over one of them.
    EXPECT_GE((realRight + decoysRight) * 4, (realSeen + decoysSeen) * 3) << looked;
    EXPECT_GE(realRight, 3) << looked;

    // The song leads: every landing on a note's tile comes as that note is heard, at most the
    // frame it is noticed in after it (the music's position as heard, a few ms of smoothing).
    // That holds while every frame is shorter than the longest frame the game accepts; past it
    // the music runs ahead of the game by design (a sanitizer build draws a frame in far more
    // than a third of a second, and so may a machine too busy to give the test its cores), and
    // then only the drawing is checked.
    const bool inBudget = f["longestFrame"].get<double>() < f["maxFrame"].get<double>();
    if (!kSanitized && inBudget) {
        ASSERT_GE(f["landed"].size(), 3u) << f["landed"].dump();
        std::cout << "landings after their notes as heard (ms):";
        for (const json& l : f["landed"])
            std::cout << " " << l["heard"].get<double>() - l["note"].get<double>();
        std::cout << "\n";
        for (const json& l : f["landed"]) {
            const double late = l["heard"].get<double>() - l["note"].get<double>();
            EXPECT_GE(late, -5.0) << "a landing before its note was heard: " << l.dump();
            EXPECT_LE(late, l["frame"].get<double>() + 5.0)
                << "a landing a frame late: " << l.dump();
        }
    } else if (!kSanitized) {
        std::cout << "landing times not checked: a frame took "
                  << f["longestFrame"].get<double>() * 1000.0 << " ms\n";
    }

    // The interface: the score in white glyphs inside its box, the progress bar part filled.
    EXPECT_NE(f["scoreText"].get<std::string>(), "0");
    EXPECT_GT(f["score"].get<int>(), 0);
    const json& sr = f["scoreRect"];
    int white = 0;
    for (int y = int(sr[1]); y < int(float(sr[1]) + float(sr[3])); ++y)
        for (int x = int(sr[0]); x < int(float(sr[0]) + float(sr[2])); ++x) {
            const Px p = At(*frame, float(x), float(y));
            white += p.r > 200 && p.g > 200 && p.b > 200;
        }
    EXPECT_GT(white, 300) << "score glyphs";
    EXPECT_LT(white, int(float(sr[2]) * float(sr[3]) * 0.5f)) << "glyphs, not a filled box";
    const json& pr = f["progressRect"];
    const float fill = f["progress"];
    ASSERT_GT(fill, 0.0f);
    ASSERT_LT(fill, 0.6f);
    const float py = float(pr[1]) + float(pr[3]) * 0.5f;
    const Px filled = At(*frame, float(pr[0]) + float(pr[2]) * fill * 0.5f + 2.0f, py);
    const Px empty = At(*frame, float(pr[0]) + float(pr[2]) * 0.85f, py);
    EXPECT_TRUE(filled.g > filled.r + 40 && filled.g > filled.b + 40)
        << "the filled part is green: " << filled.r << "," << filled.g << "," << filled.b;
    EXPECT_LT(empty.r + empty.g + empty.b, 3 * 90)
        << "the rest is dark: " << empty.r << "," << empty.g << "," << empty.b;
}

}  // namespace tavorix
