// The colour-blind tile palette: its three colours of every group stay apart as players with
// each common colour deficiency see them, and a run built with the switch on paints its tiles and
// ball from it (and one built with it off does not).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "data/player_keys.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "player/tile_palette.h"

namespace tavorix {
namespace {

using Table = std::array<engine::Vec4, 9>;
using Mat = std::array<std::array<double, 3>, 3>;

double Linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Encode(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// A colour as seen through a deficiency, simulated on linear RGB (Machado, Oliveira and
// Fernandes 2009, full severity).
std::array<double, 3> Seen(const engine::Vec4& c, const Mat& m) {
    const double l[3] = {Linear(c.r), Linear(c.g), Linear(c.b)};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double v = m[i][0] * l[0] + m[i][1] * l[1] + m[i][2] * l[2];
        out[size_t(i)] = Encode(std::clamp(v, 0.0, 1.0));
    }
    return out;
}

double Luminance(const std::array<double, 3>& c) {
    return 0.2126 * Linear(c[0]) + 0.7152 * Linear(c[1]) + 0.0722 * Linear(c[2]);
}

// CIELAB under D65.
std::array<double, 3> Lab(const std::array<double, 3>& c) {
    const double r = Linear(c[0]), g = Linear(c[1]), b = Linear(c[2]);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

double DeltaE(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const auto la = Lab(a), lb = Lab(b);
    return std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
}

TEST(TilePalette, EachGroupsColoursStayApartUnderEveryColourDeficiency) {
    const struct {
        const char* name;
        Mat m;
    } vision[] = {
        {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"protanopia",
         {{{0.152286, 1.052583, -0.204868},
           {0.114503, 0.786281, 0.099216},
           {-0.003882, -0.048116, 1.051998}}}},
        {"deuteranopia",
         {{{0.367322, 0.860646, -0.227968},
           {0.280085, 0.672501, 0.047413},
           {-0.011820, 0.042940, 0.968881}}}},
        {"tritanopia",
         {{{1.255528, -0.076749, -0.178779},
           {-0.078411, 0.930809, 0.147602},
           {0.004733, 0.691367, 0.303900}}}},
    };
    const Table& t = GameManager::colourBlindColorArr;
    for (int group = 0; group < 3; ++group)
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b) {
                const engine::Vec4 ca = t[size_t(a + 3 * group)], cb = t[size_t(b + 3 * group)];
                for (const auto& v : vision) {
                    SCOPED_TRACE(std::string(v.name) + ", group " + std::to_string(group) +
                                 ", colours " + std::to_string(a) + " and " + std::to_string(b));
                    const auto sa = Seen(ca, v.m), sb = Seen(cb, v.m);
                    EXPECT_GE(DeltaE(sa, sb), 25.0);
                    // Lightness alone tells them apart too (a contrast ratio, as for text).
                    const double la = Luminance(sa), lb = Luminance(sb);
                    EXPECT_GE((std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05), 1.8);
                }
            }
}

class PaletteRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Prefs::DeleteAll();
        engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
        GameResources::Reset();
        assets = GameResources::Get();
    }
    void TearDown() override {
        engine::World::Reset();
        engine::Prefs::DeleteAll();
        GameResources::Reset();
        engine::SetResourceRoot("");
    }
    std::shared_ptr<GameResources> assets;
};

// The table whose entry i is nearest in hue and balance to the picture's colour: brightness is
// divided out, since a theme may shade its tiles darker.
const Table* NearestTable(uint32_t px, int i) {
    const engine::Vec3 c(float(px >> 24), float((px >> 16) & 255), float((px >> 8) & 255));
    const auto dir = [](engine::Vec3 v) { return v / std::max({v.x, v.y, v.z, 1e-6f}); };
    const Table* best = nullptr;
    float bestD = 1e9f;
    for (const Table* t : {&GameManager::noteColorArr, &GameManager::colourBlindColorArr}) {
        const engine::Vec3 d = dir(c) - dir(engine::Vec3((*t)[size_t(i)]) * 255.0f);
        const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (dist < bestD) bestD = dist, best = t;
    }
    return best;
}

