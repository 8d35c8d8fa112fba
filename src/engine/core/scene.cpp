/*
 * Keeps a scene's top-level objects in an owning list, and a process-wide table from scene names
 * to the functions that preload and build them. SceneManager checks a name against that table and
 * leaves the loading to World, which calls back through BuildRegisteredScene to fill the new
 * scene.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

Scene::Scene(std::string name) : name_(std::move(name)) {}

Scene::~Scene() {
    // Release in reverse creation order so later objects (which may point at earlier ones) go
    // first.
    while (!roots_.empty()) roots_.pop_back();
}

GameObject* Scene::Find(const std::string& path) const {
    std::string_view p = path;
    size_t slash = p.find('/');
    // "Hall/Lamp" splits into the root name "Hall" and the rest "Lamp"; without a slash, substr
    // takes the whole path.
    std::string_view top = p.substr(0, slash);
    for (auto& r : roots_) {
        if (!r->IsAlive() || r->name() != top) continue;
        if (slash == std::string_view::npos) return r.get();
        // Roots may share a name, so a miss below one of them goes on to the next.
        if (auto* g = r->Find(p.substr(slash + 1))) return g;
    }
    return nullptr;
}

void Scene::Adopt(std::unique_ptr<GameObject> go) {
    go->parent_ = nullptr;
    go->SetSceneRecursive(this);
    go->RefreshActiveInHierarchy();
    roots_.push_back(std::move(go));
}

std::unique_ptr<GameObject> Scene::Release(GameObject* go) {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& p) { return p.get() == go; });
    if (it == roots_.end()) throw std::logic_error("object '" + go->name() + "' is not a root");
    auto out = std::move(*it);
    // The slot must go as well: the move left a null pointer in it, which Find would dereference.
    roots_.erase(it);
    return out;
}

namespace {
struct Registered {
    SceneManager::Builder build;
    std::function<void()> preload;
};
std::map<std::string, Registered>& Registry() {
    // Built on first use, so a static initialiser in another source file can register a scene
    // before this file's own statics exist.
    static std::map<std::string, Registered> r;
    return r;
}
}  // namespace

void SceneManager::Register(const std::string& name, Builder build, std::function<void()> preload) {
    // Registering a name again replaces its earlier functions.
    Registry()[name] = Registered{std::move(build), std::move(preload)};
}

bool SceneManager::IsRegistered(const std::string& name) {
    return Registry().count(name) > 0;
}

void SceneManager::LoadScene(const std::string& name) {
    if (!IsRegistered(name)) throw std::invalid_argument("no scene named '" + name + "'");
    auto& w = World::Get();
    // Inside a frame the caller may belong to the scene that would be torn down, so the switch is
    // put off.
    if (w.inFrame())
        w.RequestSceneSwitch(name);
    else
        w.SwitchScene(name);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
    if (!IsRegistered(name)) throw std::invalid_argument("no scene named '" + name + "'");
    auto op = std::make_shared<AsyncOperation>();
    op->sceneName = name;
    World::Get().TrackAsync(op, Registry()[name].preload);
    return op;
}

Scene* SceneManager::ActiveScene() {
    return &World::Get().activeScene();
}
Scene* SceneManager::PersistentScene() {
    return &World::Get().persistentScene();
}

int SceneManager::AddSceneUnloadedListener(std::function<void(const std::string&)> fn) {
    return World::Get().AddSceneUnloadedListener(std::move(fn));
}

void SceneManager::RemoveSceneUnloadedListener(int id) {
    World::Get().RemoveSceneUnloadedListener(id);
}

// Used by World::SwitchScene.
void BuildRegisteredScene(const std::string& name, Scene& scene) {
    auto it = Registry().find(name);
    if (it == Registry().end()) throw std::invalid_argument("no scene named '" + name + "'");
    // A scene registered with a null builder stays empty.
    if (it->second.build) it->second.build(scene);
}

}  // namespace engine
