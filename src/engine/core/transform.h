#pragma once
// Position, rotation and scale of a scene object relative to its parent, and the world values
// derived through the parent chain. The hierarchy itself (parent, children) lives on GameObject.
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

class GameObject;

class Transform {
public:
    explicit Transform(GameObject* owner) : owner_(owner) {}

    GameObject* gameObject() const { return owner_; }
    Transform* parent() const;

    const Vec3& localPosition() const { return localPosition_; }
    const Quat& localRotation() const { return localRotation_; }
    const Vec3& localScale() const { return localScale_; }
    void SetLocalPosition(const Vec3& p) {
        localPosition_ = p;
        Changed();
    }
    void SetLocalRotation(const Quat& q) {
        localRotation_ = q;
        Changed();
    }
    void SetLocalScale(const Vec3& s) {
        localScale_ = s;
        Changed();
    }
    // Euler angles in degrees, applied in the order Z, X, Y (roll, pitch, yaw) like most editors.
    Vec3 localEulerAngles() const;
    void SetLocalEulerAngles(const Vec3& degrees);

    Mat4 LocalMatrix() const;
    // Kept from one call to the next while no transform anywhere changes (a frame's drawing
    // works each object's matrix out once, its parent's included).
    Mat4 LocalToWorldMatrix() const;
    Mat4 WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    Vec3 eulerAngles() const;
    void SetPosition(const Vec3& world);
    void SetRotation(const Quat& world);
    void SetEulerAngles(const Vec3& degrees);

    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }

    Vec3 TransformPoint(const Vec3& local) const;
    Vec3 InverseTransformPoint(const Vec3& world) const;
    void Translate(const Vec3& delta) {
        localPosition_ += delta;
        Changed();
    }
    void Rotate(const Vec3& eulerDegrees);

    static Quat Euler(const Vec3& degrees);
    static Vec3 ToEuler(const Quat& q);

    // Every object's world matrix is worked out again from the next change of any transform (or
    // of any object's parent) on.
    static void Changed() { ++s_epoch; }

private:
    static inline uint64_t s_epoch = 1;
    GameObject* owner_;
    Vec3 localPosition_{0.0f};
    Quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 localScale_{1.0f};
    mutable Mat4 world_{1.0f};
    mutable uint64_t worldEpoch_ = 0;  // world_ holds while this equals s_epoch
};

}  // namespace engine
