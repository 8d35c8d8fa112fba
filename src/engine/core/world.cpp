/*
 * Runs the game frame by frame and owns the active and the persistent scene. Frame advances the
 * clock, calls Start, Update and LateUpdate on a flat list of components, and resumes waiting
 * routines between the last two; background loads, destruction and a requested scene switch
 * follow. Destruction has two steps: queueing an immediate destroy marks the object and its
 * subtree as gone at once, and FlushDestroyed later runs the closing hooks and frees the memory,
 * which lets hooks destroy objects in mid-walk. Lists that may be walked are marked or given holes
 * first and shrunk afterwards.
 */
#include "engine/core/world.h"

#include <algorithm>
#include <future>
#include <stdexcept>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"

namespace engine {

void BuildRegisteredScene(const std::string& name, Scene& scene);

struct World::AsyncLoad {
    std::shared_ptr<AsyncOperation> op;
    // Comes from std::async, so destroying it blocks until the preload has finished; dropping a
    // load can therefore wait on its worker.
    std::future<void> preload;
    bool preloadDone = false;
    int framesSeen = 0;
};

namespace {
constexpr const char* kPersistentName = "DontDestroyOnLoad";
World* g_world = nullptr;
}  // namespace

World::World()
    : active_(std::make_unique<Scene>("Untitled")),
      persistent_(std::make_unique<Scene>(kPersistentName)) {}

World& World::Get() {
    if (!g_world) g_world = new World();  // lives for the process; Reset() empties it
    return *g_world;
}

void World::Reset() {
    World& w = Get();
    // Listeners survive a reset. Their id counter is kept with them, so a later listener cannot be
    // given an id already in use.
    auto listeners = std::move(w.unloadListeners_);
    int nextListener = w.nextListenerId_;
    // Tear down with hooks: persistent objects and the active scene alike.
    w.inFrame_ = true;  // queue everything first, then release in one flush
    for (auto* scene : {w.active_.get(), w.persistent_.get()})
        for (auto& r : scene->roots_) w.QueueDestroy(r.get(), 0);
    w.FlushDestroyed();
    for (auto& e : w.routines_) e.stopped = true;
    w.routines_.clear();
    // A RunHooks walk under way holds its own pointers to the hooks and looks at this flag, so
    // clearing the list alone would not stop them.
    for (auto& h : w.hooks_) h->removed = true;
    w.hooks_.clear();
    w.asyncLoads_.clear();
    // A component that outlives the list must not keep an index into it.
    for (Component* c : w.components_)
        if (c) c->worldSlot_ = Component::kNoSlot;
    w.components_.clear();
    w.componentHoles_ = 0;
    w.pendingComponents_.clear();
    w.pendingObjects_.clear();
    w.active_ = std::make_unique<Scene>("Untitled");
    w.persistent_ = std::make_unique<Scene>(kPersistentName);
    w.hasPendingScene_ = false;
    w.quitRequested_ = false;
    w.inFrame_ = false;
    w.unloadListeners_ = std::move(listeners);
    w.nextListenerId_ = nextListener;
    Time::Reset();
}

Scene& World::activeScene() {
    return *active_;
}
Scene& World::persistentScene() {
    return *persistent_;
}

void World::Register(Component* c) {
    // The component remembers its index, so Unregister needs no search.
    c->worldSlot_ = components_.size();
    components_.push_back(c);
}

void World::Unregister(Component* c) {
    // Checking that the slot really holds c makes a repeated call harmless to whichever component
    // is there.
    if (c->worldSlot_ >= components_.size() || components_[c->worldSlot_] != c) return;
    // A hole is left instead of erasing, since ForEachLive may be walking by index and would skip
    // a component if the rest moved down.
    components_[c->worldSlot_] = nullptr;
    c->worldSlot_ = Component::kNoSlot;
    ++componentHoles_;
}

// Awake runs once in a component's life, and its flag is set first so a nested activation does not
// repeat it. The conditions for OnEnable are tested after Awake, which may itself have destroyed
// or disabled the component.
void World::ActivateComponent(Component* c) {
    if (!c->IsAlive()) return;
    if (!c->awoken_) {
        c->awoken_ = true;
        c->Awake();
    }
    if (c->IsAlive() && c->enabled_ && !c->enabledCalled_ && c->gameObject_->activeInHierarchy()) {
        c->enabledCalled_ = true;
        c->OnEnable();
    }
}

void World::DeactivateComponent(Component* c) {
    // OnDisable runs only as the partner of an earlier OnEnable; clearing the flag first keeps a
    // nested call from running it twice.
    if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        c->OnDisable();
    }
}

