/*
 * Generates the built-in shapes as indexed triangles and hands out shared copies of them. Make
 * picks a generator, which appends vertices and indices to an empty mesh, and then computes the
 * bounds from the result. Builtin and RoundAtLevel build a shape on first request and keep it in a
 * mutex-guarded cache, so later callers get the same const mesh. The detail level is a separate
 * global number: the generators and caches do not read it, and callers pass a level explicitly.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

namespace engine {

namespace {
constexpr float kPi = 3.14159265358979f;

// Corners go round the face in order from uv (0, 0), and the quad is split along a-c: with 4
// vertices already present, the indices are 4, 5, 6 and 4, 6, 7. Each quad gets its own vertices,
// so neighbouring faces keep separate normals and hard edges.
void AddQuad(Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
    auto base = uint32_t(m.vertices.size());
    m.vertices.push_back({a, n, {0, 0}});
    m.vertices.push_back({b, n, {1, 0}});
    m.vertices.push_back({c, n, {1, 1}});
    m.vertices.push_back({d, n, {0, 1}});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void MakeBox(Mesh& m) {
    const float h = 0.5f;
    // Each face: corners counter-clockwise seen from outside, uv from its lower left.
    AddQuad(m, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {0, 0, -1});  // front (-z)
    AddQuad(m, {h, -h, h}, {-h, -h, h}, {-h, h, h}, {h, h, h}, {0, 0, 1});       // back
    AddQuad(m, {-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-1, 0, 0});  // left
    AddQuad(m, {h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, {1, 0, 0});       // right
    AddQuad(m, {-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, {0, 1, 0});       // top
    AddQuad(m, {-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}, {0, -1, 0});  // bottom
}

// Rows run from the bottom pole (phi = 0, y = -0.5) to the top. Each row has slices + 1 vertices,
// because the seam needs the same position twice, with u = 0 and u = 1. The defaults give 25 * 17
// = 425 vertices.
void MakeSphere(Mesh& m, int slices = 24, int stacks = 16) {
    for (int i = 0; i <= stacks; ++i) {
        float v = float(i) / float(stacks);
        float phi = v * kPi;
        for (int j = 0; j <= slices; ++j) {
            float u = float(j) / float(slices);
            float th = u * 2.0f * kPi;
            Vec3 n(std::sin(phi) * std::cos(th), -std::cos(phi), std::sin(phi) * std::sin(th));
            m.vertices.push_back({n * 0.5f, n, {u, v}});
        }
    }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // b is the vertex directly above a, one row further on. In the first and last bands
            // one triangle of each pair collapses at the pole.
            uint32_t a = uint32_t(i * (slices + 1) + j), b = a + uint32_t(slices + 1);
            // Counter-clockwise from outside, like the box's faces.
            m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
}

void MakeCylinder(Mesh& m, int slices = 24) {
    const float r = 0.5f, h = 0.5f;
    for (int j = 0; j <= slices; ++j) {
        float u = float(j) / float(slices), th = u * 2.0f * kPi;
        Vec3 n(std::cos(th), 0, std::sin(th));
        m.vertices.push_back({Vec3(n.x * r, -h, n.z * r), n, {u, 0}});
        m.vertices.push_back({Vec3(n.x * r, h, n.z * r), n, {u, 1}});
    }
    for (int j = 0; j < slices; ++j) {
        // Wall vertices come in pairs, even indices at the bottom and odd at the top, so a + 2 is
        // the next bottom vertex.
        uint32_t a = uint32_t(2 * j);
        m.indices.insert(m.indices.end(), {a, a + 2, a + 1, a + 2, a + 3, a + 1});
    }
    for (float y : {-h, h}) {
        Vec3 n(0, y > 0 ? 1.0f : -1.0f, 0);
        // The caps need their own rim vertices, since the wall's normals point sideways and its
        // uvs wrap round. With 24 slices the wall takes 0 to 49, so the first cap's centre is 50
        // and its rim 51 to 75.
        auto centre = uint32_t(m.vertices.size());
        m.vertices.push_back({Vec3(0, y, 0), n, {0.5f, 0.5f}});
        for (int j = 0; j <= slices; ++j) {
            float th = float(j) / float(slices) * 2.0f * kPi;
            float c = std::cos(th), s = std::sin(th);
            m.vertices.push_back({Vec3(c * r, y, s * r), n, {0.5f + c * 0.5f, 0.5f + s * 0.5f}});
        }
        // The top cap turns counter-clockwise seen from above, the bottom one from below.
        for (int j = 0; j < slices; ++j) {
            const uint32_t p = centre + 1 + uint32_t(j), q = p + 1;
            if (y > 0)
                m.indices.insert(m.indices.end(), {centre, p, q});
            else
                m.indices.insert(m.indices.end(), {centre, q, p});
        }
    }
}

void MakeQuad(Mesh& m) {
    AddQuad(m, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0, 0, -1});
}

void MakeGround(Mesh& m) {
    AddQuad(m, {-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}, {0, 1, 0});
}

void MakeStar(Mesh& m) {
    const float outer = 0.5f, inner = 0.2f, half = 0.1f;
    std::array<Vec2, 10> rim;
    for (int i = 0; i < 10; ++i) {
        // Steps of 36 degrees alternate between tip and notch, giving five points; even entries
        // are the tips.
        float a = kPi / 2 + float(i) * kPi / 5;  // first point straight up
        float r = (i % 2 == 0) ? outer : inner;
        rim[size_t(i)] = Vec2(std::cos(a) * r, std::sin(a) * r);
    }
    for (float z : {-half, half}) {
        Vec3 n(0, 0, z < 0 ? -1.0f : 1.0f);
        auto centre = uint32_t(m.vertices.size());
        m.vertices.push_back({Vec3(0, 0, z), n, {0.5f, 0.5f}});
        for (auto& p : rim) m.vertices.push_back({Vec3(p, z), n, p + Vec2(0.5f)});
        // A fan from the centre covers the concave outline because every rim point is visible from
        // there. The modulo closes it: the last triangle joins rim points 9 and 0.
        for (uint32_t i = 0; i < 10; ++i)
            m.indices.insert(m.indices.end(), {centre, centre + 1 + i, centre + 1 + (i + 1) % 10});
    }
    // The sides repeat the rim positions so that each one is shaded flat with its own normal.
    for (size_t i = 0; i < 10; ++i) {
        Vec2 a = rim[i], b = rim[(i + 1) % 10];
        Vec2 e = glm::normalize(b - a);
        Vec3 n(e.y, -e.x, 0);  // outward for the counter-clockwise rim
        AddQuad(m, Vec3(a, -half), Vec3(b, -half), Vec3(b, half), Vec3(a, half), n);
    }
}

void MakeCrown(Mesh& m, int segments = 60) {
    const float outer = 0.5f, inner = 0.42f, bottom = -0.3f, band = 0.0f, tip = 0.3f;
    auto top = [&](int j) {
        // Five points: the rim rises linearly to each tip and falls back to the band.
        float phase = std::fmod(float(j) / float(segments) * 5.0f, 1.0f);
        // With 60 segments each point spans 12: j = 0 gives 0, j = 3 gives 0.5 and j = 6 gives 1,
        // the tip at y = 0.3. A segment count that is not a multiple of 10 would miss some tips.
        // Rounding of phase near a whole number does no harm, as tri is close to 0 on both sides.
        float tri = 1.0f - std::abs(phase * 2.0f - 1.0f);
        return band + (tip - band) * tri;
    };
    for (float r : {outer, inner}) {
        // The inner wall's normals point towards the axis. The exact comparison works because r is
        // a copy of outer.
        float sign = r == outer ? 1.0f : -1.0f;
        auto base = uint32_t(m.vertices.size());
        for (int j = 0; j <= segments; ++j) {
            float u = float(j) / float(segments), th = u * 2.0f * kPi;
            Vec3 n(std::cos(th) * sign, 0, std::sin(th) * sign);
            Vec3 d(std::cos(th) * r, 0, std::sin(th) * r);
            m.vertices.push_back({d + Vec3(0, bottom, 0), n, {u, 0}});
            m.vertices.push_back({d + Vec3(0, top(j), 0), n, {u, 1}});
        }
        for (int j = 0; j < segments; ++j) {
            uint32_t a = base + uint32_t(2 * j);
            m.indices.insert(m.indices.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
        }
    }
    // Top edge and bottom ring join the two walls.
    for (int edge = 0; edge < 2; ++edge) {
        Vec3 n(0, edge == 0 ? 1.0f : -1.0f, 0);
        auto base = uint32_t(m.vertices.size());
        for (int j = 0; j <= segments; ++j) {
            float u = float(j) / float(segments), th = u * 2.0f * kPi;
            // Using the same top(j) and angles as the walls makes the edges meet without gaps.
            float y = edge == 0 ? top(j) : bottom;
            Vec3 dir(std::cos(th), 0, std::sin(th));
            m.vertices.push_back({dir * outer + Vec3(0, y, 0), n, {u, 1}});
            m.vertices.push_back({dir * inner + Vec3(0, y, 0), n, {u, 0}});
        }
        for (int j = 0; j < segments; ++j) {
            uint32_t a = base + uint32_t(2 * j);
            m.indices.insert(m.indices.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
        }
    }
}
}  // namespace

const char* MeshKindName(MeshKind kind) {
    switch (kind) {
        case MeshKind::Box:
            return "Box";
        case MeshKind::Sphere:
            return "Sphere";
        case MeshKind::Star:
            return "Star";
        case MeshKind::Crown:
            return "Crown";
        case MeshKind::Quad:
            return "Quad";
        case MeshKind::Ground:
            return "Ground";
        case MeshKind::Cylinder:
            return "Cylinder";
        case MeshKind::Custom:
            return "Custom";
    }
    return "Custom";
}

// Must be called again after vertices change, since the stored bounds do not follow them. An empty
// mesh gets a zero-size box at the origin.
void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        boundsMin = boundsMax = Vec3(0.0f);
        return;
    }
    // Starting from a real vertex rather than zero keeps the origin out of the box when the mesh
    // lies away from it.
    boundsMin = boundsMax = vertices[0].position;
    for (auto& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
}

std::shared_ptr<Mesh> Mesh::Make(MeshKind kind) {
    auto m = std::make_shared<Mesh>();
    m->kind = kind;
    m->name = MeshKindName(kind);
    switch (kind) {
        case MeshKind::Box:
            MakeBox(*m);
            break;
        case MeshKind::Sphere:
            MakeSphere(*m);
            break;
        case MeshKind::Star:
            MakeStar(*m);
            break;
        case MeshKind::Crown:
            MakeCrown(*m);
            break;
        case MeshKind::Quad:
            MakeQuad(*m);
            break;
        case MeshKind::Ground:
            MakeGround(*m);
            break;
        case MeshKind::Cylinder:
            MakeCylinder(*m);
            break;
        case MeshKind::Custom:
            break;
    }
    m->closed = kind == MeshKind::Box || kind == MeshKind::Sphere || kind == MeshKind::Cylinder;
    m->RecalculateBounds();
    return m;
}

namespace {
std::atomic<int> gDetail{2};
}

int Mesh::detail() {
    // Relaxed order is enough because the number stands alone and publishes no other data.
    return gDetail.load(std::memory_order_relaxed);
}

void Mesh::SetDetail(int level) {
    // Out-of-range levels are clamped, so -1 becomes 0 and 7 becomes 2.
    gDetail.store(std::clamp(level, 0, 2), std::memory_order_relaxed);
}

namespace {

// A round built-in shape with fewer segments: small scenery keeps a round outline with far fewer
// triangles.
// Spheres drawn at a level have as many rings from pole to pole as half their segments round:
// the outline then strays as far between two rings as between two segments. (The built-in sphere
// has finer rings than its segments ask for.)
std::shared_ptr<const Mesh> RoundAtLevel(MeshKind kind, int level, bool drawn = false) {
    level = std::clamp(level, 0, 2);
    // Returns before the lock below is taken, so this path uses only Builtin's own mutex. It also
    // keeps a level 2 cylinder away from the cache, which has no slot for one; drawn must
    // therefore stay false for cylinders.
    if (level == 2 && !drawn) return Mesh::Builtin(kind);
    static std::mutex mu;
    static std::array<std::shared_ptr<const Mesh>, 5> cache;  // sphere 0, 1, 2, cylinder 0, 1
    std::lock_guard lock(mu);
    // Spheres use slots 0 to 2 and cylinders start at 3, so a level 1 cylinder is in slot 4.
    auto& slot = cache[size_t(level) + (kind == MeshKind::Cylinder ? 3 : 0)];
    if (!slot) {
        static constexpr int kSlices[] = {10, 16, 24}, kStacks[] = {5, 8, 12};
        auto m = std::make_shared<Mesh>();
        m->kind = kind;
        m->name = MeshKindName(kind);
        if (kind == MeshKind::Cylinder)
            MakeCylinder(*m, kSlices[level]);
        else
            MakeSphere(*m, kSlices[level], kStacks[level]);
        m->closed = true;
        m->RecalculateBounds();
        slot = std::move(m);
    }
    return slot;
}

}  // namespace

std::shared_ptr<const Mesh> Mesh::BuiltinSphere(int level) {
    return RoundAtLevel(MeshKind::Sphere, level);
}

// Differs from BuiltinSphere only at level 2, where it has 12 stacks instead of 16; at levels 0
// and 1 both return the same cached mesh.
std::shared_ptr<const Mesh> Mesh::DrawnSphere(int level) {
    return RoundAtLevel(MeshKind::Sphere, level, true);
}

std::shared_ptr<const Mesh> Mesh::BuiltinCylinder(int level) {
    return RoundAtLevel(MeshKind::Cylinder, level);
}

// The kind's numeric value is the cache index, so a new kind with a value of 8 or more needs a
// larger array. The lock is held while the shape is built, so simultaneous first requests build it
// once.
std::shared_ptr<const Mesh> Mesh::Builtin(MeshKind kind) {
    static std::mutex mu;
    static std::array<std::shared_ptr<const Mesh>, 8> cache;
    std::lock_guard lock(mu);
    auto& slot = cache[size_t(kind)];
    if (!slot) slot = Make(kind);
    return slot;
}

}  // namespace engine
