#pragma once
// State-machine animation: named states, each playing a clip, switched by triggers or when a
// clip completes. A controller (states and transitions) may be shared by many animators.
//
//   auto ctl = std::make_shared<AnimatorController>();
//   ctl->AddState("idle", idleClip);
//   ctl->AddState("jump1", jumpClip, "idle");         // back to idle when the jump completes
//   ctl->AddTransition("*", "die", "death");          // the trigger "die" from any state
//   animator->controller = ctl;
//   animator->SetTrigger("die");
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/render/animation_clip.h"

namespace engine {

struct AnimatorState {
    std::string name;
    std::shared_ptr<const AnimationClip> clip;  // null: an empty state of length 0
    float speed = 1.0f;
    std::string next;  // entered when a non-looping clip completes; "" stays on the last frame
};

struct AnimatorTransition {
    std::string from;  // a state name, or "*" for any state
    std::string trigger;
    std::string to;
};

class AnimatorController {
public:
    AnimatorState& AddState(const std::string& name, std::shared_ptr<const AnimationClip> clip,
                            const std::string& next = "", float speed = 1.0f);
    void AddTransition(const std::string& from, const std::string& trigger, const std::string& to);
    const AnimatorState* Find(const std::string& name) const;
    // The state entered first; the first added unless set.
    std::string defaultState;
    const std::vector<AnimatorState>& states() const { return states_; }
    const std::vector<AnimatorTransition>& transitions() const { return transitions_; }

private:
    std::vector<AnimatorState> states_;
    std::vector<AnimatorTransition> transitions_;
};

class Animator : public Component {
public:
    std::shared_ptr<AnimatorController> controller;
    float speed = 1.0f;  // multiplies every state's speed; 0 freezes the animation
    bool useUnscaledTime = false;

    // Completion of a clip (each cycle of a looping one), with the state's name.
    std::function<void(const std::string& state)> onStateComplete;
    // Events of the playing clip, by name.
    std::function<void(const std::string& event)> onEvent;

    void OnEnable() override;
    void Update() override;

    // Jumps to a state (from normalizedTime 0..1 of its clip). Unknown names are logged and
    // change nothing.
    void Play(const std::string& state, float normalizedTime = 0.0f);
    // Triggers stay set until a transition uses them (or they are reset).
    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    bool IsTriggerSet(const std::string& name) const { return triggers_.count(name) != 0; }

    const std::string& currentState() const { return state_; }
    bool IsInState(const std::string& name) const { return state_ == name; }
    // Time in the current clip as a fraction of its length (counts past 1 for loops).
    float normalizedTime() const;
    // Advances the animation by dt seconds (the frame update calls this with the frame time).
    void Step(float dt);

private:
    void Enter(const AnimatorState& s, float normalizedTime);
    bool ApplyTriggers();
    const AnimatorState* Current() const;

    std::string state_;
    ClipPlayhead head_;
    int cycles_ = 0;
    std::set<std::string> triggers_;
};

// Named animations played on a track, in the manner of skeletal-animation runtimes: set one,
// queue the next, hear when each completes. Used for figures and interface effects.
class SkeletonAnimation : public Component {
public:
    struct Entry {
        std::string name;
        bool loop = false;
        float delay = 0.0f;  // for queued entries: seconds after the previous one completes
    };

    float timeScale = 1.0f;
    bool useUnscaledTime = false;
    // Called each time an animation completes (every cycle of a looping one) and when an
    // animation is replaced or the track cleared before it completed (onInterrupt).
    std::function<void(const std::string& name)> onComplete;
    std::function<void(const std::string& name)> onStart;
    std::function<void(const std::string& name)> onInterrupt;
    std::function<void(const std::string& event)> onEvent;

    void AddAnimationClip(std::shared_ptr<const AnimationClip> clip);
    bool HasAnimation(const std::string& name) const { return clips_.count(name) != 0; }

    // Plays name now (false, with a log line, when there is no such animation).
    bool SetAnimation(const std::string& name, bool loop);
    // Plays name after the current (and queued) ones complete; at once when idle.
    bool AddAnimation(const std::string& name, bool loop, float delay = 0.0f);
    void ClearTrack();

    // The playing animation's name, "" when idle.
    const std::string& AnimationName() const { return current_.name; }
    float trackTime() const { return head_.time; }
    bool isComplete() const { return current_.name.empty() || head_.finished; }
    size_t queued() const { return queue_.size(); }

    void Update() override;
    void Step(float dt);

private:
    void Begin(const Entry& e);
    std::map<std::string, std::shared_ptr<const AnimationClip>> clips_;
    Entry current_;
    const AnimationClip* clip_ = nullptr;
    ClipPlayhead head_;
    std::vector<Entry> queue_;
    float waitLeft_ = 0.0f;
};

}  // namespace engine
