#pragma once
// Named scenes built by registered builders. One scene is active at a time beside the persistent
// scene that holds the objects marked to survive scene loads.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;

class Scene {
public:
    explicit Scene(std::string name);
    ~Scene();
    const std::string& name() const { return name_; }
    const std::vector<std::unique_ptr<GameObject>>& rootObjects() const { return roots_; }
    // A top-level object by name (or a path starting with one), null when absent.
    GameObject* Find(const std::string& path) const;

private:
    friend class GameObject;
    friend class World;
    friend class SceneManager;
    void Adopt(std::unique_ptr<GameObject> go);
    std::unique_ptr<GameObject> Release(GameObject* go);
    std::string name_;
    std::vector<std::unique_ptr<GameObject>> roots_;
};

// The handle of a background load. Progress climbs to 0.9 while the scene's assets load and
// stays there until allowSceneActivation is set; the scene is then built and isDone turns true.
struct AsyncOperation {
    std::string sceneName;
    float progress = 0.0f;
    bool isDone = false;
    bool allowSceneActivation = true;
    std::function<void()> completed;
};

class SceneManager {
public:
    using Builder = std::function<void(Scene&)>;
    // preload runs on a worker thread during a background load (reading files and the like);
    // build runs on the main thread when the scene activates.
    static void Register(const std::string& name, Builder build,
                         std::function<void()> preload = nullptr);
    static bool IsRegistered(const std::string& name);
    // Unloads the active scene and builds the named one. Called inside a frame, the switch
    // happens at the end of that frame.
    static void LoadScene(const std::string& name);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
    static Scene* ActiveScene();
    static Scene* PersistentScene();

    // Called with the scene's name every time a scene has been unloaded.
    static int AddSceneUnloadedListener(std::function<void(const std::string&)> fn);
    static void RemoveSceneUnloadedListener(int id);
};

}  // namespace engine
