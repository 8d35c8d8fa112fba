#pragma once
// Helpers the result screens share: widgets from a panel's "panel" block by type, the coin
// counter text, texts that shrink to stay on their line, and whether Escape belongs to a
// non-stacked panel this frame.
#include <string>

#include "engine/core/game_object.h"
#include "engine/ui/layout.h"
#include "ui/ui_base.h"

namespace tavorix {


// Sets a text widget if there is one.
void SetTextOf(engine::ui::Text* text, const std::string& value);
// Sets a text that grows with play (a coin counter, a score) and shrinks its font from the
// layout's size, down to `smallest`, until it fits its rectangle's width on one line.
void SetFittedText(engine::ui::Text* text, const std::string& value, int smallest = 16);
// A component of the object at path under root (a list item's widgets); null when absent.
template <class T>
T* Child(engine::GameObject* root, const char* path) {
    engine::GameObject* g = root ? root->Find(path) : nullptr;
    return g ? g->GetComponent<T>() : nullptr;
}
// Activates or deactivates an object if there is one.
void SetActiveOf(engine::GameObject* go, bool active);

}  // namespace tavorix
