/*
 * Each late update drops the points older than `time`, then lays a new one once the object has
 * moved minVertexDistance from the last, or when no point is left.
 */
#include "engine/render/trail_renderer.h"

#include <algorithm>

#include "engine/core/time.h"

namespace engine {

void TrailRenderer::OnEnable() {
    // A trail switched back on does not draw a ribbon from wherever it was left.
    Clear();
}

void TrailRenderer::Clear() {
    points_.clear();
    head_ = 0;
}

void TrailRenderer::Trim(double now) {
    while (head_ < points_.size() && now - points_[head_].birth > double(time)) ++head_;
    if (head_ == points_.size()) {
        Clear();
    } else if (head_ >= 32 && head_ * 2 >= points_.size()) {
        // Erasing waits until at least 32 expired points fill half the vector, so shifting stays
        // rare: with 40 expired of 70, the 30 live ones move to the front.
        points_.erase(points_.begin(), points_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

void TrailRenderer::LateUpdate() {
    const double now = Time::timeAsDouble();
    Trim(now);
    if (!emitting) return;
    Vec3 here = transform().position();
    if (head_ == points_.size() ||
        glm::distance(points_.back().position, here) >= std::max(minVertexDistance, 0.0f))
        points_.push_back({here, now});
}

float TrailRenderer::WidthAt(float age) const {
    // A `time` of zero would divide by zero; every age then counts as the oldest.
    float f = time > 0 ? std::clamp(age / time, 0.0f, 1.0f) : 1.0f;
    return (startWidth + (endWidth - startWidth) * f) * widthMultiplier;
}

Vec4 TrailRenderer::ColorAt(float age) const {
    float f = time > 0 ? std::clamp(age / time, 0.0f, 1.0f) : 1.0f;
    return colorGradient.Evaluate(f);
}

}  // namespace engine
