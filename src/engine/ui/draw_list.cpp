/*
 * Walks the widget tree of a canvas and turns its visible images and texts into a flat list of
 * draw items. Walk hands the matrix, the group values and the mask clip down from parent to child,
 * and WalkCanvas sets their starting values. CollectDrawList runs that walk over the root canvases
 * and appends items as it meets them, so their position in the list is the draw order. Pointer hit
 * testing uses the same walk, so a change to order or clipping affects input too.
 */
#include "engine/ui/draw_list.h"

#include <algorithm>

namespace engine::ui {
namespace {

// Passed by value, so what one child changes never reaches its siblings. The clip means something
// only while clipped is true.
struct WalkState {
    Mat4 m;
    float alpha;
    bool blocks;
    bool interactable;
    bool clipped;
    ScreenRect clip;
};

// The upright box around the four transformed corners. A rotated mask therefore clips to its
// enclosing box: a 100 x 100 square turned by 45 degrees gives about 141 x 141.
ScreenRect BoundsOf(const Mat4& m, const Rect& r) {
    Vec2 mn(1e30f), mx(-1e30f);
    for (Vec2 p : {r.min(), Vec2(r.x, r.y + r.height), r.max(), Vec2(r.x + r.width, r.y)}) {
        Vec4 q = m * Vec4(p, 0.0f, 1.0f);
        mn = glm::min(mn, Vec2(q.x, q.y));
        mx = glm::max(mx, Vec2(q.x, q.y));
    }
    return ScreenRect{mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
}

void Walk(GameObject* go, WalkState st, const std::function<void(const WidgetVisit&)>& visit) {
    RectTransform* rt = RectOf(go);
    for (auto* g : go->GetComponents<CanvasGroup>()) {
        if (!g->Enabled()) continue;
        if (g->ignoreParentGroups) {
            // Replaces the inherited values instead of combining with them: a group at 0.8 under a
            // parent at 0.5 gives 0.8, not 0.4.
            st.alpha = g->alpha;
            st.blocks = g->blocksRaycasts;
            st.interactable = g->interactable;
        } else {
            st.alpha *= g->alpha;
            st.blocks = st.blocks && g->blocksRaycasts;
            st.interactable = st.interactable && g->interactable;
        }
    }
    // Comes after the object's own groups but before its own mask, so a mask clips its descendants
    // and not its own graphic.
    visit(WidgetVisit{go, rt, st.m, st.alpha, st.blocks, st.interactable, st.clipped, st.clip});
    if (rt) {
        if (auto* mask = go->GetComponent<Mask>(); mask && mask->Enabled()) {
            ScreenRect b = BoundsOf(st.m, rt->rect());
            // Nested masks can only narrow the clip, since each one intersects what it inherited.
            st.clip = st.clipped ? st.clip.Intersect(b) : b;
            st.clipped = true;
        }
    }
    for (const auto& ch : go->children()) {
        GameObject* c = ch.get();
        // Checking the child's own flag is enough, because the walk only descends from objects
        // already known to be active.
        if (!c->IsAlive() || !c->activeSelf()) continue;
        // Must stay ahead of LocalMatrixOf and the visit, which read the child's layout.
        if (auto* r = RectOf(c)) r->Sync();
        WalkState cs = st;
        cs.m = st.m * LocalMatrixOf(c);
        Walk(c, cs, visit);
    }
}

}  // namespace

void WalkCanvas(const Canvas& canvas, const std::function<void(const WidgetVisit&)>& visit) {
    GameObject* root = canvas.gameObject();
    if (!root || !root->activeInHierarchy()) return;
    // The root starts from the canvas matrix rather than its own local one, and from alpha 1, so
    // groups above the canvas object have no effect here.
    Walk(root, WalkState{canvas.CanvasToScreen(), 1.0f, true, true, false, {}}, visit);
}

std::vector<DrawItem> CollectDrawList() {
    std::vector<DrawItem> out;
    for (Canvas* canvas : Canvas::All()) {
        WalkCanvas(*canvas, [&](const WidgetVisit& v) {
            if (!v.rect) return;
            for (auto* g : v.object->GetComponents<Graphic>()) {
                if (!g->Enabled() || !g->Draws()) continue;
                // A hidden mask graphic yields no item, yet its mask still clips the children.
                if (auto* mask = v.object->GetComponent<Mask>();
                    mask && mask->Enabled() && !mask->showMaskGraphic)
                    continue;
                DrawItem d;
                d.graphic = g;
                d.object = v.object;
                d.canvasOrder = canvas->sortingOrder;
                d.toScreen = v.toScreen;
                d.rect = v.rect->rect();
                d.color = g->color();
                d.color.a *= v.alpha;
                d.clipped = v.clipped;
                d.clip = v.clip;
                // Invisible items are dropped before the corners and the text layout are worked
                // out.
                if (d.color.a <= 0.0f || d.rect.width == 0 || d.rect.height == 0) continue;
                if (d.clipped && (d.clip.width <= 0 || d.clip.height <= 0)) continue;
                const Rect& r = d.rect;
                Vec2 pts[4] = {r.min(), Vec2(r.x, r.y + r.height), r.max(),
                               Vec2(r.x + r.width, r.y)};
                for (int k = 0; k < 4; ++k) {
                    Vec4 q = v.toScreen * Vec4(pts[k], 0.0f, 1.0f);
                    d.corners[size_t(k)] = Vec2(q.x, q.y);
                }
                if (auto* im = dynamic_cast<const Image*>(g)) {
                    d.kind = DrawItem::Kind::Image;
                    d.sprite = im->activeSprite();
                    d.imageType = im->type;
                    d.fillMethod = im->fillMethod;
                    d.fillOrigin = im->fillOrigin;
                    d.fillAmount = im->fillAmount();
                    d.fillClockwise = im->fillClockwise;
                    d.preserveAspect = im->preserveAspect;
                    // A filled image at amount 0 shows nothing.
                    if (im->type == Image::Type::Filled && d.fillAmount <= 0.0f) continue;
                } else if (auto* tx = dynamic_cast<const Text*>(g)) {
                    d.kind = DrawItem::Kind::Text;
                    d.text = tx->Layout();
                    if (d.text.glyphs.empty()) continue;
                    if (tx->outlineWidth > 0.0f && tx->outlineColor.a > 0.0f) {
                        // The ring is the same glyphs in eight directions around the text,
                        // drawn first so the text itself lies on top.
                        static constexpr float kDirs[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                                              {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
                        for (const auto& dir : kDirs) {
                            float step = tx->outlineWidth;
                            // Shortens diagonal steps so that all eight copies lie equally far
                            // out: width 2 gives (1.414, 1.414), whose length is 2.
                            if (dir[0] != 0 && dir[1] != 0) step *= 0.70710678f;
                            const Vec2 off(dir[0] * step, dir[1] * step);
                            DrawItem ring = d;
                            ring.color = tx->outlineColor;
                            // The outline fades with the text and its groups: outline alpha 0.5,
                            // text 0.8 and group 0.5 give 0.5 * 0.4 = 0.2.
                            ring.color.a *= d.color.a;
                            // Offsets are in local units, so the outline scales with the canvas.
                            // Glyphs and lines shift together to keep the layout consistent.
                            for (PlacedGlyph& pg : ring.text.glyphs) pg.pen += off;
                            for (TextLine& line : ring.text.lines) line.origin += off;
                            out.push_back(std::move(ring));
                        }
                    }
                } else {
                    continue;
                }
                // d is moved away only now, because the outline copies above are made from it.
                out.push_back(std::move(d));
            }
        });
    }
    return out;
}

}  // namespace engine::ui
