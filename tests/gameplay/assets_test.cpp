// Asset files: templates build what they describe, share their library materials, and a bad
// file is refused with the file and the field named.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "gameplay/scene_template.h"

namespace tavorix {
namespace {

using nlohmann::json;

// Gives each test an empty world with the gameplay component types registered, and a reader whose
// file name is expected in the error messages.
class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        // Templates look up component types such as "Block" by name; an unregistered name is
        // refused as an unknown component type.
        RegisterGameplayComponents();
    }
    void TearDown() override { engine::World::Reset(); }
    AssetReader reader{"GameAssets/Test"};
};

// Returns the message of an AssetError, or an empty string if nothing was thrown. The searches for
// a file or field name then fail, so a bad asset that gets accepted fails the test. Exceptions of
// other types pass through.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AssetError& e) {
        return e.what();
    }
    return "";
}

TEST_F(AssetsTest, TemplatesBuildFreshCopiesThatShareLibraryMaterials) {
    auto lib = std::make_shared<AssetLibrary>();
    // The library has to be filled before the template is made, since material names are resolved
    // in the template's constructor. Within this document "rock" refers to the texture "stone".
    lib->Load(json::parse(R"({
        "textures": { "stone": { "kind": "checker", "a": "#202020", "b": [1, 1, 1], "cells": 2,
                                 "size": [4, 4] } },
        "materials": { "rock": { "map": "stone", "color": [1, 0.5, 0.5] },
                       "spark": { "blend": "Additive", "unlit": true } } })"),
              reader);
    SceneTemplate tpl(json::parse(R"({
        "name": "tile", "scale": [0.65, 0.1, 1], "components": [{ "type": "Block" }],
        "children": [
          { "name": "top", "mesh": { "kind": "Box", "material": "rock" } },
          { "name": "TapEffectLong", "active": false,
            "particles": { "bursts": [[0, 12]], "material": "spark" },
            "children": [ { "name": "good", "particles": { "rate": 5 } } ] } ] })"),
                      lib, reader);

    engine::GameObject* a = tpl.Instantiate(nullptr);
    engine::GameObject* b = tpl.Instantiate(nullptr);
    ASSERT_NE(a, b);
    EXPECT_EQ(a->name(), "tile");
    EXPECT_NE(a->GetComponent<Block>(), nullptr);
    EXPECT_FLOAT_EQ(a->transform().localScale().x, 0.65f);
    ASSERT_NE(a->Find("TapEffectLong/good"), nullptr);
    // Find reaches inactive children too, which is how the switched-off effect and its child can
    // be inspected.
    EXPECT_FALSE(a->Find("TapEffectLong")->activeSelf());
    EXPECT_EQ(a->Find("TapEffectLong")->GetComponent<engine::ParticleSystem>()->bursts.size(), 1u);

    auto* ra = a->Find("top")->GetComponent<engine::MeshRenderer>();
    auto* rb = b->Find("top")->GetComponent<engine::MeshRenderer>();
    // Pointer equality is meant here: both copies refer to one material object, not to equal ones.
    EXPECT_EQ(ra->sharedMaterial(), rb->sharedMaterial());
    EXPECT_EQ(ra->sharedMaterial(), tpl.SharedMaterial("top"));
    EXPECT_EQ(tpl.SharedMaterial("TapEffectLong"), lib->Material("spark"));
    // A path that matches no node gives null instead of an AssetError.
    EXPECT_EQ(tpl.SharedMaterial("nowhere/else"), nullptr);
    // A colour written into the library material reaches every copy.
    lib->Material("rock")->baseColor = engine::Vec4(0.1f, 0.2f, 0.3f, 1.0f);
    // Read through the second copy's renderer, although the change was made in the library.
    EXPECT_FLOAT_EQ(rb->sharedMaterial()->baseColor.g, 0.2f);
    // Pixels are packed with red in the top byte and alpha in the lowest, so "#202020" reads as
    // 0x202020 followed by an opaque FF.
    EXPECT_EQ(lib->Texture("stone")->PixelAt(0, 0), 0x202020FFu);
}

