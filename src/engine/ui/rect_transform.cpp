/*
 * Computes UI rectangles from anchors, pivot and size delta, and maps them to and from screen
 * space. Sizes are derived on demand by walking up the parents, while position is held twice, as
 * the Transform's local position and as an anchored offset. Sync reconciles the two, so position
 * reads and anchor changes go through it first. Screen queries build on LocalToScreen, and hit
 * tests invert that matrix to compare the point in local space.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/ui/canvas.h"

namespace engine::ui {

// Rectangles that don't overlap give zero width or height, never a negative one: x spans 0..10 and
// 20..30 yield x0 = 20, x1 = 10 and width 0.
ScreenRect ScreenRect::Intersect(const ScreenRect& o) const {
    float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    float x1 = std::min(x + width, o.x + o.width), y1 = std::min(y + height, o.y + o.height);
    return ScreenRect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

RectTransform* RectOf(const GameObject* go) {
    return go ? go->GetComponent<RectTransform>() : nullptr;
}

RectTransform* EnsureRect(GameObject* go) {
    if (auto* r = RectOf(go)) return r;
    return go->AddComponent<RectTransform>();
}

Mat4 LocalMatrixOf(const GameObject* go) {
    return go->transform().LocalMatrix();
}

void RectTransform::SetAnchorMin(const Vec2& v) {
    // Syncing before the change measures any pending Transform move against the old anchors. The
    // next Sync then sees a new reference and shifts the Transform, keeping the anchored offset.
    Sync();
    anchorMin_ = v;
}
void RectTransform::SetAnchorMax(const Vec2& v) {
    Sync();
    anchorMax_ = v;
}
void RectTransform::SetAnchors(const Vec2& mn, const Vec2& mx) {
    Sync();
    anchorMin_ = mn;
    anchorMax_ = mx;
}
void RectTransform::SetPivot(const Vec2& v) {
    Sync();
    pivot_ = v;
}
void RectTransform::SetSizeDelta(const Vec2& v) {
    Sync();
    sizeDelta_ = v;
}

RectTransform* RectTransform::parentRect() const {
    GameObject* p = gameObject()->parent();
    return p ? RectOf(p) : nullptr;
}

// The origin is the pivot, so x and y are usually negative. With a parent 800 wide, anchors 0 to
// 1, size delta -40 and pivot 0.5, the width is 760 and x is -380. A root canvas takes its size
// from the Canvas and ignores anchors and size delta.
Rect RectTransform::rect() const {
    Vec2 parentSize(0.0f);
    if (auto* c = gameObject()->GetComponent<Canvas>(); c && c->isRootCanvas()) {
        Vec2 s = c->size();
        return Rect{-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
    }
    if (RectTransform* p = parentRect()) parentSize = p->rect().size();
    Vec2 s = sizeDelta_ + (anchorMax_ - anchorMin_) * parentSize;
    return Rect{-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

// The point in the parent's local space from which the anchored position is measured. In a parent
// 800 wide with pivot 0.5, both x anchors at 1 give 400, so an anchored x of -20 means a local x
// of 380.
Vec2 RectTransform::AnchorReference() const {
    if (auto* c = gameObject()->GetComponent<Canvas>(); c && c->isRootCanvas()) return Vec2(0.0f);
    RectTransform* p = parentRect();
    if (!p) return Vec2(0.0f);
    Rect pr = p->rect();
    Vec2 amin = pr.min() + anchorMin_ * pr.size();
    Vec2 amax = pr.min() + anchorMax_ * pr.size();
    return amin + pivot_ * (amax - amin);
}

void RectTransform::Sync() const {
    Transform& tr = gameObject()->transform();
    Vec2 ref = AnchorReference();
    Vec3 local = tr.localPosition();
    Vec2 l2(local.x, local.y);
    // This test comes first, so when both the Transform and the reference have changed, the
    // Transform wins and the offset is recomputed from the new reference.
    if (!synced_ || l2 != lastLocal_) {
        // First sight, or someone moved the Transform: its position is the truth.
        anchored_ = l2 - ref;
        synced_ = true;
    } else if (ref != lastRef_) {
        // The anchors or the parent changed: the anchored position stays.
        local.x = ref.x + anchored_.x;
        local.y = ref.y + anchored_.y;
        tr.SetLocalPosition(local);
        l2 = Vec2(local.x, local.y);
    }
    lastLocal_ = l2;
    lastRef_ = ref;
}

Vec2 RectTransform::anchoredPosition() const {
    Sync();
    return anchored_;
}

void RectTransform::SetAnchoredPosition(const Vec2& v) {
    Sync();
    anchored_ = v;
    Transform& tr = gameObject()->transform();
    Vec3 local = tr.localPosition();
    local.x = lastRef_.x + v.x;
    local.y = lastRef_.y + v.y;
    tr.SetLocalPosition(local);
    // Recording the position written here stops the next Sync from taking it for an outside move.
    lastLocal_ = Vec2(local.x, local.y);
}

Vec3 RectTransform::localPosition() const {
    Sync();
    return gameObject()->transform().localPosition();
}

void RectTransform::SetLocalPosition(const Vec3& p) {
    gameObject()->transform().SetLocalPosition(p);
    Sync();
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    Sync();
    int i = int(axis);
    Vec2 parentSize(0.0f);
    if (RectTransform* p = parentRect()) parentSize = p->rect().size();
    // Inverts the size formula in rect(): for size 700 in an 800 wide parent with anchors 0 to 1,
    // the delta is -100.
    sizeDelta_[i] = size - (anchorMax_[i] - anchorMin_[i]) * parentSize[i];
}

void RectTransform::SetSize(const Vec2& size) {
    SetSizeWithCurrentAnchors(Axis::Horizontal, size.x);
    SetSizeWithCurrentAnchors(Axis::Vertical, size.y);
}

Canvas* RectTransform::rootCanvas() const {
    Canvas* found = nullptr;
    // Keeps overwriting found on the way up, so the topmost Canvas wins over nested ones.
    for (const GameObject* g = gameObject(); g; g = g->parent())
        if (auto* c = g->GetComponent<Canvas>()) found = c;
    return found;
}

Mat4 RectTransform::LocalToScreen() const {
    Mat4 m(1.0f);
    for (const GameObject* g = gameObject(); g; g = g->parent()) {
        if (auto* c = g->GetComponent<Canvas>(); c && c->isRootCanvas())
            return c->CanvasToScreen() * m;
        // Must precede reading the local matrix, or a parent resize would leave this level at its
        // old position.
        if (auto* r = RectOf(g)) r->Sync();
        m = LocalMatrixOf(g) * m;
    }
    // Not on a canvas: the local space as if it were the screen's.
    return m;
}

std::array<Vec2, 4> RectTransform::ScreenCorners() const {
    Rect r = rect();
    Mat4 m = LocalToScreen();
    auto map = [&](float x, float y) {
        Vec4 p = m * Vec4(x, y, 0.0f, 1.0f);
        return Vec2(p.x, p.y);
    };
    return {map(r.x, r.y), map(r.x, r.y + r.height), map(r.x + r.width, r.y + r.height),
            map(r.x + r.width, r.y)};
}

// The axis-aligned box around all four mapped corners, since rotation or negative scale can make
// any of them the extreme.
ScreenRect RectTransform::ScreenBounds() const {
    auto c = ScreenCorners();
    Vec2 mn = c[0], mx = c[0];
    for (const Vec2& p : c) {
        mn = glm::min(mn, p);
        mx = glm::max(mx, p);
    }
    return ScreenRect{mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
}

Vec2 RectTransform::ScreenCenter() const {
    Vec4 p = LocalToScreen() * Vec4(rect().center(), 0.0f, 1.0f);
    return Vec2(p.x, p.y);
}

bool InvertPoint(const Mat4& m, const Vec2& screen, Vec2& local) {
    // Only the plane z = 0 matters: solve the 2D affine part.
    float a = m[0][0], b = m[1][0], c = m[0][1], d = m[1][1];
    float det = a * d - b * c;
    // A collapsed matrix, such as one with zero scale on an axis, has no inverse; local is left
    // untouched.
    if (std::fabs(det) < 1e-12f) return false;
    float px = screen.x - m[3][0], py = screen.y - m[3][1];
    // With scale 2 and translation (100, 50), screen (300, 250) gives px = py = 200 and det = 4,
    // so local is (100, 100).
    local.x = (d * px - b * py) / det;
    local.y = (-c * px + a * py) / det;
    return true;
}

bool RectTransform::ScreenPointToLocal(const Vec2& screen, Vec2& local) const {
    // Without a canvas LocalToScreen would still return a matrix, but not one in screen units, so
    // the conversion is refused.
    if (!rootCanvas()) return false;
    return InvertPoint(LocalToScreen(), screen, local);
}

bool RectTransform::ContainsScreenPoint(const Vec2& screen) const {
    Vec2 local;
    return ScreenPointToLocal(screen, local) && rect().Contains(local);
}

bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, const Vec2& screen,
                                        Vec2& local) {
    return rect && rect->ScreenPointToLocal(screen, local);
}

}  // namespace engine::ui
