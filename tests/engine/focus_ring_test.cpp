// The focus ring: the screen's first button takes the focus, the arrows and the stick move it to
// the nearest button that way, Tab cycles, Return, Space and A press, and a screen that gives no
// buttons leaves the ring hidden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/focus_ring.h"
#include "engine/ui/widgets.h"
#include "ui_test_support.h"

namespace {

using engine::GameObject;
using engine::Input;
using engine::Key;
using engine::ui::Button;
using engine::ui::FocusRing;

// Three buttons in a row at the top, one below the middle one, one far below on the left:
//   a  b  c
//      d
//   e
const char* kGrid = R"J({"name": "root", "anchor": "stretch", "children": [
  {"name": "a", "pos": [-220, 300], "size": [160, 100], "image": {}, "button": {}},
  {"name": "b", "pos": [0, 300], "size": [160, 100], "image": {}, "button": {}},
  {"name": "c", "pos": [220, 300], "size": [160, 100], "image": {}, "button": {}},
  {"name": "d", "pos": [0, 100], "size": [160, 100], "image": {}, "button": {}},
  {"name": "e", "pos": [-220, -300], "size": [160, 100], "image": {}, "button": {}}]})J";

class FocusRingTest : public uitest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        FocusRing::Reset();
        root = Build(kGrid);
        for (const char* n : {"a", "b", "c", "d", "e"}) {
            Button* b = root->Find(n)->GetComponent<Button>();
            const std::string name = n;
            b->onClick.AddListener([this, name] { pressed.push_back(name); });
            buttons.push_back(b);
        }
        FocusRing::SetSource([this](std::vector<Button*>& out) { out = shown; });
        FocusRing::EnsureHooked();
        shown = buttons;
        Frame();
    }
    void TearDown() override {
        FocusRing::Reset();
        UiFixture::TearDown();
    }
    std::string Focused() const {
        Button* b = FocusRing::Focused();
        return b ? b->gameObject()->name() : "";
    }
    void Press(Key k) {
        Input::PushKey(k);
        Frame();
    }
    GameObject* root = nullptr;
    std::vector<Button*> buttons, shown;
    std::vector<std::string> pressed;
};

TEST_F(FocusRingTest, ArrowsMoveToTheNearestButtonThatWayAndStopAtTheEdge) {
    EXPECT_EQ(Focused(), "a") << "the first button takes the focus";
    ASSERT_NE(FocusRing::RingObject(), nullptr);
    struct Step {
        Key key;
        const char* then;
    } steps[] = {{Key::Right, "b"}, {Key::Down, "d"},  {Key::Down, "e"},
                 {Key::Down, "e"},  {Key::Up, "a"},    // straight above beats nearer aside
                 {Key::Right, "b"}, {Key::Right, "c"}, {Key::Right, "c"},
                 {Key::Left, "b"},  {Key::Left, "a"},  {Key::Left, "a"}};
    for (const Step& s : steps) {
        Press(s.key);
        EXPECT_EQ(Focused(), s.then) << engine::KeyName(s.key);
    }
    EXPECT_TRUE(pressed.empty()) << "moving presses nothing";
}

TEST_F(FocusRingTest, TabCyclesReturnSpaceAndAPressAndTheStickMovesOncePerPush) {
    for (const char* want : {"b", "c", "d", "e", "a"}) {
        Press(Key::Tab);
        EXPECT_EQ(Focused(), want);
    }
    Press(Key::Return);
    Press(Key::Space);
    Press(Key::PadA);
    EXPECT_EQ(pressed, (std::vector<std::string>{"a", "a", "a"}));
    // A push held for many frames moves once; let go and pushed again, once more.
    Input::PushAxis(engine::Axis::PadLeftX, 1.0f);
    Frame(10);
    EXPECT_EQ(Focused(), "b");
    Input::PushAxis(engine::Axis::PadLeftX, 0.0f);
    Frame();
    Input::PushAxis(engine::Axis::PadLeftY, 0.9f);  // down
    Frame(5);
    EXPECT_EQ(Focused(), "d");
    Input::PushAxis(engine::Axis::PadLeftY, 0.0f);
    Frame();
}

TEST_F(FocusRingTest, HiddenOrDisabledButtonsAreSkippedAndANewScreenFocusesItsFirst) {
    buttons[1]->SetInteractable(false);  // b
    Press(Key::Right);
    EXPECT_EQ(Focused(), "c") << "past the disabled one";
    root->Find("c")->SetActive(false);
    Frame();
    EXPECT_EQ(Focused(), "a") << "the focused button went: the first takes it";
    // Another screen on top: its first button.
    shown = {buttons[3], buttons[4]};
    Frame();
    EXPECT_EQ(Focused(), "d");
    // A screen that navigates itself (or a run): no ring, and keys press nothing.
    shown.clear();
    Press(Key::Return);
    EXPECT_EQ(FocusRing::Focused(), nullptr);
    EXPECT_EQ(FocusRing::RingObject(), nullptr);
    EXPECT_TRUE(pressed.empty());
}

}  // namespace
