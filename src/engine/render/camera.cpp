/*
 * Keeps two registries, of cameras and of lights, that components join when enabled and leave when
 * disabled; the static queries prune dead references from them and hand out what is active. The
 * rest turns a camera's settings into view and projection matrices and converts points with them:
 * world to viewport to screen one way, and screen back to world through the inverses the other
 * way. Screen sizes are read on each call, so results follow a resize.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"
#include "engine/input/input.h"

namespace engine {

namespace {
std::vector<Ref<Camera>> g_cameras;
std::vector<Ref<Light>> g_lights;

// Fills out in list order, which is the order of enabling. Dead references leave the list for
// good; inactive objects are only passed over.
template <class T>
void Alive(std::vector<Ref<T>>& list, std::vector<T*>& out) {
    out.clear();
    std::erase_if(list, [](const Ref<T>& r) { return !r.Alive(); });
    for (auto& r : list)
        if (r->IsActiveAndEnabled()) out.push_back(r.Get());
}
template <class T>
std::vector<T*> Alive(std::vector<Ref<T>>& list) {
    std::vector<T*> out;
    Alive(list, out);
    return out;
}
// Drops dead entries along the way, so p need not be in the list.
template <class T>
void Remove(std::vector<Ref<T>>& list, const T* p) {
    std::erase_if(list, [p](const Ref<T>& r) { return r.Is(p) || !r.Alive(); });
}
}  // namespace

void Camera::OnEnable() {
    // Removing first keeps one entry per camera; enabling again moves it to the end.
    Remove(g_cameras, this);
    g_cameras.emplace_back(this);
}
void Camera::OnDisable() {
    Remove(g_cameras, this);
}

Camera* Camera::main() {
    auto cams = Alive(g_cameras);
    for (auto* c : cams)
        if (c->isMainCamera) return c;
    // Null when no camera is enabled, so callers must check.
    return cams.empty() ? nullptr : cams.front();
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> cams;
    AllCameras(cams);
    return cams;
}

void Camera::AllCameras(std::vector<Camera*>& out) {
    Alive(g_cameras, out);
    // By depth, cameras of one depth in the order they were enabled (an insertion sort: a frame
    // has a handful of cameras, and std::stable_sort would take a buffer from the heap).
    for (size_t i = 1; i < out.size(); ++i)
        for (size_t k = i; k > 0 && out[k]->depth < out[k - 1]->depth; --k)
            std::swap(out[k], out[k - 1]);
}

namespace {
float ScreenW() {
    return float(std::max(1, Screen::width()));
}
float ScreenH() {
    return float(std::max(1, Screen::height()));
}
}  // namespace

float Camera::aspect() const {
    return ScreenW() / ScreenH();
}

Mat4 Camera::ViewMatrix() const {
    // World to camera without scale, then flip z: GL cameras look down -z, ours down +z.
    const Transform& t = transform();
    Mat4 camToWorld = glm::translate(Mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
    // A point 5 units ahead has z = 5 before the flip and -5 after it.
    return glm::scale(Mat4(1.0f), Vec3(1, 1, -1)) * glm::inverse(camToWorld);
}

Mat4 Camera::ProjectionMatrix() const {
    // The far plane is kept beyond the near one, since equal planes would divide by zero in the
    // projection.
    float n = std::max(nearClipPlane, 1e-4f), f = std::max(farClipPlane, n + 1e-3f);
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        return glm::ortho(-w, w, -h, h, n, f);
    }
    return glm::perspective(glm::radians(std::clamp(fieldOfView, 1e-3f, 179.0f)), aspect(), n, f);
}

Vec3 Camera::WorldToViewportPoint(const Vec3& world) const {
    Vec4 view = ViewMatrix() * Vec4(world, 1.0f);
    Vec4 clip = ProjectionMatrix() * view;
    // A point in the camera's own plane has w = 0 in perspective; the small value avoids dividing
    // by it.
    float w = std::abs(clip.w) < 1e-8f ? 1e-8f : clip.w;
    return Vec3((clip.x / w) * 0.5f + 0.5f, (clip.y / w) * 0.5f + 0.5f, -view.z);
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world) const {
    Vec3 v = WorldToViewportPoint(world);
    return Vec3(v.x * ScreenW(), (1.0f - v.y) * ScreenH(), v.z);
}

Vec3 Camera::ScreenToWorldPoint(const Vec3& screen) const {
    float nx = screen.x / ScreenW() * 2.0f - 1.0f;
    float ny = 1.0f - screen.y / ScreenH() * 2.0f;
    Mat4 invProj = glm::inverse(ProjectionMatrix());
    // A point on the view ray in camera space, then scaled to the wanted distance along -z.
    Vec4 p = invProj * Vec4(nx, ny, -1.0f, 1.0f);
    // Now p lies on the near plane. In perspective it is stretched along its ray: with near 0.3
    // and screen.z 3 the factor is 10.
    p /= p.w;
    Vec3 viewPoint;
    if (orthographic)
        viewPoint = Vec3(p.x, p.y, -screen.z);
    else
        viewPoint = Vec3(p) * (screen.z / -p.z);
    return Vec3(glm::inverse(ViewMatrix()) * Vec4(viewPoint, 1.0f));
}

Ray Camera::ScreenPointToRay(const Vec2& screen) const {
    // Two points one unit of depth apart give the direction, which works for both projections. The
    // ray starts on the near plane, not at the camera.
    Vec3 a = ScreenToWorldPoint(Vec3(screen, nearClipPlane));
    Vec3 b = ScreenToWorldPoint(Vec3(screen, nearClipPlane + 1.0f));
    return Ray{a, glm::normalize(b - a)};
}

void Light::OnEnable() {
    Remove(g_lights, this);
    g_lights.emplace_back(this);
}
void Light::OnDisable() {
    Remove(g_lights, this);
}
Vec3 Light::direction() const {
    return glm::normalize(transform().rotation() * Vec3(0, 0, 1));
}
std::vector<Light*> Light::allLights() {
    return Alive(g_lights);
}

void Light::AllLights(std::vector<Light*>& out) {
    Alive(g_lights, out);
}

}  // namespace engine
