/*
 * Steps running animations once per frame: each tween turns its own clock into a loop number and a
 * time inside that loop, and ApplyAt writes the value for them. A tween adopted by a sequence
 * leaves that stepping and is placed by its parent through GotoPosition, forward or backward.
 * Startup runs when a tween first passes its delay, not when it is created, so chained moves begin
 * where the previous one left off. Callbacks may kill tweens or start new ones at nearly any
 * point, so killed_ is checked again after they run.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/frame_hook.h"

namespace engine {

// The frame loop's side of the library: the list of running tweens and the hook that steps them.
struct TweenRunner {
    // The list shares ownership, so a tween runs on even when the caller drops the returned
    // pointer.
    static std::vector<TweenPtr>& List() {
        static std::vector<TweenPtr> list;
        return list;
    }
    // Code outside the step calls Ensure() on this slot before it touches the list, because that
    // may empty it of tweens left from a world that was reset.
    static FrameHookSlot& Slot() {
        // After Update and the routines: a tween started by a component this frame waits for the
        // next one, and values set by tweens are what LateUpdate and the renderer see.
        static FrameHookSlot slot(FramePhase::AfterUpdate, Step, [] { List().clear(); });
        return slot;
    }
    // Ensure() comes first: pushed before it, the new tween could be cleared together with the old
    // ones.
    static void Add(TweenPtr t) {
        Slot().Ensure();
        List().push_back(std::move(t));
    }
    // The tweens a step visits: those running when it began (a tween started by a callback
    // waits for the next frame). Kept from frame to frame for its room.
    static std::vector<TweenPtr>& Snapshot() {
        static std::vector<TweenPtr> snapshot;
        return snapshot;
    }
    // Walks a copy, since a callback may add to the list and move its storage. The state is tested
    // at the visit, so a tween killed by an earlier callback of the same step is skipped.
    static void Step() {
        const int64_t frame = Time::frameCount();
        std::vector<TweenPtr>& snapshot = Snapshot();
        snapshot.assign(List().begin(), List().end());
        for (const TweenPtr& t : snapshot) {
            if (t->killed_ || t->inSequence_ || t->createdFrame_ == frame) continue;
            if (!t->LinkAlive()) {
                // The owner is gone: OnKill still runs, OnComplete does not, and no value is
                // written.
                t->FinishKill(false);
                continue;
            }
            t->Advance(t->unscaled_ ? Time::unscaledDeltaTime() : Time::deltaTime());
        }
        // Without this the copy would keep finished tweens, and what their callbacks hold, alive
        // until the next frame.
        snapshot.clear();
        // Tweens taken into a sequence leave the list here too; the sequence's items own them from
        // then on.
        std::erase_if(List(), [](const TweenPtr& t) { return t->killed_ || t->inSequence_; });
    }
};

// Slerp takes the shorter arc at an even turning speed, so the result never goes the long way
// round.
Quat TweenLerp(const Quat& a, const Quat& b, float t) {
    return glm::slerp(a, b, t);
}

// The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents. At t =
// 1 the terms of p0, p1 and p3 cancel and 0.5 * 2 * p2 is left.
Vec3 CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    float t2 = t * t, t3 = t2 * t;
    return 0.5f * ((2.0f * p1) + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

// ---------------------------------------------------------------------------------------------
// Tween

Tween::Tween() = default;

// Needs a shared pointer to exist already, so it is called after construction and not from a
// constructor. A tween made inside a frame is skipped by that frame's step; the mark -1 lets one
// made outside a frame advance at the next step.
void Tween::Register() {
    createdFrame_ = World::Get().inFrame() ? Time::frameCount() : -1;
    TweenRunner::Add(shared_from_this());
}

TweenPtr Tween::SetEase(Ease ease, float overshoot) {
    ease_ = ease;
    overshoot_ = overshoot;
    return shared_from_this();
}
TweenPtr Tween::SetDelay(float seconds) {
    delay_ = std::max(0.0f, seconds);
    return shared_from_this();
}
TweenPtr Tween::SetLoops(int loops, LoopType type) {
    // Any negative count means endless and is stored as -1; 0 becomes 1, so TotalLength() never
    // multiplies by zero loops.
    loops_ = loops < 0 ? -1 : std::max(1, loops);
    loopType_ = type;
    return shared_from_this();
}
TweenPtr Tween::SetUpdate(bool unscaledTime) {
    unscaled_ = unscaledTime;
    return shared_from_this();
}
// Kept as an address to compare with in Tweens::Kill and IsTweening; nothing is read through it
// here.
TweenPtr Tween::SetTarget(const void* target) {
    target_ = target;
    return shared_from_this();
}
// Holds the owner's life token weakly, so the tween does not prolong it. A null owner removes the
// link, and the tween then runs whatever is destroyed.
TweenPtr Tween::SetLink(const Object* owner) {
    linked_ = owner != nullptr;
    link_ = owner ? std::weak_ptr<LifeToken>(owner->Life()) : std::weak_ptr<LifeToken>();
    return shared_from_this();
}
TweenPtr Tween::SetRelative(bool relative) {
    relative_ = relative;
    return shared_from_this();
}
TweenPtr Tween::OnComplete(TweenCallback fn) {
    onComplete_ = std::move(fn);
    return shared_from_this();
}
TweenPtr Tween::OnUpdate(TweenCallback fn) {
    onUpdate_ = std::move(fn);
    return shared_from_this();
}
TweenPtr Tween::OnKill(TweenCallback fn) {
    onKill_ = std::move(fn);
    return shared_from_this();
}

// The token can outlive its object, so both an expired token and the destroyed mark count as gone.
// linked_ tells a tween that never had an owner from one whose owner has vanished.
bool Tween::LinkAlive() const {
    if (!linked_) return true;
    auto l = link_.lock();
    return l && !l->destroyed;
}

// With a delay of 1, a duration of 2 and position 6, t is 5 and floor(5 / 2) gives 2 finished
// loops.
int Tween::CompletedLoops() const {
    double dur = BaseDuration();
    double t = position_ - delay_;
    if (t <= 0) return 0;
    if (dur <= 0) return loops_ < 0 ? 0 : loops_;
    int n = int(std::floor(t / dur));
    return loops_ < 0 ? n : std::min(n, loops_);
}

// The delay counts once, not per loop: delay 0.5 and three loops of 2 seconds give 6.5. Infinity
// keeps Advance() from ever reaching the end of an endless tween.
double Tween::TotalLength() const {
    if (loops_ < 0) return std::numeric_limits<double>::infinity();
    return double(delay_) + double(BaseDuration()) * loops_;
}

// For tweens with nothing to put back; a sequence calls this on its children before it replays
// them.
void Tween::Rewind() {}

// Places the tween at p seconds, the delay included. It does not touch position_, so a parent
// sequence can drive a child without the child's own clock. backward matters only for going back
// before the start.
void Tween::GotoPosition(double p, bool backward) {
    if (p < delay_) {
        // Before its start: only a backward pass (a yoyo returning) puts it back.
        if (backward && started_ && lastLoop_ >= 0) {
            Rewind();
            lastLoop_ = -1;
            childCompleteFired_ = false;
            complete_ = false;
        }
        return;
    }
    if (!started_) {
        // Set before the link check, so Startup is tried only once. Start values taken there serve
        // all later loops.
        started_ = true;
        if (LinkAlive()) Startup();
    }
    const double dur = BaseDuration();
    const double t = p - delay_;
    int loop;
    double local;
    if (dur <= 0) {
        // A zero-length tween goes straight to its last loop, with no division by dur.
        loop = loops_ < 0 ? 0 : loops_ - 1;
        local = 0;
    } else if (loops_ > 0 && t >= dur * loops_) {
        // The exact end belongs to the last loop: duration 2, three loops and t = 6 give loop 2 at
        // 2, where the division below would give loop 3 at 0.
        loop = loops_ - 1;
        local = dur;
    } else {
        // With duration 2 and t = 5 this is loop 2, at local time 1.
        loop = int(std::floor(t / dur));
        local = t - loop * dur;
    }
    // Odd yoyo loops run back: duration 2 and local time 0.5 in loop 1 apply 1.5 with forward
    // false.
    auto apply = [&](int l, double at) {
        bool back = loopType_ == LoopType::Yoyo && (l % 2) == 1;
        ApplyAt(float(back ? dur - at : at), !back, l);
    };
    // A frame that crosses into a new loop first finishes the old one (its last value and its
    // callbacks), then shows the new loop.
    if (lastLoop_ >= 0 && loop > lastLoop_) {
        // A long frame from loop 0 to loop 3 finishes loop 0 and then shows loop 3; those between
        // are not played one by one.
        apply(lastLoop_, dur);
        if (killed_) return;
    }
    apply(loop, local);
    lastLoop_ = loop;
}

// Reaching the end also kills the tween, so a finished one cannot be played again. The order is
// last value, OnUpdate, OnComplete, OnKill, and a kill from within stops the rest.
void Tween::Advance(double dt) {
    if (!playing_ || killed_) return;
    position_ += dt;
    const double total = TotalLength();
    if (position_ >= total) {
        // Cuts off what the frame ran over, so the last value applied is the exact end value.
        position_ = total;
        GotoPosition(total, false);
        if (killed_) return;
        if (onUpdate_) onUpdate_();
        if (killed_) return;
        complete_ = true;
        FinishKill(true);
        return;
    }
    GotoPosition(position_, false);
    if (!killed_ && onUpdate_) onUpdate_();
}

// Each tween passes here at most once. killed_ is set before the callbacks run, so a callback that
// kills the same tween again returns at once.
void Tween::FinishKill(bool runComplete) {
    if (killed_) return;
    killed_ = true;
    // Callbacks often hold the tween's own pointer; let go of them once they have run.
    auto complete = std::move(onComplete_);
    auto kill = std::move(onKill_);
    onComplete_ = nullptr;
    onKill_ = nullptr;
    onUpdate_ = nullptr;
    if (runComplete && complete) complete();
    if (kill) kill();
}

void Tween::Kill(bool complete) {
    if (killed_) return;
    // A sequence's child, or a tween whose owner is gone, is stopped where it stands even when
    // completion is asked for.
    if (complete && !inSequence_ && LinkAlive()) {
        double end = TotalLength();
        if (loops_ < 0) end = delay_ + double(BaseDuration()) * (CompletedLoops() + 1);
        position_ = end;
        GotoPosition(end, false);
        if (killed_) return;
        complete_ = true;
        FinishKill(true);
        return;
    }
    FinishKill(false);
}

// ---------------------------------------------------------------------------------------------
// Sequence

SequencePtr Sequence::Create() {
    SequencePtr s = AdoptPooled(new Sequence());
    // Linear keeps the children at their own pace; another ease bends the whole timeline in
    // ApplyAt().
    s->SetEase(Ease::Linear);
    s->Register();
    return s;
}

// Time the child takes on the parent's timeline: delay 0.5 and three loops of 2 seconds take 6.5.
float Sequence::ChildLength(const TweenPtr& t) {
    int loops = t->loops_ < 0 ? 1 : t->loops_;
    return t->delay_ + t->BaseDuration() * loops;
}

// All checks come before the first change, so a refused tween is left as it was. Setting
// inSequence_ makes the frame step skip the tween and then drop it from its list.
void Sequence::Adopt(const TweenPtr& tween) {
    if (!tween) throw std::invalid_argument("Sequence: null tween");
    if (tween.get() == this) throw std::invalid_argument("Sequence: a sequence cannot hold itself");
    if (tween->inSequence_) throw std::invalid_argument("Sequence: tween is already in a sequence");
    if (tween->started_) throw std::invalid_argument("Sequence: tween has already started");
    tween->inSequence_ = true;
    // An endless child would leave the sequence without an end, so it plays once.
    if (tween->loops_ < 0) tween->loops_ = 1;
}

// The child's length goes into duration_ here and is not updated later, so set its delay and loops
// before adding it.
SequencePtr Sequence::Append(const TweenPtr& tween) {
    Adopt(tween);
    lastStart_ = duration_;
    items_.push_back(Item{duration_, tween, nullptr});
    duration_ += ChildLength(tween);
    return std::static_pointer_cast<Sequence>(shared_from_this());
}

// Starts together with the tween added last. After appending 2 and then 1 seconds, lastStart_ is
// 2, so joining 3 seconds makes the duration max(3, 2 + 3) = 5.
SequencePtr Sequence::Join(const TweenPtr& tween) {
    return Insert(lastStart_, tween);
}

SequencePtr Sequence::Insert(float at, const TweenPtr& tween) {
    Adopt(tween);
    at = std::max(0.0f, at);
    lastStart_ = at;
    items_.push_back(Item{at, tween, nullptr});
    duration_ = std::max(duration_, at + ChildLength(tween));
    return std::static_pointer_cast<Sequence>(shared_from_this());
}

// Leaves lastStart_ alone, so a Join() after the gap still starts with the last tween and not
// after the gap.
SequencePtr Sequence::AppendInterval(float seconds) {
    duration_ += std::max(0.0f, seconds);
    return std::static_pointer_cast<Sequence>(shared_from_this());
}

SequencePtr Sequence::PrependInterval(float seconds) {
    seconds = std::max(0.0f, seconds);
    for (auto& it : items_) it.at += seconds;
    duration_ += seconds;
    // Moves along with the items, so a later Join() still meets the tween it belongs to.
    lastStart_ += seconds;
    return std::static_pointer_cast<Sequence>(shared_from_this());
}

SequencePtr Sequence::AppendCallback(TweenCallback fn) {
    return InsertCallback(duration_, std::move(fn));
}

SequencePtr Sequence::InsertCallback(float at, TweenCallback fn) {
    items_.push_back(Item{std::max(0.0f, at), nullptr, std::move(fn)});
    duration_ = std::max(duration_, at);
    return std::static_pointer_cast<Sequence>(shared_from_this());
}

void Sequence::Rewind() {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        // A child that has not started has taken no start value, so there is nothing to put back.
        if (!it->tween || it->tween->killed_ || !it->tween->started_) continue;
        it->tween->Rewind();
        // started_ stays true: the replay reuses the start values of the first pass, while the
        // cleared marks let the child report completion again.
        it->tween->lastLoop_ = -1;
        it->tween->childCompleteFired_ = false;
        it->tween->complete_ = false;
    }
}

void Sequence::ApplyAt(float t, bool forward, int loop) {
    // Eases the sequence's time, not the children's values: with InQuad over 4 seconds, t = 2
    // becomes 4 * 0.25 = 1.
    if (ease() != Ease::Linear && duration_ > 0) t = duration_ * EaseAt(t / duration_);
    // A restarted loop first puts every child back, last one first, so that earlier children
    // are not overwritten by the start values of later ones.
    if (forward && loop != rewoundLoop_) {
        // The first pass has nothing to put back. A yoyo's returning loop is not forward and so
        // moves the children back step by step instead.
        if (rewoundLoop_ >= 0) Rewind();
        rewoundLoop_ = loop;
    }
    // Fixed before the loop, so items added by a callback wait for the next pass.
    const size_t n = items_.size();
    for (size_t k = 0; k < n; ++k) {
        if (!IsActive()) return;  // a callback killed the sequence
        // Going back visits the items in reverse, so where two children drive the same value the
        // earlier one writes last.
        Item& item = items_[forward ? k : n - 1 - k];
        if (item.call) {
            bool reached = forward ? t >= item.at : t <= item.at;
            // Fires once per loop, in both directions: a callback at 2 fires when t first reaches
            // 2, and in a returning loop when t has dropped to 2.
            if (reached && item.firedLoop != loop) {
                // Marked before the call, because an item added by the callback may move the
                // storage that item refers to.
                item.firedLoop = loop;
                auto call = item.call;  // the callback may change the sequence
                call();
            }
            continue;
        }
        TweenPtr child = item.tween;
        if (child->killed_) continue;
        // The child's own time, negative before its start. A child of length 2 placed at 3 gets -1
        // at t = 2, which a forward pass ignores, and 6 cut to 2 at t = 9, which holds it at its
        // end.
        double p = double(t) - item.at;
        double len = ChildLength(child);
        child->GotoPosition(std::min(p, len), !forward);
        // The child is not killed at its end, since the next loop may play it again; the mark
        // keeps its OnComplete to once per pass.
        if (forward && p >= len && !child->childCompleteFired_) {
            child->childCompleteFired_ = true;
            child->complete_ = true;
            if (child->onComplete_) {
                // Copied, not moved out as in FinishKill(), because later loops need it again.
                auto fn = child->onComplete_;
                fn();
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Library controls

int Tweens::Kill(const void* target, bool complete) {
    TweenRunner::Slot().Ensure();  // drops the tweens of a world that has been reset
    if (!target) return 0;
    // The tweens running now, in order; one that a kill's callback starts is not among them.
    // (Walked by index: a callback may add to the list, and nothing leaves it before the step.)
    std::vector<TweenPtr>& list = TweenRunner::List();
    int hits = 0;
    // The second bound covers a callback that calls KillAll(), which empties the list during the
    // walk.
    for (size_t i = 0, n = list.size(); i < n && i < list.size(); ++i) {
        // An own pointer, since a push from a callback may move the list's storage.
        TweenPtr t = list[i];
        if (t->killed_ || t->inSequence_ || t->target() != target) continue;
        ++hits;
        t->Kill(complete);
    }
    return hits;
}

// Kills from a copy, as callbacks may change the list. The final clear also drops tweens those
// callbacks have just started.
void Tweens::KillAll(bool complete) {
    TweenRunner::Slot().Ensure();
    std::vector<TweenPtr> all = TweenRunner::List();
    for (const TweenPtr& t : all)
        if (!t->inSequence_) t->Kill(complete);
    TweenRunner::List().clear();
}

// A tween inside a sequence is not reported, even while its parent moves the target.
bool Tweens::IsTweening(const void* target) {
    TweenRunner::Slot().Ensure();
    for (const TweenPtr& t : TweenRunner::List())
        if (!t->killed_ && !t->inSequence_ && t->target() == target) return true;
    return false;
}

size_t Tweens::ActiveCount() {
    TweenRunner::Slot().Ensure();
    size_t n = 0;
    for (const TweenPtr& t : TweenRunner::List())
        if (!t->killed_ && !t->inSequence_) ++n;
    return n;
}

// A sequence with nothing but a gap and a callback at its end. The gap must be added first, since
// the callback is placed at the duration reached so far. Killing the result without completion
// cancels the call.
SequencePtr Tweens::DelayedCall(float delay, TweenCallback fn) {
    auto s = Sequence::Create();
    s->AppendInterval(delay);
    s->AppendCallback(std::move(fn));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Transform targets

namespace {

// The accessors hold a bare Transform pointer, so the link to its game object matters: the step
// checks it and kills the tween before reading through that pointer.
template <class T>
TweenPtr Bind(const std::shared_ptr<Tweener<T>>& t, Transform& tr) {
    t->SetTarget(&tr);
    return t->SetLink(tr.gameObject());
}

// One axis of a vector property, the other two kept as they are when the tween runs.
template <int axis, Vec3 (*get)(const Transform&), void (*set)(Transform&, const Vec3&)>
TweenPtr Axis(Transform& tr, float to, float duration) {
    Transform* p = &tr;
    return Bind(To<float>([p] { return get(*p)[axis]; },
                          [p](const float& v) {
                              // Read afresh at each write, so tweens on X and Y of one transform
                              // can run side by side.
                              Vec3 q = get(*p);
                              q[axis] = v;
                              set(*p, q);
                          },
                          to, duration),
                tr);
}

// Plain functions, because Axis takes its accessors as template arguments.
Vec3 GetPos(const Transform& t) {
    return t.position();
}
void SetPos(Transform& t, const Vec3& v) {
    t.SetPosition(v);
}
Vec3 GetLocal(const Transform& t) {
    return t.localPosition();
}
void SetLocal(Transform& t, const Vec3& v) {
    t.SetLocalPosition(v);
}

// Moves along the waypoints at a speed that does not depend on their spacing: eased progress
// becomes a distance, the length table turns the distance into a curve parameter, and Eval() turns
// that into a point.
class PathTween : public Tween {
public:
    static TweenPtr Create(Transform& tr, bool local, std::vector<Vec3> waypoints, float duration,
                           PathType type, int resolution) {
        auto t = AdoptPooled(
            new PathTween(tr, local, std::move(waypoints), duration, type, resolution));
        t->Register();
        t->SetTarget(&tr);
        return t->SetLink(tr.gameObject());
    }

protected:
    PathTween(Transform& tr, bool local, std::vector<Vec3> wps, float duration, PathType type,
              int resolution)
        : tr_(&tr),
          local_(local),
          waypoints_(std::move(wps)),
          duration_(duration),
          type_(type),
          resolution_(std::max(1, resolution)) {}

    void Startup() override {
        pts_.clear();
        // The path begins where the transform is once the delay has passed, so the waypoints need
        // not name the start.
        pts_.push_back(local_ ? tr_->localPosition() : tr_->position());
        for (const Vec3& w : waypoints_) pts_.push_back(w);
        // Length table: curve parameter and distance at each sample.
        sampleU_.assign(1, 0.0f);
        sampleLen_.assign(1, 0.0f);
        const int segs = int(pts_.size()) - 1;
        Vec3 prev = pts_[0];
        for (int s = 0; s < segs; ++s) {
            // Starts at 1, since k = 0 is the last sample of the segment before. Distances are
            // summed from straight pieces, so a higher resolution follows a curve more closely.
            for (int k = 1; k <= resolution_; ++k) {
                // The whole part is the segment, the fraction the place in it: s = 1 and k = 5 of
                // 10 give 1.5.
                float u = float(s) + float(k) / float(resolution_);
                Vec3 q = Eval(u);
                sampleU_.push_back(u);
                sampleLen_.push_back(sampleLen_.back() + glm::length(q - prev));
                prev = q;
            }
        }
    }
    void ApplyAt(float t, bool, int) override {
        if (!LinkAlive() || pts_.empty()) return;
        // A zero duration goes straight to the end of the path.
        float f = duration_ > 0 ? t / duration_ : 1.0f;
        // The table ends with the path, so the overshoot of Back curves is cut off here.
        float e = std::clamp(EaseAt(f), 0.0f, 1.0f);
        Set(Eval(ParamAt(e * sampleLen_.back())));
    }
    float BaseDuration() const override { return duration_; }
    void Rewind() override {
        if (LinkAlive() && !pts_.empty()) Set(pts_[0]);
    }

private:
    void Set(const Vec3& v) {
        if (local_)
            tr_->SetLocalPosition(v);
        else
            tr_->SetPosition(v);
    }
    // Finds the samples around dist and interpolates between them. With lengths 0, 2, 6 at
    // parameters 0, 1, 2, a distance of 4 gives k = (4 - 2) / (6 - 2) = 0.5 and the result 1.5.
    float ParamAt(float dist) const {
        // No waypoints, or all of them on the start point: there is no length to divide, so it
        // stays at the start.
        if (sampleLen_.size() < 2 || sampleLen_.back() <= 0) return 0.0f;
        auto it = std::lower_bound(sampleLen_.begin(), sampleLen_.end(), dist);
        if (it == sampleLen_.begin()) return 0.0f;
        if (it == sampleLen_.end()) return sampleU_.back();
        size_t i = size_t(it - sampleLen_.begin());
        float d0 = sampleLen_[i - 1], d1 = sampleLen_[i];
        // Samples at the same distance would divide by zero.
        float k = d1 > d0 ? (dist - d0) / (d1 - d0) : 0.0f;
        return sampleU_[i - 1] + (sampleU_[i] - sampleU_[i - 1]) * k;
    }
    Vec3 Eval(float u) const {
        const int n = int(pts_.size());
        if (n == 1) return pts_[0];
        // Keeps seg + 1 a valid index: with three points, u = 2 becomes segment 1 at t = 1, which
        // is the last point.
        int seg = std::clamp(int(std::floor(u)), 0, n - 2);
        float t = std::clamp(u - float(seg), 0.0f, 1.0f);
        const Vec3& p1 = pts_[seg];
        const Vec3& p2 = pts_[seg + 1];
        if (type_ == PathType::Linear) return p1 + (p2 - p1) * t;
        // Mirrored neighbours at the ends keep the curve's end tangents along the path.
        Vec3 p0 = seg > 0 ? pts_[seg - 1] : 2.0f * p1 - p2;
        Vec3 p3 = seg + 2 < n ? pts_[seg + 2] : 2.0f * p2 - p1;
        return CatmullRom(p0, p1, p2, p3, t);
    }

    // Not owned; it is used only after LinkAlive() has been checked.
    Transform* tr_;
    bool local_;
    std::vector<Vec3> waypoints_;
    float duration_;
    PathType type_;
    int resolution_;
    // The start position followed by the waypoints; empty until Startup has run.
    std::vector<Vec3> pts_;
    // Parallel arrays, parameter and distance of each sample; the distances never decrease, which
    // the binary search in ParamAt() relies on.
    std::vector<float> sampleU_, sampleLen_;
};

}  // namespace

TweenPtr DOMove(Transform& tr, const Vec3& to, float duration) {
    Transform* p = &tr;
    return Bind(To<Vec3>([p] { return p->position(); }, [p](const Vec3& v) { p->SetPosition(v); },
                         to, duration),
                tr);
}
TweenPtr DOMoveX(Transform& tr, float to, float duration) {
    return Axis<0, GetPos, SetPos>(tr, to, duration);
}
TweenPtr DOMoveY(Transform& tr, float to, float duration) {
    return Axis<1, GetPos, SetPos>(tr, to, duration);
}
TweenPtr DOMoveZ(Transform& tr, float to, float duration) {
    return Axis<2, GetPos, SetPos>(tr, to, duration);
}
TweenPtr DOLocalMove(Transform& tr, const Vec3& to, float duration) {
    Transform* p = &tr;
    return Bind(To<Vec3>([p] { return p->localPosition(); },
                         [p](const Vec3& v) { p->SetLocalPosition(v); }, to, duration),
                tr);
}
TweenPtr DOLocalMoveX(Transform& tr, float to, float duration) {
    return Axis<0, GetLocal, SetLocal>(tr, to, duration);
}
TweenPtr DOLocalMoveY(Transform& tr, float to, float duration) {
    return Axis<1, GetLocal, SetLocal>(tr, to, duration);
}
TweenPtr DOLocalMoveZ(Transform& tr, float to, float duration) {
    return Axis<2, GetLocal, SetLocal>(tr, to, duration);
}
TweenPtr DOScale(Transform& tr, const Vec3& to, float duration) {
    Transform* p = &tr;
    return Bind(To<Vec3>([p] { return p->localScale(); },
                         [p](const Vec3& v) { p->SetLocalScale(v); }, to, duration),
                tr);
}
TweenPtr DOScale(Transform& tr, float to, float duration) {
    return DOScale(tr, Vec3(to), duration);
}

// The default way turns along the shorter arc: from 0 to 350 degrees it goes back by 10.
// FastBeyond360 tweens the angles themselves, so 0 to 720 makes two full turns.
TweenPtr DORotate(Transform& tr, const Vec3& euler, float duration, RotateMode mode) {
    Transform* p = &tr;
    if (mode == RotateMode::FastBeyond360)
        return Bind(To<Vec3>([p] { return p->eulerAngles(); },
                             [p](const Vec3& v) { p->SetEulerAngles(v); }, euler, duration),
                    tr);
    return Bind(To<Quat>([p] { return p->rotation(); }, [p](const Quat& q) { p->SetRotation(q); },
                         Transform::Euler(euler), duration),
                tr);
}

TweenPtr DOLocalRotate(Transform& tr, const Vec3& euler, float duration, RotateMode mode) {
    Transform* p = &tr;
    if (mode == RotateMode::FastBeyond360)
        return Bind(To<Vec3>([p] { return p->localEulerAngles(); },
                             [p](const Vec3& v) { p->SetLocalEulerAngles(v); }, euler, duration),
                    tr);
    return Bind(
        To<Quat>([p] { return p->localRotation(); }, [p](const Quat& q) { p->SetLocalRotation(q); },
                 Transform::Euler(euler), duration),
        tr);
}

TweenPtr DOPath(Transform& tr, std::vector<Vec3> waypoints, float duration, PathType type,
                int resolution) {
    return PathTween::Create(tr, false, std::move(waypoints), duration, type, resolution);
}
TweenPtr DOLocalPath(Transform& tr, std::vector<Vec3> waypoints, float duration, PathType type,
                     int resolution) {
    return PathTween::Create(tr, true, std::move(waypoints), duration, type, resolution);
}

// owner should cover everything get and set touch, as a null owner leaves the tween running after
// those objects are gone. With a null target Tweens::Kill cannot find it.
TweenPtr DOFloat(Tweener<float>::Getter get, Tweener<float>::Setter set, float to,
                 float duration, const Object* owner, const void* target) {
    auto t = To<float>(std::move(get), std::move(set), to, duration);
    t->SetTarget(target);
    return t->SetLink(owner);
}

TweenPtr DOColor(ColorTarget& target, const Vec4& to, float duration) {
    ColorTarget* c = &target;
    auto t = To<Vec4>([c] { return c->GetTweenColor(); },
                      [c](const Vec4& v) { c->SetTweenColor(v); }, to, duration);
    // The key is the ColorTarget's address, which may differ from that of the whole object when it
    // has several bases; pass the same pointer to Tweens::Kill.
    t->SetTarget(c);
    return t->SetLink(c->TweenOwner());
}

TweenPtr DOFade(ColorTarget& target, float alpha, float duration) {
    ColorTarget* c = &target;
    auto t = To<float>([c] { return c->GetTweenColor().a; },
                       [c](const float& a) {
                           // Only alpha is replaced in the current colour, so changes others make
                           // to red, green and blue during the fade are kept.
                           Vec4 col = c->GetTweenColor();
                           col.a = a;
                           c->SetTweenColor(col);
                       },
                       alpha, duration);
    t->SetTarget(c);
    return t->SetLink(c->TweenOwner());
}

}  // namespace engine