TEST_F(AssetsTest, BadAssetsNameTheFileAndTheField) {
    auto lib = std::make_shared<AssetLibrary>();
    // A template description with one fault, and a piece of text the resulting message must
    // contain.
    struct Case {
        const char* node;
        const char* want;
    };
    for (const Case& c : {
             Case{R"({"name": "a", "mesh": {"kind": "Teapot"}})", "a.mesh.kind"},
             Case{R"({"name": "a", "mesh": {"kind": "Box", "material": "nope"}})",
                  "unknown material"},
             Case{R"({"name": "a", "components": [{"type": "Rocket"}]})", "unknown component type"},
             Case{R"({"name": "a", "children": [{"position": [0, 0, 0]}]})", "name"},
             Case{R"({"name": "a", "position": [0, 1]})", "a.position"},
             Case{R"({"name": "a", "particles": {"shape": "Donut"}})", "a.particles.shape"},
             // A number no float can hold is the asset's own error, not a cast of chance.
             Case{R"({"name": "a", "position": [0, 1e39, 0]})", "a.position"},
             Case{R"({"name": "a", "scale": -1e300})", "a.scale"},
         }) {
        // Constructing the template is enough to raise the error; no copy is instantiated. Field
        // paths start at the node's name, so a wrong mesh kind in node "a" is reported as
        // "a.mesh.kind".
        const std::string err = ErrorOf([&] { SceneTemplate(json::parse(c.node), lib, reader); });
        EXPECT_NE(err.find("GameAssets/Test"), std::string::npos) << c.node;
        EXPECT_NE(err.find(c.want), std::string::npos) << c.node << " -> " << err;
    }
    // Library errors use the same kind of path: section, entry name, then field.
    EXPECT_NE(ErrorOf([&] {
                  lib->Load(json::parse(R"({"textures": {"t": {"kind": "plasma"}}})"), reader);
              }).find("textures.t.kind"),
              std::string::npos);
    // 1e39 parses as a double but lies above the largest float, about 3.4e38, so the range has to
    // be checked before narrowing.
    EXPECT_NE(ErrorOf([&] {
                  lib->Load(json::parse(R"({"textures": {"t": {"kind": "solid",
                                           "color": [1, 1e39, 0]}}})"),
                            reader);
              }).find("textures.t.color"),
              std::string::npos);
    // An array with a single number is not accepted as a colour.
    EXPECT_NE(ErrorOf([&] {
                  lib->Load(json::parse(R"({"textures": {"t": {"kind": "solid", "color": [2]}}})"),
                            reader);
              }).find("textures.t.color"),
              std::string::npos);
}

TEST_F(AssetsTest, ColourSetsFollowTheBallColourTable) {
    // With a shade of 1.0 each texture carries its table colour unchanged, which makes the direct
    // comparison below possible.
    auto set = PaintColorSet(
        "set", json::parse(R"({"kind": "solid", "colorShade": 1.0, "size": [2, 2]})"), reader);
    // Texture i belongs to table entry i, so a reordered table has to show up in the same order in
    // the set.
    for (size_t i = 0; i < 9; ++i) {
        const engine::Vec4 c = GameManager::noteColorArr[i];
        const uint32_t px = set[i]->PixelAt(0, 0);
        // Rounding to a byte shifts a channel by up to 0.5/255, about 0.002, which passes; a whole
        // step of 1/255, about 0.0039, does not.
        EXPECT_NEAR(float((px >> 24) & 0xFF) / 255.0f, c.r, 0.003f) << i;
        EXPECT_NEAR(float((px >> 16) & 0xFF) / 255.0f, c.g, 0.003f) << i;
    }
}

}  // namespace
}  // namespace tavorix
