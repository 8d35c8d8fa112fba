/*
 * A coroutine holds the action by value across the wait, then calls it.
 */
#include "events/delay_to_invoke.h"

namespace tavorix {

engine::Routine DelayToInvoke::DelayToInvokeDo(std::function<void()> action, float delaySeconds) {
    co_await engine::WaitForSeconds{delaySeconds};
    action();
}

}  // namespace tavorix
