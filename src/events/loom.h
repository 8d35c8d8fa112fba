#pragma once
// The main-thread queue: any thread hands work to the main thread (chiefly ad-network callbacks
// that change player state or panels).
//
//   Loom::Initialize();                                  // main thread, early (login screen)
//   Loom::QueueOnMainThread([] { AddCoins(80); });       // any thread: next frame
//   Loom::QueueOnMainThread([] { ShowTip(); }, 1.5f);    // any thread: 1.5 s of game time later
//
// The queue runs as the Update of the component on the persistent "Loom" object: each frame it
// runs every action queued before the frame's run began, in queue order, then every delayed
// action whose due game time has come. The two lists are each guarded by their own lock, held
// only to append and to take the frame's share; the actions run outside the locks.
//
// The lists belong to the process, not to the object: work queued before Initialize() waits and
// runs once the "Loom" object exists.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/core/component.h"

namespace tavorix {

class Loom : public engine::Component {
public:
    struct DelayedQueueItem {
        double time;  // game time at which it is due
        std::function<void()> action;
    };

    // Creates the persistent "Loom" object with the queue on it, once. Only the main thread
    // creates it; a call from another thread does nothing.
    static void Initialize();
    // Initialize(), then the queue (null when called off the main thread before it exists).
    static Loom* Current();

    // Any thread. time 0: next frame. Otherwise: the first frame whose game time is at least
    // now + time. Off the main thread "now" is the game time of the latest frame the queue ran
    // in. An empty action is refused with std::invalid_argument.
    static void QueueOnMainThread(std::function<void()> action);
    static void QueueOnMainThread(std::function<void()> action, float time);

    // True on the thread that runs the game (the process's first thread).
    static bool IsMainThread();
    // Pending work, for diagnostics and tests.
    static size_t PendingActions();
    static size_t PendingDelayed();

    void Update() override;
    void OnDestroy() override;

private:
    // Set and cleared on the main thread; the object's existence is what "initialized" means,
    // so a torn-down world gets a new queue on the next Initialize().
    static inline std::atomic<Loom*> _current{nullptr};

    static inline std::mutex actionsLock;
    static inline std::vector<std::function<void()>> _actions;  // guarded by actionsLock
    static inline std::mutex delayedLock;
    static inline std::vector<DelayedQueueItem> _delayed;  // guarded by delayedLock
    // Published by the main thread each frame, read by other threads for delayed items.
    static inline std::atomic<double> gameTimeNow{0.0};

    // This frame's share. What an action's exception leaves unrun stays here and runs first in
    // the next frame (or goes back to the lists if the object is destroyed).
    std::deque<std::function<void()>> _currentActions;
    std::deque<DelayedQueueItem> _currentDelayed;
};

}  // namespace tavorix
