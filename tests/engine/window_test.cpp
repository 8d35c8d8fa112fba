// The real window: the app runs under Xvfb with Mesa's software renderer, draws a small scene
// of known colours and saves the frame through its screenshot option; the picture is checked
// pixel by pixel here. The window runs in a child process started through xvfb-run.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/xvfb_child.h"
#include "engine/app/app.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/render/ui_overlay.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

using namespace engine;

namespace {

constexpr int kW = 540, kH = 960;

struct SceneRefs {
    Camera* cam;
    Vec3 red, lit, fogged, glass, textured, spark;
};

std::shared_ptr<Material> Unlit(const Vec4& c) {
    auto m = Material::Create("unlit", c);
    m->unlit = true;
    return m;
}

// Boxes of known colours in front of a camera at the origin looking down +z.
SceneRefs BuildScene() {
    SceneRefs s{};
    auto* camGo = GameObject::Create("Main Camera");
    s.cam = camGo->AddComponent<Camera>();
    s.cam->fieldOfView = 60;
    s.cam->backgroundColor = Vec4(0, 0, 1, 1);
    s.cam->fog = true;
    s.cam->fogColor = Vec4(0, 1, 0, 1);
    s.cam->fogStart = 30;
    s.cam->fogEnd = 40;
    auto* lightGo = GameObject::Create("Sun");
    auto* light = lightGo->AddComponent<Light>();
    light->color = Vec3(0.5f);
    lightGo->transform().SetEulerAngles(Vec3(0, 0, 0));  // shining along +z, at the boxes
    RenderSettings::ambientLight = Vec3(0.2f);

    auto box = [](const char* name, Vec3 at, float size, std::shared_ptr<Material> m) {
        auto* go = GameObject::Create(name);
        go->transform().SetPosition(at);
        go->transform().SetLocalScale(Vec3(size));
        go->AddComponent<MeshRenderer>(MeshKind::Box, std::move(m));
    };
    s.red = Vec3(0, 0, 10);
    box("red", s.red, 2, Unlit(Vec4(1, 0, 0, 1)));
    s.lit = Vec3(-2.5f, 3, 10);
    box("lit", s.lit, 1.5f, Material::Create("white", Vec4(1)));
    s.fogged = Vec3(10, 12, 50);  // beyond the fog's end: pure fog colour
    box("fogged", s.fogged, 8, Unlit(Vec4(1, 1, 1, 1)));
    // Half-transparent white over the lower half of the red box.
    s.glass = Vec3(0, -0.5f, 8);
    auto glass = Unlit(Vec4(1, 1, 1, 0.5f));
    auto* q = GameObject::Create("glass");
    q->transform().SetPosition(s.glass);
    q->AddComponent<MeshRenderer>(MeshKind::Quad, glass);
    // A generated texture, rows from the top: black | white above, red below.
    std::vector<uint8_t> px(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &px[size_t(y * 4 + x) * 4];
            uint8_t v = x < 2 ? 0 : 255;
            p[0] = y < 2 ? v : 255;
            p[1] = p[2] = y < 2 ? v : 0;
            p[3] = 255;
        }
    auto tex = Textures::Register("test/halves", 4, 4, px);
    tex->filter = TextureFilter::Nearest;
    auto tm = Unlit(Vec4(1));
    tm->baseMap = tex;
    s.textured = Vec3(0, -4, 10);
    auto* t = GameObject::Create("textured");
    t->transform().SetPosition(s.textured);
    t->transform().SetLocalScale(Vec3(2));
    t->AddComponent<MeshRenderer>(MeshKind::Quad, tm);
    // One red glow, still, drawn as a camera-facing soft spot added over the background.
    s.spark = Vec3(2.5f, -1.5f, 10);
    auto* ps = GameObject::Create("spark")->AddComponent<ParticleSystem>();
    ps->transform().SetPosition(s.spark);
    ps->shape = ParticleShape::Point;
    ps->rateOverTime = 0;
    ps->bursts = {{0.0f, 1}};
    ps->startSpeed = 0.0f;
    ps->startLifetime = 10.0f;
    ps->startSize = 1.5f;
    ps->startColor = Vec4(1, 0, 0, 1);
    return s;
}

// The interface: a 720 x 1280 reference canvas, drawn at 0.75 in a 540 x 960 window.
struct UiRefs {
    Vec2 plain, half, picture, text, snow;  // widget centres on the screen
};
UiRefs BuildInterface() {
    auto* cgo = GameObject::Create("Canvas");
    ui::EnsureRect(cgo);
    cgo->AddComponent<ui::Canvas>();
    cgo->AddComponent<ui::CanvasScaler>();
    auto widget = [&](const char* name, Vec2 at, Vec2 size) {
        auto* go = GameObject::Create(name, cgo);
        auto* rt = ui::EnsureRect(go);
        rt->SetSizeDelta(size);
        rt->SetAnchoredPosition(at);
        return go;
    };
    auto toScreen = [](Vec2 canvas) {
        return Vec2(270 + canvas.x * 0.75f, 480 - canvas.y * 0.75f);
    };
    UiRefs u{};
    auto* plain = widget("plain", {-200, -500}, {200, 100})->AddComponent<ui::Image>();
    plain->SetColor(Vec4(0, 1, 1, 1));
    u.plain = toScreen({-200, -500});
    auto* half = widget("half", {200, -500}, {200, 100})->AddComponent<ui::Image>();
    half->SetColor(Vec4(1, 1, 1, 1));
    half->type = ui::Image::Type::Filled;
    half->fillMethod = ui::Image::FillMethod::Horizontal;
    half->SetFillAmount(0.5f);
    u.half = toScreen({200, -500});
    // A run-time picture (a downloaded cover, say): red above, green below.
    std::vector<uint8_t> px = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    auto* pic = widget("cover", {0, -300}, {120, 120})->AddComponent<ui::Image>();
    pic->SetSprite(ui::CreateSprite("cover", 2, 2, px));
    u.picture = toScreen({0, -300});
    auto* text = widget("score", {0, 560}, {600, 120})->AddComponent<ui::Text>();
    text->SetText("12,345");
    text->fontSize = 90;
    u.text = toScreen({0, 560});
    // White text with an outline over a white field (a snowy sky): the ring makes it readable.
    // (A strip along the bottom, below everything else.)
    auto* snow = widget("snow", {0, -600}, {720, 80})->AddComponent<ui::Image>();
    snow->SetColor(Vec4(1, 1, 1, 1));
    auto* hint = widget("hint", {0, -600}, {720, 80})->AddComponent<ui::Text>();
    hint->SetText("888");
    hint->fontSize = 56;
    hint->outlineWidth = 4;
    u.snow = toScreen({0, -600});
    return u;
}

void InstallOverlay() {
    Renderer::SetOverlayPass([](Renderer& r, int, int) {
        auto quad = [](float x, float y, float w, float h, Vec4 c) {
            std::vector<OverlayVertex> v = {{{x, y}, {0, 0}, c},         {{x + w, y}, {1, 0}, c},
                                            {{x + w, y + h}, {1, 1}, c}, {{x, y}, {0, 0}, c},
                                            {{x + w, y + h}, {1, 1}, c}, {{x, y + h}, {0, 1}, c}};
            return v;
        };
        auto yellow = quad(0, 0, 40, 40, Vec4(1, 1, 0, 1));
        r.DrawOverlay(nullptr, yellow.data(), yellow.size(), nullptr);
        // A wide magenta bar clipped to its first 30 pixels, as a mask would.
        auto bar = quad(100, 0, 300, 40, Vec4(1, 0, 1, 1));
        OverlayClip clip{100, 0, 30, 40};
        r.DrawOverlay(nullptr, bar.data(), bar.size(), &clip);
    });
}

int WindowChild(const std::string& dir) {
    World::Reset();
    AppOptions o;
    o.headless = false;
    o.width = kW;
    o.height = kH;
    o.nullAudio = true;
    o.screenshotPath = dir + "/frame.png";
    o.screenshotAfterSeconds = 0.25;
    o.onStart = [dir] {
        BuildScene();
        BuildInterface();
        InstallOverlay();
        tavorix::MarkChildStarted(dir);
    };
    return App::Run(o);
}

// The glyph atlas, sent to the window a few new glyphs at a time: a text takes new characters
// at a new size every frame for 40 frames; over the upper part of the screen the overlay pass
// then shows the atlas's top-left corner 1:1, white over black, and keeps the atlas's own
// pixels of that corner as they were in the same frame.
constexpr int kAtlasShownH = 600;

int AtlasChild(const std::string& dir) {
    World::Reset();
    UiOverlay::ClearCache();
    AppOptions o;
    o.headless = false;
    o.width = kW;
    o.height = kH;
    o.nullAudio = true;
    o.screenshotPath = dir + "/atlas.png";
    o.screenshotAfterSeconds = 0.5;
    static ui::Text* text = nullptr;
    static int frame = 0;
    static std::vector<uint8_t> shown(size_t(kW) * kAtlasShownH * 4);
    o.onStart = [dir] {
        GameObject::Create("Main Camera")->AddComponent<Camera>()->backgroundColor =
            Vec4(0, 0, 0, 1);
        auto* cgo = GameObject::Create("Canvas");
        ui::EnsureRect(cgo);
        cgo->AddComponent<ui::Canvas>();
        cgo->AddComponent<ui::CanvasScaler>();
        auto* go = GameObject::Create("letters", cgo);
        ui::EnsureRect(go)->SetSizeDelta({700, 200});
        ui::EnsureRect(go)->SetAnchoredPosition({0, -500});
        text = go->AddComponent<ui::Text>();
        Renderer::SetOverlayPass([](Renderer& r, int, int) {
            auto atlas = UiOverlay::glyphAtlas();
            if (!atlas) return;
            const float w = float(kW), h = float(kAtlasShownH);
            const float u = w / float(atlas->width()), v = h / float(atlas->height());
            auto quad = [&](Vec4 c, float u1, float v1) {
                return std::vector<OverlayVertex>{{{0, 0}, {0, 0}, c},   {{w, 0}, {u1, 0}, c},
                                                  {{w, h}, {u1, v1}, c}, {{0, 0}, {0, 0}, c},
                                                  {{w, h}, {u1, v1}, c}, {{0, h}, {0, v1}, c}};
            };
            auto black = quad(Vec4(0, 0, 0, 1), 1, 1);
            r.DrawOverlay(nullptr, black.data(), black.size(), nullptr);
            auto glyphs = quad(Vec4(1), u, v);
            r.DrawOverlay(atlas, glyphs.data(), glyphs.size(), nullptr);
            for (int y = 0; y < kAtlasShownH; ++y)
                for (int x = 0; x < kW; ++x) {
                    uint8_t* p = &shown[(size_t(y) * kW + size_t(x)) * 4];
                    p[0] = p[1] = p[2] = uint8_t(atlas->PixelAt(x, y) & 255);
                    p[3] = 255;
                }
        });
        tavorix::MarkChildStarted(dir);
    };
    o.onFrame = [] {
        static const std::string kChars =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        // Game time stands still while the text changes (and the 8 frames after, when it goes
        // back to its exact size), so the picture is taken after all of it however slowly the
        // frames come (a sanitizer build, a loaded machine).
        Time::SetTimeScale(frame < 48 ? 0.0f : 1.0f);
        if (frame < 40) {
            std::string s;
            for (int i = 0; i < 8; ++i) s += kChars[size_t(frame * 5 + i) % kChars.size()];
            text->SetText(s);
            text->fontSize = float(30 + frame);
        }
        ++frame;
    };
    const int rc = App::Run(o);
    if (rc == 0 && !WritePng(dir + "/atlas_pixels.png", kW, kAtlasShownH, shown)) return 3;
    return rc;
}

// Vibration in the window: a virtual game controller (SDL's own) is attached once the window is
// up; a vibration of 0 ms asks nothing of it, one of 80 ms makes it rumble. The child writes
// what the controller was asked ("<rumbles after 0 ms> <rumbles after 80 ms> <low> <high>").
struct Rumbles {
    int calls = 0;
    unsigned low = 0, high = 0;
};
Rumbles g_rumbles;

int SDLCALL RecordRumble(void*, Uint16 low, Uint16 high) {
    if (low == 0 && high == 0) return 0;  // the rumble running out
    ++g_rumbles.calls;
    g_rumbles.low = low;
    g_rumbles.high = high;
    return 0;
}

int RumbleChild(const std::string& dir) {
    World::Reset();
    AppOptions o;
    o.headless = false;
    o.width = kW;
    o.height = kH;
    o.nullAudio = true;
    static int frame = 0, afterZero = -1;
    static bool attached = false;
    o.onStart = [dir] {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "test pad";
        d.Rumble = RecordRumble;
        attached = SDL_JoystickAttachVirtualEx(&d) >= 0;
        tavorix::MarkChildStarted(dir);
    };
    o.onFrame = [] {
        ++frame;
        if (frame == 5) {  // the controller's arrival has been handled
            App::Vibrate(0);
            afterZero = g_rumbles.calls;
            App::Vibrate(80);
            App::Quit();
        }
    };
    const int rc = App::Run(o);
    if (!attached) return 4;
    std::ofstream(dir + "/rumble.txt") << afterZero << " " << g_rumbles.calls << " " << g_rumbles.low
                                       << " " << g_rumbles.high;
    return rc;
}

struct Rgb {
    int r, g, b;
};
Rgb At(const Texture& t, float x, float y) {
    uint32_t p = t.PixelAt(int(x), int(y));
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}
void ExpectColour(const Texture& t, Vec3 screen, Rgb want, const char* what, int tol = 3) {
    Rgb got = At(t, screen.x, screen.y);
    EXPECT_NEAR(got.r, want.r, tol) << what << " at " << screen.x << "," << screen.y;
    EXPECT_NEAR(got.g, want.g, tol) << what << " at " << screen.x << "," << screen.y;
    EXPECT_NEAR(got.b, want.b, tol) << what << " at " << screen.x << "," << screen.y;
}

}  // namespace

