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
#include <cstdint>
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
// the house-ad screen also accepts.
enum class Key { Escape, B, Space, Return, Backspace, Left, Right, Up, Down, F11, Count };

enum class PointerPhase { Down, Move, Up };

struct PointerEvent {
    PointerPhase phase;
    int id;         // 0 for the mouse, the finger's id for a touch
    Vec2 position;  // screen pixels
    double time;    // game-clock seconds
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

    // With multi-touch off (the run switches it off) only the first finger down counts; the
    // others are dropped until every finger is up.
    static bool multiTouchEnabled() { return multiTouch_; }
    static void SetMultiTouchEnabled(bool on) { multiTouch_ = on; }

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
};

}  // namespace engine
