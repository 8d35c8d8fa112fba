#pragma once
// Keyboard and controller navigation over the buttons of one screen: a ring drawn around the
// focused button; the arrow keys, the d-pad and the left stick move it to the nearest button in
// that direction, Tab cycles through the buttons in the screen's order, Return, Space and the
// controller's A press the focused button. The screen on top decides which buttons take part
// (the source); when the list starts with another button (a panel opened) the first takes the
// focus.
//
//   FocusRing::SetSource([](std::vector<Button*>& out) { ButtonsOfTheScreenOnTop(out); });
//   FocusRing::SetColor(Vec4(1.0f, 0.88f, 0.4f, 1.0f));
//   FocusRing::EnsureHooked();        // the ring acts in every frame from now on
//
// The ring is four bars around the button on a canvas of its own (sorting order 850: above the
// game's screens, below the ad overlays); it takes no pointer input. It acts after the frame's pointer events are routed and before the components
// update. A source that gives nothing (a screen that navigates itself, a run) leaves the keys
// alone and hides the ring.
#include <functional>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace engine::ui {

class Button;

// Marks a widget tree the ring may move over when it is the screen on top (a kit overlay, a
// hint card); the game's panels are such trees by their own kind.
class FocusScope : public Component {};

class FocusRing {
public:
    static constexpr int sortingOrder = 850;
    // How far the stick must be pushed to move the ring (it moves once per push).
    static constexpr float stickThreshold = 0.6f;

    // Fills the (emptied) list with the buttons the ring moves over, in the screen's order; the
    // first takes the focus. The list keeps its room from frame to frame.
    using Source = std::function<void(std::vector<Button*>& out)>;
    static void SetSource(Source source);
    // The ring's colour.
    static void SetColor(const Vec4& colour);
    static void EnsureHooked();

    static Button* Focused();
    // The ring pressed a button in this frame: the key is spent (the run does not also start
    // on the A that closed its hint card).
    static bool PressedThisFrame();
    static void Focus(Button* b);
    // The ring's own object on screen (null when hidden).
    static GameObject* RingObject();

    enum class Direction { Up, Down, Left, Right };
    // The nearest button from the focused one in a direction (null: none that way).
    static Button* Neighbour(const std::vector<Button*>& buttons, Button* from, Direction d);

    // Forgets the focus, the source and the ring (tests).
    static void Reset();
};

}  // namespace engine::ui