template <class F>
void World::ForEachLive(F&& f) {
    // New components added during the walk wait for the next frame.
    size_t n = components_.size();
    // The second bound covers a hook that shortens the list. Indexing instead of iterators allows
    // for the vector moving when a hook registers a component.
    for (size_t i = 0; i < n && i < components_.size(); ++i) {
        Component* c = components_[i];
        if (c && c->IsActiveAndEnabled()) f(c);
    }
}

namespace {
// One component's per-frame hook. A hook that throws is one broken part, not a broken game: it is
// logged with where the object sits in the scene, the component is switched off, and the frame
// goes on with everything else.
template <class F>
void Guarded(Component* c, const char* hook, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        LogErrorF(hook, " of a component on \"", c->gameObject()->Path(), "\" failed: ", e.what(),
                  "; the component is disabled");
        c->SetEnabled(false);
    } catch (...) {
        LogErrorF(hook, " of a component on \"", c->gameObject()->Path(),
                  "\" failed; the component is disabled");
        c->SetEnabled(false);
    }
}
}  // namespace

void World::Frame(double unscaledSeconds) {
    inFrame_ = true;
    // Clears inFrame_ even when an exception leaves the frame, as a failed preload does; otherwise
    // later scene loads would be put off as if a frame were still running.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{inFrame_};

    Time::Advance(unscaledSeconds);
    RunHooks(FramePhase::BeforeUpdate);
    ForEachLive([](Component* c) {
        if (!c->started_) {
            // Set before the call, so a Start that throws is not tried again. A component that is
            // disabled now gets its Start in the first frame that finds it active.
            c->started_ = true;
            Guarded(c, "Start", [c] { c->Start(); });
        }
    });
    ForEachLive([](Component* c) {
        // A component added or enabled too late for the Start walk above has started_ false and
        // waits for the next frame, so Update never comes before Start.
        if (c->started_) Guarded(c, "Update", [c] { c->Update(); });
    });
    StepRoutines();
    RunHooks(FramePhase::AfterUpdate);
    ForEachLive([](Component* c) {
        if (c->started_) Guarded(c, "LateUpdate", [c] { c->LateUpdate(); });
    });
    RunHooks(FramePhase::AfterLateUpdate);
    StepAsyncLoads();
    FlushDestroyed();
    if (hasPendingScene_) {
        // Cleared before the switch, so a LoadScene called by the new scene's builder stays
        // requested for the next frame.
        hasPendingScene_ = false;
        SwitchScene(pendingScene_);
    }
    RunHooks(FramePhase::EndOfFrame);
    // Indices change here, so this must stay after the frame's last walk over the components.
    CompactComponents();
}

void World::RunHooks(FramePhase phase) {
    // Hooks may add or remove hooks: walk the ones there now, skipping any removed meanwhile
    // (hooks added during the walk wait for the next one).
    std::vector<std::shared_ptr<Hook>> nested;
    // The outermost walk reuses one vector and its capacity. A hook that runs hooks again gets a
    // vector of its own, as refilling the shared one would break the loop above it.
    std::vector<std::shared_ptr<Hook>>& walk = hookWalkDepth_ == 0 ? hookWalk_ : nested;
    struct Depth {
        int& depth;
        std::vector<std::shared_ptr<Hook>>& walk;
        ~Depth() {
            // Runs on an exception too, and lets go of hooks removed during the walk together with
            // what they captured.
            walk.clear();
            --depth;
        }
    } depth{++hookWalkDepth_, walk};
    walk.clear();
    for (auto& h : hooks_)
        if (h->phase == phase) walk.push_back(h);
    for (auto& h : walk)
        if (!h->removed) h->fn();
}

int World::AddFrameHook(FramePhase phase, std::function<void()> fn) {
    hooks_.push_back(std::make_shared<Hook>(Hook{nextHookId_, phase, std::move(fn)}));
    return nextHookId_++;
}

void World::RemoveFrameHook(int id) {
    std::erase_if(hooks_, [&](auto& h) {
        if (h->id != id) return false;
        // Needed besides the erase, because a walk in progress still holds the hook.
        h->removed = true;
        return true;
    });
}

