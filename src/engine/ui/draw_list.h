#pragma once
// What the renderer draws: every visible widget of every active canvas, in draw order (canvases
// by sorting order; within a canvas a parent before its children, children in sibling order, so
// later items cover earlier ones).
//
//   for (const engine::ui::DrawItem& d : engine::ui::CollectDrawList()) {
//       if (d.clipped) SetScissor(d.clip);
//       if (d.kind == engine::ui::DrawItem::Kind::Image) DrawQuad(d.corners, d.sprite, d.color,
//       ...); else for (auto& g : d.text.glyphs) DrawGlyph(d.toScreen, g, d.text.font, d.color);
//   }
#include <array>
#include <functional>
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

// One object met by the walk over a canvas.
struct WidgetVisit {
    GameObject* object;
    RectTransform* rect;  // may be null for a plain object inside the tree
    Mat4 toScreen;        // the object's local space to screen pixels
    float alpha;          // product of the canvas groups above and on it
    bool blocksRaycasts;  // the groups let input reach it
    bool interactable;    // the groups allow interaction
    bool clipped;         // a mask above clips it
    ScreenRect clip;      // that clip, in screen pixels
};
// Visits every active object under the canvas (the canvas object first), depth first.
void WalkCanvas(const Canvas& canvas, const std::function<void(const WidgetVisit&)>& visit);

struct DrawItem {
    enum class Kind { Image, Text };
    Kind kind = Kind::Image;
    const Graphic* graphic = nullptr;
    const GameObject* object = nullptr;
    int canvasOrder = 0;          // sorting order of its canvas
    Mat4 toScreen{1.0f};          // local space to screen pixels
    Rect rect;                    // the widget's rectangle in local space
    std::array<Vec2, 4> corners;  // lower-left, upper-left, upper-right, lower-right (screen)
    Vec4 color{1.0f};             // with the canvas groups' alpha multiplied in
    bool clipped = false;
    ScreenRect clip;  // screen pixels, when clipped

    // Images.
    SpritePtr sprite;  // null: a plain rectangle of the colour
    Image::Type imageType = Image::Type::Simple;
    Image::FillMethod fillMethod = Image::FillMethod::Horizontal;
    int fillOrigin = 0;
    float fillAmount = 1.0f;
    bool fillClockwise = true;
    bool preserveAspect = false;

    // Texts: lines and glyphs in local space (pen positions on the baseline, y up).
    TextLayout text;
};

// Items with zero alpha, zero area or nothing to show are left out.
std::vector<DrawItem> CollectDrawList();

}  // namespace engine::ui
