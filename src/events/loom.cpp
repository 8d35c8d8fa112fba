#include "events/loom.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"

namespace tavorix {
namespace {
// Static initialisation runs on the process's first thread, the one that runs the frame loop.
const std::thread::id kMainThread = std::this_thread::get_id();
constexpr double kEps = 1e-9;  // the same tolerance the routines use for due times
}  // namespace

bool Loom::IsMainThread() {
    return std::this_thread::get_id() == kMainThread;
}

void Loom::Initialize() {
    if (!IsMainThread()) {
        // Scene objects are the main thread's; the object is created by its first main-thread
        // call (the login screen makes one early).
        engine::LogError("Loom::Initialize called off the main thread; nothing created");
        return;
    }
    // A queue destroyed this frame is already gone for everyone; make the next one now.
    if (Loom* cur = _current.load(); cur && cur->IsAlive()) return;
    gameTimeNow.store(engine::Time::timeAsDouble());
    engine::GameObject* go = engine::GameObject::Create("Loom");
    engine::DontDestroyOnLoad(go);
    _current.store(go->AddComponent<Loom>());
}

Loom* Loom::Current() {
    Initialize();
    return _current.load();
}

void Loom::QueueOnMainThread(std::function<void()> action) {
    QueueOnMainThread(std::move(action), 0.0f);
}

void Loom::QueueOnMainThread(std::function<void()> action, float time) {
    if (!action) throw std::invalid_argument("Loom::QueueOnMainThread: empty action");
    if (time == 0.0f) {
        std::lock_guard lock(actionsLock);
        _actions.push_back(std::move(action));
        return;
    }
    const double now = IsMainThread() ? engine::Time::timeAsDouble() : gameTimeNow.load();
    std::lock_guard lock(delayedLock);
    _delayed.push_back(DelayedQueueItem{now + double(time), std::move(action)});
}

size_t Loom::PendingActions() {
    std::lock_guard lock(actionsLock);
    return _actions.size();
}

size_t Loom::PendingDelayed() {
    std::lock_guard lock(delayedLock);
    return _delayed.size();
}

namespace {
// One queued piece of work. Work that throws is logged and dropped; what was queued after it
// still runs, and the loom keeps draining frame after frame.
void Run(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        engine::LogErrorF("work queued for the main thread failed: ", e.what());
    } catch (...) {
        engine::LogError("work queued for the main thread failed");
    }
}
}  // namespace

void Loom::Update() {
    if (_current.load() != this) return;  // a stray second copy leaves the work to the queue
    const double now = engine::Time::timeAsDouble();
    gameTimeNow.store(now);

    {
        std::lock_guard lock(actionsLock);
        for (auto& a : _actions) _currentActions.push_back(std::move(a));
        _actions.clear();
    }
    // Actions queued by these actions land in _actions and wait for the next frame.
    while (!_currentActions.empty()) {
        auto action = std::move(_currentActions.front());
        _currentActions.pop_front();
        Run(action);
    }

    {
        std::lock_guard lock(delayedLock);
        auto due =
            std::stable_partition(_delayed.begin(), _delayed.end(),
                                  [&](const DelayedQueueItem& d) { return d.time <= now + kEps; });
        for (auto it = _delayed.begin(); it != due; ++it) _currentDelayed.push_back(std::move(*it));
        _delayed.erase(_delayed.begin(), due);
    }
    while (!_currentDelayed.empty()) {
        auto item = std::move(_currentDelayed.front());
        _currentDelayed.pop_front();
        Run(item.action);
    }
}

void Loom::OnDestroy() {
    Loom* self = this;
    _current.compare_exchange_strong(self, nullptr);
    // Work an exception left unrun goes back in front of what is queued.
    if (!_currentActions.empty()) {
        std::lock_guard lock(actionsLock);
        _actions.insert(_actions.begin(), std::make_move_iterator(_currentActions.begin()),
                        std::make_move_iterator(_currentActions.end()));
        _currentActions.clear();
    }
    if (!_currentDelayed.empty()) {
        std::lock_guard lock(delayedLock);
        _delayed.insert(_delayed.begin(), std::make_move_iterator(_currentDelayed.begin()),
                        std::make_move_iterator(_currentDelayed.end()));
        _currentDelayed.clear();
    }
}

}  // namespace tavorix
