#pragma once
// Behaviour attached to a scene object. The world calls the hooks:
//   Awake      once, when the object is first active in the hierarchy (at once if it already is)
//   OnEnable   every time the component becomes active and enabled
//   Start      once, before the first Update the component receives
//   Update / LateUpdate   every frame while active and enabled
//   OnDisable  when it stops being active and enabled (also before OnDestroy)
//   OnDestroy  once, when the component or its object is destroyed (end of frame)
//   OnApplicationFocus(bool), OnApplicationPause(bool), OnApplicationQuit
#include <cstddef>
#include <functional>
#include <string>

#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {

class GameObject;
class Transform;

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    GameObject* gameObject() const { return gameObject_; }
    Transform& transform() const;
    const std::string& name() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    // Routines and delayed calls bound to this component: they wait in game time and stop for
    // good when the component or its object is destroyed or the object becomes inactive.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();
    // The action is kept without a heap allocation when it captures up to 48 bytes.
    RoutineId Invoke(InlineFunction<void()> action, float delaySeconds);

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

private:
    friend class GameObject;
    friend class World;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // OnEnable delivered and not yet matched by OnDisable
    bool destroyQueued_ = false;
    static constexpr size_t kNoSlot = ~size_t(0);
    size_t worldSlot_ = kNoSlot;  // place in the world's list of components
};

}  // namespace engine
