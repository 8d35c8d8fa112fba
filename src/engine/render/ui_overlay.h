#pragma once
// Draws the interface canvases: walks the widget draw list, turns images (simple, nine-sliced,
// filled) and texts into screen triangles, with sprite pictures from the sprite rasteriser and
// glyphs from a shared atlas. The window's renderer calls it after the scene.
#include <memory>
#include <vector>

#include "engine/render/renderer.h"

namespace engine {

class Texture;

namespace ui {
struct DrawItem;
}

struct OverlayBatch {
    std::shared_ptr<Texture> texture;  // null: plain colour
    bool clipped = false;
    OverlayClip clip{};
    std::vector<OverlayVertex> vertices;  // three per triangle
};

class UiOverlay {
public:
    // Batches for a draw list, in drawing order (neighbours sharing a texture and clip merged).
    static std::vector<OverlayBatch> Build(const std::vector<ui::DrawItem>& items);
    // Builds the batches of every active canvas and hands them to the renderer.
    static void Draw(Renderer& renderer);

    // Pictures made for sprites are kept while in use; the glyph atlas is one texture.
    static size_t cachedSprites();
    static std::shared_ptr<Texture> glyphAtlas();
    static void ClearCache();
};

}  // namespace engine
