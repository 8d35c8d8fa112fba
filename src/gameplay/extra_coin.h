#pragma once
// The floating bonus coin the endless continuation strews over the track: it turns slowly, is
// picked up when the ball passes it closely, and is gone after a while either way.
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {
class GameObject;
}

namespace tavorix {

class ExtraCoin : public engine::Component {
public:
    static constexpr float lifeTime = 8.0f;   // seconds until it vanishes uncollected
    static constexpr float turnTime = 2.0f;   // seconds for each half turn
    static constexpr float pickRange = 0.1f;  // sideways distance that still collects it

    // The object that collects it: the run's ball unless set.
    engine::Ref<engine::GameObject> collector;

    void Awake() override;
    void Update() override;

    bool collected() const { return collected_; }

private:
    engine::GameObject* Collector() const;
    bool collected_ = false;
};

// Registers the behaviours of this game's dressing that data files name: "ExtraCoin" for scene
// templates, "ExtraBonus" and "TouchEffect" for interface layouts. Idempotent.
void RegisterDressComponents();

}  // namespace tavorix