// Returns 0 when the routine was not started. An exception thrown before the first wait reaches
// the caller; later ones are logged by StepRoutines.
RoutineId World::StartRoutine(Component* owner, Routine routine) {
    if (!routine.Valid()) return 0;
    if (!owner || !owner->IsAlive() || !owner->gameObject()->activeInHierarchy()) {
        // An inactive object cannot run routines: the routine never starts.
        LogError("StartRoutine on an inactive or destroyed object; routine dropped");
        return 0;
    }
    RoutineId id = nextRoutineId_++;
    // The handle stays good when the routine is moved into the list or the list grows, because the
    // coroutine frame itself does not move.
    auto h = routine.handle();
    // Listed before it runs, so code it calls can already stop it. Recording the current frame
    // keeps StepRoutines from resuming it in the same one: started in the Update of frame 10 and
    // awaiting NextFrame, it resumes in frame 11.
    routines_.push_back(
        RoutineEntry{id, Ref<Component>(owner), std::move(routine), Time::frameCount(), false});
    // Runs synchronously up to its first wait.
    h.resume();
    if (h.promise().error) {
        auto err = h.promise().error;
        StopRoutine(id);
        std::rethrow_exception(err);
    }
    return id;
}

// Marks without erasing, since a routine may stop itself and erasing would destroy the coroutine
// frame it is running in. StepRoutines removes the entry.
void World::StopRoutine(RoutineId id) {
    for (auto& e : routines_)
        if (e.id == id) e.stopped = true;
}

void World::StopRoutinesOf(const Component* owner) {
    for (auto& e : routines_)
        if (e.owner.Is(owner)) e.stopped = true;
}

void World::StepRoutines() {
    const double now = Time::timeAsDouble();
    const double realNow = Time::unscaledTimeAsDouble();
    const int64_t frame = Time::frameCount();
    // Allows for rounding in summed times: 0.1 added ten times gives 0.9999999999999999, which
    // still meets a due time of 1.0 instead of costing another frame.
    constexpr double kEps = 1e-9;
    // Routines started during the walk lie beyond n and are left for the next frame.
    size_t n = routines_.size();
    for (size_t i = 0; i < n && i < routines_.size(); ++i) {
        RoutineEntry& e = routines_[i];
        // A routine that ran to its end when it was started is never resumed again.
        if (e.stopped || e.routine.Done()) continue;
        Component* owner = e.owner.Get();
        if (!owner || !owner->gameObject()->IsAlive() ||
            !owner->gameObject()->activeInHierarchy()) {
            e.stopped = true;  // for good: never resumed, even if the object comes back
            continue;
        }
        if (e.lastStepFrame == frame) continue;
        auto h = e.routine.handle();
        auto& pr = h.promise();
        bool ready = false;
        switch (pr.wait) {
            // A routine suspended by an awaiter that sets no kind of wait is treated like
            // NextFrame.
            case WaitKind::None:
            case WaitKind::Frame:
                ready = true;
                break;
            case WaitKind::GameTime:
                ready = now + kEps >= pr.due;
                break;
            case WaitKind::RealTime:
                ready = realNow + kEps >= pr.due;
                break;
            case WaitKind::Until:
                ready = !pr.until || pr.until();
                break;
        }
        if (!ready) continue;
        pr.wait = WaitKind::None;
        // Indexed afresh, because the predicate called above may have started a routine and moved
        // the vector, leaving e dangling.
        routines_[i].lastStepFrame = frame;
        RoutineId id = routines_[i].id;
        h.resume();  // may start or stop routines (vector may grow; handle h stays valid)
        if (h.promise().error) {
            auto err = h.promise().error;
            h.promise().error = nullptr;
            StopRoutine(id);
            try {
                std::rethrow_exception(err);
            } catch (const std::exception& ex) {
                LogErrorF("routine failed: ", ex.what());
            } catch (...) {
                LogError("routine failed with an unknown exception");
            }
        }
    }
    // No routine of the walk is running any more, so their coroutine frames can be destroyed.
    std::erase_if(routines_, [](const RoutineEntry& e) { return e.stopped || e.routine.Done(); });
}

void World::QueueDestroy(GameObject* go, double atTime) {
    // A delayed destroy does not set destroyQueued_, so an immediate one can overtake it. With one
    // queued for time 5 and then one for 0, both entries come due at the next flush; the first
    // releases the object and the second finds its token gone.
    if (!go || go->destroyQueued_) return;
    pendingObjects_.push_back(PendingDestroy{Ref<GameObject>(go), atTime});
    if (atTime > Time::timeAsDouble() + 1e-9) return;  // a delayed destroy waits in the queue
    MarkSubtreeDestroyed(go);
}

