#pragma once
// Triangle meshes: the built-in shapes every scene is made of, and meshes the game builds itself.
// Built-in shapes are centred on the origin and one unit across unless noted:
//   Box       1 x 1 x 1
//   Sphere    diameter 1
//   Cylinder  diameter 1, height 1, axis along y
//   Quad      1 x 1 in the x-y plane, facing -z (towards a camera looking down +z)
//   Ground    10 x 10 in the x-z plane, facing +y (texture once across; tile it with the
//             material's mainTextureScale)
//   Star      five points, 1 across, 0.2 thick along z, standing in the x-y plane
//   Crown     a ring of five points, diameter 1, 0.6 high, open at the top
// Closed shapes (Box, Sphere, Cylinder) wind every face counter-clockwise seen from outside, so the
// window's renderer may leave out the faces turned away from the camera.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/transform.h"

namespace engine {

enum class MeshKind { Box, Sphere, Star, Crown, Quad, Ground, Cylinder, Custom };

const char* MeshKindName(MeshKind kind);

struct Vertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
};

class Mesh {
public:
    std::string name;
    MeshKind kind = MeshKind::Custom;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // triangles

    // Seen from outside only: every face winds counter-clockwise from outside and no face
    // shows from within. Renderers may drop the faces turned away when it is drawn opaque.
    bool closed = false;

    Vec3 boundsMin{0.0f}, boundsMax{0.0f};
    void RecalculateBounds();
    // Custom meshes bump this after editing so renderers upload them again.
    uint64_t version = 1;

    // The shared built-in shape (made once, never changed).
    static std::shared_ptr<const Mesh> Builtin(MeshKind kind);
    static std::shared_ptr<Mesh> Make(MeshKind kind);

    // Scenery detail: 0 low, 1 middle, 2 high (the quality setting sets it). Only round shapes
    // have levels: the built-in sphere and cylinder are drawn with at most this level's segments
    // (fewer where they are small in the picture).
    static int detail();
    static void SetDetail(int level);
    // The built-in sphere and cylinder at a detail level (2 is the one Builtin gives), made once
    // each: 10, 16 and 24 segments round.
    static std::shared_ptr<const Mesh> BuiltinSphere(int level);
    static std::shared_ptr<const Mesh> BuiltinCylinder(int level);
    // The sphere the quick drawing puts in the built-in sphere's place at a level: as
    // BuiltinSphere below level 2, and at level 2 the full 24 segments with 12 rings.
    static std::shared_ptr<const Mesh> DrawnSphere(int level);
};

}  // namespace engine
