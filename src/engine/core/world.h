#pragma once
// The world: scenes, every live component, routines, the destruction queue and the frame loop.
// One per process; Reset() tears everything down (tests start each case from a clean world).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"

namespace engine {

class Component;
class GameObject;

// Engine modules (tweens, input, audio, the renderer) hook into fixed places of the frame.
enum class FramePhase { BeforeUpdate, AfterUpdate, AfterLateUpdate, EndOfFrame };

class World {
public:
    static World& Get();
    // Destroys every object of every scene (with their OnDisable/OnDestroy hooks), drops all
    // routines and frame hooks, and resets the time. Scene-unloaded listeners stay: they belong
    // to process-wide services.
    static void Reset();

    // Runs one frame that lasted unscaledSeconds (clamped to Time::maximumDeltaTime()).
    void Frame(double unscaledSeconds);
    // Focus, pause and quit reach every live component.
    void SetFocus(bool hasFocus);
    void SetPause(bool paused);
    void Quit();
    bool quitRequested() const { return quitRequested_; }
    void RequestQuit() { quitRequested_ = true; }
    bool inFrame() const { return inFrame_; }

    int AddFrameHook(FramePhase phase, std::function<void()> fn);
    void RemoveFrameHook(int id);

    // Routine bookkeeping (Component::StartRoutine uses these).
    RoutineId StartRoutine(Component* owner, Routine routine);
    void StopRoutine(RoutineId id);
    void StopRoutinesOf(const Component* owner);
    size_t routineCount() const { return routines_.size(); }

    Scene& activeScene();
    Scene& persistentScene();

    // Internal: components register themselves when attached and leave when released.
    void Register(Component* c);
    void Unregister(Component* c);
    void QueueDestroy(GameObject* go, double atTime);
    void QueueDestroy(Component* c);
    void MakePersistent(GameObject* top);
    void ActivateComponent(Component* c);    // Awake (once) + OnEnable when due
    void DeactivateComponent(Component* c);  // OnDisable when it had OnEnable

    // Scene switching (SceneManager uses these).
    void SwitchScene(const std::string& name);
    void RequestSceneSwitch(const std::string& name);
    void TrackAsync(std::shared_ptr<AsyncOperation> op, std::function<void()> preload);
    int AddSceneUnloadedListener(std::function<void(const std::string&)> fn);
    void RemoveSceneUnloadedListener(int id);

private:
    World();
    struct RoutineEntry {
        RoutineId id;
        Ref<Component> owner;
        Routine routine;
        int64_t lastStepFrame;  // a routine never resumes in the frame it last ran
        bool stopped;
    };
    struct Hook {
        int id;
        FramePhase phase;
        std::function<void()> fn;
        bool removed = false;
    };
    struct PendingDestroy {
        Ref<GameObject> go;
        double atTime;
    };
    struct AsyncLoad;

    void RunHooks(FramePhase phase);
    void StepRoutines();
    void StepAsyncLoads();
    void FlushDestroyed();
    void DestroyNow(GameObject* go);
    void MarkSubtreeDestroyed(GameObject* go);
    void DestroyComponentNow(Component* c);
    void UnloadActiveScene();
    void CompactComponents();
    template <class F>
    void ForEachLive(F&& f);

    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> persistent_;
    // Every attached component not yet released, in the order attached; a released one leaves
    // a null slot until the end of the frame (each component knows its slot, so the frame's
    // passes need no weak handle per component).
    std::vector<Component*> components_;
    size_t componentHoles_ = 0;
    std::vector<RoutineEntry> routines_;
    RoutineId nextRoutineId_ = 1;
    // Shared so that a walk of the hooks keeps each one alive while it runs (a hook may remove
    // itself); the walk's own list is kept from frame to frame (a nested walk makes its own).
    std::vector<std::shared_ptr<Hook>> hooks_;
    std::vector<std::shared_ptr<Hook>> hookWalk_;
    int hookWalkDepth_ = 0;
    int nextHookId_ = 1;
    std::vector<PendingDestroy> pendingObjects_;
    std::vector<Ref<Component>> pendingComponents_;
    std::vector<std::shared_ptr<AsyncLoad>> asyncLoads_;
    std::vector<std::pair<int, std::function<void(const std::string&)>>> unloadListeners_;
    int nextListenerId_ = 1;
    std::string pendingScene_;
    bool hasPendingScene_ = false;
    bool inFrame_ = false;
    bool quitRequested_ = false;
};

}  // namespace engine
