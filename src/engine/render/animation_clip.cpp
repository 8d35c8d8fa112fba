/*
 * Builds keyframed curves and poses the objects below a root from them. The builders sort keys and
 * events by time as they go in; the search in Evaluate and the order in which a playhead reports
 * events rest on that. Sample evaluates the curves at one clamped time and writes the values
 * straight to the objects, keeping nothing between calls.
 */
#include "engine/render/animation_clip.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/render/mesh_renderer.h"

namespace engine {

Vec4 AnimationCurve::Evaluate(float t) const {
    if (keys.empty()) return Vec4(0.0f);
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // Finds the first key later than t. The early returns leave t strictly between the first and
    // last times, so there is a key on both sides and b is later than a.
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float v, const Keyframe& k) { return v < k.time; });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    float span = b.time - a.time;
    float f = span > 0 ? (t - a.time) / span : 1.0f;
    switch (a.ease) {
        case KeyEase::Linear:
            break;
        case KeyEase::Smooth:
            // Slow at both ends: f = 0.25 becomes 0.0625 * 2.5 = 0.15625, while 0.5 stays 0.5.
            f = f * f * (3.0f - 2.0f * f);
            break;
        case KeyEase::Step:
            f = 0.0f;
            break;
    }
    return a.value + (b.value - a.value) * f;
}

AnimationClip& AnimationClip::Add(const std::string& path, AnimProperty property,
                                  std::vector<std::pair<float, Vec3>> keys, KeyEase ease) {
    AnimationCurve c{path, property, {}};
    for (auto& [t, v] : keys) c.keys.push_back({t, Vec4(v, 1.0f), ease});
    // Stable, so two keys given for the same time keep their order and make a jump there.
    std::stable_sort(c.keys.begin(), c.keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    curves.push_back(std::move(c));
    return *this;
}

AnimationClip& AnimationClip::AddColor(const std::string& path,
                                       std::vector<std::pair<float, Vec4>> keys, KeyEase ease) {
    AnimationCurve c{path, AnimProperty::Color, {}};
    for (auto& [t, v] : keys) c.keys.push_back({t, v, ease});
    std::stable_sort(c.keys.begin(), c.keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    curves.push_back(std::move(c));
    return *this;
}

AnimationClip& AnimationClip::AddEvent(float time, const std::string& eventName) {
    events.push_back({time, eventName});
    std::stable_sort(
        events.begin(), events.end(),
        [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    return *this;
}

void AnimationClip::Sample(GameObject* root, float t) const {
    if (!root) return;
    // The inner max covers a negative length, since std::clamp needs its low bound not above its
    // high one.
    t = std::clamp(t, 0.0f, std::max(length, 0.0f));
    for (auto& c : curves) {
        GameObject* go = c.path.empty() ? root : root->Find(c.path);
        if (!go || c.keys.empty()) continue;
        Vec4 v = c.Evaluate(t);
        Transform& tr = go->transform();
        switch (c.property) {
            case AnimProperty::Position:
                tr.SetLocalPosition(Vec3(v));
                break;
            case AnimProperty::Rotation:
                // Angles blend per component, not the short way round: halfway from 350 to 10 is
                // 180.
                tr.SetLocalEulerAngles(Vec3(v));
                break;
            case AnimProperty::Scale:
                tr.SetLocalScale(Vec3(v));
                break;
            case AnimProperty::Active: {
                bool on = v.x >= 0.5f;
                if (go->activeSelf() != on) go->SetActive(on);
                break;
            }
            case AnimProperty::Color:
                if (auto* mr = go->GetComponent<MeshRenderer>()) mr->material().baseColor = v;
                break;
        }
    }
}

}  // namespace engine
