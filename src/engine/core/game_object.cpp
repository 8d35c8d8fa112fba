/*
 * Keeps the tree of scene objects, in which a parent or scene holds the owning pointer to each
 * object and the object points back up. Changes to the active flag or the parent first bring the
 * cached active state of the subtree up to date, then walk it again to tell the world which
 * components start or stop. Destruction is handed to the world's queue.
 */
#include "engine/core/game_object.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/world.h"

namespace engine {

GameObject::GameObject(std::string name) : name_(std::move(name)), transform_(this) {}

GameObject::~GameObject() {
    MarkDestroyed();
    // Children and components go first, while their parent pointer is still valid.
    children_.clear();
    components_.clear();
}

GameObject* GameObject::Create(std::string name, GameObject* parent) {
    std::unique_ptr<GameObject> go(new GameObject(std::move(name)));
    GameObject* raw = go.get();
    if (parent) {
        // The parent's state is copied directly because a new object has no components to notify.
        // Under an inactive parent it starts inactive, so Attach() won't activate what is added.
        raw->parent_ = parent;
        raw->scene_ = parent->scene_;
        raw->activeInHierarchy_ = parent->activeInHierarchy_;
        parent->children_.push_back(std::move(go));
    } else {
        World::Get().activeScene().Adopt(std::move(go));
    }
    return raw;
}

void GameObject::RefreshActiveInHierarchy() {
    const bool now = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
    // A child's state depends on its own flag and this one, so when this one is unchanged nothing
    // below can change.
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    for (auto& ch : children_) ch->RefreshActiveInHierarchy();
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    bool before = activeInHierarchy_;
    activeSelf_ = active;
    // The whole subtree reads its new state before any of its hooks run.
    RefreshActiveInHierarchy();
    bool after = activeInHierarchy_;
    // Switching the flag under an inactive parent leaves the hierarchy state as it was, so no
    // hooks run.
    if (before != after) PropagateActive(after);
}

void GameObject::PropagateActive(bool nowActive) {
    if (!IsAlive()) return;
    auto& w = World::Get();
    // Index loops: hooks may add components or children while we walk.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (!c->IsAlive()) continue;
        if (nowActive)
            w.ActivateComponent(c);
        else
            w.DeactivateComponent(c);
    }
    if (!nowActive) {
        // Runs after the deactivation loop, so routines that a hook started on these components
        // are stopped too.
        for (auto& c : components_) w.StopRoutinesOf(c.get());
    }
    for (size_t i = 0; i < children_.size(); ++i) {
        GameObject* ch = children_[i].get();
        // A child switched off by itself was inactive before and still is, so its subtree has
        // nothing to hear.
        if (ch->activeSelf_) ch->PropagateActive(nowActive);
    }
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    if (!IsAlive()) throw std::logic_error("AddComponent on destroyed object '" + name_ + "'");
    Component* raw = c.get();
    // Owner and list entry are set before the world sees the component, so a hook run by the
    // activation can already use its object.
    raw->gameObject_ = this;
    components_.push_back(std::move(c));
    auto& w = World::Get();
    w.Register(raw);
    if (activeInHierarchy()) w.ActivateComponent(raw);
}

int GameObject::GetSiblingIndex() const {
    const auto& list = parent_ ? parent_->children_ : scene_->roots_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return int(i);
    return -1;
}

void GameObject::SetSiblingIndex(int index) {
    auto& list = parent_ ? parent_->children_ : scene_->roots_;
    int cur = GetSiblingIndex();
    if (cur < 0) return;
    auto self = std::move(list[size_t(cur)]);
    list.erase(list.begin() + cur);
    // The index counts places after removal: in A B C, moving A to 1 gives B A C.
    // SetAsLastSibling() passes 3, which is clamped to 2, the end.
    index = std::clamp(index, 0, int(list.size()));
    list.insert(list.begin() + index, std::move(self));
}

