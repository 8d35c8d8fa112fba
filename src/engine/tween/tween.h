#pragma once
// Value tweens: a value moves from where it is to an end value over a duration, shaped by an ease,
// driven by the frame loop (one World frame hook, after the components' Update).
//
//   engine::DOScale(frame->transform(), 1.0f, 0.35f)->SetEase(engine::Ease::OutBack);
//   engine::DOLocalMoveX(item->transform(), 0.0f, 0.4f)
//       ->SetEase(engine::Ease::OutBack)->SetDelay(0.1f * k);
//   auto seq = engine::Sequence::Create();
//   seq->AppendInterval(0.5f)->Append(engine::DOLocalMove(tr, target, 0.3f))
//      ->AppendCallback([] { Done(); });
//
// Rules:
// - A tween reads its start value when it starts (after its delay; inside a sequence, when the
//   sequence reaches it), so a tween queued behind another starts where the first one ended.
// - A tween made during a frame takes its first step in the next frame; one made between frames
//   steps in the next frame. Scaled game time unless SetUpdate(true).
// - A tween linked to an object (SetLink; every helper below links to the object it moves) is
//   killed, without its completion callback, as soon as that object is destroyed.
// - Killed or completed tweens are dropped; holding the pointer keeps only the record alive.
// - Main thread only.
// - Tweens, their records and callbacks capturing up to 48 bytes come from a pool (small_pool.h,
//   inline_function.h): a frame that starts and ends tweens asks the heap for nothing.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/inline_function.h"
#include "engine/core/object.h"
#include "engine/core/small_pool.h"
#include "engine/core/transform.h"
#include "engine/tween/ease.h"

namespace engine {

enum class LoopType { Restart, Yoyo };

class Tween;
class Sequence;
using TweenPtr = std::shared_ptr<Tween>;
using SequencePtr = std::shared_ptr<Sequence>;
using TweenCallback = InlineFunction<void()>;

// Takes ownership of a tween made with new (its class allocates from the pool); the shared
// record comes from the pool too.
template <class T>
std::shared_ptr<T> AdoptPooled(T* t) {
    return std::shared_ptr<T>(t, std::default_delete<T>(), SmallPoolAllocator<T>());
}

class Tween : public std::enable_shared_from_this<Tween> {
public:
    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;
    static void* operator new(size_t n) { return SmallPool::Allocate(n); }
    static void operator delete(void* p, size_t n) noexcept { SmallPool::Free(p, n); }

    // Configuration (chainable). Set it before the tween starts.
    TweenPtr SetEase(Ease ease, float overshoot = -1.0f);
    TweenPtr SetDelay(float seconds);
    // loops: how many times it plays (-1 forever; 0 counts as 1). Yoyo plays every second loop
    // backwards.
    TweenPtr SetLoops(int loops, LoopType type = LoopType::Restart);
    // true: unscaled time (runs while the game is paused with a time scale of 0).
    TweenPtr SetUpdate(bool unscaledTime);
    // The identity Tweens::Kill(target) looks for; the helpers set the transform or widget.
    TweenPtr SetTarget(const void* target);
    // Kill the tween when owner is destroyed.
    TweenPtr SetLink(const Object* owner);
    // The end value is added to the start value (when the tween starts).
    TweenPtr SetRelative(bool relative = true);
    TweenPtr OnComplete(TweenCallback fn);
    TweenPtr OnUpdate(TweenCallback fn);
    TweenPtr OnKill(TweenCallback fn);

    // Stops the tween for good. With complete, it first jumps to its end (the end of the current
    // loop for an endless tween) and runs OnComplete.
    void Kill(bool complete = false);
    void Complete() { Kill(true); }
    void Pause() { playing_ = false; }
    void Play() { playing_ = true; }

    bool IsActive() const { return !killed_; }
    bool IsPlaying() const { return !killed_ && playing_; }
    bool IsComplete() const { return complete_; }
    // One loop, without the delay.
    float Duration() const { return BaseDuration(); }
    float Delay() const { return delay_; }
    int Loops() const { return loops_; }
    // Seconds played since the start, delay included.
    float Elapsed() const { return float(position_); }
    int CompletedLoops() const;
    Ease ease() const { return ease_; }
    const void* target() const { return target_; }
    bool IsInSequence() const { return inSequence_; }
    bool LinkAlive() const;

protected:
    Tween();
    void Register();  // hands the tween to the frame loop
    float EaseAt(float fraction) const { return EaseValue(ease_, fraction, overshoot_); }
    bool relative() const { return relative_; }