TEST_F(PaletteRunTest, TheRunPaintsTilesAndBallFromTheChosenPalette) {
    const struct {
        int stored;
        bool colourBlind;
    } cases[] = {{0, false}, {1, true}, {7, false}};  // an odd stored value: the standard
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        engine::Prefs::SetInt(PlayerPrefsKeys::colourBlindTiles, c.stored);
        EXPECT_EQ(TilePalette::ColourBlind(), c.colourBlind);
        engine::GameObject* go = engine::GameObject::Create("GameManager");
        GameManager* gm = go->AddComponent<GameManager>();
        gm->gameAssets = assets.get();
        gm->ballSkinId = 1003;
        for (int theme : {2, 7}) {
            gm->LoadSceneObj(theme);
            const SceneAsset* s = assets->Scene(theme);
            EXPECT_EQ(gm->ColourBlindTiles(), c.colourBlind);
            EXPECT_EQ(gm->CurrentBlockColor(),
                      c.colourBlind ? &s->colourBlindBlockColor : &s->blockColor);
            EXPECT_EQ(gm->CurrentBallColor(), assets->BallColorOf(1003, c.colourBlind));
            const Table& want =
                c.colourBlind ? GameManager::colourBlindColorArr : GameManager::noteColorArr;
            for (int g = 0; g < 3; ++g)
                for (int colour = 0; colour < 3; ++colour) {
                    const auto& tex = gm->CurrentBlockColor()->ColorsGroup(g)[size_t(colour)];
                    ASSERT_NE(tex, nullptr);
                    const uint32_t centre = tex->PixelAt(tex->width() / 2, tex->height() / 2);
                    EXPECT_EQ(NearestTable(centre, colour + 3 * g), &want)
                        << "theme " << theme << ", group " << g << ", colour " << colour;
                }
        }
        engine::Destroy(go);
    }
    // The ball skins come in both palettes, each skin its own pictures in each.
    ASSERT_EQ(assets->colourBlindBallColors.size(), assets->ballColors.size());
    EXPECT_NE(assets->BallColorOf(1003, true)->colorsGroup1[2]->pixels(),
              assets->BallColorOf(1003, false)->colorsGroup1[2]->pixels());
    EXPECT_EQ(assets->BallColorOf(1013, true), nullptr);
}

// Both palettes of every theme and skin are loaded; a run draws one theme's and one skin's, so
// the pictures are painted only when first read.
TEST_F(PaletteRunTest, PalettesArePaintedWhenFirstReadNotWhenLoaded) {
    std::vector<std::shared_ptr<engine::Texture>> all;
    auto add = [&](const auto& group) { all.insert(all.end(), group.begin(), group.end()); };
    for (const auto* balls : {&assets->ballColors, &assets->colourBlindBallColors})
        for (const BallColor& b : *balls)
            for (int g = 0; g < 3; ++g) add(b.ColorsGroup(g));
    for (const auto& s : assets->sceneObjects)
        for (const BlockColor* b : {&s->blockColor, &s->colourBlindBlockColor}) {
            for (int g = 0; g < 3; ++g) add(b->ColorsGroup(g));
            add(b->longBlockTexts);
        }
    ASSERT_GT(all.size(), 300u);
    const auto painted = [&] {
        return std::count_if(all.begin(), all.end(), [](const auto& t) { return t->painted(); });
    };
    EXPECT_EQ(painted(), 0);
    const auto& tex = assets->BallColorOf(1003, true)->colorsGroup1[2];
    EXPECT_NE(tex->PixelAt(tex->width() / 2, tex->height() / 2) & 0xFF, 0u) << "painted, opaque";
    EXPECT_EQ(painted(), 1);
}

}  // namespace
}  // namespace tavorix
