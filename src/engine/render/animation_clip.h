#pragma once
// Animation clips: keyframed curves that move, turn, scale, show or tint objects below the
// animated object (found by child path, "" for the object itself), plus named events at times.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/transform.h"

namespace engine {

class GameObject;

enum class AnimProperty {
    Position,  // local position (xyz)
    Rotation,  // local Euler angles in degrees (xyz)
    Scale,     // local scale (xyz)
    Active,    // shown while x >= 0.5 (steps, never blends)
    Color,     // rgba of the object's MeshRenderer (its own material copy)
};

enum class KeyEase { Linear, Smooth, Step };

struct Keyframe {
    float time;
    Vec4 value;
    KeyEase ease = KeyEase::Linear;  // how the curve runs from this key to the next
};

struct AnimationCurve {
    std::string path;  // child path below the animated object; "" is the object itself
    AnimProperty property = AnimProperty::Position;
    std::vector<Keyframe> keys;  // sorted by time
    Vec4 Evaluate(float t) const;
};

struct AnimationEvent {
    float time;
    std::string name;
};

class AnimationClip {
public:
    explicit AnimationClip(std::string name, float length = 1.0f, bool loop = false)
        : name(std::move(name)), length(length), loop(loop) {}

    std::string name;
    float length;  // seconds
    bool loop;
    std::vector<AnimationCurve> curves;
    std::vector<AnimationEvent> events;

    // Builders: add a curve of xyz keys (time, value) or rgba keys.
    AnimationClip& Add(const std::string& path, AnimProperty property,
                       std::vector<std::pair<float, Vec3>> keys, KeyEase ease = KeyEase::Linear);
    AnimationClip& AddColor(const std::string& path, std::vector<std::pair<float, Vec4>> keys,
                            KeyEase ease = KeyEase::Linear);
    AnimationClip& AddEvent(float time, const std::string& name);

    // Applies every curve at time t (seconds, clamped to the clip) to the objects under root.
    // Curves whose object is missing are skipped.
    void Sample(GameObject* root, float t) const;
};

// Walks a clip's time: advances by dt, reports events crossed and completed cycles.
struct ClipPlayhead {
    float time = 0.0f;
    // Advances; calls onEvent(name) for each event passed and onComplete() each time the clip
    // reaches its end (every cycle when looping). Without loop it stays at its end.
    template <class OnEvent, class OnComplete>
    void Advance(const AnimationClip& clip, bool loop, float dt, OnEvent&& onEvent,
                 OnComplete&& onComplete);
    bool finished = false;  // a non-looping clip reached its end
};

template <class OnEvent, class OnComplete>
void ClipPlayhead::Advance(const AnimationClip& clip, bool loop, float dt, OnEvent&& onEvent,
                           OnComplete&& onComplete) {
    if (dt <= 0.0f || finished) return;
    const float len = clip.length > 1e-6f ? clip.length : 1e-6f;
    float left = dt;
    // Bounded: a long frame on a very short loop completes a few cycles, not thousands.
    for (int guard = 0; left > 0.0f && guard < 64; ++guard) {
        float end = time + left;
        float stop = end < len ? end : len;
        for (auto& e : clip.events)
            if ((e.time > time || (time == 0.0f && e.time == 0.0f)) && e.time <= stop)
                onEvent(e.name);
        left -= stop - time;
        time = stop;
        if (time < len) break;
        onComplete();
        if (!loop) {
            finished = true;
            break;
        }
        time = 0.0f;
        // An event at time 0 of the next cycle fires in the next step.
        if (left <= 0.0f) break;
    }
}

}  // namespace engine
