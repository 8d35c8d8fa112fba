#pragma once
// A call made once after a wait in scaled game time. The routine is started by the caller on one
// of its own components and runs only while that component exists and its object is active:
//   StartRoutine(DelayToInvoke::DelayToInvokeDo([this] { ShowResult(); }, 0.5f));
#include <functional>

#include "engine/core/routine.h"

namespace tavorix {

struct DelayToInvoke {
    static engine::Routine DelayToInvokeDo(std::function<void()> action, float delaySeconds);
};

}  // namespace tavorix
