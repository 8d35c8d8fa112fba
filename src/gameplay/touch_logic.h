#pragma once
// The full-screen drag area over the run. A drag anywhere starts a waiting run; while the run
// plays, the drag's sideways motion moves the ball sideways, scaled by the player's sensitivity.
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

    float touchPoint = 0.0f;
    bool isReborn = false;
    engine::Camera* uiCamera = nullptr;
    engine::ui::RectTransform* canvas = nullptr;

    void Awake() override;
    void Start() override;

    void OnBeginDrag(const engine::Vec2& screen);
    void OnDrag(const engine::Vec2& screen);
    void OnEndDrag();

    // The world x of a screen point, through the interface camera.
    float WorldX(const engine::Vec2& screen) const;
    // Where the ball goes for a finger step of fingerDelta world units.
    static float SteerX(float ballX, float fingerDelta, float sensitivity);
};

}  // namespace tavorix
