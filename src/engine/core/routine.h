#pragma once
// Routines: functions that wait and resume on the main thread, written as C++20 coroutines.
//
//   engine::Routine Blink(Light* l) {
//       co_await engine::WaitForSeconds{0.5f};   // scaled game time
//       l->Toggle();
//       co_await engine::NextFrame{};
//   }
//   component->StartRoutine(Blink(light));
//
// A routine's frame comes from the small-block pool (small_pool.h), so a delayed call made per
// landing asks the heap for nothing.
// A routine runs synchronously up to its first wait when it is started. It belongs to the
// component that started it and stops for good when that component (or its object) is destroyed
// or the object becomes inactive; it is never resumed afterwards.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "engine/core/inline_function.h"
#include "engine/core/small_pool.h"

namespace engine {

using RoutineId = uint64_t;

enum class WaitKind { None, GameTime, RealTime, Frame, Until };

class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double due = 0.0;  // game or real time at which the wait ends
        std::function<bool()> until;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
        static void* operator new(size_t n) { return SmallPool::Allocate(n); }
        static void operator delete(void* p, size_t n) noexcept { SmallPool::Free(p, n); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(h_); }
    bool Done() const { return !h_ || h_.done(); }
    Handle handle() const { return h_; }
    void Reset() {
        if (h_) h_.destroy();
        h_ = {};
    }

private:
    Handle h_{};
};

// co_await WaitForSeconds{s}: resumes in the first frame whose game time is >= now + s.
struct WaitForSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};
// co_await WaitForSecondsRealtime{s}: the same in unscaled time.
struct WaitForSecondsRealtime {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};
// co_await NextFrame{}: resumes in the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = WaitKind::Frame; }
    void await_resume() const noexcept {}
};
// co_await WaitUntil{pred}: resumes in the first frame (from the next one on) where pred() holds.
struct WaitUntil {
    std::function<bool()> pred;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        h.promise().wait = WaitKind::Until;
        h.promise().until = pred;
    }
    void await_resume() const noexcept {}
};

// A routine that waits delaySeconds of game time and then calls action once.
Routine DelayedCall(InlineFunction<void()> action, float delaySeconds);

}  // namespace engine
