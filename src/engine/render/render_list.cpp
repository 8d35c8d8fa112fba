#include "engine/render/render_list.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_list.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/trail_renderer.h"

namespace engine {

namespace {
// The enabled components of a kind on active objects, oldest first.
template <class T>
void AllActive(std::vector<T*>& out) {
    out.clear();
    for (T* c : ComponentList<T>::All())
        if (c && c->IsActiveAndEnabled()) out.push_back(c);
}

// What one frame's collection keeps for the next: the views with the room of their lists, and
// spare effect batches (with the room of their vertex lists).
struct Collector {
    std::vector<SceneView> views;
    std::vector<Camera*> cameras;
    std::vector<Light*> lights;
    std::vector<MeshRenderer*> renderers;
    std::vector<ParticleSystem*> systems;
    std::vector<TrailRenderer*> trails;
    std::vector<EffectBatch> spare;
    struct TrailPoint {
        Vec3 pos;
        float age;
    };
    std::vector<TrailPoint> trailPoints;
    std::vector<Vec3> trailSides;

    EffectBatch TakeBatch() {
        if (spare.empty()) return EffectBatch{};
        EffectBatch b = std::move(spare.back());
        spare.pop_back();
        return b;
    }
};
Collector& TheCollector() {
    static Collector* c = new Collector;  // lives for the process, like the lists it reads
    return *c;
}

bool Invisible(const Material& m) {
    return m.IsTransparent() && m.baseColor.a <= 0.0f;
}

// The six planes of a camera's view volume (left, right, bottom, top, near, far), each as
// normal and offset with the normal pointing inwards, taken from the view-projection matrix.
struct ViewVolume {
    Vec4 planes[6];
    explicit ViewVolume(const Mat4& vp) {
        const glm::mat4 t = glm::transpose(vp);  // rows of vp as columns
        for (int i = 0; i < 3; ++i) {
            planes[2 * i] = t[3] + t[i];
            planes[2 * i + 1] = t[3] - t[i];
        }
        for (Vec4& p : planes) p /= glm::length(Vec3(p));
    }
    // False only when the ball lies wholly outside one of the planes.
    bool MayShow(const Vec3& centre, float radius) const {
        for (const Vec4& p : planes)
            if (glm::dot(Vec3(p), centre) + p.w < -radius) return false;
        return true;
    }
};

// The detail a round object needs for its size in the picture: a sphere's or cylinder's outline
// made of n segments strays from the true circle by r * (1 - cos(pi / n)), which stays within a
// pixel with the middle level's 16 segments below a radius of 52 pixels and the low one's 10 below
// 20 pixels (the full shape's 24 keep within half a pixel up to 58).
int DetailForRadius(float pixels) {
    if (pixels < 20.0f) return 0;
    if (pixels < 52.0f) return 1;
    return 2;
}

// A ball's radius in pixels of the picture, seen from cam at depth along its view axis.
float PixelRadius(const Camera& cam, const Mat4& projection, float radius, float depth) {
    const float half = 0.5f * float(std::max(1, Screen::height()));
    if (cam.orthographic) return radius * projection[1][1] * half;
    if (depth <= cam.nearClipPlane) return 1e9f;  // reaches the camera: full detail
    return radius * projection[1][1] * half / depth;
}

// The two triangles of a quad, written at v.
void Quad(EffectVertex* v, Vec3 c, Vec3 right, Vec3 up, const Vec4& color) {
    Vec3 a = c - right - up, b = c + right - up, d = c + right + up, e = c - right + up;
    v[0] = {a, {0, 0}, color};
    v[1] = {b, {1, 0}, color};
    v[2] = {d, {1, 1}, color};
    v[3] = {a, {0, 0}, color};
    v[4] = {d, {1, 1}, color};
    v[5] = {e, {0, 1}, color};
}
}  // namespace

EffectBatch BuildParticleBatch(const ParticleSystem& ps, const Vec3& cameraPosition,
                               const Mat4& view) {
    EffectBatch b;
    BuildParticleBatch(ps, cameraPosition, view, b);
    return b;
}

void BuildParticleBatch(const ParticleSystem& ps, const Vec3& cameraPosition, const Mat4& view,
                        EffectBatch& b) {
    b.isTrail = false;
    b.vertices.clear();
    b.depth = 0.0f;
    b.material = ps.material;
    b.blend = ps.material ? ps.material->blend : BlendMode::Additive;
    if (b.blend == BlendMode::Opaque) b.blend = BlendMode::Alpha;
    // Camera axes in world space (rows of the view rotation; our view flips z).
    Vec3 camRight(view[0][0], view[1][0], view[2][0]);
    Vec3 camUp(view[0][1], view[1][1], view[2][1]);
    Vec3 s = ps.transform().lossyScale();
    float scale = ps.simulationSpace == ParticleSpace::Local ? std::max({s.x, s.y, s.z}) : 1.0f;
    Vec3 centre(0.0f);
    b.vertices.resize(ps.particles().size() * 6);
    EffectVertex* out = b.vertices.data();
    // Local particles follow their object: its matrix once for all of them.
    const bool local = ps.simulationSpace == ParticleSpace::Local && ps.gameObject();
    const Mat4 toWorld = local ? ps.transform().LocalToWorldMatrix() : Mat4(1.0f);
    for (auto& p : ps.particles()) {
        Vec3 pos = local ? Vec3(toWorld * Vec4(p.position, 1.0f)) : p.position;
        centre += pos;
        float half = p.size * scale * 0.5f;
        Vec3 right = camRight, up = camUp;
        switch (ps.renderMode) {
            case ParticleRenderMode::Billboard:
                right = camRight;
                up = camUp;
                break;
            case ParticleRenderMode::Horizontal:
                right = Vec3(1, 0, 0);
                up = Vec3(0, 0, 1);
                break;
            case ParticleRenderMode::Vertical: {
                Vec3 to = cameraPosition - pos;
                to.y = 0;
                float l = glm::length(to);
                Vec3 f = l > 1e-5f ? to / l : Vec3(0, 0, -1);
                right = Vec3(-f.z, 0, f.x);
                up = Vec3(0, 1, 0);
                break;
            }
        }
        if (p.rotation != 0.0f) {
            float r = glm::radians(p.rotation), c = std::cos(r), sn = std::sin(r);
            Vec3 r2 = right * c + up * sn, u2 = up * c - right * sn;
            right = r2;
            up = u2;
        }
        Quad(out, pos, right * half, up * half, p.color);
        out += 6;
    }
    if (!ps.particles().empty()) centre /= float(ps.particles().size());
    b.depth = glm::distance(centre, cameraPosition);
}

EffectBatch BuildTrailBatch(const TrailRenderer& trail, const Vec3& cameraPosition) {
    EffectBatch b;
    BuildTrailBatch(trail, cameraPosition, b);
    return b;
}

void BuildTrailBatch(const TrailRenderer& trail, const Vec3& cameraPosition, EffectBatch& b) {
    b.vertices.clear();
    b.depth = 0.0f;
    b.isTrail = true;
    b.material = trail.material;
    b.blend = trail.material ? trail.material->blend : BlendMode::Alpha;
    if (b.blend == BlendMode::Opaque) b.blend = BlendMode::Alpha;
    const double now = Time::timeAsDouble();
    using P = Collector::TrailPoint;
    std::vector<P>& pts = TheCollector().trailPoints;
    pts.clear();
    for (auto& p : trail.points())
        if (now - p.birth <= double(trail.time)) pts.push_back({p.position, float(now - p.birth)});
    Vec3 head = trail.transform().position();
    if (pts.empty() || glm::distance(pts.back().pos, head) > 1e-5f) pts.push_back({head, 0.0f});
    if (pts.size() < 2) return;
    std::vector<Vec3>& side = TheCollector().trailSides;
    side.resize(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        Vec3 dir = pts[std::min(i + 1, pts.size() - 1)].pos - pts[i > 0 ? i - 1 : 0].pos;
        Vec3 toCam = cameraPosition - pts[i].pos;
        Vec3 sd = glm::cross(dir, toCam);
        float l = glm::length(sd);
        side[i] = l > 1e-6f ? sd / l : Vec3(1, 0, 0);
    }
    b.vertices.reserve((pts.size() - 1) * 6);
    Vec3 centre(0.0f);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const P& a = pts[i];
        const P& c = pts[i + 1];
        Vec3 sa = side[i] * (trail.WidthAt(a.age) * 0.5f);
        Vec3 sc = side[i + 1] * (trail.WidthAt(c.age) * 0.5f);
        Vec4 ca = trail.ColorAt(a.age), cc = trail.ColorAt(c.age);
        float ua = float(i) / float(pts.size() - 1), uc = float(i + 1) / float(pts.size() - 1);
        EffectVertex a0{a.pos - sa, {ua, 0}, ca}, a1{a.pos + sa, {ua, 1}, ca};
        EffectVertex c0{c.pos - sc, {uc, 0}, cc}, c1{c.pos + sc, {uc, 1}, cc};
        b.vertices.insert(b.vertices.end(), {a0, c0, c1, a0, c1, a1});
        centre += a.pos;
    }
    centre /= float(pts.size() - 1);
    b.depth = glm::distance(centre, cameraPosition);
}

