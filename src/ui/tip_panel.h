#pragma once
// The toast: a short text in a box that closes itself after a few seconds. One at a time; a new
// toast replaces the text and restarts the count.
//
// Layout fields ("panel" block): "tipText" (path of the text widget), optional
// "textSizeMinWidth" and "textSizeMaxWidth".
#include <string>

#include "engine/ui/graphic.h"
#include "ui/ui_base.h"

namespace tavorix {

class TipPanel : public UIBase {
public:
    engine::Ref<engine::ui::Text> tipText;
    int textSizeMinWidth = 200;
    int textSizeMaxWidth = 500;
    float timeHide = 1.5f;
    bool isHide = false;

    void SetText(const std::string& text, float seconds);
    void Hide();
    // Sets the text and fits the box: a short text keeps the box as it was; a longer one widens
    // the box up to the maximum width and then wraps and grows in height. The frame's image is
    // the box plus a margin of (50, 60).
    void SetTextSize(engine::ui::Text* text, const std::string& content);

    void RefreshUI() override { isHide = false; }
    void Update() override;

protected:
    void OnCreate() override;
};

}  // namespace tavorix
