#pragma once
// Base of the service kit's managers. They live as components on the kit's root object
// (SDKManager::AddSingleton puts them there), one per type.
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace VintrelTools {

template <class T>
class Singleton : public engine::Component {
public:
    // Null until SetInstance, and again once the instance is destroyed.
    static T* GetInstance() { return _instance.Get(); }
    // Stores t only while there is no live instance: the first one wins.
    static void SetInstance(T* t) {
        if (!_instance.Alive()) _instance = t;
    }

    virtual void Init() {}
    virtual void Release() {}

private:
    static inline engine::Ref<T> _instance;
};

}  // namespace VintrelTools
