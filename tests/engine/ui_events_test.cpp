// Pointer routing to widgets, buttons, scroll views, sliders, drag areas and the test script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/ui_script.h"
#include "engine/ui/widgets.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;
using uitest::UiFixture;

namespace {

// Screen layout at 540 x 960 (scale 0.75, canvas centre at (270, 480)):
//   under + glass   upper left, glass lets input through
//   btn             upper right, with a text child that takes input
//   list            a 600 x 300 vertical list in the middle with ten 100-unit rows
const char* kScreen = R"J({"name": "root", "anchor": "stretch", "children": [
  {"name": "under", "pos": [-180, 350], "size": [300, 200], "image": {}, "button": {}},
  {"name": "glass", "pos": [-180, 350], "size": [300, 200], "canvasGroup": {"blocksRaycasts": false},
   "image": {"color": "#FFFFFF40"}},
  {"name": "btn", "pos": [180, 350], "size": [200, 100], "image": {"sprite": "btn_green"},
   "button": {"pressedSprite": "btn_yellow", "disabledSprite": "btn_gray"},
   "children": [{"name": "label", "anchor": "stretch", "text": {"text": "Go", "raycast": true}}]},
  {"name": "list", "pos": [0, -100], "size": [600, 300], "image": {"color": "#00000080"},
   "scrollView": {"content": "viewport/content", "viewport": "viewport"},
   "children": [{"name": "viewport", "anchor": "stretch", "image": {"color": "#FFFFFF00"},
                 "mask": true, "children": [
     {"name": "content", "anchor": "topStretch", "pivot": [0.5, 1], "size": [0, 1000], "children": [
       {"name": "row0", "anchor": "topStretch", "pivot": [0.5, 1], "pos": [0, 0], "size": [0, 100],
        "image": {}, "button": {}},
       {"name": "row3", "anchor": "topStretch", "pivot": [0.5, 1], "pos": [0, -300],
        "size": [0, 100], "image": {}, "button": {}}]}]}]}]})J";

// Builds kScreen anew for each test and records button clicks by path, in order. Input made
// through UIScript or Input::Push takes effect when frames run, so the tests call Frame() before
// they look at the outcome.
class EventsTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        root = Build(kScreen);
        for (const char* n :
             {"under", "btn", "list/viewport/content/row0", "list/viewport/content/row3"}) {
            std::string name = n;
            // The name is copied into the listener because the loop's string is gone by the time a
            // click arrives.
            root->Find(n)->GetComponent<Button>()->onClick.AddListener(
                [this, name] { clicks.push_back(name); });
        }
    }
    // UIScript takes paths from the canvas down, whereas root->Find takes them relative to root;
    // this bridges the two.
    static std::string P(const std::string& rel) { return "Canvas/root/" + rel; }
    GameObject* root = nullptr;
    std::vector<std::string> clicks;
};

}  // namespace

TEST_F(EventsTest, ClicksReachTheTopmostReceiverAndBubbleToItsButton) {
    UIScript::Click(P("btn/label"));  // the text takes the hit, its parent button the click
    Frame();
    // Tap presses a screen point and leaves the receiver to the raycast. Glass and under share a
    // centre, (270 - 180 * 0.75, 480 - 350 * 0.75) = (135, 217.5), as screen y grows downward.
    // Glass comes later among the children and so lies on top, yet the click must reach under.
    UIScript::Tap(UIScript::CenterOf(P("glass")));  // a group that lets input through
    Frame();
    EXPECT_EQ(clicks, (std::vector<std::string>{"btn", "under"}));
    EXPECT_EQ(EventSystem::RaycastTop(UIScript::CenterOf(P("glass"))), root->Find("under"));

    // Pressing, leaving the button and letting go elsewhere is no click.
    Vec2 c = UIScript::CenterOf(P("btn"));
    Input::PushPointerDown(0, c.x, c.y);
    Frame();
    EXPECT_TRUE(root->Find("btn")->GetComponent<Button>()->pressed());
    EXPECT_EQ(root->Find("btn")->GetComponent<Image>()->activeSprite()->name, "btn_yellow");
    // The button covers about x 330 to 480 and y 180 to 255, so (5, 5) is well outside. The
    // release must still clear the pressed state although it lands elsewhere.
    Input::PushPointerUp(0, 5, 5);
    Frame();
    EXPECT_EQ(clicks.size(), 2u);
    EXPECT_FALSE(root->Find("btn")->GetComponent<Button>()->pressed());

    // A replaced click action is the only one that runs.
    auto* btn = root->Find("btn")->GetComponent<Button>();
    // This also drops the listener added in SetUp. If that one still ran, the count below would be
    // 4 instead of 3.
    btn->onClick.RemoveAllListeners();
    btn->onClick.AddListener([&] { clicks.push_back("replaced"); });
    UIScript::Click(P("btn"));
    Frame();
    EXPECT_EQ(clicks.back(), "replaced");
    EXPECT_EQ(clicks.size(), 3u);
}

