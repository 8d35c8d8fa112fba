#pragma once
// The service kit's root: a persistent object that carries the kit's singletons, creates them in
// a fixed order when it is created and releases them in the reverse order at quit.
//
// Which singletons the kit has is set before the root is created (the service layer names
// AdController, LumoAdManager, AdmobManager, PromoManager, FBManager, in that order):
//   SDKManager::SetSingletonTypes<AdController, LumoAdManager, AdmobManager, ...>();
//   engine::GameObject::Create("SDKManager")->AddComponent<SDKManager>();
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "services/singleton.h"

namespace VintrelTools {

class SDKManager : public engine::Component {
public:
    // The kit's singletons, in creation order: each entry adds one of them.
    static void SetSingletonList(std::vector<std::function<void()>> adders);
    template <class... Ts>
    static void SetSingletonTypes() {
        SetSingletonList({&SDKManager::AddSingleton<Ts>...});
    }

    // Adds a T to the root object unless it already carries one, makes it the T instance, calls
    // its Init() and remembers its Release() for quit. Throws std::logic_error before the root
    // exists.
    template <class T>
    static void AddSingleton() {
        static_assert(std::is_base_of_v<Singleton<T>, T>, "kit singletons derive Singleton<T>");
        engine::GameObject* root = _rootObj.Get();
        if (!root) throw std::logic_error("SDKManager::AddSingleton before the kit root exists");
        if (root->GetComponent<T>()) return;
        T* t = root->AddComponent<T>();
        T::SetInstance(t);
        t->Init();
        _singletonReleaseList.push_back(
            ReleaseAction{engine::Ref<engine::Component>(t), [t] { t->Release(); }});
    }

    // Adds every singleton of the list, in order.
    static void InitSingletons();

    static engine::GameObject* RootObject() { return _rootObj.Get(); }
    // Release actions still waiting for quit (one per singleton added).
    static size_t ReleaseActionCount() { return _singletonReleaseList.size(); }

    void Awake() override;
    void OnApplicationQuit() override;

private:
    struct ReleaseAction {
        engine::Ref<engine::Component> target;  // the singleton: release runs only while it lives
        std::function<void()> release;
    };
    static inline engine::Ref<engine::GameObject> _rootObj;
    static inline std::vector<ReleaseAction> _singletonReleaseList;
    static inline std::vector<std::function<void()>> singletonAdders;
};

}  // namespace VintrelTools
