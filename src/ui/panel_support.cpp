#include "ui/panel_support.h"

#include "engine/input/input.h"
#include "engine/ui/graphic.h"
#include "ui/ui_manager.h"

namespace tavorix {

bool EscapeForOpenPanel() {
    if (!engine::Input::GetKeyDown(engine::Key::Escape)) return false;
    UIManager* ui = UIManager::InstanceIfExists();
    if (!ui) return true;
    if (!ui->panelStack.empty()) return false;
    for (int t = 0; t < kUITypeCount; ++t)
        if (UIManager::IsStacked(UIType(t)) && ui->IsActive(UIType(t))) return false;
    return true;
}

void SetTextOf(engine::ui::Text* text, const std::string& value) {
    if (text) text->SetText(value);
}

void SetActiveOf(engine::GameObject* go, bool active) {
    if (go) go->SetActive(active);
}

}  // namespace tavorix
