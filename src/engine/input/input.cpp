/*
 * Turns input events pushed at any moment into a state that holds still for a whole frame. Push
 * checks and stamps an event and queues it; BeginFrame, hooked in before the update, clears the
 * last frame's flags and applies the queue in order. The getters then read the one shared State,
 * so an event shows from the next BeginFrame on. Nearly every public Input call first makes sure
 * the hook is registered, and registering it again after a world reset wipes the State. Nothing
 * here takes a lock, so pushes and reads must not run at the same time on different threads.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iterator>
#include <map>
#include <set>

#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/frame_hook.h"

namespace engine {
namespace {

// The position in the list is the key's number, so the order must follow the Key enum. The assert
// below catches a wrong count, not two names swapped.
constexpr const char* kKeyNames[] = {"Escape",
                                     "B",
                                     "Space",
                                     "Return",
                                     "Backspace",
                                     "Left",
                                     "Right",
                                     "Up",
                                     "Down",
                                     "F11",
                                     "A",
                                     "D",
                                     "PadA",
                                     "PadStart",
                                     "PadLeftShoulder",
                                     "PadRightShoulder",
                                     "Tab",
                                     "PadB",
                                     "R",
                                     "PadY"};
static_assert(std::size(kKeyNames) == size_t(Key::Count), "a name for every key");
constexpr const char* kAxisNames[] = {"PadLeftX", "PadLeftY"};
static_assert(std::size(kAxisNames) == size_t(Axis::Count), "a name for every axis");

using RawEvent = InputEvent;

struct PointerState {
    Vec2 position;
    Vec2 frameStart;  // position at the start of this frame (for touch deltas)
    bool moved = false;
};

// Two kinds of data live here. `down`, `dropped`, `keyHeld`, `axis` and `mouse` last until an
// event changes them, while the frame events, ended touches, `scrollFrame` and the down and up
// flags are reset at each BeginFrame.
struct State {
    std::deque<RawEvent> queue;
    std::vector<PointerEvent> frameEvents;
    float scrollQueued = 0.0f, scrollFrame = 0.0f;
    std::map<int, PointerState> down;  // pointers down now, by id
    std::vector<Touch> endedTouches;   // went up this frame
    std::set<int> dropped;             // fingers ignored because multi-touch is off
    std::array<bool, size_t(Key::Count)> keyHeld{};
    std::array<bool, size_t(Key::Count)> keyDownFrame{};
    std::array<bool, size_t(Key::Count)> keyUpFrame{};
    std::array<float, size_t(Axis::Count)> axis{};
    bool pointerDownFrame = false;
    bool pointerUpFrame = false;
    Vec2 mouse{0.0f};
};

State& S() {
    static State s;
    return s;
}

// Kept outside State so that ClearState, and with it a world reset, leaves the observer in place.
Input::FrameObserver& Observer() {
    static Input::FrameObserver observer;
    return observer;
}

// Fingers, keys and axes held are let go without events (focus left: their releases never come).
void DropHeld(State& s) {
    // A release that does arrive later finds nothing held and raises no up flag or event.
    s.down.clear();
    s.dropped.clear();
    s.keyHeld.fill(false);
    s.axis.fill(0.0f);
}

double Stamp(double t) {
    // A negative time stands for "now".
    return t < 0 ? Time::timeAsDouble() : t;
}

// Applies one pointer event to the State. The early returns are for ignored events: they skip the
// last two lines, so such an event does not reach frameEvents.
void ApplyPointer(State& s, const PointerEvent& e) {
    switch (e.phase) {
        case PointerPhase::Down: {
            if (s.dropped.count(e.id) || s.down.count(e.id)) return;  // a repeated down
            // With multi-touch off the first finger wins. Later ones are remembered by id so that
            // their moves and releases can be ignored too.
            if (!Input::multiTouchEnabled() && !s.down.empty()) {
                s.dropped.insert(e.id);
                return;
            }
            s.down[e.id] = PointerState{e.position, e.position, false};
            s.pointerDownFrame = true;
            break;
        }
        case PointerPhase::Move: {
            auto it = s.down.find(e.id);
            if (it == s.down.end()) {
                // A hovering mouse still moves the mouse position.
                if (!s.dropped.count(e.id) && s.down.empty()) s.mouse = e.position;
                return;
            }
            it->second.position = e.position;
            it->second.moved = true;
            break;
        }
        case PointerPhase::Up: {
            // The release of an ignored finger ends its entry in `dropped` and has no other
            // effect.
            if (s.dropped.erase(e.id)) return;
            auto it = s.down.find(e.id);
            if (it == s.down.end()) return;
            // The lifted finger leaves `down` but stays readable through GetTouch for this frame.
            // Its delta covers this frame only: a finger at (10, 10) when the frame began and
            // lifted at (14, 10) gives (4, 0).
            s.endedTouches.push_back(
                Touch{e.id, e.position, e.position - it->second.frameStart, TouchPhase::Ended});
            s.down.erase(it);
            s.pointerUpFrame = true;
            break;
        }
    }
    s.mouse = e.position;
    s.frameEvents.push_back(e);
}

void BeginFrame() {
    State& s = S();
    s.frameEvents.clear();
    s.endedTouches.clear();
    // Scroll bypasses the event queue: the notches gathered since the last frame become this
    // frame's value, and gathering starts again from zero.
    s.scrollFrame = s.scrollQueued;
    s.scrollQueued = 0.0f;
    s.keyDownFrame.fill(false);
    s.keyUpFrame.fill(false);
    s.pointerDownFrame = s.pointerUpFrame = false;
    // Fingers still held take their current position as the new base for this frame's delta. This
    // must come before the events are applied, or their movement would be lost from it.
    for (auto& [id, p] : s.down) {
        p.frameStart = p.position;
        p.moved = false;
    }
    // Events pushed while this frame runs belong to the next one.
    static std::vector<RawEvent> batch;  // room kept from frame to frame
    batch.assign(s.queue.begin(), s.queue.end());
    s.queue.clear();
    // The observer gets the batch before any of it is applied, and is called even when the batch
    // is empty.
    if (Observer()) Observer()(batch);
    for (const RawEvent& r : batch) {
        switch (r.kind) {
            case InputEvent::Kind::Key: {
                size_t k = size_t(r.key);
                if (r.down) {
                    // A key that is already held raises no new down flag, so the system's key
                    // repeat does not look like fresh presses. Likewise, a release counts only for
                    // a held key.
                    if (!s.keyHeld[k]) s.keyDownFrame[k] = true;
                    s.keyHeld[k] = true;
                } else {
                    if (s.keyHeld[k]) s.keyUpFrame[k] = true;
                    s.keyHeld[k] = false;
                }
                break;
            }
            case InputEvent::Kind::Axis:
                // Several axis events in one frame leave just the last value.
                s.axis[size_t(r.axis)] = r.value;
                break;
            case InputEvent::Kind::Focus:
                // Losing focus releases what is held; gaining it changes nothing here. The world
                // is told in both cases.
                if (!r.down) DropHeld(s);
                World::Get().SetFocus(r.down);
                break;
            case InputEvent::Kind::Pointer:
                ApplyPointer(s, r.pointer);
                break;
        }
    }
    // Once no accepted finger is down, the ignored ones are forgotten, so an id whose release
    // never came cannot block a later touch.
    if (s.down.empty()) s.dropped.clear();
}

void ClearState() {
    // The queue goes too, so events pushed but not yet applied are lost.
    S() = State{};
}

FrameHookSlot& Slot() {
    // BeginFrame runs in the BeforeUpdate phase, so updates see the new input. ClearState runs
    // when the hook is registered again after a reset, not the first time.
    static FrameHookSlot slot(FramePhase::BeforeUpdate, BeginFrame, ClearState);
    return slot;
}

void PushPointer(PointerPhase phase, int id, float x, float y, double t) {
    RawEvent r{};
    r.kind = InputEvent::Kind::Pointer;
    // A pointer event carries its time inside PointerEvent; Push copies it to the outer field once
    // it is stamped.
    r.pointer = PointerEvent{phase, id, Vec2(x, y), t};
    Input::Push(r);
}

void PushKeyEvent(Key key, bool down, double t) {
    RawEvent r{};
    r.kind = InputEvent::Kind::Key;
    r.key = key;
    r.down = down;
    r.time = t;
    Input::Push(r);
}

}  // namespace

const char* KeyName(Key key) {
    // Key::Count and anything beyond it give a null pointer, so callers must check before using
    // the name.
    return size_t(key) < size_t(Key::Count) ? kKeyNames[size_t(key)] : nullptr;
}

// Matches the exact spelling, including case. `out` is left as it was when no name fits.
bool KeyFromName(const std::string& name, Key& out) {
    for (size_t i = 0; i < size_t(Key::Count); ++i)
        if (name == kKeyNames[i]) {
            out = Key(i);
            return true;
        }
    return false;
}

const char* AxisName(Axis axis) {
    return size_t(axis) < size_t(Axis::Count) ? kAxisNames[size_t(axis)] : nullptr;
}

bool AxisFromName(const std::string& name, Axis& out) {
    for (size_t i = 0; i < size_t(Axis::Count); ++i)
        if (name == kAxisNames[i]) {
            out = Axis(i);
            return true;
        }
    return false;
}

void Screen::SetSize(int w, int h) {
    // Sizes below one are raised to one, so code that divides by the width or height does not meet
    // a zero.
    width_ = std::max(1, w);
    height_ = std::max(1, h);
}

void Input::EnsureHooked() {
    Slot().Ensure();
}

void Input::PushPointerDown(int id, float x, float y, double time) {
    PushPointer(PointerPhase::Down, id, x, y, time);
}
void Input::PushPointerMove(int id, float x, float y, double time) {
    PushPointer(PointerPhase::Move, id, x, y, time);
}
void Input::PushPointerUp(int id, float x, float y, double time) {
    PushPointer(PointerPhase::Up, id, x, y, time);
}
void Input::PushKeyDown(Key key, double time) {
    PushKeyEvent(key, true, time);
}
void Input::PushKeyUp(Key key, double time) {
    PushKeyEvent(key, false, time);
}
// Both events land in the same frame: GetKeyDown and GetKeyUp are then true together, while GetKey
// is false because the release was applied last. If the key was already held, only the up flag is
// set.
void Input::PushKey(Key key, double time) {
    PushKeyEvent(key, true, time);
    PushKeyEvent(key, false, time);
}
void Input::PushAxis(Axis axis, float value, double time) {
    RawEvent r{};
    r.kind = InputEvent::Kind::Axis;
    r.axis = axis;
    // Clamping would let a NaN through, so values that are not finite become 0 first. A value of
    // 1.7 becomes 1. Events handed straight to Push do not get this treatment.
    r.value = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    r.time = time;
    Push(r);
}
void Input::PushFocus(bool hasFocus, double time) {
    RawEvent r{};
    r.kind = InputEvent::Kind::Focus;
    r.down = hasFocus;
    r.time = time;
    Push(r);
}

void Input::Push(const InputEvent& event) {
    // This must come before the event is queued: after a world reset it clears the State, and an
    // event queued earlier would go with it.
    EnsureHooked();
    RawEvent r = event;
    switch (r.kind) {
        case InputEvent::Kind::Key:
            // BeginFrame uses the key and axis numbers as array indexes without checking them, so
            // numbers out of range are turned away here.
            if (size_t(r.key) >= size_t(Key::Count)) return;
            // Only presses change the last device; releasing a key after switching to a pad does
            // not switch back.
            if (r.down) {
                const bool pad = r.key == Key::PadA || r.key == Key::PadB || r.key == Key::PadY ||
                                 r.key == Key::PadStart || r.key == Key::PadLeftShoulder ||
                                 r.key == Key::PadRightShoulder;
                lastDevice_ = pad ? InputDevice::Controller : InputDevice::Keyboard;
            }
            break;
        case InputEvent::Kind::Axis:
            if (size_t(r.axis) >= size_t(Axis::Count)) return;
            // A stick must be past half way to count as use, so a slight drift such as 0.1 does
            // not take over from the keyboard or pointer.
            if (std::abs(r.value) > 0.5f) lastDevice_ = InputDevice::Controller;
            break;
        case InputEvent::Kind::Pointer:
            if (r.pointer.phase == PointerPhase::Down) lastDevice_ = InputDevice::Pointer;
            // Stamped at push time, so the event carries the time it arrived and not the time the
            // frame got round to it.
            r.pointer.time = Stamp(r.pointer.time);
            r.time = r.pointer.time;
            break;
        case InputEvent::Kind::Focus:
            break;
    }
    if (r.kind != InputEvent::Kind::Pointer) r.time = Stamp(r.time);
    S().queue.push_back(r);
}

void Input::SetFrameObserver(FrameObserver observer) {
    EnsureHooked();
    Observer() = std::move(observer);
}

const std::vector<PointerEvent>& Input::pointerEvents() {
    EnsureHooked();
    // The reference is to the live list, which the next BeginFrame clears and refills; copy the
    // events to keep them longer.
    return S().frameEvents;
}

bool Input::GetMouseButtonDown(int button) {
    EnsureHooked();
    // Any accepted finger acts as button 0; other buttons read as not pressed.
    return button == 0 && S().pointerDownFrame;
}
bool Input::GetMouseButton(int button) {
    EnsureHooked();
    return button == 0 && !S().down.empty();
}
bool Input::GetMouseButtonUp(int button) {
    EnsureHooked();
    return button == 0 && S().pointerUpFrame;
}
void Input::PushScroll(float notches) {
    EnsureHooked();
    // One NaN would spoil the whole sum for the frame, so values that are not finite are skipped.
    // Pushes add up: 1 and 0.5 give 1.5.
    if (std::isfinite(notches)) S().scrollQueued += notches;
}

float Input::mouseScrollDelta() {
    EnsureHooked();
    return S().scrollFrame;
}

Vec2 Input::mousePosition() {
    EnsureHooked();
    return S().mouse;
}

int Input::touchCount() {
    EnsureHooked();
    // Fingers lifted this frame are counted, so their Ended phase can be read before they
    // disappear.
    return int(S().down.size() + S().endedTouches.size());
}

// Held fingers come first, in order of id, then the ended ones in the order they were lifted. With
// ids 0 and 3 down and id 1 just lifted, indexes 0, 1 and 2 give ids 0, 3 and 1. An index out of
// range gives a touch with id -1.
Touch Input::GetTouch(int index) {
    EnsureHooked();
    State& s = S();
    if (index < 0 || index >= touchCount()) return Touch{-1, Vec2(0), Vec2(0), TouchPhase::Ended};
    int i = 0;
    for (auto& [id, p] : s.down) {
        if (i++ != index) continue;
        bool began = false;
        for (auto& e : s.frameEvents)
            if (e.id == id && e.phase == PointerPhase::Down) began = true;
        // Began wins over Moved: a finger that landed and slid within one frame is reported as
        // Began, with the slide in its delta.
        TouchPhase phase = began     ? TouchPhase::Began
                           : p.moved ? TouchPhase::Moved
                                     : TouchPhase::Stationary;
        return Touch{id, p.position, p.position - p.frameStart, phase};
    }
    return s.endedTouches[size_t(index) - s.down.size()];
}

bool Input::GetKeyDown(Key key) {
    EnsureHooked();
    return key != Key::Count && S().keyDownFrame[size_t(key)];
}
bool Input::GetKey(Key key) {
    EnsureHooked();
    return key != Key::Count && S().keyHeld[size_t(key)];
}
bool Input::GetKeyUp(Key key) {
    EnsureHooked();
    return key != Key::Count && S().keyUpFrame[size_t(key)];
}
float Input::GetAxis(Axis axis) {
    EnsureHooked();
    return size_t(axis) < size_t(Axis::Count) ? S().axis[size_t(axis)] : 0.0f;
}

size_t Input::pendingCount() {
    // Counts without registering the hook, so asking cannot clear the queue after a world reset.
    return S().queue.size();
}

void Input::Clear() {
    // The hook, the observer and the last device used are left as they are.
    ClearState();
}

}  // namespace engine
