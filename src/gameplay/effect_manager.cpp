/*
 * Controls the look of the running scene: sky pictures, fog and material tints for day, night and
 * fever, plus the one-off particle effects. InitSceneData takes over a theme and resets to day;
 * after that SwitchSceneColor and FeverSwitch fade between looks, sharing isNight so that the
 * right one returns after a fever. Tweens are registered under the sky renderer or material they
 * change, which lets a newer request or a reset stop them. Effects are created on first use, kept
 * and replayed.
 */
#include "gameplay/effect_manager.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/tween/tween.h"
#include "gameplay/game_manager.h"

namespace tavorix {
namespace {

const engine::Vec4 kWhite(1.0f);
// White with zero alpha, so a fade has to move only the alpha and the picture shows in its own
// colours.
const engine::Vec4 kClear(1.0f, 1.0f, 1.0f, 0.0f);
constexpr const char* kBaseColor = "_BaseColor";

// Seconds until an effect has stopped emitting (its longest system, delay included).
float EmissionLength(engine::GameObject* effect) {
    // A system with a delay of 0.5 s and a duration of 1.5 s counts as 2 s; an effect with no
    // particle systems gives 0.
    float len = 0.0f;
    for (auto* ps : effect->GetComponentsInChildren<engine::ParticleSystem>(true))
        len = std::max(len, ps->startDelay + ps->duration);
    return len;
}

// Finds the tweens by material pointer, the same target that AnimateMaterials registers them
// under.
void KillMaterialTweens(const SceneColor& colors) {
    for (auto& [material, color] : colors.materialStructs)
        if (material) engine::Tweens::Kill(material.get());
}

}  // namespace

void EffectManager::OnManagerAwake() {
    if (GameManager* gm = GameManager::Instance()) gameAssets = gm->gameAssets;
}

// Tries the pointer already held, then the game manager, then the asset bundle. A failure is
// logged and not remembered, so the next call tries again; callers must allow for null.
GameResources* EffectManager::Assets() {
    if (gameAssets) return gameAssets;
    if (GameManager* gm = GameManager::Instance(); gm && gm->gameAssets) {
        gameAssets = gm->gameAssets;
        return gameAssets;
    }
    try {
        gameAssets = GameResources::Get().get();
    } catch (const AssetError& e) {
        engine::LogErrorF("EffectManager: no asset bundle: ", e.what());
    }
    return gameAssets;
}

// The game manager's state takes precedence; feverOn_ counts only when there is no manager.
bool EffectManager::FeverOn() const {
    if (GameManager* gm = GameManager::Instance()) return gm->IsFever();
    return feverOn_;
}

void EffectManager::SetFogColor(const engine::Vec4& color) {
    static std::vector<engine::Camera*> cams;  // room kept (fog changes with stars and fever)
    engine::Camera::AllCameras(cams);
    for (engine::Camera* cam : cams) cam->fogColor = color;
}

// ---- Colours -----------------------------------------------------------------------------------

void EffectManager::InitSceneData(const SceneAsset* asset) {
    if (!asset) {
        engine::LogError("EffectManager: InitSceneData without a scene asset");
        return;
    }
    // The old theme's materials are shared by its template; leave none of them tinted.
    KillMaterialTweens(colorConfig);
    KillMaterialTweens(feverConfig);
    for (const SceneColor* sc : {&colorConfig, &feverConfig})
        for (auto& [material, color] : sc->materialStructs)
            if (material) material->SetColor(kBaseColor, kWhite);

    // The pictures are stored as well as applied, because CreateSky may run later and builds the
    // sky from these members.
    daySprite_ = asset->daySprite;
    nightSprite_ = asset->nightSprite;
    if (bg1) bg1->material().baseMap = daySprite_;
    if (bg2) bg2->material().baseMap = nightSprite_;
    // The old lists must stay until this point, since the reset above needs them to reach the old
    // theme's materials.
    colorConfig = asset->colorConfig;
    feverConfig = asset->feverConfig;
    dayFogColor = asset->dayFogColor;
    nightFogColor = asset->nightFogColor;
    // Fever fog comes from the common assets and not from the theme; without assets the earlier
    // colour stays.
    if (GameResources* assets = Assets()) feverFogColor = assets->feverFogColor;
    SetDefaultColor();
}

void EffectManager::SetDefaultColor() {
    // Tweens have to stop before the colours are set, or their next step would write over the
    // reset.
    KillMaterialTweens(colorConfig);
    KillMaterialTweens(feverConfig);
    // Fever materials are normally night materials as well; any that are not must not stay in
    // their fever colour either.
    for (const SceneColor* sc : {&colorConfig, &feverConfig})
        for (auto& [material, color] : sc->materialStructs)
            if (material) material->SetColor(kBaseColor, kWhite);
    for (engine::MeshRenderer* sky : {bg1, bg2, feverBg}) {
        if (!sky) continue;
        engine::Tweens::Kill(sky);
        sky->material().baseColor = sky == bg1 ? kWhite : kClear;
    }
    // The default look is day: a fever before the first star of a new run must not bring back
    // the night of the run before.
    isNight = false;
    feverOn_ = false;
    SetFogColor(dayFogColor);
}

// The fade starts from the current alpha, so reversing one halfway continues from there without a
// jump. The link to the renderer ends the tween with it, as the lambdas hold a raw pointer to its
// material.
void EffectManager::FadeSky(engine::MeshRenderer* sky, float alpha) {
    if (!sky) return;
    engine::Tweens::Kill(sky);
    engine::Material* m = &sky->material();
    engine::To<float>([m] { return m->baseColor.a; }, [m](const float& a) { m->baseColor.a = a; },
                      alpha, kSwitchTime)
        ->SetEase(engine::Ease::Linear)
        ->SetTarget(sky)
        ->SetLink(sky);
}

void EffectManager::AnimateMaterials(const SceneColor& colors, bool toConfigured) {
    for (auto& [material, color] : colors.materialStructs) {
        if (!material) continue;
        engine::Material* m = material.get();
        // The newest request wins over one still running on the same material.
        engine::Tweens::Kill(m);
        // The start colour is read from the material, so a change of mind in mid-fade goes on from
        // the tint on screen. The lambdas keep a raw pointer, which is why the tween must not
        // outlive the material.
        engine::To<engine::Vec4>([m] { return m->GetColor(kBaseColor); },
                                 [m](const engine::Vec4& c) { m->SetColor(kBaseColor, c); },
                                 toConfigured ? color : kWhite, kSwitchTime)
            ->SetEase(engine::Ease::Linear)
            ->SetTarget(m)
            ->SetLink(this);
    }
}

void EffectManager::SwitchSceneColor(int colorType) {
    if (colorType != 0 && colorType != 1) {
        engine::LogErrorF("EffectManager: scene colour ", colorType, " is neither day nor night");
        return;
    }
    // Recorded even during a fever, when nothing else is changed, so that FeverSwitch can bring
    // back the colour chosen meanwhile.
    isNight = colorType == 1;
    if (FeverOn()) return;
    // The two pictures cross-fade: for night, colour 1, the day sky goes to alpha 0 and the night
    // sky to 1.
    FadeSky(bg1, float(1 - colorType));
    FadeSky(bg2, float(colorType));
    SetFogColor(isNight ? nightFogColor : dayFogColor);
    AnimateMaterials(colorConfig, isNight);
}

// When a game manager exists, its own fever state must already be off before this is called with
// false. SwitchSceneColor asks FeverOn, and while that still says yes it only records the colour
// and starts no fade back.
void EffectManager::FeverSwitch(bool isFever) {
    feverOn_ = isFever;
    FadeSky(feverBg, isFever ? 1.0f : 0.0f);
    if (!isFever) {
        SwitchSceneColor(isNight ? 1 : 0);
        return;
    }
    // The day and night skies keep their alpha, since the fever sky is drawn over them.
    SetFogColor(feverFogColor);
    AnimateMaterials(feverConfig, true);
}

// ---- Effects -----------------------------------------------------------------------------------

void EffectManager::PlayEffect(engine::GameObject* effect) {
    if (!effect) return;
    effect->SetActive(true);
    effect->ForEachComponentInChildren<engine::ParticleSystem>(
        [](engine::ParticleSystem* ps) { ps->Play(false); });
    effect->ForEachComponentInChildren<engine::Animator>([](engine::Animator* anim) {
        anim->SetEnabled(true);
        // A controller may have no states, and front() on an empty list is undefined. The default
        // state is used when it is named, otherwise the first one.
        if (anim->controller && !anim->controller->states().empty()) {
            const std::string& first = anim->controller->defaultState.empty()
                                           ? anim->controller->states().front().name
                                           : anim->controller->defaultState;
            anim->Play(first, 0.0f);
        }
    });
}

// Works on inactive children too, so parts that are switched off do not keep old particles or
// poses. The object's own active flag is not touched.
void EffectManager::ResetEffect(engine::GameObject* effect) {
    if (!effect) return;
    effect->ForEachComponentInChildren<engine::ParticleSystem>(
        [](engine::ParticleSystem* ps) {
            ps->Stop(false, engine::ParticleStopBehavior::StopEmittingAndClear);
        },
        true);
    effect->ForEachComponentInChildren<engine::Animator>(
        [](engine::Animator* anim) {
            if (anim->controller && !anim->controller->states().empty()) {
                const std::string& first = anim->controller->defaultState.empty()
                                               ? anim->controller->states().front().name
                                               : anim->controller->defaultState;
                anim->Play(first, 0.0f);
                // A step of zero time applies the first frame's pose before the animator is
                // disabled; without it the last pose would remain on show.
                anim->Step(0.0f);
            }
            anim->SetEnabled(false);
        },
        true);
}

// The slot gives null once its effect has been destroyed, for instance with its parent, and the
// effect is then made again. The parent matters only on the call that creates it.
engine::GameObject* EffectManager::Lazy(engine::Ref<engine::GameObject>& slot,
                                        const TemplatePtr& tpl, engine::GameObject* parent,
                                        const char* what) {
    if (engine::GameObject* go = slot.Get()) return go;
    if (!tpl) {
        engine::LogErrorF("EffectManager: the asset bundle has no ", what, " effect");
        return nullptr;
    }
    engine::GameObject* go = tpl->Instantiate(parent);
    slot = go;
    return go;
}

void EffectManager::PlayComboEffect(int index) {
    if (index < 0 || index > 1) {
        engine::LogErrorF("EffectManager: no combo effect ", index);
        return;
    }
    // One missing effect is enough to try again, as CreateComboEffects leaves those already
    // present alone.
    if (!comboEffects[0] || !comboEffects[1]) {
        engine::Camera* cam = engine::Camera::main();
        CreateComboEffects(cam ? cam->gameObject() : gameObject());
    }
    engine::GameObject* last = lastCombo_.Get();
    // Clears the previous combo effect so the two never overlap: playing 1 after 0 wipes 0 first,
    // and playing 0 twice restarts it from empty. Before the first play effect 0 stands in, and a
    // null is ignored.
    ResetEffect(last ? last : comboEffects[0]);
    engine::GameObject* fx = comboEffects[size_t(index)];
    if (!fx) return;
    PlayEffect(fx);
    lastCombo_ = fx;
}

void EffectManager::PlayStarEffect(const engine::Vec3& position) {
    GameResources* assets = Assets();
    engine::GameObject* fx =
        Lazy(starEffect_, assets ? assets->starSystem : nullptr, gameObject(), "star burst");
    if (!fx) return;
    fx->transform().SetPosition(position);
    PlayEffect(fx);
}

void EffectManager::PlayKidDeathEffect(const engine::Vec3& position) {
    GameResources* assets = Assets();
    engine::GameObject* fx =
        Lazy(kidEffect_, assets ? assets->kidSystem : nullptr, gameObject(), "figure death");
    if (!fx) return;
    fx->transform().SetPosition(position);
    PlayEffect(fx);
}

void EffectManager::PlayCollectCoinEffect(const engine::Vec3& position) {
    GameResources* assets = Assets();
    engine::GameObject* fx =
        Lazy(coinEffect_, assets ? assets->coinSystem : nullptr, gameObject(), "coin pick-up");
    if (!fx) return;
    fx->transform().SetPosition(position);
    // Wipes what is left of the last pick-up, so the burst starts afresh at the new position.
    ResetEffect(fx);
    PlayEffect(fx);
}

void EffectManager::PlayClearEffect() {
    GameManager* gm = GameManager::Instance();
    // Without a game manager the run counts as not being a full combo.
    PlayClearEffect(gm && gm->judge.IsFullCombo());
}

void EffectManager::PlayClearEffect(bool isFullCombo) {
    GameResources* assets = Assets();
    engine::GameObject* parent = screenEffectParent;
    // The parent falls back from the set object to the main camera and then to this manager's own
    // object.
    if (!parent)
        if (engine::Camera* cam = engine::Camera::main()) parent = cam->gameObject();
    if (!parent) parent = gameObject();
    engine::GameObject* clear =
        Lazy(clearEffect_, assets ? assets->clearSystem : nullptr, parent, "song clear");
    if (clear) PlayEffect(clear);
    if (!isFullCombo) return;
    engine::GameObject* combo =
        Lazy(allComboEffect_, assets ? assets->allComboSystem : nullptr, parent, "full combo");
    if (!combo) return;
    // Hidden until the clear effect has had its moment.
    combo->SetActive(false);
    engine::Ref<engine::GameObject> ref(combo);
    // The wait is the clear effect's emission time, or 0 when that effect could not be made. The
    // reference covers the case that the full-combo effect is destroyed during the wait.
    Invoke(
        [ref] {
            if (engine::GameObject* go = ref.Get()) PlayEffect(go);
        },
        clear ? EmissionLength(clear) : 0.0f);
}

// ---- Scene objects -----------------------------------------------------------------------------

void EffectManager::CreateSky(engine::GameObject* camera) {
    GameResources* assets = Assets();
    auto make = [&](const char* name, int order, const engine::Vec4& color,
                    std::shared_ptr<engine::Texture> map) {
        engine::GameObject* go = engine::GameObject::Create(name, camera);
        go->transform().SetLocalPosition(engine::Vec3(0.0f, 0.0f, kSkyDistance));
        // Wide and tall enough for a fever field of view on a landscape window.
        go->transform().SetLocalScale(engine::Vec3(1400.0f, 800.0f, 1.0f));
        auto mat = engine::Material::Create(std::string("sky_") + name, color);
        // Unlit and free of fog, so the scene's lighting and the changing fog colour do not tint
        // the pictures.
        mat->unlit = true;
        mat->receivesFog = false;
        mat->blend = engine::BlendMode::Alpha;
        mat->baseMap = std::move(map);
        auto* r = go->AddComponent<engine::MeshRenderer>(engine::MeshKind::Quad, mat);
        // Orders -100, -99 and -98 draw the day sky first, night over it and fever on top, so
        // raising an upper picture's alpha covers those below.
        r->sortingOrder = -100 + order;
        r->material();  // each sky picture fades on its own
        return r;
    };
    bg1 = make("bg1", 0, kWhite, daySprite_);
    bg2 = make("bg2", 1, kClear, nightSprite_);
    feverBg = make("feverBg", 2, kClear,
                   assets && assets->library ? assets->library->Texture("feverSky") : nullptr);
}

void EffectManager::CreateComboEffects(engine::GameObject* parent) {
    GameResources* assets = Assets();
    if (!assets) return;
    for (size_t i = 0; i < 2; ++i) {
        // Lets the method run again after a partial failure without making a second copy; a
        // missing template skips only its own effect.
        if (comboEffects[i]) continue;
        if (!assets->comboEffects[i]) {
            engine::LogErrorF("EffectManager: the asset bundle has no combo effect ", i);
            continue;
        }
        comboEffects[i] = assets->comboEffects[i]->Instantiate(parent);
    }
}

}  // namespace tavorix
