/*
 * Shows a short text in a fitted box and hides the panel when its countdown runs out. SetText sets
 * the seconds and the box, Update counts down by frame time and calls Hide, and RefreshUI, run on
 * each show, clears the flag that stops the count.
 */
#include "ui/tip_panel.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/time.h"
#include "engine/json_number.h"
#include "engine/ui/layout.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::Vec2;

void TipPanel::OnCreate() {
    if (engine::GameObject* g = PanelObject("tipText", false)) {
        tipText = g->GetComponent<engine::ui::Text>();
        if (!tipText) throw engine::ui::LayoutError("TipPanel: 'tipText' is not a text widget");
    }
    // Both widths are optional, so an absent key keeps the header's default.
    for (auto [key, field] : {std::pair{"textSizeMinWidth", &textSizeMinWidth},
                              std::pair{"textSizeMaxWidth", &textSizeMaxWidth}}) {
        const nlohmann::json* v = PanelField(key);
        if (v && !engine::JsonInt(*v, *field))
            throw engine::ui::LayoutError(std::string("TipPanel: '") + key +
                                          "' must be a whole number within range, not " +
                                          v->dump());
    }
}

void TipPanel::SetText(const std::string& text, float seconds) {
    timeHide = seconds;
    SetTextSize(tipText.Get(), text);
}

void TipPanel::Hide() {
    // Stops Update from asking for the hide again on every frame while the hide animation still
    // runs.
    isHide = true;
    UIManager::Instance()->HidePanel(UIType::TIP, true);
}

void TipPanel::Update() {
    if (isHide) return;
    timeHide -= engine::Time::deltaTime();
    if (timeHide <= 0) Hide();
}

// With the default widths 200 and 500, a text 350 wide gives a box 350 wide and a frame image 400
// wide; a text 800 wide gets a 500 box.
void TipPanel::SetTextSize(engine::ui::Text* text, const std::string& content) {
    engine::GameObject* frame = bgform.Get();
    if (!text || !frame) return;
    text->SetText(content);
    float w = text->preferredWidth();
    if (w <= float(textSizeMinWidth)) return;
    engine::ui::RectTransform* box = text->rectTransform();
    if (w <= float(textSizeMaxWidth)) {
        box->SetSize(Vec2(w, box->size().y));
    } else {
        box->SetSize(Vec2(float(textSizeMaxWidth), box->size().y));
        // The height is measured only after the width is set, because it depends on where the text
        // wraps.
        box->SetSize(Vec2(float(textSizeMaxWidth), std::ceil(text->preferredHeight())));
    }
    if (auto* bg = frame->GetComponent<engine::ui::Image>())
        bg->rectTransform()->SetSize(box->size() + Vec2(50.0f, 60.0f));
}

}  // namespace tavorix
