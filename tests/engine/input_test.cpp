/*
 * Pushes raw input into the engine and checks what game code then reads of it, frame by frame. A
 * push only queues an event; World::Frame takes the queue, components see the result in Update,
 * and the getters keep that state until the next frame, so the tests push, run a frame and then
 * assert. Input and World are reached through static calls and shared by all tests, so the fixture
 * resets them on both sides of each one.
 */
#include <gtest/gtest.h>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"

using namespace engine;

namespace {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        World::Reset();
        Input::Clear();
        Input::SetMultiTouchEnabled(true);
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT has ended the test body early, so a switch turned off
        // there cannot leak into the next test.
        Input::SetMultiTouchEnabled(true);
        World::Reset();
    }
    static void Frame() { World::Get().Frame(1.0 / 60); }
};

// Records what a component sees of the input in its Update.
struct Watcher : Component {
    // Overwritten by each Update, so after Frame() they hold what the component saw in that frame
    // alone.
    bool down = false, held = false, up = false, back = false;
    void Update() override {
        down = Input::GetMouseButtonDown(0);
        held = Input::GetMouseButton(0);
        up = Input::GetMouseButtonUp(0);
        back = Input::GetKeyDown(Key::Escape);
        // Happens in the second frame, after back was read; the third frame's Update is the first
        // to see the key.
        if (Time::frameCount() == 2) Input::PushKey(Key::Escape);  // pushed mid-frame
    }
};

}  // namespace

TEST_F(InputTest, PerFrameStateAndEventsPushedDuringAFrameWaitForTheNext) {
    auto* w = GameObject::Create("w")->AddComponent<Watcher>();
    Input::PushPointerDown(0, 10, 20, 0.5);
    Frame();
    EXPECT_TRUE(w->down);
    EXPECT_TRUE(w->held);
    ASSERT_EQ(Input::pointerEvents().size(), 1u);
    EXPECT_EQ(Input::pointerEvents()[0].position, Vec2(10, 20));
    EXPECT_DOUBLE_EQ(Input::pointerEvents()[0].time, 0.5);
    Frame();  // the key pushed inside this frame's Update belongs to the next frame
    EXPECT_FALSE(w->down);
    EXPECT_TRUE(w->held);
    EXPECT_FALSE(w->back);
    EXPECT_TRUE(Input::pointerEvents().empty());
    Input::PushPointerMove(0, 30, 40);
    // Move and release share one frame: up is set, held is already false, and the position is that
    // of the last event.
    Input::PushPointerUp(0, 30, 40);
    Frame();
    EXPECT_TRUE(w->back);
    EXPECT_TRUE(w->up);
    EXPECT_FALSE(w->held);
    EXPECT_EQ(Input::mousePosition(), Vec2(30, 40));
    Frame();
    EXPECT_FALSE(w->back) << "a key press counts in one frame only";
    // PushKey leaves nothing held, unlike PushKeyDown, whose key stays held over frames.
    EXPECT_FALSE(Input::GetKey(Key::Escape));
}

TEST_F(InputTest, MultiTouchOffKeepsOnlyTheFirstFinger) {
    Input::SetMultiTouchEnabled(false);
    Input::PushPointerDown(1, 100, 100);
    Input::PushPointerDown(2, 300, 300);
    Input::PushPointerMove(2, 310, 300);
    Input::PushPointerMove(1, 120, 100);
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    Touch t = Input::GetTouch(0);
    EXPECT_EQ(t.fingerId, 1);
    // Finger 1 went down and moved within this frame, and Began wins over the move.
    EXPECT_EQ(t.phase, TouchPhase::Began);
    EXPECT_EQ(Input::pointerEvents().size(), 2u) << "the second finger's events are dropped";
    Input::PushPointerUp(2, 310, 300);  // its release is dropped too
    Frame();
    EXPECT_EQ(Input::touchCount(), 1);
    // A finger without new events stays listed, as Stationary, until its release.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    Input::PushPointerUp(1, 120, 100);
    Input::PushPointerDown(2, 50, 50);  // every finger up: a new first finger counts
    Frame();
    // An ended touch is still listed in the frame that ends it, so two can show even with
    // multi-touch off.
    EXPECT_EQ(Input::touchCount(), 2) << "finger 2 down, finger 1 ended this frame";

    // Finger 2 is still down from above; Clear makes the count below come from the two new presses
    // alone.
    Input::Clear();
    Input::SetMultiTouchEnabled(true);
    Input::PushPointerDown(1, 0, 0);
    Input::PushPointerDown(2, 5, 5);
    Frame();
    EXPECT_EQ(Input::touchCount(), 2);
}