    // Reads start values; called once, when the tween first starts.
    virtual void Startup() {}
    // Shows the tween at local time t of a loop (0..Duration()); forward is false on the
    // backward half of a yoyo.
    virtual void ApplyAt(float t, bool forward, int loop) = 0;
    virtual float BaseDuration() const = 0;
    // Back to the state before it started (a sequence restarting a loop).
    virtual void Rewind();

private:
    friend class Sequence;
    friend struct TweenRunner;
    friend class Tweens;

    double TotalLength() const;  // delay + all loops; infinity for endless tweens
    void GotoPosition(double p, bool backward);
    void Advance(double dt);
    void FinishKill(bool runComplete);

    Ease ease_ = Ease::OutQuad;
    float overshoot_ = -1.0f;
    float delay_ = 0.0f;
    int loops_ = 1;
    LoopType loopType_ = LoopType::Restart;
    bool unscaled_ = false;
    bool relative_ = false;
    const void* target_ = nullptr;
    std::weak_ptr<LifeToken> link_;
    bool linked_ = false;
    TweenCallback onComplete_, onUpdate_, onKill_;

    double position_ = 0.0;
    int lastLoop_ = -1;
    bool started_ = false;
    bool playing_ = true;
    bool killed_ = false;
    bool complete_ = false;
    bool inSequence_ = false;
    bool childCompleteFired_ = false;
    int64_t createdFrame_ = -1;
};

// Interpolation of the tweened value types (unclamped: Back eases overshoot).
inline float TweenLerp(float a, float b, float t) {
    return a + (b - a) * t;
}
inline Vec2 TweenLerp(const Vec2& a, const Vec2& b, float t) {
    return a + (b - a) * t;
}
inline Vec3 TweenLerp(const Vec3& a, const Vec3& b, float t) {
    return a + (b - a) * t;
}
inline Vec4 TweenLerp(const Vec4& a, const Vec4& b, float t) {
    return a + (b - a) * t;
}
Quat TweenLerp(const Quat& a, const Quat& b, float t);
inline Quat TweenAdd(const Quat& a, const Quat& b) {
    return b * a;
}
template <class T>
T TweenAdd(const T& a, const T& b) {
    return a + b;
}

// A tween of any value reached through a getter and a setter.
template <class T>
class Tweener : public Tween {
public:
    using Getter = InlineFunction<T()>;
    using Setter = InlineFunction<void(const T&)>;

    static std::shared_ptr<Tweener> Create(Getter get, Setter set, T end, float duration) {
        auto t = AdoptPooled(new Tweener(std::move(get), std::move(set), end, duration));
        t->Register();
        return t;
    }

    const T& startValue() const { return start_; }
    const T& endValue() const { return end_; }

protected:
    Tweener(Getter get, Setter set, T end, float duration)
        : get_(std::move(get)), set_(std::move(set)), endParam_(end), duration_(duration) {}

    void Startup() override {
        start_ = get_();
        end_ = relative() ? TweenAdd(start_, endParam_) : endParam_;
    }
    void ApplyAt(float t, bool, int) override {
        if (!LinkAlive()) return;
        float f = duration_ > 0 ? t / duration_ : 1.0f;
        set_(TweenLerp(start_, end_, EaseAt(f)));
    }
    float BaseDuration() const override { return duration_; }
    void Rewind() override {
        if (LinkAlive()) set_(start_);
    }

private:
    Getter get_;
    Setter set_;
    T endParam_;
    T start_{};
    T end_{};
    float duration_;
};

// The generic tween: value from getter() to end over duration seconds.
template <class T>
std::shared_ptr<Tweener<T>> To(typename Tweener<T>::Getter getter,
                               typename Tweener<T>::Setter setter, T end, float duration) {
    return Tweener<T>::Create(std::move(getter), std::move(setter), end, duration);
}

// A timeline of tweens, intervals and callbacks that plays as one tween. Tweens put into a
// sequence no longer run on their own; their delays and loops (endless counts as one) play
// inside the sequence.
class Sequence : public Tween {
public:
    static SequencePtr Create();

    // After everything so far.
    SequencePtr Append(const TweenPtr& tween);
    // At the same time as the last appended (or joined) tween.
    SequencePtr Join(const TweenPtr& tween);
    // At a given time from the start.
    SequencePtr Insert(float atSeconds, const TweenPtr& tween);
    SequencePtr AppendInterval(float seconds);
    // Moves everything later by seconds.
    SequencePtr PrependInterval(float seconds);
    SequencePtr AppendCallback(TweenCallback fn);
    SequencePtr InsertCallback(float atSeconds, TweenCallback fn);

