#pragma once
// Pointer, touch and key input. The window backend (or a test script) pushes raw events; at the
// start of every frame the queued events become that frame's input, and game code asks the
// per-frame questions (did the primary pointer go down this frame, is the back key down).
//
// Screen pixels throughout: origin at the top-left corner of the window, x to the right, y down,
// as the window system reports them. Timestamps are game-clock seconds (Time::time()); a push
// without one is stamped with the current game time.
//
//   engine::Input::PushPointerDown(0, 270, 480);   // backend: the mouse or a finger went down
//   engine::Input::PushKey(engine::Key::Escape);    // a press and release
//   ...
//   if (engine::Input::GetKeyDown(engine::Key::Escape)) Back();
//
// Game code sees only this module: the window backend maps SDL's keyboard, mouse, touch and
// game-controller events onto it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/transform.h"

namespace engine {

// The window's size in pixels. Headless default 540 x 960 (portrait); the backend sets it when
// the window opens or is resized.
class Screen {
public:
    static int width() { return width_; }
    static int height() { return height_; }
    static void SetSize(int w, int h);

private:
    static inline int width_ = 540;
    static inline int height_ = 960;
};

// The keys the game reacts to. Escape is the back key on the desktop; B is the back input that
// the house-ad screen also accepts. A and D steer like the arrows. The Pad keys are a game
// controller's buttons (SDL's game-controller layout: A is the bottom face button).
enum class Key {
    Escape,
    B,
    Space,
    Return,
    Backspace,
    Left,
    Right,
    Up,
    Down,
    F11,
    A,
    D,
    PadA,
    PadStart,
    PadLeftShoulder,
    PadRightShoulder,
    Tab,
    PadB,  // the controller's right face button: back
    R,     // a practice run starts its part again
    PadY,  // the same on a controller
    Count
};

// A controller's analogue axes, -1 to 1 (x: right positive, y: down positive).
enum class Axis { PadLeftX, PadLeftY, Count };

// What the player used last: texts that say "tap" or "press" follow it.
enum class InputDevice { Pointer, Keyboard, Controller };

// Stable names for keys and axes ("Left", "PadA", "PadLeftX"): replays store them. Null /
// nothing for Count or an unknown name.
const char* KeyName(Key key);
bool KeyFromName(const std::string& name, Key& out);
const char* AxisName(Axis axis);
bool AxisFromName(const std::string& name, Axis& out);

enum class PointerPhase { Down, Move, Up };

struct PointerEvent {
    PointerPhase phase;
    int id;         // 0 for the mouse, the finger's id for a touch
    Vec2 position;  // screen pixels
    double time;    // game-clock seconds
};

// One raw input event as it waits for its frame: what a recorder stores and a player of a
// recording pushes back. A focus change is input too: it reaches the components at the start of
// the frame that takes it, and losing focus forgets every finger and key held.
struct InputEvent {
    enum class Kind { Pointer, Key, Axis, Focus };
    Kind kind = Kind::Pointer;
    PointerEvent pointer{PointerPhase::Down, 0, Vec2(0.0f), 0.0};  // Pointer
    Key key = Key::Escape;                                         // Key
    bool down = false;                                             // Key: pressed; Focus: gained
    Axis axis = Axis::PadLeftX;                                    // Axis
    float value = 0.0f;                                            // Axis
    double time = 0.0;  // game-clock seconds (a pointer's is pointer.time)
};

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int fingerId;
    Vec2 position;
    Vec2 deltaPosition;  // since the previous frame
    TouchPhase phase;
};

class Input {
public:
    static constexpr double kNow = -1.0;  // "stamp with the current game time"

    // Injection (window backend, scripted input). Events wait in a queue until the next frame.
    static void PushPointerDown(int id, float x, float y, double time = kNow);
    static void PushPointerMove(int id, float x, float y, double time = kNow);
    static void PushPointerUp(int id, float x, float y, double time = kNow);
    static void PushKeyDown(Key key, double time = kNow);
    static void PushKeyUp(Key key, double time = kNow);
    // A press and its release, both seen by the next frame.
    static void PushKey(Key key, double time = kNow);
    // A controller axis moved to value (clamped to -1..1; not finite counts as 0).
    static void PushAxis(Axis axis, float value, double time = kNow);
    // The window gained or lost focus.
    static void PushFocus(bool hasFocus, double time = kNow);
    // Mouse wheel notches (positive: turned away from the player, which scrolls a list up). They
    // count from the next frame, for that frame only, and stay out of run recordings: only the
    // menus read the wheel.
    static void PushScroll(float notches);
    static float mouseScrollDelta();
    // Any raw event, as recorded (a time below 0 is stamped with the current game time).
    static void Push(const InputEvent& event);

    // Called at the start of every frame with the events that frame takes, in order (often
    // none), before they are applied: the replay recorder listens here. One observer; null
    // removes it. It outlives World::Reset().
    using FrameObserver = std::function<void(const std::vector<InputEvent>& events)>;
    static void SetFrameObserver(FrameObserver observer);

    // With multi-touch off (the run switches it off) only the first finger down counts; the
    // others are dropped until every finger is up.
    static bool multiTouchEnabled() { return multiTouch_; }
    static void SetMultiTouchEnabled(bool on) { multiTouch_ = on; }

    // Whether the player has a touch screen (the window asks SDL for a direct touch device and
    // says so once a finger touches; headless and by default: none), so hints can speak of a
    // finger or of the mouse.
    static bool hasTouchScreen() { return touchScreen_; }
    static void SetHasTouchScreen(bool on) { touchScreen_ = on; }

    // The kind of input pushed last: a pointer, a key (Pad keys and axes count as the controller;
    // the window marks its d-pad's arrows as the controller too).
    static InputDevice lastDevice() { return lastDevice_; }
    static void NoteDevice(InputDevice d) { lastDevice_ = d; }

    // This frame's accepted pointer events, in the order they happened.
    static const std::vector<PointerEvent>& pointerEvents();

    // Mouse-style questions about the pointers (button 0 is any pointer; others are never down).
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButton(int button);
    static bool GetMouseButtonUp(int button);
    static Vec2 mousePosition();

    // Fingers down now, plus those that went up this frame.
    static int touchCount();
    static Touch GetTouch(int index);

    static bool GetKeyDown(Key key);
    static bool GetKey(Key key);
    static bool GetKeyUp(Key key);
    // The axis now (0 at rest).
    static float GetAxis(Axis axis);

    // Number of events waiting for the next frame.
    static size_t pendingCount();
    // Drops queued events and all pointer and key state (tests; the window losing focus).
    static void Clear();

    // Registers the frame hook that turns queued events into the frame's input. Idempotent; it
    // comes back by itself after World::Reset(). Modules that read the frame's pointer events
    // from their own hook call it first so that their hook runs after this one.
    static void EnsureHooked();

private:
    static inline bool multiTouch_ = true;
    static inline bool touchScreen_ = false;
    static inline InputDevice lastDevice_ = InputDevice::Pointer;
};

}  // namespace engine