void World::MarkSubtreeDestroyed(GameObject* go) {
    // Gone for everyone from now on; hooks and release follow at the end of the frame.
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        // Set on descendants too, so destroying a child afterwards adds no entry; it goes with its
        // ancestor.
        g->destroyQueued_ = true;
        for (auto& c : g->components_) {
            StopRoutinesOf(c.get());
            c->MarkDestroyed();
        }
        g->MarkDestroyed();
        for (auto& ch : g->children_) stack.push_back(ch.get());
    }
}

void World::QueueDestroy(Component* c) {
    if (!c || c->destroyQueued_) return;
    c->destroyQueued_ = true;
    StopRoutinesOf(c);
    c->MarkDestroyed();
    pendingComponents_.emplace_back(c);
}

void World::FlushDestroyed() {
    const double now = Time::timeAsDouble();
    // Components destroyed on their own.
    if (!pendingComponents_.empty()) {
        // Taken out of the member first: closing hooks may queue further components, which then
        // wait for the next flush.
        auto comps = std::move(pendingComponents_);
        pendingComponents_.clear();
        // The token tells whether the memory still exists, unlike Alive(), which is already false
        // for a queued component. One freed along with its object is skipped.
        for (auto& ref : comps)
            if (ref.Token().lock()) DestroyComponentNow(ref.Raw());
    }
    // Objects whose time has come (delayed destroys stay queued).
    const auto waits = [now](const PendingDestroy& p) {
        // An object marked as gone in the meantime no longer waits, even if its time lies ahead.
        return p.go.Raw() && p.go.Token().lock() && p.atTime > now + 1e-9 && p.go.Alive();
    };
    // Also true for an empty list, so a frame with nothing due builds no vectors.
    if (std::all_of(pendingObjects_.begin(), pendingObjects_.end(), waits)) return;
    std::vector<PendingDestroy> keep;
    std::vector<Ref<GameObject>> due;
    for (auto& p : pendingObjects_) {
        if (!p.go.Raw() || !p.go.Token().lock()) continue;
        if (waits(p))
            keep.push_back(p);
        else
            due.push_back(p.go);
    }
    // Stored before any hook runs, so that objects queued from OnDestroy are added to this list
    // and not overwritten.
    pendingObjects_ = std::move(keep);
    for (auto& ref : due) {
        auto token = ref.Token().lock();
        if (!token) continue;  // released with an ancestor already
        GameObject* g = ref.Raw();
        if (g->IsAlive()) {
            // A delayed destroy that has come due: mark it now, then release.
            MarkSubtreeDestroyed(g);
        }
        DestroyNow(g);
    }
}

void World::DestroyComponentNow(Component* c) {
    DeactivateComponent(c);
    // A component that never had Awake gets no OnDestroy.
    if (c->awoken_) c->OnDestroy();
    GameObject* go = c->gameObject_;
    auto& list = go->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; });
    // This frees c, so nothing may use it afterwards.
    if (it != list.end()) list.erase(it);
}

void World::DestroyNow(GameObject* go) {
    // Hooks first, children before parents, then one release of the whole subtree.
    std::vector<GameObject*> order;
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        // Parents enter before their children, and the loops below go backwards. For A with
        // children B and C, and D under B, the order is A, C, B, D and the hooks run D, B, C, A.
        order.push_back(g);
        for (auto& ch : g->children_) stack.push_back(ch.get());
    }
    // A pass of its own, so the whole subtree has had OnDisable before the first OnDestroy.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        GameObject* g = *it;
        g->destroyQueued_ = true;
        // The size is read again each time because a hook may add a component.
        for (size_t i = 0; i < g->components_.size(); ++i) {
            Component* c = g->components_[i].get();
            DeactivateComponent(c);
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        GameObject* g = *it;
        for (size_t i = 0; i < g->components_.size(); ++i) {
            Component* c = g->components_[i].get();
            StopRoutinesOf(c);
            if (c->awoken_) {
                c->awoken_ = false;
                // One failing OnDestroy must not keep the others from running or the subtree from
                // being released.
                try {
                    c->OnDestroy();
                } catch (const std::exception& ex) {
                    LogErrorF("OnDestroy of '", g->name(), "' failed: ", ex.what());
                }
            }
        }
    }
    if (go->parent_) {
        auto& list = go->parent_->children_;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == go; });
        if (it != list.end()) {
            // Ownership leaves the list before the erase, so the subtree is destroyed at the end
            // of this block, when the list is whole again.
            auto hold = std::move(*it);
            list.erase(it);
        }
    } else if (go->scene_) {
        auto hold = go->scene_->Release(go);
    }
}