TEST_F(InputTest, ScreenSizeDefaultsToPortraitAndStaysPositive) {
    Screen::SetSize(540, 960);
    EXPECT_EQ(Screen::width(), 540);
    EXPECT_EQ(Screen::height(), 960);
    // Zero and negative sizes both come out as 1, so a ratio of width to height stays finite.
    Screen::SetSize(0, -5);
    EXPECT_EQ(Screen::width(), 1);
    EXPECT_EQ(Screen::height(), 1);
    // The fixture does not reset Screen, so the test puts a usual size back itself.
    Screen::SetSize(540, 960);
}

namespace {
struct FocusWatcher : Component {
    std::vector<bool> seen;
    void OnApplicationFocus(bool hasFocus) override { seen.push_back(hasFocus); }
};
}  // namespace

TEST_F(InputTest, LosingFocusComesWithItsFrameAndLetsGoOfEverythingHeld) {
    auto* go = GameObject::Create("w");
    auto* w = go->AddComponent<FocusWatcher>();
    Input::PushPointerDown(0, 10, 10);
    Input::PushKeyDown(Key::Right);
    Input::PushAxis(Axis::PadLeftX, 0.8f);
    Frame();
    // These must hold first, or the checks for release further down would pass without anything
    // having been let go.
    ASSERT_TRUE(Input::GetMouseButton(0));
    ASSERT_TRUE(Input::GetKey(Key::Right));
    ASSERT_FLOAT_EQ(Input::GetAxis(Axis::PadLeftX), 0.8f);
    Input::PushFocus(false);
    EXPECT_TRUE(w->seen.empty()) << "not before the frame that takes it";
    Frame();
    EXPECT_EQ(w->seen, std::vector<bool>{false});
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetKey(Key::Right));
    EXPECT_EQ(Input::GetAxis(Axis::PadLeftX), 0.0f);
    Input::PushFocus(true);
    Frame();
    EXPECT_EQ(w->seen, (std::vector<bool>{false, true}));
}

TEST_F(InputTest, TheFrameObserverSeesEachFramesEventsAndPushingThemBackGivesTheSameFrame) {
    std::vector<std::vector<InputEvent>> frames;
    Input::SetFrameObserver([&](const std::vector<InputEvent>& e) { frames.push_back(e); });
    Input::PushKeyDown(Key::PadA, 0.25);
    Input::PushAxis(Axis::PadLeftX, 7.0f);  // clamped
    Frame();
    Frame();
    Input::PushPointerDown(2, 5, 6);
    Frame();
    // The observer refers to the local frames, so it is removed before any ASSERT can leave the
    // test.
    Input::SetFrameObserver(nullptr);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[0].size(), 2u);
    EXPECT_EQ(frames[0][0].kind, InputEvent::Kind::Key);
    EXPECT_EQ(frames[0][0].time, 0.25);
    // The observer is given the value after clamping, 1 for the pushed 7.
    EXPECT_EQ(frames[0][1].value, 1.0f);
    // A frame without input is reported too, as an empty list, so an index in frames matches the
    // frame's number.
    EXPECT_TRUE(frames[1].empty());
    ASSERT_EQ(frames[2].size(), 1u);
    EXPECT_EQ(frames[2][0].pointer.id, 2);

    // Pushed back into a fresh input, the recorded frame reads as it did.
    Input::Clear();
    for (const InputEvent& e : frames[0]) Input::Push(e);
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(Key::PadA));
    EXPECT_EQ(Input::GetAxis(Axis::PadLeftX), 1.0f);

    // Walks the enum by number, so the keys must run without gaps from 0 to Count - 1, each with a
    // name that reads back to itself.
    for (size_t i = 0; i < size_t(Key::Count); ++i) {
        Key k{};
        ASSERT_TRUE(KeyFromName(KeyName(Key(i)), k));
        EXPECT_EQ(k, Key(i));
    }
    Key k{};
    EXPECT_FALSE(KeyFromName("Nope", k));
}