TEST_F(EventsTest, ADisabledButtonSwallowsTheClickAndShowsItsDisabledLook) {
    auto* btn = root->Find("btn")->GetComponent<Button>();
    btn->SetInteractable(false);
    UIScript::Click(P("btn"));
    Frame();
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(btn->image()->activeSprite()->name, "btn_gray");
    btn->SetInteractable(true);
    // A group above that is not interactable disables the button as well.
    auto* g = root->Find("btn")->AddComponent<CanvasGroup>();
    g->interactable = false;
    UIScript::Click(P("btn"));
    Frame();
    EXPECT_TRUE(clicks.empty());
    g->interactable = true;
    UIScript::Click(P("btn"));
    Frame();
    EXPECT_EQ(clicks, (std::vector<std::string>{"btn"}));
}

TEST_F(EventsTest, ADragOnAListRowScrollsTheListInsteadOfClickingTheRow) {
    auto* scroll = root->Find("list")->GetComponent<ScrollRect>();
    RectTransform* content = RectOf(root->Find("list/viewport/content"));
    std::vector<float> seen;
    // The normalized position is 1 at the top of the list and 0 at the bottom, so scrolling down
    // makes the recorded values fall.
    scroll->onValueChanged.AddListener([&](Vec2 n) { seen.push_back(n.y); });
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1.0f);

    // A press that moves only 5 px remains a click on the row, and the list must not report any
    // scrolling for it.
    UIScript::Drag(P("list/viewport/content/row0"), Vec2(0, -5), 1);  // under the threshold
    Frame();
    EXPECT_EQ(clicks, (std::vector<std::string>{"list/viewport/content/row0"}));
    EXPECT_TRUE(seen.empty());

    clicks.clear();
    UIScript::Drag(P("list/viewport/content/row0"), Vec2(0, -60), 6);  // finger up 60 px
    Frame();
    EXPECT_TRUE(clicks.empty()) << "the press became the list's drag";
    EXPECT_NEAR(content->anchoredPosition().y, 80.0f, 1e-3);  // 60 px at 0.75
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.size(), 2u) << "notified on every move";
    // The content is 1000 units high and the viewport 300, which leaves 700 to scroll. 80 of them
    // gives 1 - 80 / 700, about 0.886. The full 60 px count, including those moved before the drag
    // was recognised.
    EXPECT_NEAR(seen.back(), 1.0f - 80.0f / 700.0f, 1e-4);

    // Rows scrolled out of the viewport take no input where they would be.
    content->SetAnchoredPosition(Vec2(0, 0));
    Vec2 hidden = RectOf(root->Find("list/viewport/content/row3"))->ScreenCenter();
    EXPECT_EQ(EventSystem::RaycastTop(hidden), nullptr);

    scroll->SetVerticalNormalizedPosition(0.0f);
    EXPECT_NEAR(content->anchoredPosition().y, 700.0f, 1e-3);
}

TEST_F(EventsTest, ListEdgesAreElasticOrClamped) {
    auto* scroll = root->Find("list")->GetComponent<ScrollRect>();
    RectTransform* content = RectOf(root->Find("list/viewport/content"));
    Vec2 start = UIScript::CenterOf(P("list"));
    Input::PushPointerDown(0, start.x, start.y);
    // Five moves are queued before one frame handles them together. 150 px are 200 canvas units,
    // hence the lower limit of -200 below: the content must lag behind the finger.
    for (int k = 1; k <= 5; ++k) Input::PushPointerMove(0, start.x, start.y + 30.0f * k);
    Frame();  // pulled 150 px down past the top, finger still down
    float pulled = content->anchoredPosition().y;
    EXPECT_LT(pulled, -20.0f) << "the content follows past the edge";
    EXPECT_GT(pulled, -200.0f) << "but less than the finger";
    Input::PushPointerUp(0, start.x, start.y + 150.0f);
    // Sixty frames give the content time to return after the release; a single one would not show
    // where it settles.
    Frame(60);
    EXPECT_NEAR(content->anchoredPosition().y, 0.0f, 1e-3) << "springs back";

    scroll->movementType = ScrollRect::MovementType::Clamped;
    UIScript::DragAt(start, Vec2(0, 150), 5);
    Frame();
    EXPECT_NEAR(content->anchoredPosition().y, 0.0f, 1e-3);
    // 900 px are 1200 units, more than the 700 that can be scrolled, so the content has to stop at
    // 700. The pointer itself leaves the screen on the way, and the drag still counts.
    UIScript::DragAt(start, Vec2(0, -900), 5);  // far past the bottom
    Frame(30);
    EXPECT_NEAR(content->anchoredPosition().y, 700.0f, 1e-3);
}

