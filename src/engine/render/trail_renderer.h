#pragma once
// A ribbon left behind a moving object: the points it passed through in the last `time`
// seconds, widening from endWidth at the oldest point to startWidth at the object, coloured by
// colorGradient (0 at the object, 1 at the oldest point).
#include <deque>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/component_list.h"
#include "engine/render/gradient.h"
#include "engine/render/material.h"

namespace engine {

class TrailRenderer : public Component {
public:
    struct Point {
        Vec3 position;
        double birth;  // game time the point was laid down
    };

    float time = 5.0f;
    float startWidth = 1.0f;
    float endWidth = 0.0f;
    float widthMultiplier = 1.0f;
    float minVertexDistance = 0.1f;
    bool emitting = true;
    Gradient colorGradient;
    std::shared_ptr<Material> material;  // null: unlit, alpha blended, no texture

    void OnEnable() override;
    void LateUpdate() override;

    void Clear();
    // Points laid down so far, oldest first (the object's current position is not among them).
    const std::deque<Point>& points() const { return points_; }
    int positionCount() const { return int(points_.size()); }
    // Width and colour at a point of a given age (seconds).
    float WidthAt(float age) const;
    Vec4 ColorAt(float age) const;

private:
    void Trim(double now);
    std::deque<Point> points_;
    ComponentList<TrailRenderer>::Entry listed_{this};  // the frame finds it without a scene walk
};

}  // namespace engine
