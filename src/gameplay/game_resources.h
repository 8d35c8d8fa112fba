#pragma once
// The run's asset bundle: the theme scenes (ids 2 to 7), the ball skins' texture sets, the star,
// coin and effect templates, the fever gauge pictures, the star and crown icons and the endless
// banner. Everything comes from data files under "GameAssets/"; the bundle is read once and
// shared by every GameScene.
#include <array>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/transform.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "gameplay/block.h"
#include "gameplay/scene_template.h"

namespace tavorix {

// Colours written into materials' "_BaseColor" (the night and fever looks of a theme).
struct SceneColor {
    std::vector<std::pair<std::shared_ptr<engine::Material>, engine::Vec4>> materialStructs;
};

// One theme scene.
class SceneAsset {
public:
    int index = 0;
    std::string title;
    TemplatePtr scene;  // "ground", "part1", "part2", "particle" with "line" and "feverLine"
    std::shared_ptr<engine::Texture> daySprite, nightSprite;
    TemplatePtr block;        // the theme's ordinary tile
    TemplatePtr brokenBlock;  // not used by the run
    std::shared_ptr<engine::Texture> tapEffectTexture;
    SceneColor colorConfig;  // night
    SceneColor feverConfig;
    engine::Vec4 dayFogColor{1.0f}, nightFogColor{1.0f}, brokenColor{1.0f}, feverBrokenColor{1.0f};
    BlockColor blockColor;
    BlockColor colourBlindBlockColor;  // the same tiles in the colour-blind palette
    std::shared_ptr<AssetLibrary> library;
};

// Names of the run interface's pictures in the sprite catalogue.
struct FeverImageSet {
    std::string progressBar, collect, bg;
};

class GameResources {
public:
    static constexpr const char* kResourcePath = "GameAssets/GameResources";

    std::vector<std::shared_ptr<SceneAsset>> sceneObjects;
    std::map<int, SceneAsset*> SceneDictionary;
    // Skin id s uses entry (s modulo 1000) - 1.
    std::vector<BallColor> ballColors;
    std::vector<BallColor> colourBlindBallColors;  // the same skins in the colour-blind palette
    TemplatePtr starTemplate;
    std::shared_ptr<const engine::Mesh> starMesh, crownMesh;
    TemplatePtr coinTemplate;  // the coin pick-up of fever landings
    TemplatePtr extraCoin;     // the floating bonus coin
    std::array<FeverImageSet, 2> feverImages;
    engine::Vec4 feverFogColor{1.0f};
    std::string starBrightSprite, starDarkSprite, crownBrightSprite, crownDarkSprite;
    TemplatePtr tapSystem, tapFeverSystem;
    TemplatePtr starSystem, kidSystem, clearSystem, allComboSystem, coinSystem, feverTail;
    std::shared_ptr<engine::Material> brokenMaterial, feverBrokenMaterial;
    TemplatePtr brokenAnimator;
    std::string defaultAvatar;
    std::string endlessSpeed;  // layout of the endless pass banner
    // Set in the scene: the wide tile, the ball and the running figure, the combo effects and
    // the menu tap sparkle.
    TemplatePtr longBlock, ballTemplate, kidTemplate;
    std::array<TemplatePtr, 2> comboEffects;
    TemplatePtr tapStar;
    std::shared_ptr<AssetLibrary> library;

    // The bundle of the current resource tree, read on first use. Throws AssetError naming the
    // file and field when an asset file is missing or malformed.
    static std::shared_ptr<GameResources> Get();
    // Drops the cached bundle (the resource root changed).
    static void Reset();
    // Reads a bundle from its resource path.
    static std::shared_ptr<GameResources> Load(const std::string& resourcePath);

    // Fills SceneDictionary from sceneObjects when it is empty.
    void OnEnable();
    SceneAsset* Scene(int index) const;
    const BallColor* BallColorOf(int skinId, bool colourBlind = false) const;
};

// The behaviours the asset files may name ("Block", "Ball", "ExtraCoin", ...). Idempotent.
void RegisterGameplayComponents();

// The nine textures of a tile or ball set, painted from a style over a colour table (the ball
// colour table unless another is given): entry i uses colors[i] as its base, with the style's
// "...Shade" values shading it.
std::array<std::shared_ptr<engine::Texture>, 9> PaintColorSet(const std::string& prefix,
                                                              const nlohmann::json& style,
                                                              const AssetReader& reader);
std::array<std::shared_ptr<engine::Texture>, 9> PaintColorSet(
    const std::string& prefix, const nlohmann::json& style, const AssetReader& reader,
    const std::array<engine::Vec4, 9>& colors);

}  // namespace tavorix
