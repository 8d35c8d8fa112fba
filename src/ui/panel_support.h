#pragma once
// Helpers the result screens share: widgets from a panel's "panel" block by type, the coin
// counter text, and whether Escape belongs to a non-stacked panel this frame.
#include <string>

#include "engine/core/game_object.h"
#include "engine/ui/layout.h"
#include "ui/ui_base.h"

namespace tavorix {

// True in the frame Escape goes down while no stacked panel is open or closing (those take the
// back key through the panel manager).
bool EscapeForOpenPanel();

// Sets a text widget if there is one.
void SetTextOf(engine::ui::Text* text, const std::string& value);
// Activates or deactivates an object if there is one.
void SetActiveOf(engine::GameObject* go, bool active);

}  // namespace tavorix