void GameObject::SetAsLastSibling() {
    auto& list = parent_ ? parent_->children_ : scene_->roots_;
    SetSiblingIndex(int(list.size()));
}

void GameObject::SetSceneRecursive(Scene* s) {
    scene_ = s;
    for (auto& ch : children_) ch->SetSceneRecursive(s);
}

void GameObject::SetParent(GameObject* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    if (newParent && (newParent == this || newParent->IsChildOf(this)))
        throw std::logic_error("SetParent would make '" + name_ + "' its own ancestor");
    // Read before the move, while the old parent still determines them.
    Vec3 wp = transform_.position();
    Quat wr = transform_.rotation();
    Vec3 ws = transform_.lossyScale();
    bool wasActive = activeInHierarchy_;

    // Owns the object between the two lists; without it, erasing the old entry would delete the
    // object.
    std::unique_ptr<GameObject> self;
    if (parent_) {
        auto& list = parent_->children_;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; });
        self = std::move(*it);
        list.erase(it);
    } else {
        self = scene_->Release(this);
    }
    parent_ = newParent;
    Transform::Changed();  // world matrices below here follow the new parent
    if (newParent) {
        SetSceneRecursive(newParent->scene_);
        newParent->children_.push_back(std::move(self));
    } else {
        Scene* target = scene_ ? scene_ : &World::Get().activeScene();
        target->Adopt(std::move(self));
    }
    if (worldPositionStays) {
        transform_.SetPosition(wp);
        transform_.SetRotation(wr);
        // Local scale is world scale divided by the parent's, per axis: world 6 under a parent of
        // 2 gives 3. A parent axis of 0 can't be divided by, so the world value is used as it is.
        Vec3 ps = newParent ? newParent->transform_.lossyScale() : Vec3(1.0f);
        transform_.SetLocalScale(
            Vec3(ps.x ? ws.x / ps.x : ws.x, ps.y ? ws.y / ps.y : ws.y, ps.z ? ws.z / ps.z : ws.z));
    }
    RefreshActiveInHierarchy();
    bool nowActive = activeInHierarchy_;
    // Hooks come last, when parent, scene and transform are all in place.
    if (wasActive != nowActive) PropagateActive(nowActive);
}

GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Empty parts are skipped, so "a//b" finds the same as "a/b", and "" or "/" ends at the
        // starting object and returns null.
        if (part.empty()) continue;
        const GameObject* next = nullptr;
        for (auto& ch : cur->children_)
            if (ch->IsAlive() && ch->name_ == part) {
                // The first live match is final: if the rest of the path isn't under it, a later
                // sibling of the same name isn't tried.
                next = ch.get();
                break;
            }
        if (!next) return nullptr;
        cur = next;
    }
    return cur == this ? nullptr : const_cast<GameObject*>(cur);
}

std::string GameObject::Path() const {
    std::string p = name_;
    for (const GameObject* g = parent_; g; g = g->parent_) p = g->name_ + "/" + p;
    return p;
}

bool GameObject::IsChildOf(const GameObject* other) const {
    for (const GameObject* g = parent_; g; g = g->parent_)
        if (g == other) return true;
    return false;
}

bool GameObject::persistent() const {
    return scene_ == &World::Get().persistentScene();
}

void Destroy(GameObject* object, float delaySeconds) {
    if (!object || !object->IsAlive()) return;
    // The queue takes a point in game time, not a delay: 2.5 asked for at 10 gives 12.5. A
    // negative delay counts as 0.
    World::Get().QueueDestroy(object, Time::timeAsDouble() + std::max(0.0f, delaySeconds));
}

void Destroy(Component* component) {
    if (!component || !component->IsAlive()) return;
    World::Get().QueueDestroy(component);
}

void DontDestroyOnLoad(GameObject* object) {
    if (!object || !object->IsAlive()) return;
    // A child is owned by its parent, so the whole tree has to move by its top object.
    GameObject* top = object;
    while (top->parent()) top = top->parent();
    World::Get().MakePersistent(top);
}

}  // namespace engine
