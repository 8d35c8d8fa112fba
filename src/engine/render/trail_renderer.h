#pragma once
// A ribbon left behind a moving object: the points it passed through in the last `time`
// seconds, widening from endWidth at the oldest point to startWidth at the object, coloured by
// colorGradient (0 at the object, 1 at the oldest point).
#include <memory>
#include <span>
#include <vector>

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
    std::span<const Point> points() const {
        return std::span<const Point>(points_.data() + head_, points_.size() - head_);
    }
    int positionCount() const { return int(points_.size() - head_); }
    // Width and colour at a point of a given age (seconds).
    float WidthAt(float age) const;
    Vec4 ColorAt(float age) const;

private:
    void Trim(double now);
    // points_[head_..] are the trail; the expired ones before head_ are dropped in a batch, so
    // the vector keeps its room and a steady trail allocates nothing.
    std::vector<Point> points_;
    size_t head_ = 0;
    ComponentList<TrailRenderer>::Entry listed_{this};  // the frame finds it without a scene walk
};

}  // namespace engine
