/*
 * Turns scene paths into screen points and feeds pointer and key events to the input queue. Find
 * and Require look the object up, CenterOf turns it into a point, and Click or Drag passes that
 * point on. Failures throw before an event is queued, so a failed call leaves no half-finished
 * press.
 */
#include "engine/ui/ui_script.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

GameObject* UIScript::Find(const std::string& path) {
    if (Scene* s = SceneManager::ActiveScene())
        if (GameObject* g = s->Find(path)) return g;
    if (Scene* s = SceneManager::PersistentScene())
        if (GameObject* g = s->Find(path)) return g;
    return nullptr;
}

GameObject* UIScript::Require(const std::string& path) {
    GameObject* g = Find(path);
    if (!g) throw UIScriptError("ui script: no object at '" + path + "'");
    if (!g->activeInHierarchy()) throw UIScriptError("ui script: '" + path + "' is not active");
    return g;
}

Vec2 UIScript::CenterOf(const std::string& path) {
    GameObject* g = Require(path);
    RectTransform* r = RectOf(g);
    if (!r || !r->rootCanvas()) throw UIScriptError("ui script: '" + path + "' is not on a canvas");
    return r->ScreenCenter();
}

void UIScript::Click(const std::string& path, int pointerId) {
    GameObject* g = Require(path);
    Vec2 c = CenterOf(path);
    GameObject* hit = EventSystem::RaycastTop(c);
    if (!hit) throw UIScriptError("ui script: nothing takes input at the centre of '" + path + "'");
    // A hit on a descendant counts, since a label or icon inside the widget may be what the ray
    // meets first.
    if (hit != g && !hit->IsChildOf(g))
        throw UIScriptError("ui script: '" + path + "' is covered by '" + hit->Path() + "'");
    Tap(c, pointerId);
}

void UIScript::Tap(const Vec2& p, int pointerId) {
    Input::PushPointerDown(pointerId, p.x, p.y);
    Input::PushPointerUp(pointerId, p.x, p.y);
}

void UIScript::Drag(const std::string& path, const Vec2& delta, int steps, int pointerId) {
    DragAt(CenterOf(path), delta, steps, pointerId);
}

void UIScript::DragAt(const Vec2& from, const Vec2& delta, int steps, int pointerId) {
    // Zero or negative steps become one, which also keeps the division below valid. With delta 100
    // and 4 steps the moves land at 25, 50, 75 and 100, so the release is where the last move
    // ended.
    steps = std::max(1, steps);
    Input::PushPointerDown(pointerId, from.x, from.y);
    for (int k = 1; k <= steps; ++k) {
        Vec2 p = from + delta * (float(k) / float(steps));
        Input::PushPointerMove(pointerId, p.x, p.y);
    }
    Vec2 end = from + delta;
    Input::PushPointerUp(pointerId, end.x, end.y);
}

void UIScript::PressBack() {
    Input::PushKey(Key::Escape);
}

}  // namespace engine::ui
