#pragma once
// The OpenGL ES 3.0 renderer. Needs a current GL ES 3 context (the window makes one) for its
// whole life. Meshes are lit by the first directional light plus the ambient term, with the
// camera's linear fog; particles are drawn as camera-facing quads and trails as strips, blended
// after the opaque scene; the interface comes last.
#include <memory>

#include "engine/render/renderer.h"

namespace engine {

class GlRenderer : public Renderer {
public:
    GlRenderer();
    ~GlRenderer() override;
    // Compiles the shaders; false (with the compiler's message logged) when it cannot.
    bool Init();
    const char* name() const override { return "opengl-es3"; }
    void Render(int width, int height) override;
    bool ReadPixels(int& width, int& height, std::vector<uint8_t>& rgba) override;
    void DrawOverlay(const std::shared_ptr<Texture>& texture, const OverlayVertex* vertices,
                     size_t count, const OverlayClip* clip) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
