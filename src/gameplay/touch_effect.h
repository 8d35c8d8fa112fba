#pragma once
// The sparkle under the finger on the menu screens: every touch (or click) outside a run shows
// it at the touch point on top of everything else on its canvas.
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine {
class GameObject;
}

namespace tavorix {

class TouchEffect : public engine::Component {
public:
    // The sparkle object (a child made from the bundle's tap-star sparkle unless set).
    engine::GameObject* effect = nullptr;

    void Awake() override;
    void Update() override;

    // Shows the sparkle at a screen point (pixels, origin top left).
    void ShowAt(const engine::Vec2& screenPoint);

private:
    engine::Ref<engine::GameObject> effectRef_;
};

}  // namespace tavorix
