/*
 * Keeps the process-wide current renderer and overlay callback, and implements the headless frame
 * and the PNG writer. A null frame resets its counts, adds up each view from CollectScene, then
 * runs the overlay callback last, whose DrawOverlay calls add quads to those same counts.
 */
#include "engine/render/renderer.h"

#include <stb_image_write.h>

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/render_list.h"

namespace engine {

namespace {
Renderer* g_current = nullptr;
Renderer::OverlayPass g_overlay;
}  // namespace

Renderer* Renderer::Current() {
    return g_current;
}
void Renderer::SetCurrent(Renderer* renderer) {
    g_current = renderer;
}
void Renderer::SetOverlayPass(OverlayPass pass) {
    g_overlay = std::move(pass);
}
const Renderer::OverlayPass& Renderer::overlayPass() {
    return g_overlay;
}

void NullRenderer::Render(int width, int height) {
    stats_ = RenderStats{};
    for (auto& v : CollectScene()) {
        ++stats_.cameras;
        stats_.meshes += v.opaque.size() + v.transparent.size();
        stats_.particles += v.particleCount;
        for (auto& e : v.effects) stats_.trails += e.isTrail ? 1 : 0;
    }
    if (g_overlay) g_overlay(*this, width, height);
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    // The byte count must match exactly, since the PNG writer gets only a pointer and trusts the
    // size: 2x2 pixels need 16 bytes, with width * 4 as the row stride.
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
        LogErrorF("screenshot ", path, ": no picture to write");
        return false;
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        LogErrorF("screenshot ", path, ": cannot write the file");
        return false;
    }
    return true;
}

}  // namespace engine