TEST(Window, ThreadedRendererDrawsKnownColoursUnderXvfbAndSavesTheFrame) {
    if (const char* dir = std::getenv("TAVORIX_WINDOW_CHILD")) std::_Exit(WindowChild(dir));

    if (!tavorix::XvfbInstalled())
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const tavorix::XvfbChild child("TAVORIX_WINDOW_CHILD", "1280x1024x24");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    auto frame = Texture::LoadFile(child.Kept("frame.png", "engine-window.png"), "frame");
    ASSERT_EQ(frame->width(), kW);
    ASSERT_EQ(frame->height(), kH);

    // The same camera here gives the expected places.
    World::Reset();
    Screen::SetSize(kW, kH);
    SceneRefs s = BuildScene();
    auto px = [&](Vec3 world) { return s.cam->WorldToScreenPoint(world); };
    ExpectColour(*frame, Vec3(kW - 5, kH / 2, 0), {0, 0, 255}, "clear colour");
    ExpectColour(*frame, px(s.red + Vec3(0, 0.6f, 0)), {255, 0, 0}, "unlit red box");
    // White under half-alpha white over red: (1 + 1) / 2, (0 + 1) / 2.
    ExpectColour(*frame, px(Vec3(0, -0.5f, 8)), {255, 128, 128}, "glass over red");
    // Lit face straight on: ambient 0.2 + light 0.5.
    ExpectColour(*frame, px(s.lit - Vec3(0, 0, 0.75f)), {179, 179, 179}, "lit box");
    ExpectColour(*frame, px(s.fogged - Vec3(0, 0, 4)), {0, 255, 0}, "box beyond the fog");
    ExpectColour(*frame, px(s.textured + Vec3(-0.5f, 0.5f, 0)), {0, 0, 0}, "texture's top left");
    ExpectColour(*frame, px(s.textured + Vec3(0.5f, 0.5f, 0)), {255, 255, 255},
                 "texture's top right");
    ExpectColour(*frame, px(s.textured + Vec3(0, -0.5f, 0)), {255, 0, 0}, "texture's bottom");
    ExpectColour(*frame, px(s.spark), {255, 0, 255}, "glow's middle, added to the blue", 8);
    ExpectColour(*frame, px(s.spark + Vec3(0, 1.0f, 0)), {0, 0, 255}, "beyond the glow");
    ExpectColour(*frame, Vec3(20, 20, 0), {255, 255, 0}, "overlay quad");
    ExpectColour(*frame, Vec3(115, 20, 0), {255, 0, 255}, "clipped bar inside its clip");
    ExpectColour(*frame, Vec3(200, 20, 0), {0, 0, 255}, "clipped bar beyond its clip");

    UiRefs u = BuildInterface();
    auto v3 = [](Vec2 p, float dx = 0, float dy = 0) { return Vec3(p.x + dx, p.y + dy, 0); };
    ExpectColour(*frame, v3(u.plain), {0, 255, 255}, "plain interface image");
    ExpectColour(*frame, v3(u.half, -30), {255, 255, 255}, "filled half of a half-filled bar");
    ExpectColour(*frame, v3(u.half, 30), {0, 0, 255}, "empty half of a half-filled bar");
    ExpectColour(*frame, v3(u.picture, 0, -22), {255, 0, 0}, "picture's top row", 6);
    ExpectColour(*frame, v3(u.picture, 0, 22), {0, 255, 0}, "picture's bottom row", 6);
    // The score text: white glyph pixels inside its rectangle, none just above it.
    auto whites = [&](float x0, float y0, float x1, float y1) {
        int n = 0;
        for (int y = int(y0); y < int(y1); ++y)
            for (int x = int(x0); x < int(x1); ++x) {
                Rgb c = At(*frame, float(x), float(y));
                n += c.r > 200 && c.g > 200 && c.b > 200;
            }
        return n;
    };
    int inside = whites(u.text.x - 225, u.text.y - 45, u.text.x + 225, u.text.y + 45);
    EXPECT_GT(inside, 1500) << "glyphs drawn from the atlas";
    EXPECT_LT(inside, 450 * 90 / 2) << "glyphs, not a filled box";
    EXPECT_EQ(whites(u.text.x - 225, u.text.y - 90, u.text.x + 225, u.text.y - 46), 0);
    // The outlined text on white: dark ring pixels where white glyphs alone would not show,
    // and the field's white beyond them.
    int dark = 0;
    for (int y = int(u.snow.y - 28); y < int(u.snow.y + 28); ++y)
        for (int x = int(u.snow.x - 200); x < int(u.snow.x + 200); ++x) {
            const Rgb c = At(*frame, float(x), float(y));
            dark += c.r + c.g + c.b < 3 * 60;
        }
    EXPECT_GT(dark, 300) << "a dark ring around the white glyphs on white";
    ExpectColour(*frame, v3(u.snow, -240, 0), {255, 255, 255}, "the white field beside the text");
    World::Reset();
}

