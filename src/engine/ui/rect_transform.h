#pragma once
// Rectangles of the user interface. Every widget object carries a RectTransform beside its plain
// Transform: anchors (fractions of the parent's rectangle), a pivot (fraction of its own), a size
// delta and an anchored position (the pivot relative to the anchor reference point), like the
// editor-driven layouts the screens are designed in.
//
// Local spaces have y up and their origin at the pivot. The Transform's local position is kept in
// step with the anchored position: code may set either (a tween may move the local position); when
// the parent's rectangle changes (a window resize), the anchored position is what stays.
//
// Screen space is the window's pixels, origin top-left, y down (engine/input/input.h).
#include <array>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace engine::ui {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;  // x, y: the lower-left corner (y-up spaces)

    Vec2 min() const { return {x, y}; }
    Vec2 max() const { return {x + width, y + height}; }
    Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vec2 size() const { return {width, height}; }
    bool Contains(const Vec2& p) const {
        return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
    }
    static Rect MinMax(const Vec2& mn, const Vec2& mx) {
        return Rect{mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
    }
};

// A rectangle in screen pixels (x, y: the top-left corner).
struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool Contains(const Vec2& p) const {
        return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
    }
    Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    ScreenRect Intersect(const ScreenRect& o) const;
};

class Canvas;

class RectTransform : public Component {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };

    Vec2 anchorMin() const { return anchorMin_; }
    Vec2 anchorMax() const { return anchorMax_; }
    Vec2 pivot() const { return pivot_; }
    Vec2 sizeDelta() const { return sizeDelta_; }
    void SetAnchorMin(const Vec2& v);
    void SetAnchorMax(const Vec2& v);
    void SetAnchors(const Vec2& mn, const Vec2& mx);
    void SetPivot(const Vec2& v);
    void SetSizeDelta(const Vec2& v);

    Vec2 anchoredPosition() const;
    void SetAnchoredPosition(const Vec2& v);

    // The rectangle in local space: lower-left at -pivot * size.
    Rect rect() const;
    Vec2 size() const { return rect().size(); }
    // Sets the size along one axis, whatever the anchors (sizeDelta absorbs the difference).
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    void SetSize(const Vec2& size);

    Vec3 localPosition() const;
    void SetLocalPosition(const Vec3& p);
    Vec3 localScale() const { return gameObject()->transform().localScale(); }
    void SetLocalScale(const Vec3& s) { gameObject()->transform().SetLocalScale(s); }

    RectTransform* parentRect() const;
    // The topmost canvas above (or on) this object; null when the widget is not on a canvas.
    Canvas* rootCanvas() const;

    // Local space (this rectangle's) to screen pixels, through the canvas.
    Mat4 LocalToScreen() const;
    // Lower-left, upper-left, upper-right, lower-right corners of the rectangle on the screen.
    std::array<Vec2, 4> ScreenCorners() const;
    ScreenRect ScreenBounds() const;
    Vec2 ScreenCenter() const;
    // Converts a screen point into this rectangle's local space; false when the widget is not on
    // a canvas or the rectangle is degenerate.
    bool ScreenPointToLocal(const Vec2& screen, Vec2& local) const;
    bool ContainsScreenPoint(const Vec2& screen) const;

    // Draw order among siblings: the last sibling draws on top.
    void SetAsLastSibling() { gameObject()->SetAsLastSibling(); }
    void SetAsFirstSibling() { gameObject()->SetAsFirstSibling(); }
    void SetSiblingIndex(int i) { gameObject()->SetSiblingIndex(i); }
    int GetSiblingIndex() const { return gameObject()->GetSiblingIndex(); }

    // Brings the Transform's local position and the anchored position into step (done by every
    // accessor; the draw walk calls it on the way down).
    void Sync() const;

private:
    Vec2 AnchorReference() const;

    Vec2 anchorMin_{0.5f}, anchorMax_{0.5f}, pivot_{0.5f}, sizeDelta_{100.0f};
    mutable Vec2 anchored_{0.0f};
    mutable Vec2 lastLocal_{0.0f};
    mutable Vec2 lastRef_{0.0f};
    mutable bool synced_ = false;
};

// The widget's RectTransform, or null.
RectTransform* RectOf(const GameObject* go);
// The object's RectTransform, added when missing.
RectTransform* EnsureRect(GameObject* go);

// Screen point into the local space of rect (the classic helper name).
bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, const Vec2& screen, Vec2& local);

// Solves screen = m * local on the plane z = 0; false when m is degenerate there.
bool InvertPoint(const Mat4& m, const Vec2& screen, Vec2& local);

// The matrix of one level: translation, rotation and scale of the plain Transform.
Mat4 LocalMatrixOf(const GameObject* go);

}  // namespace engine::ui
