#pragma once
// A frame hook that an engine module keeps registered for the life of the process. World::Reset()
// drops every hook (tests start from a clean world); Ensure() notices that and registers the hook
// again, first telling the module so that it can drop state that belonged to the old world.
#include <functional>
#include <memory>

#include "engine/core/world.h"

namespace engine {

class FrameHookSlot {
public:
    FrameHookSlot(FramePhase phase, std::function<void()> fn,
                  std::function<void()> onWorldReset = nullptr)
        : phase_(phase), fn_(std::move(fn)), onWorldReset_(std::move(onWorldReset)) {}

    // Registers the hook unless it is still registered. Returns true when it registered now.
    bool Ensure() {
        if (state_->registered) return false;
        if (everRegistered_ && onWorldReset_) onWorldReset_();
        // The sentinel lives exactly as long as the world keeps the hook: when the world drops
        // the hook (Reset), the last copy goes and the slot learns it is unregistered.
        auto sentinel = std::make_shared<Sentinel>(state_);
        auto fn = fn_;
        World::Get().AddFrameHook(phase_, [sentinel, fn] { fn(); });
        state_->registered = true;
        everRegistered_ = true;
        return true;
    }
    bool registered() const { return state_->registered; }

private:
    struct State {
        bool registered = false;
    };
    struct Sentinel {
        explicit Sentinel(const std::shared_ptr<State>& s) : state(s) {}
        ~Sentinel() {
            if (auto s = state.lock()) s->registered = false;
        }
        std::weak_ptr<State> state;
    };

    FramePhase phase_;
    std::function<void()> fn_;
    std::function<void()> onWorldReset_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool everRegistered_ = false;
};

}  // namespace engine
