#pragma once
// The bonus coin counter of the run interface: it shows itself with the run's bonus coin count
// each time a coin is picked up, and hides again a second after the last one.
#include "engine/core/component.h"

namespace engine::ui {
class Text;
}

namespace tavorix {

class ExtraBonus : public engine::Component {
public:
    static constexpr float showTime = 1.0f;

    engine::ui::Text* text = nullptr;  // the child "Text" unless set

    void Awake() override;
    void Update() override;

    // One coin picked up (the GetCoin event).
    void OnGetCoin();
    float timer() const { return timer_; }

private:
    float timer_ = 0.0f;
};

}  // namespace tavorix
