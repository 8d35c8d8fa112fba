/*
 * Links a component to its object's state and to the world, which does the registering, activating
 * and routine keeping. Calls here mostly forward to the world with this component as the owner.
 */
#include "engine/core/component.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

Component::~Component() {
    if (worldSlot_ != kNoSlot) World::Get().Unregister(this);
}

Transform& Component::transform() const {
    return gameObject_->transform();
}
const std::string& Component::name() const {
    return gameObject_->name();
}

bool Component::IsActiveAndEnabled() const {
    return IsAlive() && enabled_ && gameObject_ && gameObject_->IsAlive() &&
           gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Under an inactive object the flag alone changes and no hook is due; it is stored before the
    // world is called, so hooks already see the new value.
    if (!gameObject_ || !gameObject_->activeInHierarchy()) return;
    if (enabled)
        World::Get().ActivateComponent(this);
    else
        World::Get().DeactivateComponent(this);
}

RoutineId Component::StartRoutine(Routine routine) {
    return World::Get().StartRoutine(this, std::move(routine));
}

void Component::StopRoutine(RoutineId id) {
    World::Get().StopRoutine(id);
}
void Component::StopAllRoutines() {
    World::Get().StopRoutinesOf(this);
}

RoutineId Component::Invoke(InlineFunction<void()> action, float delaySeconds) {
    return StartRoutine(DelayedCall(std::move(action), delaySeconds));
}

}  // namespace engine
