/*
 * Null-tolerant helpers for panel widgets, with one that fits a text to its width from a size
 * remembered on the text's own object.
 */
#include "ui/panel_support.h"

#include "engine/input/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "ui/ui_manager.h"

namespace tavorix {

void SetTextOf(engine::ui::Text* text, const std::string& value) {
    if (text) text->SetText(value);
}

namespace {
// Remembers the font size the layout gave a fitted text.
class LayoutFontSize : public engine::Component {
public:
    int size = 0;
};
}  // namespace

void SetFittedText(engine::ui::Text* text, const std::string& value, int smallest) {
    if (!text) return;
    auto* layout = text->gameObject()->GetComponent<LayoutFontSize>();
    // The first call stores the layout's size, so later calls start from it and a shorter text
    // grows back.
    if (!layout) {
        layout = text->gameObject()->AddComponent<LayoutFontSize>();
        layout->size = text->fontSize;
    }
    text->SetText(value);
    text->fontSize = layout->size;
    auto* rt = engine::ui::RectOf(text->gameObject());
    // Without a rectangle the text keeps the layout's full size.
    if (!rt) return;
    const float room = rt->rect().width;
    while (text->fontSize > smallest && text->preferredWidth() > room) --text->fontSize;
}

void SetActiveOf(engine::GameObject* go, bool active) {
    if (go) go->SetActive(active);
}

}  // namespace tavorix