TEST(Window, ThreadedGlyphAtlasSentAFewGlyphsAtATimeShowsItsOwnPixels) {
    if (const char* dir = std::getenv("TAVORIX_ATLAS_CHILD")) std::_Exit(AtlasChild(dir));

    if (!tavorix::XvfbInstalled())
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const tavorix::XvfbChild child("TAVORIX_ATLAS_CHILD", "1280x1024x24");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    auto frame = Texture::LoadFile(child.Kept("atlas.png", "engine-atlas.png"), "frame");
    auto want = Texture::LoadFile(child.Kept("atlas_pixels.png", "engine-atlas-pixels.png"), "cpu");
    ASSERT_EQ(frame->width(), kW);
    ASSERT_EQ(want->height(), kAtlasShownH);
    int covered = 0, wrong = 0;
    for (int y = 0; y < kAtlasShownH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int a = int(want->PixelAt(x, y) >> 24);
            const Rgb got = At(*frame, float(x), float(y));
            covered += a > 128;
            wrong += std::abs(got.r - a) > 3 || std::abs(got.g - a) > 3 || std::abs(got.b - a) > 3;
        }
    EXPECT_GT(covered, 5000) << "glyphs of many sizes in the corner shown";
    EXPECT_EQ(wrong, 0) << "pixels where the window's atlas is not the atlas";
}

TEST(Window, ThreadedVibrationRumblesAnAttachedControllerAndZeroNeverDoesUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_RUMBLE_CHILD")) std::_Exit(RumbleChild(dir));

    if (!tavorix::XvfbInstalled())
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const tavorix::XvfbChild child("TAVORIX_RUMBLE_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    std::ifstream in(child.dir() / "rumble.txt");
    int afterZero = -1, calls = -1;
    unsigned low = 0, high = 0;
    ASSERT_TRUE(in >> afterZero >> calls >> low >> high) << child.Describe();
    EXPECT_EQ(afterZero, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, 0u);
}