// top must be a root of its scene, or Release throws. The subtree moves with it.
void World::MakePersistent(GameObject* top) {
    if (top->scene_ == persistent_.get()) return;
    auto self = top->scene_->Release(top);
    persistent_->Adopt(std::move(self));
}

void World::CompactComponents() {
    if (!componentHoles_) return;
    size_t w = 0;
    for (Component* c : components_) {
        if (!c) continue;
        c->worldSlot_ = w;
        // w never passes the reading position, so packing in place loses nothing: a, null, b
        // becomes a, b, and b's slot goes from 2 to 1.
        components_[w++] = c;
    }
    components_.resize(w);
    componentHoles_ = 0;
}

void World::UnloadActiveScene() {
    std::string name = active_->name();
    // Also reached outside a frame, so the earlier value is put back and not simply false.
    bool wasIn = inFrame_;
    inFrame_ = true;  // queue everything first, then release in one flush
    for (auto& r : active_->roots_) QueueDestroy(r.get(), 0);
    FlushDestroyed();
    inFrame_ = wasIn;
    // Listeners find an empty scene of the old name as the active one.
    active_ = std::make_unique<Scene>(name);
    auto listeners = unloadListeners_;  // a listener may add or remove listeners
    for (auto& [id, fn] : listeners) fn(name);
}

void World::SwitchScene(const std::string& name) {
    UnloadActiveScene();
    // Made active before building, so a builder that asks for the active scene gets the new one.
    active_ = std::make_unique<Scene>(name);
    BuildRegisteredScene(name, *active_);
}

void World::RequestSceneSwitch(const std::string& name) {
    // There is one slot: of several requests in a frame, the last one wins.
    pendingScene_ = name;
    hasPendingScene_ = true;
}

void World::TrackAsync(std::shared_ptr<AsyncOperation> op, std::function<void()> preload) {
    auto load = std::make_shared<AsyncLoad>();
    load->op = std::move(op);
    // The async policy matters: a deferred task would never report ready to the zero wait in
    // StepAsyncLoads.
    if (preload)
        load->preload = std::async(std::launch::async, std::move(preload));
    else
        load->preloadDone = true;
    asyncLoads_.push_back(std::move(load));
}

void World::StepAsyncLoads() {
    // One load activates per frame, in the order they were started.
    for (size_t i = 0; i < asyncLoads_.size(); ++i) {
        // A shared copy, since op is still used after the entry is erased below.
        auto load = asyncLoads_[i];
        auto& op = *load->op;
        ++load->framesSeen;
        if (!load->preloadDone &&
            load->preload.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            // Set before get(), which may throw and can be called only once on a future.
            load->preloadDone = true;
            load->preload.get();  // a failed preload propagates to the frame loop
        }
        // Progress climbs over a few frames while loading, then holds at 0.9.
        float target = load->preloadDone ? 0.9f : std::min(0.85f, 0.1f * float(load->framesSeen));
        // Steps 1, 2 and 3 show 0.1, 0.2 and 0.3, up to 0.85 while loading; max keeps the value
        // from falling.
        op.progress = std::max(op.progress, target);
        // Only the head of the list may activate, so a load held back by allowSceneActivation also
        // holds those behind it.
        if (load->preloadDone && op.progress >= 0.9f && op.allowSceneActivation && i == 0) {
            // Erased before the switch, so a builder that throws is not run again by the next
            // frame.
            asyncLoads_.erase(asyncLoads_.begin());
            SwitchScene(op.sceneName);
            op.progress = 1.0f;
            op.isDone = true;
            if (op.completed) op.completed();
            return;
        }
    }
}

int World::AddSceneUnloadedListener(std::function<void(const std::string&)> fn) {
    unloadListeners_.emplace_back(nextListenerId_, std::move(fn));
    return nextListenerId_++;
}

void World::RemoveSceneUnloadedListener(int id) {
    std::erase_if(unloadListeners_, [&](auto& p) { return p.first == id; });
}

void World::SetFocus(bool hasFocus) {
    // Inactive and disabled components are passed over and do not hear of the change.
    ForEachLive([&](Component* c) { c->OnApplicationFocus(hasFocus); });
}

void World::SetPause(bool paused) {
    ForEachLive([&](Component* c) { c->OnApplicationPause(paused); });
}

// Destroys nothing: the request is recorded and the active components are told.
void World::Quit() {
    quitRequested_ = true;
    ForEachLive([](Component* c) { c->OnApplicationQuit(); });
}

}  // namespace engine
