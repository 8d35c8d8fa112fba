#pragma once
// The floating bonus coin the endless continuation strews over the track: it turns slowly, is
// picked up when the ball passes its depth closely (within pickRange sideways at the moment it
// passes), and is gone after a while either way. A ball that went by beside it has missed it.
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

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
    bool seen_ = false;    // the ball was seen in an earlier frame, at last_
    bool missed_ = false;  // the ball went past without it
    engine::Vec3 last_{0.0f};
};

// Registers the behaviours of this game's dressing that data files name: "ExtraCoin" for scene
// templates, "ExtraBonus" and "TouchEffect" for interface layouts. Idempotent.
void RegisterDressComponents();

}  // namespace tavorix
