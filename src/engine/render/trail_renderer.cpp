/*
 * Each LateUpdate drops expired points from the front of the queue and, while emitting, adds the
 * object's position at the back, which keeps the queue ordered by birth.
 */
#include "engine/render/trail_renderer.h"

#include <algorithm>

#include "engine/core/time.h"

namespace engine {

void TrailRenderer::OnEnable() {
    // A trail switched back on does not draw a ribbon from wherever it was left.
    points_.clear();
}

void TrailRenderer::Clear() {
    points_.clear();
}

void TrailRenderer::Trim(double now) {
    while (!points_.empty() && now - points_.front().birth > double(time)) points_.pop_front();
}

void TrailRenderer::LateUpdate() {
    const double now = Time::timeAsDouble();
    Trim(now);
    if (!emitting) return;
    Vec3 here = transform().position();
    // Measured from the last point kept, not the last frame, so slow movement adds up until it
    // lays one.
    if (points_.empty() ||
        glm::distance(points_.back().position, here) >= std::max(minVertexDistance, 0.0f))
        points_.push_back({here, now});
}

float TrailRenderer::WidthAt(float age) const {
    // A time of zero counts as the oldest end, avoiding a division by zero.
    float f = time > 0 ? std::clamp(age / time, 0.0f, 1.0f) : 1.0f;
    return (startWidth + (endWidth - startWidth) * f) * widthMultiplier;
}

Vec4 TrailRenderer::ColorAt(float age) const {
    float f = time > 0 ? std::clamp(age / time, 0.0f, 1.0f) : 1.0f;
    return colorGradient.Evaluate(f);
}

}  // namespace engine