    size_t itemCount() const { return items_.size(); }

protected:
    Sequence() = default;
    void ApplyAt(float t, bool forward, int loop) override;
    float BaseDuration() const override { return duration_; }
    void Rewind() override;

private:
    struct Item {
        float at;
        TweenPtr tween;              // or
        TweenCallback call;          // a callback
        int firedLoop = -1;
    };
    void Adopt(const TweenPtr& tween);
    static float ChildLength(const TweenPtr& t);

    std::vector<Item> items_;
    float duration_ = 0.0f;
    float lastStart_ = 0.0f;
    int rewoundLoop_ = -1;
};

// Whole-library controls.
class Tweens {
public:
    // Kills every running tween (sequences included) whose target is target. Returns how many.
    static int Kill(const void* target, bool complete = false);
    static void KillAll(bool complete = false);
    static bool IsTweening(const void* target);
    // Tweens running on their own (not inside a sequence).
    static size_t ActiveCount();
    // A callback after delay seconds, as a tween (it can be killed, linked, made unscaled).
    static SequencePtr DelayedCall(float delay, TweenCallback fn);
};

// Transform targets. Each tween targets &transform and is linked to its object.
enum class RotateMode { Fast, FastBeyond360 };
enum class PathType { Linear, CatmullRom };

TweenPtr DOMove(Transform& tr, const Vec3& to, float duration);
TweenPtr DOMoveX(Transform& tr, float to, float duration);
TweenPtr DOMoveY(Transform& tr, float to, float duration);
TweenPtr DOMoveZ(Transform& tr, float to, float duration);
TweenPtr DOLocalMove(Transform& tr, const Vec3& to, float duration);
TweenPtr DOLocalMoveX(Transform& tr, float to, float duration);
TweenPtr DOLocalMoveY(Transform& tr, float to, float duration);
TweenPtr DOLocalMoveZ(Transform& tr, float to, float duration);
TweenPtr DOScale(Transform& tr, const Vec3& to, float duration);
TweenPtr DOScale(Transform& tr, float to, float duration);
// Fast: the shortest way round; FastBeyond360: the Euler angles move, so 0 -> 720 turns twice.
TweenPtr DORotate(Transform& tr, const Vec3& eulerDegrees, float duration,
                  RotateMode mode = RotateMode::Fast);
TweenPtr DOLocalRotate(Transform& tr, const Vec3& eulerDegrees, float duration,
                       RotateMode mode = RotateMode::Fast);
// Follows a path from the current position through the waypoints at constant speed (the ease
// shapes progress along the length). resolution: samples per segment for the length table.
TweenPtr DOPath(Transform& tr, std::vector<Vec3> waypoints, float duration,
                PathType type = PathType::CatmullRom, int resolution = 10);
TweenPtr DOLocalPath(Transform& tr, std::vector<Vec3> waypoints, float duration,
                     PathType type = PathType::CatmullRom, int resolution = 10);

// A float reached through a getter and setter, linked to owner (may be null): the camera's field
// of view, an audio source's volume and the like.
TweenPtr DOFloat(Tweener<float>::Getter get, Tweener<float>::Setter set, float to,
                 float duration, const Object* owner = nullptr, const void* target = nullptr);
inline TweenPtr DOFieldOfView(Tweener<float>::Getter get, Tweener<float>::Setter set, float to,
                              float duration, const Object* owner, const void* target = nullptr) {
    return DOFloat(std::move(get), std::move(set), to, duration, owner, target);
}
inline TweenPtr DOVolume(Tweener<float>::Getter get, Tweener<float>::Setter set, float to,
                         float duration, const Object* owner, const void* target = nullptr) {
    return DOFloat(std::move(get), std::move(set), to, duration, owner, target);
}

// Anything with a colour (widgets, and later mesh materials and skeletal graphics) offers it to
// tweens through this interface.
class ColorTarget {
public:
    enum class Kind { Widget, Material, SkeletalGraphic };
    virtual ~ColorTarget() = default;
    // What kind of thing carries the colour (closing panels fade skeletal graphics more slowly).
    virtual Kind colorKind() const { return Kind::Material; }
    virtual Vec4 GetTweenColor() const = 0;
    virtual void SetTweenColor(const Vec4& rgba) = 0;
    // The object whose destruction ends the tween.
    virtual const Object* TweenOwner() const = 0;
};
// Effects that a closing panel stops and clears (particle systems).
class StoppableEffect {
public:
    virtual ~StoppableEffect() = default;
    virtual void StopAndClear() = 0;
};

TweenPtr DOColor(ColorTarget& target, const Vec4& to, float duration);
// Only the alpha channel.
TweenPtr DOFade(ColorTarget& target, float alpha, float duration);

// Catmull-Rom point between p1 and p2 (p0 and p3 are the neighbours), t in 0..1.
Vec3 CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t);

}  // namespace engine