TEST_F(UiFixture, SliderFollowsThePointerAndItsFillAndHandleFollowTheValue) {
    // This test builds its own widget on the plain fixture. Fill and handle are driven through
    // their anchors: the value becomes the fill's right anchor and the handle's horizontal anchor,
    // each within its stretched area.
    GameObject* s = Build(R"J({"name": "s", "size": [400, 40], "image": {"sprite": "slider_bg"},
        "slider": {"value": 0.2, "fill": "fillArea/fill", "handle": "handleArea/handle"},
        "children": [
          {"name": "fillArea", "anchor": "stretch", "children": [
            {"name": "fill", "anchor": "stretch", "image": {"sprite": "slider_fill"}}]},
          {"name": "handleArea", "anchor": "stretch", "children": [
            {"name": "handle", "anchor": "centerStretch", "size": [40, 0],
             "image": {"sprite": "slider_knob"}}]}]})J");
    auto* slider = s->GetComponent<Slider>();
    EXPECT_FLOAT_EQ(slider->value(), 0.2f);
    EXPECT_FLOAT_EQ(RectOf(s->Find("fillArea/fill"))->anchorMax().x, 0.2f);
    std::vector<float> values;
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
    ScreenRect r = RectOf(s)->ScreenBounds();
    // A press on the bar sets the value without touching the handle: three quarters along the
    // width gives 0.75.
    UIScript::Tap(Vec2(r.x + r.width * 0.75f, r.y + r.height * 0.5f));
    Frame();
    EXPECT_NEAR(slider->value(), 0.75f, 1e-4);
    EXPECT_NEAR(RectOf(s->Find("handleArea/handle"))->anchorMin().x, 0.75f, 1e-4);
    // The drag starts at the middle and travels one full width, ending at 150 % of the bar; the
    // value is clamped to 1.
    UIScript::DragAt(Vec2(r.x + r.width * 0.5f, r.y + 10), Vec2(r.width, 0), 4);  // past the end
    Frame();
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    ASSERT_FALSE(values.empty());
    EXPECT_FLOAT_EQ(values.back(), 1.0f);
    // A notification would append 0.1 to the list, so a last entry of still 1 shows that the
    // listener was not called.
    slider->SetValueWithoutNotify(0.1f);
    EXPECT_FLOAT_EQ(values.back(), 1.0f);
}

TEST_F(UiFixture, AFullScreenDragAreaSteersWithDeltasInPixels) {
    GameObject* area = Build(R"J({"name": "steer", "anchor": "stretch", "dragArea": true})J");
    auto* ev = area->GetComponent<PointerEvents>();
    std::vector<std::string> log;
    float moved = 0;
    ev->onBeginDrag = [&](PointerEventData& e) {
        // The logged position is where the finger went down, 100, not where the movement grew long
        // enough to become a drag.
        log.push_back("begin@" + std::to_string(int(e.pressPosition.x)));
    };
    ev->onDrag = [&](PointerEventData& e) { moved += e.delta.x; };
    ev->onEndDrag = [&](PointerEventData&) { log.push_back("end"); };
    // Six steps of 20 px add up to 120. In canvas units at scale 0.75 the sum would be 160, so the
    // check below also fixes the unit.
    UIScript::DragAt(Vec2(100, 700), Vec2(120, 0), 6);
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"begin@100", "end"}));
    // The move that crosses the threshold begins the drag and is reported with the rest.
    EXPECT_NEAR(moved, 120.0f, 1e-3);
    UIScript::Tap(Vec2(50, 50));
    Frame();
    EXPECT_EQ(log.size(), 2u) << "a tap is no drag";
}

TEST_F(EventsTest, ScriptRefusesMissingInactiveAndCoveredWidgets) {
    // The script refuses at the call itself, before a frame runs, so a wrong path fails where it
    // is written instead of passing as a click that did nothing.
    EXPECT_THROW(UIScript::Click(P("nothing")), UIScriptError);
    root->Find("btn")->SetActive(false);
    EXPECT_THROW(UIScript::Click(P("btn")), UIScriptError);
    root->Find("btn")->SetActive(true);
    // "glass" is no receiver; the button under it is what a click there reaches.
    try {
        // row3 exists and is active but lies below the viewport's edge. The message has to name
        // the widget so that a failing script can be traced to it.
        UIScript::Click(P("list/viewport/content/row3"));
        ADD_FAILURE() << "a row outside the viewport was clicked";
    } catch (const UIScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("row3"), std::string::npos);
    }
    // Back is delivered as the Escape key, and its down state is visible in the frame that handles
    // it.
    UIScript::PressBack();
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(Key::Escape));
}
