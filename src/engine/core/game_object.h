#pragma once
// A named scene object: active flag, transform, components, children. Objects are owned by their
// parent or, at the top, by their scene; Destroy() marks them gone at once and releases them at
// the end of the frame.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine {

class Scene;

class GameObject : public Object {
public:
    // Creates an object in the active scene (or under parent).
    static GameObject* Create(std::string name, GameObject* parent = nullptr);

    ~GameObject() override;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    // Active itself and every ancestor too (kept up to date as flags and parents change, so
    // asking costs nothing).
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    // Component access.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (c->IsAlive())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        ForEachComponent<T>([&out](T* t) { out.push_back(t); });
        return out;
    }
    // Calls f(T*) for each live component of type T, in order, without building a list.
    template <class T, class F>
    void ForEachComponent(F&& f) const {
        for (auto& c : components_)
            if (c->IsAlive())
                if (auto* t = dynamic_cast<T*>(c.get())) f(t);
    }
    // Without includeInactive an inactive object's subtree is not visited at all: everything
    // under it is inactive too.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : children_)
            if (ch->IsAlive())
                if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        ForEachComponentInChildren<T>([&out](T* t) { out.push_back(t); }, includeInactive);
        return out;
    }
    // Calls f(T*) for each component of type T here and below, in the order
    // GetComponentsInChildren lists them, without building the list (f must not add or remove
    // objects or components).
    template <class T, class F>
    void ForEachComponentInChildren(F&& f, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return;
        ForEachComponent<T>(f);
        for (auto& ch : children_)
            if (ch->IsAlive()) ch->template ForEachComponentInChildren<T>(f, includeInactive);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Hierarchy.
    GameObject* parent() const { return parent_; }
    Scene* scene() const { return scene_; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    GameObject* GetChild(size_t index) const { return children_.at(index).get(); }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // Moves this object under newParent (null: to the top of its scene). With worldPositionStays
    // the world position, rotation and scale are kept.
    void SetParent(GameObject* newParent, bool worldPositionStays = true);
    // A direct child by name, or a path of names "man/animation/man_glasses". Inactive children
    // are found too. Null when absent.
    GameObject* Find(std::string_view path) const;
    // The names from the top of the hierarchy down to this object, joined with "/".
    std::string Path() const;
    bool IsChildOf(const GameObject* other) const;

    bool persistent() const;  // lives in the scene that survives scene loads

    // Which cameras draw it: a camera draws the objects whose layer bit is in its culling mask.
    // Layers 0 to 31; 0 is the default.
    int layer = 0;

private:
    friend class Scene;
    friend class World;
    friend class Component;
    explicit GameObject(std::string name);
    void Attach(std::unique_ptr<Component> c);
    void PropagateActive(bool nowActive);
    void SetSceneRecursive(Scene* s);
    // Works activeInHierarchy_ out again from the parent's, down the subtree as far as it changes.
    void RefreshActiveInHierarchy();

    std::string name_;
    Transform transform_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyQueued_ = false;
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    std::vector<std::unique_ptr<GameObject>> children_;
};

// Marks the object (with its children and components) gone now and releases it at the end of the
// frame; with a delay, after that many seconds of game time.
void Destroy(GameObject* object, float delaySeconds = 0.0f);
void Destroy(Component* component);
// Moves a top-level object (or the top of its hierarchy) into the scene that survives loads.
void DontDestroyOnLoad(GameObject* object);

}  // namespace engine
