#pragma once
// The renderer draws the scene from every enabled camera, then the interface on top. Two
// exist: the null renderer (headless: it works out every frame's draw list and counts it, but
// draws nothing) and the OpenGL ES renderer of the window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/transform.h"

namespace engine {

struct RenderStats {
    size_t cameras = 0;
    size_t meshes = 0;         // mesh renderers drawn (all cameras)
    size_t meshDrawCalls = 0;  // the draw calls they took (many alike in one where it can)
    size_t meshTriangles = 0;  // the triangles of those draws
    size_t particles = 0;      // particles drawn
    size_t trails = 0;
    size_t effectDrawCalls = 0;  // of the particles and trails (neighbours alike in one)
    size_t overlayQuads = 0;     // interface quads
};

// Interface drawing: triangles in screen pixels (origin top left, y down); uv runs from the
// texture's top-left corner. A null texture draws plain colour.
struct OverlayVertex {
    Vec2 position;
    Vec2 uv;
    Vec4 color;
};
// Only pixels inside this rectangle (screen pixels, top-left origin) are touched.
struct OverlayClip {
    float x, y, width, height;
};

class Texture;

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual const char* name() const = 0;
    // Draws one frame into a picture of width x height pixels.
    virtual void Render(int width, int height) = 0;
    // The last frame drawn as RGBA rows from the top down. False when there is no picture.
    virtual bool ReadPixels(int& width, int& height, std::vector<uint8_t>& rgba) = 0;
    // Draws interface triangles (three vertices each) over the scene; only valid inside the
    // overlay pass.
    virtual void DrawOverlay(const std::shared_ptr<Texture>& texture, const OverlayVertex* vertices,
                             size_t count, const OverlayClip* clip) = 0;
    const RenderStats& lastStats() const { return stats_; }

    // The renderer the frame loop draws with (null before the loop starts).
    static Renderer* Current();
    static void SetCurrent(Renderer* renderer);

    // Draws the interface over the scene; the interface module installs it. Called by the
    // renderers after the scene, with the picture size. Headless it still runs (so the
    // interface's draw list is built), with no graphics behind it.
    // The plain way of drawing, kept as the look the quick one must match: objects that cannot
    // show (fully clear) are drawn too, every face of every mesh is drawn and every sphere has
    // full detail. The window test draws a frame both ways and compares the pictures.
    static inline bool plainDrawing = false;

    using OverlayPass = std::function<void(Renderer& renderer, int width, int height)>;
    static void SetOverlayPass(OverlayPass pass);
    static const OverlayPass& overlayPass();

protected:
    RenderStats stats_;
};

class NullRenderer : public Renderer {
public:
    const char* name() const override { return "null"; }
    void Render(int width, int height) override;
    bool ReadPixels(int&, int&, std::vector<uint8_t>&) override { return false; }
    void DrawOverlay(const std::shared_ptr<Texture>&, const OverlayVertex*, size_t count,
                     const OverlayClip*) override {
        stats_.overlayQuads += count / 6;
    }
};

// Writes RGBA rows (top down) as a PNG; false (with an error line) when it cannot.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace engine
