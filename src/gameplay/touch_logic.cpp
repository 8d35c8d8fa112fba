#include "gameplay/touch_logic.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "events/event_manager.h"
#include "gameplay/ball.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/ui_manager.h"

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

void TouchLogic::OnDestroy() {
    if (UIManager* ui = UIManager::InstanceIfExists()) ui->backWithoutPanel = nullptr;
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

void TouchLogic::TryStart() {
    GameManager* gm = GameManager::Instance();
    if (!gm || gm->IsPlay() || !gm->IsCanTouch() || gm->IsOnlineMode()) return;
    // Battle runs start by themselves after their countdown.
    GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::GameStart, this, isReborn);
    isReborn = false;
}

void TouchLogic::OnBeginDrag(const engine::Vec2& screen) {
    touchPoint = WorldX(screen);
    TryStart();
}

void TouchLogic::MoveBall(float ballDx) {
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->IsPlay() || !gm->IsCanTouch() || !gm->ball) return;
    engine::Transform& tr = gm->ball->transform();
    engine::Vec3 p = tr.localPosition();
    p.x = std::clamp(p.x + ballDx, -kBallLimit, kBallLimit);
    tr.SetLocalPosition(p);
}

void TouchLogic::OnDrag(const engine::Vec2& screen) {
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->IsPlay() || !gm->IsCanTouch()) return;
    const float a = WorldX(screen);
    if (gm->ball) {
        const float x = gm->ball->transform().localPosition().x;
        MoveBall(SteerX(x, a - touchPoint, PlayerLocalData::Sensitivity()) - x);
    }
    touchPoint = a;
}

float TouchLogic::NextLaneX(float x, int direction) {
    // A ball within a hair of a lane counts as on it, so a step always goes a whole lane.
    constexpr float eps = 0.01f;
    for (int lane = -1; lane <= 1; ++lane) {
        const float l = float(direction > 0 ? lane : -lane) * kLane;
        if (direction > 0 ? l > x + eps : l < x - eps) return l;
    }
    return direction > 0 ? kBallLimit : -kBallLimit;
}

bool TouchLogic::KeyPause() {
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->IsPlay() || !gm->pauseButton) return false;
    engine::ui::Button* b = gm->pauseButton;
    if (!b->interactable() || !b->gameObject()->activeInHierarchy()) return false;
    gm->ClickPauseBtn();
    return true;
}

void TouchLogic::Update() {
    using engine::Input;
    using engine::Key;
    // Escape reaches the run through the back key, so the panel it opens is not closed again by
    // the same press.
    if (UIManager* ui = UIManager::InstanceIfExists(); ui && !ui->backWithoutPanel)
        ui->backWithoutPanel = [] { return KeyPause(); };
    if (Input::GetKeyDown(Key::Space) || Input::GetKeyDown(Key::PadA)) {
        // The first-play hint card is read first: a key does not start the run under it.
        GameManager* gm = GameManager::Instance();
        // Nor does the key that just pressed a button of the menus (the card's close).
        if ((!gm || !gm->gameTipsPanel || !gm->gameTipsPanel->activeInHierarchy()) &&
            !engine::ui::FocusRing::PressedThisFrame())
            TryStart();
    }
    if (Input::GetKeyDown(Key::PadStart)) KeyPause();
    // A practice run's part again, from wherever the run stands (its strip's button too).
    if (Input::GetKeyDown(Key::R) || Input::GetKeyDown(Key::PadY))
        if (GameManager* gm = GameManager::Instance()) gm->PracticeRestart();
    KeySteer();
}

void TouchLogic::KeySteer() {
    using engine::Input;
    using engine::Key;
    GameManager* gm = GameManager::Instance();
    const float dt = engine::Time::deltaTime();
    const float speed = kHoldSpeed * (1.0f + PlayerLocalData::Sensitivity());
    auto ballX = [gm] { return gm && gm->ball ? gm->ball->transform().localPosition().x : 0.0f; };
    auto step = [&](int direction) { MoveBall(NextLaneX(ballX(), direction) - ballX()); };

    // Shoulder buttons: one lane a press.
    if (Input::GetKeyDown(Key::PadLeftShoulder)) step(-1);
    if (Input::GetKeyDown(Key::PadRightShoulder)) step(1);

    // Direction keys: the press steps a lane, holding on slides. A press of the other way takes
    // over from the key held.
    const bool left = Input::GetKey(Key::Left) || Input::GetKey(Key::A);
    const bool right = Input::GetKey(Key::Right) || Input::GetKey(Key::D);
    const bool leftDown = Input::GetKeyDown(Key::Left) || Input::GetKeyDown(Key::A);
    const bool rightDown = Input::GetKeyDown(Key::Right) || Input::GetKeyDown(Key::D);
    int pressed = 0;
    if (leftDown && !rightDown) pressed = -1;
    if (rightDown && !leftDown) pressed = 1;
    if (pressed != 0) {
        heldDirection_ = pressed;
        heldFor_ = 0.0f;
        step(pressed);
    } else if ((heldDirection_ < 0 && !left) || (heldDirection_ > 0 && !right)) {
        // The key held went up; one of the other way still down carries on from here.
        heldDirection_ = left != right ? (left ? -1 : 1) : 0;
        heldFor_ = 0.0f;
    } else if (heldDirection_ != 0) {
        // The slide starts once the key has been held kHoldDelay; the frame that crosses it
        // slides only for the part beyond.
        const float before = heldFor_;
        heldFor_ += dt;
        const float sliding = std::max(0.0f, heldFor_ - std::max(before, kHoldDelay));
        if (sliding > 0.0f) MoveBall(float(heldDirection_) * speed * sliding);
    }

    // The stick: in proportion to the push beyond the dead zone.
    const float stick = Input::GetAxis(engine::Axis::PadLeftX);
    if (std::abs(stick) > kStickDeadZone) {
        const float push = (std::abs(stick) - kStickDeadZone) / (1.0f - kStickDeadZone);
        MoveBall((stick < 0.0f ? -1.0f : 1.0f) * push * speed * dt);
    }
}

void TouchLogic::OnEndDrag() {
    GameManager* gm = GameManager::Instance();
    if (gm && PlayerLocalData::IsFirstPlay() && gm->IsPlay()) gm->FirstPlayPause();
    touchPoint = 0.0f;
}

}  // namespace tavorix
