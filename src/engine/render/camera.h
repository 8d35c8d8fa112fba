#pragma once
// The camera the scene is drawn from, with its fog. Cameras look down their object's +z axis
// with +y up and +x to the right (the track runs along +z).
#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace engine {

enum class CameraClear { SolidColor, DepthOnly, Nothing };

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Component {
public:
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f;  // half the view height in world units
    CameraClear clearFlags = CameraClear::SolidColor;
    Vec4 backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
    // Linear fog by distance from the camera: none before fogStart, full fogColor at fogEnd.
    bool fog = false;
    Vec4 fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float fogStart = 0.0f;
    float fogEnd = 300.0f;
    // Cameras draw in ascending depth; the main camera is the one the game's conversions use.
    int depth = 0;
    bool isMainCamera = true;
    // The layers this camera draws (bit n: layer n); all of them unless narrowed. An interface
    // camera that only converts pointer positions draws none (the canvases are drawn in screen
    // space over the picture).
    uint32_t cullingMask = 0xFFFFFFFFu;
    bool Draws(int layer) const {
        return layer >= 0 && layer < 32 && (cullingMask >> unsigned(layer)) & 1u;
    }

    void OnEnable() override;
    void OnDisable() override;

    // The first enabled main camera in order of enabling (else the first enabled camera).
    static Camera* main();
    static std::vector<Camera*> allCameras();  // enabled cameras in drawing order
    static void AllCameras(std::vector<Camera*>& out);  // the same into a list kept by the caller

    // The picture the cameras draw into is the screen (engine::Screen, in pixels).
    float aspect() const;

    Mat4 ViewMatrix() const;
    Mat4 ProjectionMatrix() const;  // OpenGL clip space
    Mat4 ViewProjection() const { return ProjectionMatrix() * ViewMatrix(); }

    // Screen points are pixels as the input reports them: origin at the top left, y down; z is
    // the distance in front of the camera along its view axis.
    Vec3 WorldToScreenPoint(const Vec3& world) const;
    Vec3 ScreenToWorldPoint(const Vec3& screen) const;
    // Viewport points run 0..1 from the bottom left (y up).
    Vec3 WorldToViewportPoint(const Vec3& world) const;
    Ray ScreenPointToRay(const Vec2& screen) const;
};

// Scene lighting: directional lights plus an ambient term.
class Light : public Component {
public:
    Vec3 color{1.0f};
    float intensity = 1.0f;

    void OnEnable() override;
    void OnDisable() override;

    // The light shining along its object's +z axis.
    Vec3 direction() const;
    static std::vector<Light*> allLights();
    static void AllLights(std::vector<Light*>& out);  // the same into a list kept by the caller
};

struct RenderSettings {
    static inline Vec3 ambientLight{0.45f, 0.45f, 0.5f};
};

}  // namespace engine
