#pragma once
// Small widgets that panels carry: the first-play hint card, the plain button class, the
// highlight sweep and the frame-rate overlay. Layouts add them by type name:
//   "button": { "class": "MyButton", ... }
//   "components": [ { "type": "UIShiny", "rootImage": ".", "rightImage": "shine", "speed": 5,
//                     "moveMethod": "Horizontal" } ]
//   "components": [ { "type": "GameTipPanel", "btnClose": "btnClose", "StartTips": "/startTips" } ]
//   "components": [ { "type": "ShowFPS", "TargetFrame": 30 } ]
#include <string>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace tavorix {

// A plain button; the layouts name it as a button class.
class MyButton : public engine::ui::Button {};

// The first-play hint card of the run (not a managed panel).
class GameTipPanel : public engine::Component {
public:
    engine::Ref<engine::GameObject> btnClose;
    engine::Ref<engine::GameObject> StartTips;

    // The close button: shows the start hint if there is one and hides the card.
    void CloseClick();
    // Words the card's "Text" and the start hint's "Text" to the player's device.
    void OnEnable() override;

    // What the card says: a finger on a touch screen, the mouse everywhere else.
    static std::string CardText(bool touchScreen);
    static std::string StartText(bool touchScreen);
    // The same for the input the player used last: the keys or the controller get their own
    // words; a pointer gets the finger or the mouse as above.
    static std::string CardText(engine::InputDevice last, bool touchScreen);
    static std::string StartText(engine::InputDevice last, bool touchScreen);
    // Words the texts again when the player changes input while the card is up.
    void Update() override;

private:
    void Word();
    engine::InputDevice worded_ = engine::InputDevice::Pointer;
};

// A highlight that sweeps across an image again and again.
class UIShiny : public engine::Component {
public:
    enum class MoveMethod { Horizontal = 0, Vertical = 1 };

    engine::Ref<engine::ui::Image> rootImage;
    engine::Ref<engine::ui::Image> rightImage;  // the highlight
    MoveMethod moveMethod = MoveMethod::Horizontal;
    float speed = 5.0f;
    float width = 0.0f;
    float height = 0.0f;

    void Start() override;
    void Update() override;
};

// A debugging overlay with the measured frame rate.
class ShowFPS : public engine::Component {
public:
    float fpsMeasuringDelta = 2.0f;
    int TargetFrame = 30;
    float timePassed = 0.0f;
    int m_FrameCount = 0;
    float m_FPS = 0.0f;

    // "FPS: " and the value.
    std::string label() const;
    // The text widget that shows the label (made at start when the object is on a canvas).
    engine::ui::Text* labelText() const { return text_.Get(); }

    void Start() override;
    void Update() override;

private:
    void PlaceLabel();
    engine::Ref<engine::ui::Text> text_;
};

}  // namespace tavorix
