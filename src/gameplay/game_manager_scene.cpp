// Theme scenes: building the scenery of a theme and handing its looks to the run and the ball.
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/render/particle_system.h"
#include "gameplay/ball.h"
#include "gameplay/effect_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "player/game_quality.h"
#include "player/tile_palette.h"

namespace tavorix {

const std::array<engine::Vec4, 9> GameManager::noteColorArr = {{
    {0.05f, 0.74f, 0.95f, 1.0f},
    {0.99f, 0.66f, 0.0f, 1.0f},
    {0.94f, 0.24f, 0.66f, 1.0f},
    {0.24f, 0.47f, 0.96f, 1.0f},
    {1.0f, 0.47f, 0.15f, 1.0f},
    {0.07f, 0.87f, 0.54f, 1.0f},
    {0.35f, 0.49f, 1.0f, 1.0f},
    {1.0f, 0.36f, 0.64f, 1.0f},
    {1.0f, 0.84f, 0.24f, 1.0f},
}};

const std::array<engine::Vec4, 9> GameManager::colourBlindColorArr = {{
    {0.0f, 0.35f, 0.75f, 1.0f},
    {0.95f, 0.55f, 0.05f, 1.0f},
    {1.0f, 0.95f, 0.55f, 1.0f},
    {0.05f, 0.25f, 0.75f, 1.0f},
    {0.95f, 0.55f, 0.0f, 1.0f},
    {0.98f, 0.95f, 0.50f, 1.0f},
    {0.05f, 0.38f, 0.72f, 1.0f},
    {0.98f, 0.55f, 0.12f, 1.0f},
    {1.0f, 0.98f, 0.72f, 1.0f},
}};

// Swaps the theme scenery. The part and particle pointers lead into the old scene object, so they
// are cleared with it; if the new theme can't be found, they stay null instead of pointing at
// destroyed objects.
void GameManager::LoadSceneObj(int index) {
    isCanRoll = false;
    if (sceneObj) engine::Destroy(sceneObj);
    sceneObj = nullptr;
    lineParticle = feverLineParticle = nullptr;
    sceneParticle = ground = partOne = partTwo = nullptr;
    InitSceneData(index);
}

// Builds the theme's scene and takes its looks. An unknown index is logged and changes nothing
// here, so currentSceneIndex_ keeps its earlier value. The scene template must hold "part1",
// "part2" and "particle", while the two line effects inside "particle" are optional.
void GameManager::InitSceneData(int index) {
    SceneAsset* asset = gameAssets ? gameAssets->Scene(index) : nullptr;
    if (!asset) {
        engine::LogErrorF("GameManager: there is no theme scene ", index);
        return;
    }
    sceneObj = asset->scene->Instantiate(nullptr);
    if (EffectManager* fx = EffectManager::Instance()) fx->InitSceneData(asset);

    blockTemplate = asset->block;
    // The tiles and the ball take the palette together: the ball shows which tile to take.
    colourBlindTiles_ = TilePalette::ColourBlind();
    // This points into the asset and copies nothing, so the bundle must outlive its use.
    currentBlockColor_ = colourBlindTiles_ ? &asset->colourBlindBlockColor : &asset->blockColor;
    // Skin 0 has no colours looked up and leaves currentBallColor_ as it was.
    if (ballSkinId != 0) currentBallColor_ = gameAssets->BallColorOf(ballSkinId, colourBlindTiles_);

    // The theme's tap texture goes on the shared materials, so every pooled copy takes it.
    const std::pair<const TemplatePtr*, const char*> tapParts[] = {
        {&gameAssets->tapSystem, "good/quan"},
        {&gameAssets->tapFeverSystem, "quan"},
        {&gameAssets->starSystem, "quan"}};
    for (auto& [tpl, path] : tapParts)
        if (*tpl)
            if (auto m = (*tpl)->SharedMaterial(path)) m->baseMap = asset->tapEffectTexture;

    brokenTemplate = gameAssets->brokenAnimator;
    // These materials belong to the bundle, not to one theme, so each load has to write its own
    // colours over the last theme's.
    if (gameAssets->brokenMaterial) gameAssets->brokenMaterial->baseColor = asset->brokenColor;
    if (gameAssets->feverBrokenMaterial)
        gameAssets->feverBrokenMaterial->baseColor = asset->feverBrokenColor;

    partIndex = 1;
    currentSceneIndex_ = index;
    ground = sceneObj->Find("ground");
    partOne = sceneObj->Find("part1");
    partTwo = sceneObj->Find("part2");
    if (bgCamera) bgCamera->transform().SetPosition(cameraOrgPos);
    // Measured while both parts stand where the template put them: with part1 at z 0 and part2 at
    // z 100 the spacing is 100.
    partSpacing = partTwo->transform().position().z - partOne->transform().position().z;
    sceneParticle = sceneObj->Find("particle");
    if (engine::GameObject* line = sceneParticle->Find("line"))
        lineParticle = line->GetComponent<engine::ParticleSystem>();
    if (engine::GameObject* line = sceneParticle->Find("feverLine"))
        feverLineParticle = line->GetComponent<engine::ParticleSystem>();
    // Particles show just at High quality. This runs after the line lookups and covers those
    // systems too, as they sit under the same scene object.
    SetSceneParticleVisible(GameQuality::Level() == QualityLevel::High);
}

void GameManager::SetSceneParticleVisible(bool visible) {
    if (!sceneObj) return;
    // Passing true includes inactive children; without it, systems hidden once could not be found
    // again to be shown.
    for (auto* ps : sceneObj->GetComponentsInChildren<engine::ParticleSystem>(true))
        ps->gameObject()->SetActive(visible);
}

// Index must be 0 to 8. The palette choice is the one stored when the scene was built, so the ball
// keeps matching the tiles even if the setting changes during a run.
void GameManager::SetBallColor(int index, const std::shared_ptr<engine::Texture>& tex) {
    if (!ball) return;
    if (colourBlindTiles_) {
        // The scene's trail colours are chosen for the standard palette.
        const engine::Vec4 c = colourBlindColorArr[size_t(index)];
        ball->ChangeBallColor(c, c, tex);
        return;
    }
    ball->ChangeBallColor(noteColorArr[size_t(index)], normalTailColorArr[size_t(index)], tex);
}

}  // namespace tavorix
