#pragma once
// The two ways a game manager becomes the process-wide instance.
//
// Self-creating (DataManager, UIManager, SaveManager, ...): the accessor makes one on first use
// on an object named after the class, and the manager persists across scene loads.
//
//   class DataManager : public SelfCreatingManager<DataManager> {
//   public:
//       static constexpr const char* kName = "DataManager";
//   protected:
//       void OnManagerAwake() override { ... }
//   };
//   DataManager::Instance()->...
//
// Scene-bound (GameManager, EffectManager): the copy placed in the scene stores itself at
// creation and is gone with its scene; the accessor never creates one.
//
// Both store themselves in Awake, which is therefore final here; the manager's own creation work
// goes into OnManagerAwake(), called right after. Main thread only.
#include <type_traits>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

namespace tavorix {

template <class T>
class SelfCreatingManager : public engine::Component {
public:
    // The live instance, creating "<kName>" with the manager on it when there is none.
    static T* Instance() {
        static_assert(std::is_base_of_v<SelfCreatingManager<T>, T>);
        if (T* t = instance.Get()) return t;
        engine::GameObject* go = engine::GameObject::Create(T::kName);
        // Awake runs inside AddComponent on an active object and stores the instance; store it
        // here as well in case the new object starts inactive.
        T* t = go->AddComponent<T>();
        instance = t;
        engine::DontDestroyOnLoad(go);
        return t;
    }
    // The live instance or null; never creates one.
    static T* InstanceIfExists() { return instance.Get(); }

    // A later copy overwrites the instance; no copy is destroyed.
    void Awake() final {
        instance = static_cast<T*>(this);
        engine::DontDestroyOnLoad(gameObject());
        OnManagerAwake();
    }

protected:
    virtual void OnManagerAwake() {}

private:
    static inline engine::Ref<T> instance;
};

template <class T>
class SceneBoundManager : public engine::Component {
public:
    // The copy of the current scene, or null (before it is created, after its scene is gone).
    static T* Instance() { return instance.Get(); }

    void Awake() final {
        instance = static_cast<T*>(this);
        OnManagerAwake();
    }

protected:
    virtual void OnManagerAwake() {}

private:
    static inline engine::Ref<T> instance;
};

}  // namespace tavorix
