#pragma once
// Scripted input for tests and the autoplay: find widgets by their scene path and press, drag or
// send the back key the way a player would. Events go through the input queue, so they take
// effect in the next frame (World::Frame), exactly like real input.
//
//   engine::ui::UIScript::Click("UIManager/SetPanel/frame/btnClose");
//   engine::World::Get().Frame(1.0 / 60);
#include <stdexcept>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace engine::ui {

class UIScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UIScript {
public:
    // The object at a scene path ("UIManager/SetPanel/frame"), active scene first, then the
    // persistent one; null when there is none.
    static GameObject* Find(const std::string& path);
    // The same, throwing UIScriptError when it is missing or not active.
    static GameObject* Require(const std::string& path);
    // The centre of a widget's rectangle in screen pixels.
    static Vec2 CenterOf(const std::string& path);

    // Down and up at the widget's centre. Throws UIScriptError when the widget is missing,
    // inactive, or covered there by a widget outside it (the click would land elsewhere).
    static void Click(const std::string& path, int pointerId = 0);
    static void Tap(const Vec2& screen, int pointerId = 0);
    // Press at the widget's centre, move by delta (screen pixels) in steps, release.
    static void Drag(const std::string& path, const Vec2& delta, int steps = 4, int pointerId = 0);
    static void DragAt(const Vec2& from, const Vec2& delta, int steps = 4, int pointerId = 0);
    static void PressBack();
};

}  // namespace engine::ui
