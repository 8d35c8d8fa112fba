/*
 * Plays clips on a game object in two ways: Animator walks the states of a shared controller,
 * SkeletonAnimation plays one named clip after another from a queue. Both keep a ClipPlayhead that
 * Step advances; it reports events and completions through callbacks, and only then is the clip
 * sampled onto the objects. A callback may switch the animation in the middle of a step, so each
 * Step copies what it needs first and checks for a change before sampling.
 */
#include "engine/render/animator.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"

namespace engine {

namespace {
// Stand-in clip for states without one: completes at once.
const AnimationClip& EmptyClip() {
    static const AnimationClip empty("", 0.0f, false);
    return empty;
}
}  // namespace

AnimatorState& AnimatorController::AddState(const std::string& name,
                                            std::shared_ptr<const AnimationClip> clip,
                                            const std::string& next, float speed) {
    // Adding a name again replaces that state's contents in place. The returned reference points
    // into states_, so adding another new state may invalidate it.
    for (auto& s : states_)
        if (s.name == name) {
            s.clip = std::move(clip);
            s.next = next;
            s.speed = speed;
            return s;
        }
    if (defaultState.empty()) defaultState = name;
    states_.push_back({name, std::move(clip), speed, next});
    return states_.back();
}

void AnimatorController::AddTransition(const std::string& from, const std::string& trigger,
                                       const std::string& to) {
    // Order matters: ApplyTriggers takes the first match, so a "*" transition added early wins
    // over a specific one added later.
    transitions_.push_back({from, trigger, to});
}

const AnimatorState* AnimatorController::Find(const std::string& name) const {
    for (auto& s : states_)
        if (s.name == name) return &s;
    return nullptr;
}

const AnimatorState* Animator::Current() const {
    return controller ? controller->Find(state_) : nullptr;
}

void Animator::OnEnable() {
    // Only an animator without a state enters the default one; enabling it again later goes on
    // from where it was.
    if (controller && state_.empty())
        if (auto* s = controller->Find(controller->defaultState)) Enter(*s, 0.0f);
}

void Animator::Update() {
    Step(useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
}

// Starts a state afresh and poses the objects at once, without waiting for the next Step. No
// callback is called from here.
void Animator::Enter(const AnimatorState& s, float normalizedTime) {
    state_ = s.name;
    const AnimationClip& clip = s.clip ? *s.clip : EmptyClip();
    head_ = ClipPlayhead{};
    head_.time = std::clamp(normalizedTime, 0.0f, 1.0f) * clip.length;
    cycles_ = 0;
    clip.Sample(gameObject(), head_.time);
}

void Animator::Play(const std::string& state, float normalizedTime) {
    const AnimatorState* s = controller ? controller->Find(state) : nullptr;
    if (!s) {
        LogErrorF("Animator on '", gameObject() ? gameObject()->name() : std::string("?"),
                  "' has no state '", state, "'");
        return;
    }
    Enter(*s, normalizedTime);
}

void Animator::SetTrigger(const std::string& name) {
    triggers_.insert(name);
}

void Animator::ResetTrigger(const std::string& name) {
    triggers_.erase(name);
}

float Animator::normalizedTime() const {
    const AnimatorState* s = Current();
    if (!s) return 0.0f;
    if (!s->clip || s->clip->length <= 0) return 1.0f;
    // Three completed cycles of a looping 2-second clip plus 0.5 s give (3 * 2 + 0.5) / 2 = 3.25.
    return (float(cycles_) * s->clip->length + head_.time) / s->clip->length;
}

// Makes at most one transition per call and uses up only its trigger; others stay set for later
// steps. A transition to an unknown state is passed over and leaves its trigger set.
bool Animator::ApplyTriggers() {
    if (!controller || triggers_.empty()) return false;
    for (auto& t : controller->transitions()) {
        if ((t.from == "*" || t.from == state_) && triggers_.count(t.trigger)) {
            const AnimatorState* to = controller->Find(t.to);
            if (!to) continue;
            triggers_.erase(t.trigger);
            Enter(*to, 0.0f);
            return true;
        }
    }
    return false;
}

void Animator::Step(float dt) {
    if (!controller) return;
    if (state_.empty()) {
        const AnimatorState* d = controller->Find(controller->defaultState);
        if (!d) return;
        Enter(*d, 0.0f);
    }
    // Comes before the speed check below, so triggers switch states even while the animation is
    // frozen at speed 0.
    ApplyTriggers();
    const AnimatorState* s = Current();
    if (!s) return;
    // Copies, because a callback may add states to the controller and so move the one s points to.
    const std::string name = s->name;
    const std::string next = s->next;
    auto clip = s->clip;  // keeps the clip alive through the callbacks
    const AnimationClip& c = clip ? *clip : EmptyClip();
    float step = dt * speed * s->speed;
    // A state of length 0 that has not finished goes on even without a positive step, so it still
    // completes when frozen. The tiny minimum passed below is for this case, as Advance ignores a
    // dt of 0.
    if (step <= 0.0f && !(c.length <= 0.0f && !head_.finished)) return;
    bool changed = false;
    head_.Advance(
        c, c.loop, std::max(step, 1e-6f),
        [&](const std::string& ev) {
            if (!changed && onEvent) onEvent(ev);
            changed = changed || state_ != name;
        },
        [&] {
            if (changed) return;
            ++cycles_;
            if (onStateComplete) onStateComplete(name);
            changed = state_ != name;
        });
    // Sampling now would put the old clip's pose over the one Enter has just applied.
    if (changed || !IsAlive()) return;  // a callback moved the animator elsewhere
    c.Sample(gameObject(), head_.time);
    // Time left over in the frame is dropped: a 1 s clip at 0.9 s stepped by 0.3 s ends, and the
    // next state starts at 0, not at 0.2.
    if (head_.finished && !next.empty())
        if (auto* n = controller->Find(next)) Enter(*n, 0.0f);
}

// ---- SkeletonAnimation ----

void SkeletonAnimation::AddAnimationClip(std::shared_ptr<const AnimationClip> clip) {
    // The map shares ownership of the clips; clip_ only borrows from it.
    if (clip) clips_[clip->name] = std::move(clip);
}

void SkeletonAnimation::Begin(const Entry& e) {
    auto it = clips_.find(e.name);
    current_ = e;
    clip_ = it == clips_.end() ? nullptr : it->second.get();
    head_ = ClipPlayhead{};
    if (clip_) clip_->Sample(gameObject(), 0.0f);
    // Called last, so the callback already finds the new animation in place and may itself set
    // another.
    if (onStart) onStart(e.name);
}

bool SkeletonAnimation::SetAnimation(const std::string& name, bool loop) {
    if (!clips_.count(name)) {
        LogErrorF("SkeletonAnimation on '", gameObject() ? gameObject()->name() : std::string("?"),
                  "' has no animation '", name, "'");
        return false;
    }
    // Runs while the old animation and queue are still in place; whatever the callback queues is
    // cleared just below.
    if (!current_.name.empty() && !head_.finished && onInterrupt) onInterrupt(current_.name);
    queue_.clear();
    waitLeft_ = 0.0f;
    Begin({name, loop, 0.0f});
    return true;
}

bool SkeletonAnimation::AddAnimation(const std::string& name, bool loop, float delay) {
    if (!clips_.count(name)) {
        LogErrorF("SkeletonAnimation on '", gameObject() ? gameObject()->name() : std::string("?"),
                  "' has no animation '", name, "'");
        return false;
    }
    // With nothing playing or queued the delay counts from now, so it goes straight into
    // waitLeft_. Otherwise it stays in the entry until the animation before it completes.
    if (isComplete() && queue_.empty()) {
        waitLeft_ = std::max(0.0f, delay);
        if (waitLeft_ <= 0.0f) {
            Begin({name, loop, 0.0f});
            return true;
        }
    }
    queue_.push_back({name, loop, std::max(0.0f, delay)});
    return true;
}

// Leaves the objects in the pose last sampled.
void SkeletonAnimation::ClearTrack() {
    if (!current_.name.empty() && !head_.finished && onInterrupt) onInterrupt(current_.name);
    current_ = Entry{};
    clip_ = nullptr;
    queue_.clear();
    head_ = ClipPlayhead{};
    waitLeft_ = 0.0f;
}

void SkeletonAnimation::Update() {
    // timeScale also stretches the queue's delays, since Step counts them down with the same dt.
    Step((useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime()) * timeScale);
}

void SkeletonAnimation::Step(float dt) {
    if (dt <= 0.0f) return;
    if (clip_ && !head_.finished) {
        const std::string name = current_.name;
        const AnimationClip* clip = clip_;
        bool changed = false;
        head_.Advance(
            *clip, current_.loop, dt,
            [&](const std::string& ev) {
                if (!changed && onEvent) onEvent(ev);
                changed = changed || clip_ != clip;
            },
            [&] {
                if (changed) return;
                if (onComplete) onComplete(name);
                changed = clip_ != clip || current_.name != name;
            });
        if (changed || !IsAlive()) return;
        clip->Sample(gameObject(), head_.time);
        if (!head_.finished) return;
        // Also sees an animation queued from onComplete: the playhead is marked finished only
        // after that callback returns, so AddAnimation puts it in the queue.
        if (!queue_.empty()) waitLeft_ = queue_.front().delay;
        // The delay starts counting with the next Step. With a delay of 0 the next animation
        // begins within this one.
        dt = 0.0f;
    }
    // Idle or finished: the next queued animation starts once its delay has passed.
    if (queue_.empty()) return;
    waitLeft_ -= dt;
    if (waitLeft_ > 0.0f) return;
    // Copied and removed before Begin, because onStart may change the queue.
    Entry e = queue_.front();
    queue_.erase(queue_.begin());
    Begin(e);
}

}  // namespace engine
