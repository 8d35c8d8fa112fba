#pragma once
// The full-screen drag area over the run. A drag anywhere starts a waiting run; while the run
// plays, the drag's sideways motion moves the ball sideways, scaled by the player's sensitivity.
//
// The keyboard and a game controller steer through the same path (MoveBall), so a landing is
// judged the same whatever moved the ball:
//   Left / A, Right / D   a press moves one lane; held on, the ball keeps moving at a steady
//                         speed (kHoldSpeed x (1 + sensitivity)), which follows a sliding tile
//   shoulder buttons      one lane
//   left stick            sideways at up to the held-key speed, in proportion to the push
//   Space, controller A   start (or resume) the run, as a drag's beginning does
//   Escape, Start         pause, as the pause button does (Escape through the back key)
#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace engine {
class Camera;
namespace ui {
class RectTransform;
}
}  // namespace engine

namespace tavorix {

class TouchLogic : public engine::Component {
public:
    static constexpr float kBallLimit = 0.7f;
    static constexpr float kLane = 0.6f;           // lanes at -0.6, 0 and 0.6
    static constexpr float kHoldDelay = 0.2f;      // seconds a key is held before it slides
    static constexpr float kHoldSpeed = 2.4f;      // track units a second at sensitivity 0
    static constexpr float kStickDeadZone = 0.2f;  // a stick at rest never quite reads 0

    float touchPoint = 0.0f;
    bool isReborn = false;
    engine::Camera* uiCamera = nullptr;
    engine::ui::RectTransform* canvas = nullptr;

    void Awake() override;
    void Start() override;

    void OnDestroy() override;
    void Update() override;

    void OnBeginDrag(const engine::Vec2& screen);
    void OnDrag(const engine::Vec2& screen);
    void OnEndDrag();

    // A waiting run starts (the drag's beginning and the start keys): when the run is not
    // playing, touches are accepted and it is not a battle run.
    void TryStart();
    // The pause key: pauses a playing run the way the pause button does, while that button is
    // there to press. True when it paused.
    static bool KeyPause();
    // The one way input moves the ball: ballDx track units sideways, limited to the track, only
    // while the run plays and touches are accepted.
    static void MoveBall(float ballDx);
    // Where a one-lane step from x goes: the next lane in that direction (-1 or 1), or the edge
    // of the track beyond the outer lane.
    static float NextLaneX(float x, int direction);
    // The world x of a screen point, through the interface camera.
    float WorldX(const engine::Vec2& screen) const;
    // Where the ball goes for a finger step of fingerDelta world units.
    static float SteerX(float ballX, float fingerDelta, float sensitivity);

private:
    void KeySteer();
    int heldDirection_ = 0;  // the direction key held now (-1, 0, 1)
    float heldFor_ = 0.0f;   // seconds it has been held
};

}  // namespace tavorix
