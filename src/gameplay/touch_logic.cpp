#include "gameplay/touch_logic.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "events/event_manager.h"
#include "gameplay/ball.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"

namespace tavorix {

void TouchLogic::Awake() {
    GameSceneBoolBus::Instance().AddListener(GameSceneEvent::Resurrect, this,
                                             [this](engine::Component*, bool revived) {
                                                 if (revived) isReborn = true;
                                             });
    auto* events = gameObject()->GetComponent<engine::ui::PointerEvents>();
    if (!events) events = gameObject()->AddComponent<engine::ui::PointerEvents>();
    events->onBeginDrag = [this](engine::ui::PointerEventData& e) { OnBeginDrag(e.position); };
    events->onDrag = [this](engine::ui::PointerEventData& e) { OnDrag(e.position); };
    events->onEndDrag = [this](engine::ui::PointerEventData&) { OnEndDrag(); };
}

void TouchLogic::Start() {
    engine::Scene* scene = engine::SceneManager::ActiveScene();
    if (!uiCamera && scene)
        if (engine::GameObject* cam = scene->Find("UICamera"))
            uiCamera = cam->GetComponent<engine::Camera>();
    if (!canvas && scene)
        if (engine::GameObject* c = scene->Find("Canvas"))
            canvas = c->GetComponent<engine::ui::RectTransform>();
}

float TouchLogic::WorldX(const engine::Vec2& screen) const {
    if (!uiCamera) return screen.x;
    return uiCamera->ScreenToWorldPoint(engine::Vec3(screen.x, screen.y, 0.0f)).x;
}

float TouchLogic::SteerX(float ballX, float fingerDelta, float sensitivity) {
    const float d = fingerDelta * 0.5f;
    return std::clamp(ballX + d * (1.0f + sensitivity), -kBallLimit, kBallLimit);
}

void TouchLogic::OnBeginDrag(const engine::Vec2& screen) {
    touchPoint = WorldX(screen);
    GameManager* gm = GameManager::Instance();
    if (!gm || gm->IsPlay() || !gm->IsCanTouch() || gm->IsOnlineMode()) return;
    // Battle runs start by themselves after their countdown.
    GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::GameStart, this, isReborn);
    isReborn = false;
}

void TouchLogic::OnDrag(const engine::Vec2& screen) {
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->IsPlay() || !gm->IsCanTouch()) return;
    const float a = WorldX(screen);
    if (gm->ball) {
        engine::Transform& tr = gm->ball->transform();
        engine::Vec3 p = tr.localPosition();
        p.x = SteerX(p.x, a - touchPoint, PlayerLocalData::Sensitivity());
        tr.SetLocalPosition(p);
    }
    touchPoint = a;
}

void TouchLogic::OnEndDrag() {
    GameManager* gm = GameManager::Instance();
    if (gm && PlayerLocalData::IsFirstPlay() && gm->IsPlay()) gm->FirstPlayPause();
    touchPoint = 0.0f;
}

}  // namespace tavorix
