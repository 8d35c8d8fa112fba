/*
 * Collects a coin by testing the path the ball took during the frame in which it crosses the
 * coin's depth along z. Awake starts the lifetime and the spin; Update keeps the ball's last
 * position and, on a hit, plays the effect, posts GetCoin and destroys the object.
 */
#include "gameplay/extra_coin.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/tween/tween.h"
#include "engine/ui/layout.h"
#include "events/event_manager.h"
#include "gameplay/ball.h"
#include "gameplay/effect_manager.h"
#include "gameplay/extra_bonus.h"
#include "gameplay/game_manager.h"
#include "gameplay/scene_template.h"
#include "gameplay/touch_effect.h"

namespace tavorix {

void ExtraCoin::Awake() {
    // Scheduled up front, so a missed coin goes away without Update having to remove it.
    engine::Destroy(gameObject(), lifeTime);
    // Half a turn about the vertical axis, again and again.
    engine::DOLocalRotate(transform(), engine::Vec3(0.0f, 180.0f, 0.0f), turnTime,
                          engine::RotateMode::FastBeyond360)
        ->SetRelative()
        ->SetEase(engine::Ease::Linear)
        ->SetLoops(-1, engine::LoopType::Restart);
}

// A live collector reference wins over the run's ball. Null means neither exists, and Update then
// tries again next frame.
engine::GameObject* ExtraCoin::Collector() const {
    if (engine::GameObject* go = collector.Get()) return go;
    GameManager* gm = GameManager::Instance();
    return gm && gm->ball ? gm->ball->gameObject() : nullptr;
}

void ExtraCoin::Update() {
    if (collected_) return;
    engine::GameObject* ball = Collector();
    if (!ball) return;
    const engine::Vec3 b = ball->transform().position();
    const engine::Vec3 c = transform().position();
    // A crossing needs two positions, so the first sighting only stores one. A ball exactly at the
    // coin's depth is not yet past it and can still collect.
    if (!seen_) {
        seen_ = true;
        // Already past it when first seen: that pass is over.
        missed_ = b.z > c.z;
        last_ = b;
        return;
    }
    const engine::Vec3 from = last_;
    last_ = b;
    if (missed_ || b.z <= c.z) return;
    if (from.z > c.z) return;  // passed before
    // This frame the ball crossed the coin's depth: where was it sideways as it did?
    const float t = b.z > from.z ? (c.z - from.z) / (b.z - from.z) : 1.0f;
    // Interpolated, because a fast ball may be well aside by the end of the frame. From x 0, z 9.8
    // to x 0.4, z 10.2 with the coin at x 0.15, z 10: t is 0.5 and x is 0.2, which is 0.05 off and
    // collects.
    const float x = from.x + (b.x - from.x) * std::clamp(t, 0.0f, 1.0f);
    if (std::abs(x - c.x) > pickRange) {
        missed_ = true;  // gone by beside it: steering onto it afterwards collects nothing
        return;
    }
    // Set before the event goes out, so another Update on this coin cannot post GetCoin twice.
    collected_ = true;
    if (EffectManager* fx = EffectManager::Instance()) fx->PlayCollectCoinEffect(c);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::GetCoin, this);
    engine::Destroy(gameObject());
}

void RegisterDressComponents() {
    // Each name is checked separately, so one that is already registered keeps its factory while
    // the others are still added.
    if (!SceneTemplate::HasComponent("ExtraCoin"))
        SceneTemplate::RegisterComponent(
            "ExtraCoin",
            [](engine::GameObject* go, const nlohmann::json&) { go->AddComponent<ExtraCoin>(); });
    if (!engine::ui::IsLayoutComponentRegistered("ExtraBonus"))
        engine::ui::RegisterLayoutComponent("ExtraBonus",
                                            [](engine::GameObject* go, const nlohmann::json&,
                                               engine::ui::LayoutContext&) -> engine::Component* {
                                                return go->AddComponent<ExtraBonus>();
                                            });
    if (!engine::ui::IsLayoutComponentRegistered("TouchEffect"))
        engine::ui::RegisterLayoutComponent("TouchEffect",
                                            [](engine::GameObject* go, const nlohmann::json&,
                                               engine::ui::LayoutContext&) -> engine::Component* {
                                                return go->AddComponent<TouchEffect>();
                                            });
}

}  // namespace tavorix
