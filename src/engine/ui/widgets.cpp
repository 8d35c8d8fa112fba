/*
 * Turns pointer events into sprites, anchors or content positions, then tells the listeners.
 * Button and Slider funnel changes through UpdateLook and Set, so code and pointer input get the
 * same result. In ScrollRect the drag handlers place the content from the press point, while
 * LateUpdate measures speed during a drag and applies inertia or the edge pull after it. Its
 * limits come from GetBounds and EdgeOffset, which measure the content where it is now, so it has
 * to be moved before it is measured.
 */
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/ui/canvas.h"

namespace engine::ui {

// ----- Button --------------------------------------------------------------------------------

Image* Button::image() const {
    return gameObject()->GetComponent<Image>();
}

bool Button::IsInteractable() const {
    return interactable_ && GroupsInteractable(gameObject());
}

void Button::SetInteractable(bool on) {
    interactable_ = on;
    if (!on) pressed_ = false;
    UpdateLook();
}

void Button::UpdateLook() {
    Image* im = image();
    if (!im) return;
    // Null stays for the idle state and clears the override. Disabled wins over pressed.
    SpritePtr want;
    if (!IsInteractable())
        want = spriteState.disabledSprite;
    else if (pressed_)
        want = spriteState.pressedSprite;
    if (im->overrideSprite() != want) im->SetOverrideSprite(want);
}

void Button::OnPointerDown(PointerEventData&) {
    if (!IsInteractable()) return;
    pressed_ = true;
    UpdateLook();
}

void Button::OnPointerUp(PointerEventData&) {
    pressed_ = false;
    UpdateLook();
}

void Button::OnPointerClick(PointerEventData&) {
    // State is tested again because the button or a group above may have been switched off since
    // the press.
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::OnDisable() {
    pressed_ = false;
}

// ----- Slider --------------------------------------------------------------------------------

float Slider::normalizedValue() const {
    // An empty range would divide by zero. A reversed one works: from 10 to 0, value 7.5 gives
    // -2.5 / -10 = 0.25.
    if (maxValue == minValue) return 0.0f;
    return std::clamp((value_ - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float n) {
    Set(minValue + (maxValue - minValue) * std::clamp(n, 0.0f, 1.0f), true);
}

void Slider::SetValue(float v) {
    Set(v, true);
}

void Slider::SetValueWithoutNotify(float v) {
    Set(v, false);
}

bool Slider::Set(float v, bool notify) {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    bool changed = v != value_;
    value_ = v;
    // Runs even for an equal value, because the public range fields may have changed since the
    // last call. Listeners are called after it, with value_ and the anchors already up to date.
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(v);
    return changed;
}

void Slider::UpdateVisuals() {
    float n = normalizedValue();
    if (RectTransform* f = fillRect.Get()) {
        f->SetAnchorMin(Vec2(0.0f, f->anchorMin().y));
        f->SetAnchorMax(Vec2(n, f->anchorMax().y));
    }
    if (RectTransform* h = handleRect.Get()) {
        h->SetAnchorMin(Vec2(n, h->anchorMin().y));
        h->SetAnchorMax(Vec2(n, h->anchorMax().y));
    }
}

void Slider::FromPointer(const PointerEventData& e) {
    if (!interactable || !GroupsInteractable(gameObject())) return;
    // Handle and fill are placed by anchors, fractions of their parent, so the pointer is measured
    // in that parent's rectangle. With x -100 and width 200, a local x of 50 gives 150 / 200 =
    // 0.75.
    RectTransform* area = nullptr;
    if (RectTransform* h = handleRect.Get()) area = h->parentRect();
    if (!area)
        if (RectTransform* f = fillRect.Get()) area = f->parentRect();
    if (!area) area = EnsureRect(gameObject());
    Vec2 local;
    if (!area->ScreenPointToLocal(e.position, local)) return;
    Rect r = area->rect();
    if (r.width <= 0) return;
    SetNormalizedValue((local.x - r.x) / r.width);
}

// ----- ScrollRect ----------------------------------------------------------------------------

RectTransform* ScrollRect::View() const {
    if (RectTransform* v = viewport.Get()) return v;
    return EnsureRect(gameObject());
}

ScrollRect::Bounds ScrollRect::GetBounds() const {
    Bounds b{};
    RectTransform* view = View();
    Rect vr = view->rect();
    b.viewMin = vr.min();
    b.viewMax = vr.max();
    RectTransform* c = content.Get();
    if (!c) {
        b.contentMin = b.viewMin;
        b.contentMax = b.viewMax;
        return b;
    }
    // Content corners in the viewport's space, through the screen.
    Mat4 toView = glm::inverse(view->LocalToScreen()) * c->LocalToScreen();
    Rect cr = c->rect();
    // Inverted start values let the first corner set both limits. All four corners are needed
    // because rotation can make any of them the extreme one.
    Vec2 mn(1e30f), mx(-1e30f);
    for (Vec2 p : {cr.min(), Vec2(cr.x, cr.y + cr.height), cr.max(), Vec2(cr.x + cr.width, cr.y)}) {
        Vec4 q = toView * Vec4(p, 0.0f, 1.0f);
        mn = glm::min(mn, Vec2(q.x, q.y));
        mx = glm::max(mx, Vec2(q.x, q.y));
    }
    b.contentMin = mn;
    b.contentMax = mx;
    return b;
}

Vec2 ScrollRect::EdgeOffset(const Bounds& b) const {
    Vec2 off(0.0f);
    if (movementType == MovementType::Unrestricted) return off;
    if (horizontal) {
        float cs = b.contentMax.x - b.contentMin.x, vs = b.viewMax.x - b.viewMin.x;
        if (cs <= vs || b.contentMin.x > b.viewMin.x)
            off.x = b.viewMin.x - b.contentMin.x;  // short content stays at the left edge
        else if (b.contentMax.x < b.viewMax.x)
            off.x = b.viewMax.x - b.contentMax.x;
    }
    if (vertical) {
        float cs = b.contentMax.y - b.contentMin.y, vs = b.viewMax.y - b.viewMin.y;
        if (cs <= vs || b.contentMax.y < b.viewMax.y)
            off.y = b.viewMax.y - b.contentMax.y;  // short content stays at the top
        else if (b.contentMin.y > b.viewMin.y)
            off.y = b.viewMin.y - b.contentMin.y;
    }
    return off;
}

Vec2 ScrollRect::normalizedPosition() const {
    Bounds b = GetBounds();
    Vec2 n(0.0f);
    for (int a = 0; a < 2; ++a) {
        float cs = b.contentMax[a] - b.contentMin[a], vs = b.viewMax[a] - b.viewMin[a];
        // The scrollable length is content minus view. Content 1000 high in a view of 400, its
        // lower edge 600 below the view's, gives 600 / 600 = 1, the top. The threshold avoids
        // dividing by almost nothing.
        if (cs - vs > 1e-4f)
            n[a] = (b.viewMin[a] - b.contentMin[a]) / (cs - vs);
        else
            n[a] = b.viewMin[a] > b.contentMin[a] ? 1.0f : 0.0f;
    }
    return n;
}

void ScrollRect::SetNormalizedPosition(int axis, float v) {
    RectTransform* c = content.Get();
    if (!c) return;
    Bounds b = GetBounds();
    float cs = b.contentMax[axis] - b.contentMin[axis], vs = b.viewMax[axis] - b.viewMin[axis];
    // Inverse of normalizedPosition: v 0.5 with content 1000 and view 400 puts the content's low
    // edge 300 below the view's. The anchored position then moves by the difference from the
    // current edge.
    float wantMin = b.viewMin[axis] - v * (cs - vs);
    Vec2 p = c->anchoredPosition();
    p[axis] += wantMin - b.contentMin[axis];
    MoveContent(p);
    NotifyIfMoved();
}

void ScrollRect::SetVerticalNormalizedPosition(float v) {
    SetNormalizedPosition(1, v);
}
void ScrollRect::SetHorizontalNormalizedPosition(float v) {
    SetNormalizedPosition(0, v);
}

Vec2 ScrollRect::ToViewport(const Vec2& screen) const {
    Vec2 local(0.0f);
    View()->ScreenPointToLocal(screen, local);
    return local;
}

void ScrollRect::MoveContent(const Vec2& anchored) {
    if (RectTransform* c = content.Get()) c->SetAnchoredPosition(anchored);
}

void ScrollRect::NotifyIfMoved() {
    RectTransform* c = content.Get();
    if (!c) return;
    Vec2 p = c->anchoredPosition();
    // The first call records a baseline without telling listeners.
    if (!hasNotified_) {
        hasNotified_ = true;
        lastNotified_ = p;
        return;
    }
    if (p == lastNotified_) return;
    // Stored before the call, so a listener that sets the same position again does not start
    // another round.
    lastNotified_ = p;
    onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    RectTransform* c = content.Get();
    if (!c) return;
    NotifyIfMoved();
    dragging_ = true;
    velocity_ = Vec2(0.0f);
    // From where the finger went down: the content stays under the finger, threshold included.
    pointerStart_ = ToViewport(e.pressPosition);
    contentStart_ = c->anchoredPosition();
    prevPosition_ = contentStart_;
}

void ScrollRect::OnDrag(PointerEventData& e) {
    RectTransform* c = content.Get();
    if (!dragging_ || !c) return;
    Vec2 delta = ToViewport(e.position) - pointerStart_;
    // Computed from the start of the drag instead of the last event, so edge corrections do not
    // add up from one event to the next.
    Vec2 pos = contentStart_ + delta;
    if (!horizontal) pos.x = contentStart_.x;
    if (!vertical) pos.y = contentStart_.y;
    MoveContent(pos);
    Vec2 off = EdgeOffset(GetBounds());
    if (off != Vec2(0.0f)) {
        if (movementType == MovementType::Clamped) {
            pos += off;
        } else if (movementType == MovementType::Elastic) {
            // Past the edge the content follows the finger less and less.
            Rect vr = View()->rect();
            for (int a = 0; a < 2; ++a) {
                float over = -off[a];
                float size = a == 0 ? vr.width : vr.height;
                if (over == 0 || size <= 0) continue;
                // Adding off returns to the edge, then a shortened overshoot is put back: 100 past
                // the edge of a view 400 wide becomes 100 * 400 / 600, about 67. It stays below
                // half the view size however far the finger goes.
                pos[a] += off[a] + over * size / (size + 2.0f * std::fabs(over));
            }
        }
        MoveContent(pos);
    }
    NotifyIfMoved();
}

void ScrollRect::OnEndDrag(PointerEventData&) {
    dragging_ = false;
}

void ScrollRect::LateUpdate() {
    RectTransform* c = content.Get();
    if (!c) return;
    const float dt = Time::unscaledDeltaTime();
    Vec2 pos = c->anchoredPosition();
    if (!dragging_ && dt > 0) {
        Vec2 off = EdgeOffset(GetBounds());
        for (int a = 0; a < 2; ++a) {
            if (movementType == MovementType::Elastic && off[a] != 0) {
                velocity_[a] = 0;
                if (std::fabs(off[a]) < 0.5f) {
                    pos[a] += off[a];
                } else {
                    // An exponential approach keeps the return independent of frame rate. With
                    // elasticity 0.1 and a frame of 1/60 s, k is 1 - exp(-1/3), about 0.28 of the
                    // remaining distance.
                    float k = 1.0f - std::exp(-dt / std::max(elasticity, 1e-3f) * 2.0f);
                    pos[a] += off[a] * k;
                }
            } else if (inertia && velocity_[a] != 0) {
                velocity_[a] *= std::pow(decelerationRate, dt);
                if (std::fabs(velocity_[a]) < 1.0f) velocity_[a] = 0;
                pos[a] += velocity_[a] * dt;
            } else {
                velocity_[a] = 0;
            }
        }
        if (pos != c->anchoredPosition()) {
            MoveContent(pos);
            if (movementType == MovementType::Clamped) {
                // Inertia may have carried the content over the edge: measure after the move, pull
                // it back and stop that axis.
                Vec2 o = EdgeOffset(GetBounds());
                for (int a = 0; a < 2; ++a)
                    if (o[a] != 0) velocity_[a] = 0;
                MoveContent(pos + o);
            }
        }
    }
    if (dragging_ && inertia && dt > 0) {
        Vec2 v = (c->anchoredPosition() - prevPosition_) / dt;
        // Smoothed speed for the release: at 1/60 s a sixth of the difference is taken per frame,
        // and the cap at 1 prevents overshoot in long frames.
        velocity_ += (v - velocity_) * std::min(1.0f, dt * 10.0f);
    }
    prevPosition_ = c->anchoredPosition();
    NotifyIfMoved();
}

// ----- PointerEvents -------------------------------------------------------------------------

bool PointerEvents::Handles(PointerEventKind k) const {
    switch (k) {
        case PointerEventKind::Down:
            return bool(onPointerDown);
        case PointerEventKind::Up:
            return bool(onPointerUp);
        case PointerEventKind::Click:
            return bool(onPointerClick);
        case PointerEventKind::BeginDrag:
            return bool(onBeginDrag);
        case PointerEventKind::Drag:
            // A component with just a begin or end handler also claims Drag; an empty onDrag is
            // then skipped by Call.
            return bool(onDrag) || bool(onBeginDrag) || bool(onEndDrag);
        case PointerEventKind::EndDrag:
            return bool(onEndDrag);
    }
    return false;
}

}  // namespace engine::ui
