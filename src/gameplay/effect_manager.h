#pragma once
// The look of the scene around the track: the sky that turns from day to night and back as
// stars are collected and takes its fever colours during fever, the fog, the combo effects and
// the one-shot effects (star burst, figure death, song clear, full combo, coin pick-up). One
// lives in "GameScene".
#include <array>
#include <memory>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "events/managers.h"
#include "gameplay/game_resources.h"

namespace engine {
class GameObject;
class MeshRenderer;
}  // namespace engine

namespace tavorix {

class EffectManager : public SceneBoundManager<EffectManager> {
public:
    // Colour switches take this long, linearly.
    static constexpr float kSwitchTime = 2.0f;
    // The sky pictures stand this far in front of the camera, behind every piece of scenery.
    static constexpr float kSkyDistance = 400.0f;

    // Sky pictures: day, night and the fever overlay, quads facing the camera.
    engine::MeshRenderer* bg1 = nullptr;
    engine::MeshRenderer* bg2 = nullptr;
    engine::MeshRenderer* feverBg = nullptr;
    // 0 perfect, 1 plain.
    std::array<engine::GameObject*, 2> comboEffects{};
    // The current theme's night and fever material colours, and the three fog colours.
    SceneColor colorConfig;
    SceneColor feverConfig;
    engine::Vec4 dayFogColor{1.0f}, nightFogColor{1.0f}, feverFogColor{1.0f};
    bool isNight = false;
    // The run's asset bundle (taken at creation: the run controller's, else the shared one).
    GameResources* gameAssets = nullptr;
    // Where the song-clear and full-combo effects appear: a child of the camera (null: the main
    // camera's object).
    engine::GameObject* screenEffectParent = nullptr;

    // Takes the theme's sky pictures, colours and fog colours, then SetDefaultColor().
    void InitSceneData(const SceneAsset* asset);
    // Night materials white, day sky opaque, night sky and fever overlay clear; day fog.
    void SetDefaultColor();
    // 0 day, 1 night. Remembered during fever and shown when fever ends.
    void SwitchSceneColor(int colorType);
    void FeverSwitch(bool isFever);
    void PlayComboEffect(int index);
    void PlayStarEffect(const engine::Vec3& position);
    // With the full-combo follow-up when the run controller reports a full combo.
    void PlayClearEffect();
    void PlayClearEffect(bool isFullCombo);
    void PlayKidDeathEffect(const engine::Vec3& position);
    void PlayCollectCoinEffect(const engine::Vec3& position);

    // Builds bg1, bg2 and feverBg under the camera object (which they then follow).
    void CreateSky(engine::GameObject* camera);
    // Makes the two combo effects from the bundle under parent (the camera), hidden.
    void CreateComboEffects(engine::GameObject* parent);

    // The fog colour of every camera.
    static void SetFogColor(const engine::Vec4& color);

    // The one-shot effects made so far (null until first played).
    engine::GameObject* starEffect() const { return starEffect_.Get(); }
    engine::GameObject* kidEffect() const { return kidEffect_.Get(); }
    engine::GameObject* clearEffect() const { return clearEffect_.Get(); }
    engine::GameObject* allComboEffect() const { return allComboEffect_.Get(); }
    engine::GameObject* coinEffect() const { return coinEffect_.Get(); }
    engine::GameObject* lastComboEffect() const { return lastCombo_.Get(); }
    bool feverLook() const { return feverOn_; }

    // Effect objects: play every particle effect and the animator from the start; reset stops
    // and clears them and puts the animator back on its first frame.
    static void PlayEffect(engine::GameObject* effect);
    static void ResetEffect(engine::GameObject* effect);

protected:
    void OnManagerAwake() override;

private:
    bool FeverOn() const;
    GameResources* Assets();
    engine::GameObject* Lazy(engine::Ref<engine::GameObject>& slot, const TemplatePtr& tpl,
                             engine::GameObject* parent, const char* what);
    void FadeSky(engine::MeshRenderer* sky, float alpha);
    void AnimateMaterials(const SceneColor& colors, bool toConfigured);

    engine::Ref<engine::GameObject> starEffect_, kidEffect_, clearEffect_, allComboEffect_,
        coinEffect_, lastCombo_;
    std::shared_ptr<engine::Texture> daySprite_, nightSprite_;
    // Fever as this manager last switched it; the run controller's flag wins when there is one.
    bool feverOn_ = false;
};

}  // namespace tavorix
