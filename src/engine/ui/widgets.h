#pragma once
// Interactive widgets: button, slider, vertical scroll view, and a generic pointer-event component
// (touch zones and the full-screen drag area of the run).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

// A list of listeners, called in the order added. Listeners may add or remove listeners while it
// runs; the change applies from the next call.
template <class... Args>
class UIEvent {
public:
    using Fn = std::function<void(Args...)>;
    int AddListener(Fn fn) {
        listeners_.emplace_back(++next_, std::move(fn));
        return next_;
    }
    void RemoveListener(int id) {
        std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t size() const { return listeners_.size(); }
    void Invoke(Args... args) const {
        auto copy = listeners_;
        for (auto& [id, fn] : copy)
            if (fn) fn(args...);
    }

private:
    std::vector<std::pair<int, Fn>> listeners_;
    int next_ = 0;
};

class Button : public PointerHandler {
public:
    struct SpriteState {
        SpritePtr pressedSprite, selectedSprite, disabledSprite;
    };

    // Replace the click action at run time with RemoveAllListeners() + AddListener().
    UIEvent<> onClick;
    SpriteState spriteState;
    // The action the layout names ("CloseClick", "BuyClick(0)"); panels bind it by name.
    std::string actionName;

    bool interactable() const { return interactable_; }
    void SetInteractable(bool on);
    // Its own flag and those of the canvas groups above.
    bool IsInteractable() const;
    bool pressed() const { return pressed_; }
    // The image the button shows (on its own object), or null.
    Image* image() const;

    bool Handles(PointerEventKind k) const override {
        return k == PointerEventKind::Down || k == PointerEventKind::Up ||
               k == PointerEventKind::Click;
    }
    void OnPointerDown(PointerEventData&) override;
    void OnPointerUp(PointerEventData&) override;
    void OnPointerClick(PointerEventData&) override;
    void LateUpdate() override { UpdateLook(); }
    void OnDisable() override;

private:
    void UpdateLook();
    bool interactable_ = true;
    bool pressed_ = false;
};

// A value between minValue and maxValue, set by pressing or dragging along its rectangle.
class Slider : public PointerHandler {
public:
    float minValue = 0.0f, maxValue = 1.0f;
    bool wholeNumbers = false;
    bool interactable = true;
    Ref<RectTransform> fillRect, handleRect;
    UIEvent<float> onValueChanged;

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float n);

    bool Handles(PointerEventKind k) const override {
        return k == PointerEventKind::Down || k == PointerEventKind::BeginDrag ||
               k == PointerEventKind::Drag || k == PointerEventKind::EndDrag;
    }
    void OnPointerDown(PointerEventData& e) override { FromPointer(e); }
    void OnDrag(PointerEventData& e) override { FromPointer(e); }

private:
    void FromPointer(const PointerEventData& e);
    bool Set(float v, bool notify);
    void UpdateVisuals();
    float value_ = 0.0f;
};

// A scrolling view: content moves inside the viewport when dragged, with inertia and an elastic
// (or clamped) edge. onValueChanged is called on every change of the content's position, with
// the normalized position (vertical 1 = top, 0 = bottom).
class ScrollRect : public PointerHandler {
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    Ref<RectTransform> content, viewport;
    bool horizontal = false, vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;  // velocity kept after one second
    UIEvent<Vec2> onValueChanged;

    Vec2 velocity() const { return velocity_; }
    void StopMovement() { velocity_ = Vec2(0.0f); }
    Vec2 normalizedPosition() const;
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    void SetVerticalNormalizedPosition(float v);
    void SetHorizontalNormalizedPosition(float v);
    bool dragging() const { return dragging_; }

    bool Handles(PointerEventKind k) const override {
        return k == PointerEventKind::BeginDrag || k == PointerEventKind::Drag ||
               k == PointerEventKind::EndDrag;
    }
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void LateUpdate() override;

private:
    struct Bounds {
        Vec2 viewMin, viewMax, contentMin, contentMax;
    };
    RectTransform* View() const;
    Bounds GetBounds() const;
    Vec2 EdgeOffset(const Bounds& b) const;  // how far the content must move to be in bounds
    Vec2 ToViewport(const Vec2& screen) const;
    void SetNormalizedPosition(int axis, float v);  // axis 0 = x, 1 = y
    void MoveContent(const Vec2& anchored);
    void NotifyIfMoved();

    bool dragging_ = false;
    Vec2 pointerStart_{0.0f}, contentStart_{0.0f};
    Vec2 velocity_{0.0f};
    Vec2 prevPosition_{0.0f};
    Vec2 lastNotified_{0.0f};
    bool hasNotified_ = false;
};

// Calls whichever of its functions are set; only those kinds of events stop here.
class PointerEvents : public PointerHandler {
public:
    std::function<void(PointerEventData&)> onPointerDown, onPointerUp, onPointerClick, onBeginDrag,
        onDrag, onEndDrag;

    bool Handles(PointerEventKind k) const override;
    void OnPointerDown(PointerEventData& e) override { Call(onPointerDown, e); }
    void OnPointerUp(PointerEventData& e) override { Call(onPointerUp, e); }
    void OnPointerClick(PointerEventData& e) override { Call(onPointerClick, e); }
    void OnBeginDrag(PointerEventData& e) override { Call(onBeginDrag, e); }
    void OnDrag(PointerEventData& e) override { Call(onDrag, e); }
    void OnEndDrag(PointerEventData& e) override { Call(onEndDrag, e); }

private:
    static void Call(const std::function<void(PointerEventData&)>& f, PointerEventData& e) {
        if (f) {
            auto copy = f;  // the handler may replace itself
            copy(e);
        }
    }
};

}  // namespace engine::ui