const std::vector<SceneView>& CollectScene() {
    Collector& k = TheCollector();
    std::vector<SceneView>& views = k.views;
    // Last frame's batches give their room to this frame's.
    for (SceneView& v : views)
        for (EffectBatch& b : v.effects) k.spare.push_back(std::move(b));
    auto& cameras = k.cameras;
    Camera::AllCameras(cameras);
    views.resize(cameras.size());
    if (cameras.empty()) return views;
    auto& renderers = k.renderers;
    auto& systems = k.systems;
    auto& trails = k.trails;
    auto& lights = k.lights;
    AllActive(renderers);
    AllActive(systems);
    AllActive(trails);
    Light::AllLights(lights);

    for (size_t ci = 0; ci < cameras.size(); ++ci) {
        const Camera* cam = cameras[ci];
        SceneView& v = views[ci];
        v.opaque.clear();
        v.transparent.clear();
        v.effects.clear();
        v.particleCount = 0;
        v.lightDirection = SceneView{}.lightDirection;
        v.lightColor = SceneView{}.lightColor;
        v.camera = cam;
        v.view = cam->ViewMatrix();
        v.projection = cam->ProjectionMatrix();
        v.cameraPosition = cam->transform().position();
        v.ambient = RenderSettings::ambientLight;
        if (!lights.empty()) {
            v.lightDirection = lights.front()->direction();
            v.lightColor = lights.front()->color * lights.front()->intensity;
        }
        const Vec3 fwd = cam->transform().forward();
        const bool plain = Renderer::plainDrawing;
        const int detail = plain ? 2 : Mesh::detail();
        const std::shared_ptr<const Mesh> fullSphere = Mesh::Builtin(MeshKind::Sphere),
                                          fullCylinder = Mesh::Builtin(MeshKind::Cylinder);
        const ViewVolume volume(v.projection * v.view);
        for (MeshRenderer* r : renderers) {
            if (!r->mesh() || !r->sharedMaterial() || !cam->Draws(r->gameObject()->layer)) continue;
            // A blended object with no alpha leaves every pixel as it was (it writes no depth
            // either): the faded-out sky pictures cost a full screen of shading each.
            if (!plain && Invisible(*r->sharedMaterial())) continue;
            DrawItem it;
            it.mesh = r->mesh();
            it.material = r->sharedMaterial();
            it.model = r->transform().LocalToWorldMatrix();
            const Vec3 centre =
                Vec3(it.model * Vec4((it.mesh->boundsMin + it.mesh->boundsMax) * 0.5f, 1));
            it.depth = glm::dot(centre - v.cameraPosition, fwd);
            if (!plain) {
                // Objects out of the picture cost the renderer their whole vertex work before
                // it clips them away: they are left out here.
                const Vec3 axes(glm::length(Vec3(it.model[0])), glm::length(Vec3(it.model[1])),
                                glm::length(Vec3(it.model[2])));
                const float scale = std::max({axes.x, axes.y, axes.z});
                const float radius =
                    0.5f * glm::length(it.mesh->boundsMax - it.mesh->boundsMin) * scale;
                // (A shape whose bounds were never worked out is always drawn.)
                if (radius > 0.0f && !volume.MayShow(centre, radius)) continue;
                // A picture that changes round a cylinder (a striped stick) shifts with fewer
                // segments along its whole length, not only at the outline: those keep theirs.
                // One whose rows are each one colour looks the same with any number.
                const bool sphere = it.mesh == fullSphere,
                           cylinder =
                               it.mesh == fullCylinder &&
                               (!it.material->baseMap || it.material->baseMap->RowsAreUniform());
                if (sphere || cylinder) {
                    // The radius of the round outline: a cylinder's is across, whatever its
                    // height.
                    const Vec3 size = it.mesh->boundsMax - it.mesh->boundsMin;
                    const float across = 0.5f * std::max(axes.x * size.x, axes.z * size.z);
                    const float round =
                        sphere ? 0.5f * std::max({size.x, size.y, size.z}) * scale : across;
                    const int need =
                        DetailForRadius(PixelRadius(*cam, v.projection, round, it.depth));
                    const int level = std::min(detail, need);
                    if (sphere)
                        it.mesh = Mesh::DrawnSphere(level);
                    else if (level < 2)
                        it.mesh = Mesh::BuiltinCylinder(level);
                }
            }
            it.sortingOrder = r->sortingOrder;
            it.renderer = r;
            std::vector<DrawItem>& list = it.material->IsTransparent() ? v.transparent : v.opaque;
            it.order = list.size();
            list.push_back(std::move(it));
        }
        // Sorts that keep the list's order among equals (std::stable_sort would take a buffer
        // from the heap every frame).
        std::sort(v.opaque.begin(), v.opaque.end(), [](const DrawItem& a, const DrawItem& b) {
            if (a.material->renderQueue != b.material->renderQueue)
                return a.material->renderQueue < b.material->renderQueue;
            if (a.depth != b.depth) return a.depth < b.depth;
            return a.order < b.order;
        });
        std::sort(v.transparent.begin(), v.transparent.end(),
                  [](const DrawItem& a, const DrawItem& b) {
                      if (a.material->renderQueue != b.material->renderQueue)
                          return a.material->renderQueue < b.material->renderQueue;
                      if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
                      if (a.depth != b.depth) return a.depth > b.depth;
                      return a.order < b.order;
                  });
        for (ParticleSystem* ps : systems) {
            if (ps->particles().empty() || !cam->Draws(ps->gameObject()->layer)) continue;
            if (!plain && ps->material && ps->material->baseColor.a <= 0.0f) continue;
            v.particleCount += ps->particles().size();
            EffectBatch b = k.TakeBatch();
            BuildParticleBatch(*ps, v.cameraPosition, v.view, b);
            b.order = v.effects.size();
            v.effects.push_back(std::move(b));
        }
        for (TrailRenderer* t : trails) {
            if (!cam->Draws(t->gameObject()->layer)) continue;
            EffectBatch b = k.TakeBatch();
            BuildTrailBatch(*t, v.cameraPosition, b);
            if (b.vertices.empty()) {
                k.spare.push_back(std::move(b));
                continue;
            }
            b.order = v.effects.size();
            v.effects.push_back(std::move(b));
        }
        std::sort(v.effects.begin(), v.effects.end(),
                  [](const EffectBatch& a, const EffectBatch& b) {
                      if (a.depth != b.depth) return a.depth > b.depth;
                      return a.order < b.order;
                  });
    }
    // Batches hold their materials: the spare ones let go of theirs.
    for (EffectBatch& b : k.spare) b.material.reset();
    return views;
}

}  // namespace engine
