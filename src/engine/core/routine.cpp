/*
 * Writes into the coroutine's promise what it waits for and the absolute time it is due, for
 * World::StepRoutines to test.
 */
#include "engine/core/routine.h"

#include "engine/core/time.h"

namespace engine {

void WaitForSeconds::await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = WaitKind::GameTime;
    h.promise().due = Time::timeAsDouble() + double(seconds);
}

void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = WaitKind::RealTime;
    h.promise().due = Time::unscaledTimeAsDouble() + double(seconds);
}

// action is a by-value parameter, so it is kept in the coroutine frame through the wait.
Routine DelayedCall(InlineFunction<void()> action, float delaySeconds) {
    co_await WaitForSeconds{delaySeconds};
    action();
}

}  // namespace engine
