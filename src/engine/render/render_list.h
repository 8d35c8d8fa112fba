#pragma once
// What a frame draws, worked out without any graphics API: for each camera, the visible mesh
// renderers (opaque front to back, transparent back to front) and the particle and trail
// geometry as camera-facing triangles. Both renderers use it, so the headless build exercises
// the same selection and geometry as the window.
#include <memory>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class MeshRenderer;
class ParticleSystem;
class TrailRenderer;

struct DrawItem {
    std::shared_ptr<const Mesh> mesh;
    std::shared_ptr<Material> material;
    Mat4 model{1.0f};
    float depth = 0.0f;  // distance along the camera's view axis
    int sortingOrder = 0;
    const MeshRenderer* renderer = nullptr;
    size_t order = 0;  // place in the frame's list: ties of the sort keep it
};

struct EffectVertex {
    Vec3 position;
    Vec2 uv;
    Vec4 color;
};

// Triangles of one particle system or trail, in world space.
struct EffectBatch {
    std::shared_ptr<Material> material;  // null: the renderer's stand-in for that kind
    bool isTrail = false;
    BlendMode blend = BlendMode::Additive;
    std::vector<EffectVertex> vertices;  // three per triangle
    float depth = 0.0f;
    size_t order = 0;  // place in the frame's list: ties of the sort keep it
};

struct SceneView {
    const Camera* camera = nullptr;
    Mat4 view{1.0f}, projection{1.0f};
    Vec3 cameraPosition{0.0f};
    Vec3 lightDirection{0.3f, -1.0f, 0.5f};  // towards where the light goes
    Vec3 lightColor{0.0f};
    Vec3 ambient{1.0f};
    std::vector<DrawItem> opaque;       // front to back
    std::vector<DrawItem> transparent;  // back to front (then by sorting order)
    std::vector<EffectBatch> effects;   // back to front
    size_t particleCount = 0;
};

// One view per enabled camera, in camera depth order. Without a camera: none. The views are
// kept and refilled by the next call (their lists keep their room, so a steady frame takes
// nothing from the heap): copy them to keep them.
const std::vector<SceneView>& CollectScene();

// Geometry of one system or trail as seen from a camera (exposed for tests). The second forms
// fill a batch kept by the caller, reusing its room.
EffectBatch BuildParticleBatch(const ParticleSystem& ps, const Vec3& cameraPosition,
                               const Mat4& view);
EffectBatch BuildTrailBatch(const TrailRenderer& trail, const Vec3& cameraPosition);
void BuildParticleBatch(const ParticleSystem& ps, const Vec3& cameraPosition, const Mat4& view,
                        EffectBatch& out);
void BuildTrailBatch(const TrailRenderer& trail, const Vec3& cameraPosition, EffectBatch& out);

}  // namespace engine
