#pragma once
// Pointer routing. Each frame, after the input module has taken the frame's pointer events, every
// event goes to the topmost widget under the pointer that takes input (a graphic with
// raycastTarget, active, not under a canvas group that lets input through, inside every mask
// above it), and from there up the hierarchy to the nearest component that handles that kind of
// event:
//   down       the nearest down handler (else the nearest click handler becomes "pressed")
//   up         the pressed object
//   click      the pressed object, when the pointer goes up over the same click handler and no
//              drag started elsewhere
//   begin-drag, drag, end-drag
//              the nearest drag handler above the widget pressed, once the pointer has moved
//              dragThreshold pixels; a press on a button inside a scrolling list becomes the
//              list's drag (the button gets its up and no click)
#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine::ui {

class Graphic;

enum class PointerEventKind { Down, Up, Click, BeginDrag, Drag, EndDrag };

struct PointerEventData {
    int pointerId = 0;
    Vec2 position{0.0f};       // screen pixels
    Vec2 delta{0.0f};          // since this pointer's previous event
    Vec2 pressPosition{0.0f};  // where it went down
    double time = 0;           // game-clock seconds
    double pressTime = 0;
    Ref<GameObject> pointerCurrentRaycast;  // the widget under the pointer now
    Ref<GameObject> rawPointerPress;        // the widget that was under it at the down
    Ref<GameObject> pointerPress;           // the object that took the press
    Ref<GameObject> pointerDrag;            // the object that takes the drag
    bool dragging = false;
    bool eligibleForClick = false;
};

// Base of every component that takes pointer events; Handles() says which kinds.
class PointerHandler : public Component {
public:
    virtual bool Handles(PointerEventKind kind) const = 0;
    virtual void OnPointerDown(PointerEventData&) {}
    virtual void OnPointerUp(PointerEventData&) {}
    virtual void OnPointerClick(PointerEventData&) {}
    virtual void OnBeginDrag(PointerEventData&) {}
    virtual void OnDrag(PointerEventData&) {}
    virtual void OnEndDrag(PointerEventData&) {}
};

class EventSystem {
public:
    // Movement in screen pixels before a press becomes a drag.
    static inline float dragThreshold = 10.0f;

    // Registers the routing hook (after the input module's). Canvases call it when they wake.
    static void EnsureHooked();

    // The topmost widget under a screen point that takes input, or null.
    static GameObject* RaycastTop(const Vec2& screen);
    // Every such graphic under the point, topmost first.
    static std::vector<Graphic*> RaycastAll(const Vec2& screen);
    // The nearest object from go upwards with an active handler for kind.
    static PointerHandler* FindHandler(GameObject* go, PointerEventKind kind);

    // A pointer is down on a widget (or dragging one).
    static bool IsPointerOverWidget();
    // Forgets every pointer in flight (sending nothing).
    static void Reset();

    // Routes one pointer event now (the hook does this for the frame's events).
    static void Process(int id, int phase, const Vec2& position, double time);
};

}  // namespace engine::ui
