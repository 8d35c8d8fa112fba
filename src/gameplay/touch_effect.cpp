/*
 * Plays one sparkle object again and again at the point of a new press while no run is playing.
 * Awake obtains the object and hides it, Update looks for a press, and ShowAt turns the screen
 * point into this object's local space and restarts the particles there. Without a sparkle object,
 * presses do nothing.
 */
#include "gameplay/touch_effect.h"

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/render/particle_system.h"
#include "engine/ui/rect_transform.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"

namespace tavorix {

void TouchEffect::Awake() {
    if (!effect) {
        try {
            auto assets = GameResources::Get();
            if (assets->tapStar) effect = assets->tapStar->Instantiate(gameObject());
        } catch (const AssetError& e) {
            engine::LogErrorF("TouchEffect: no tap sparkle: ", e.what());
        }
    }
    if (effect) effect->SetActive(false);
    // ShowAt reads this reference, not effect, so assigning effect after Awake changes nothing.
    effectRef_ = effect;
}

void TouchEffect::Update() {
    if (GameManager* gm = GameManager::Instance(); gm && gm->IsPlay()) return;
    for (int i = 0; i < engine::Input::touchCount(); ++i) {
        const engine::Touch t = engine::Input::GetTouch(i);
        if (t.phase == engine::TouchPhase::Began) {
            ShowAt(t.position);
            // The first new touch wins, since there is one sparkle to place; the mouse check is
            // skipped too.
            return;
        }
    }
    if (engine::Input::GetMouseButtonDown(0)) ShowAt(engine::Input::mousePosition());
}

void TouchEffect::ShowAt(const engine::Vec2& screenPoint) {
    engine::GameObject* fx = effectRef_.Get();
    if (!fx) return;
    engine::Vec2 local;
    const engine::ui::RectTransform* rect = engine::ui::RectOf(gameObject());
    if (!rect || !rect->ScreenPointToLocal(screenPoint, local)) return;
    fx->SetActive(true);
    fx->SetAsLastSibling();
    fx->transform().SetLocalPosition(engine::Vec3(local, 0.0f));
    for (auto* ps : fx->GetComponentsInChildren<engine::ParticleSystem>(true)) {
        // Clearing first makes a quick second tap start afresh, with no particles left from the
        // previous spot.
        ps->Stop(false, engine::ParticleStopBehavior::StopEmittingAndClear);
        ps->Play(false);
    }
}

}  // namespace tavorix
