/*
 * Turns local position, rotation and scale into world values and back by way of the parent chain.
 * World matrices are cached against one counter shared by all transforms, so code that writes a
 * local value must call Changed, or stale matrices would be returned.
 */
#include "engine/core/transform.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/core/game_object.h"

namespace engine {

Transform* Transform::parent() const {
    auto* p = owner_ ? owner_->parent() : nullptr;
    return p ? &p->transform() : nullptr;
}

Quat Transform::Euler(const Vec3& d) {
    // Yaw about Y, then pitch about X, then roll about Z, composed as Ry * Rx * Rz.
    Vec3 r = glm::radians(d);
    return glm::quat_cast(glm::eulerAngleYXZ(r.y, r.x, r.z));
}

Vec3 Transform::ToEuler(const Quat& q) {
    float y, x, z;
    glm::extractEulerAngleYXZ(glm::mat4_cast(q), y, x, z);
    Vec3 d = glm::degrees(Vec3(x, y, z));
    // Angles come out between -180 and 180 and are shifted to start at 0: -90 becomes 270.
    for (int i = 0; i < 3; ++i)
        if (d[i] < 0) d[i] += 360.0f;
    return d;
}

Vec3 Transform::localEulerAngles() const {
    return ToEuler(localRotation_);
}
void Transform::SetLocalEulerAngles(const Vec3& d) {
    localRotation_ = Euler(d);
    Changed();
}

Mat4 Transform::LocalMatrix() const {
    Mat4 m = glm::translate(Mat4(1.0f), localPosition_);
    m *= glm::mat4_cast(localRotation_);
    return glm::scale(m, localScale_);
}

Mat4 Transform::LocalToWorldMatrix() const {
    // s_epoch starts at 1 and worldEpoch_ at 0, so the first call computes the matrix.
    if (worldEpoch_ == s_epoch) return world_;
    const Transform* p = parent();
    world_ = p ? p->LocalToWorldMatrix() * LocalMatrix() : LocalMatrix();
    worldEpoch_ = s_epoch;
    return world_;
}

Vec3 Transform::position() const {
    auto* p = parent();
    return p ? Vec3(p->LocalToWorldMatrix() * Vec4(localPosition_, 1.0f)) : localPosition_;
}

Quat Transform::rotation() const {
    Quat q = localRotation_;
    // Ancestors multiply from the left: with parent P and grandparent G the result is G * P *
    // local.
    for (auto* p = parent(); p; p = p->parent()) q = p->localRotation_ * q;
    return q;
}

Vec3 Transform::lossyScale() const {
    Vec3 s = localScale_;
    // Scales are multiplied axis by axis; rotations between the levels are not taken into account.
    for (auto* p = parent(); p; p = p->parent()) s *= p->localScale_;
    return s;
}

Vec3 Transform::eulerAngles() const {
    return ToEuler(rotation());
}

void Transform::SetPosition(const Vec3& world) {
    auto* p = parent();
    localPosition_ = p ? Vec3(p->WorldToLocalMatrix() * Vec4(world, 1.0f)) : world;
    Changed();
}

void Transform::SetRotation(const Quat& world) {
    auto* p = parent();
    // Solves parent * local = world for local.
    localRotation_ = p ? glm::inverse(p->rotation()) * world : world;
    Changed();
}

void Transform::SetEulerAngles(const Vec3& d) {
    SetRotation(Euler(d));
}

Vec3 Transform::TransformPoint(const Vec3& local) const {
    return Vec3(LocalToWorldMatrix() * Vec4(local, 1.0f));
}

Vec3 Transform::InverseTransformPoint(const Vec3& world) const {
    return Vec3(WorldToLocalMatrix() * Vec4(world, 1.0f));
}

void Transform::Rotate(const Vec3& eulerDegrees) {
    // Multiplying on the right turns the object about its own axes, not the parent's.
    localRotation_ = localRotation_ * Euler(eulerDegrees);
    Changed();
}

}  // namespace engine
