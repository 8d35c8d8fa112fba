// What a replay's frames and inputs may be before the game server believes them: a device's
// frame times, a finger's speed, a digitiser's report rate and the glass's edges. (The verifier
// asks this of every submitted run; the world boards' tests send it one that breaks each.)
#include <gtest/gtest.h>

#include <functional>

#include "gameplay/replay_limits.h"

namespace tavorix::testing {
namespace {

engine::InputEvent Pointer(engine::PointerPhase phase, float x, float y, double time) {
    engine::InputEvent e;
    e.kind = engine::InputEvent::Kind::Pointer;
    e.pointer = {phase, 0, engine::Vec2(x, y), time};
    e.time = time;
    return e;
}

// Two seconds at 60 frames a second on a 540x960 screen: a press, a drag of 5 px a frame
// (300 px a second, 0.56 widths), a release.
Replay Plausible() {
    Replay r;
    r.frameTimes = {{1.0 / 60.0, 120}};
    r.inputs.push_back({1, Pointer(engine::PointerPhase::Down, 270, 700, 0.0)});
    for (int f = 2; f < 100; ++f)
        r.inputs.push_back(
            {f, Pointer(engine::PointerPhase::Move, 270.0f + 5.0f * float(f - 1), 700, f / 60.0)});
    r.inputs.push_back({100, Pointer(engine::PointerPhase::Up, 765, 700, 100 / 60.0)});
    return r;
}

TEST(ReplayLimits, InputsNoDeviceMakesAreNamedAndRealOnesPass) {
    EXPECT_EQ(ImpossibleInput(Plausible()), std::nullopt);
    struct Case {
        const char* name;
        std::function<void(Replay&)> edit;
        const char* says;  // nullopt when empty
    };
    const Case cases[] = {
        {"a frame of a second", [](Replay& r) { r.frameTimes.push_back({1.0, 1}); },
         "lasted 1 s each, longer than"},
        {"frozen frames", [](Replay& r) { r.frameTimes.insert(r.frameTimes.begin(), {0.0, 50}); },
         "50 of 170 frames lasted less than"},
        {"a loop's first frame of no time",
         [](Replay& r) { r.frameTimes.insert(r.frameTimes.begin(), {0.0, 1}); }, nullptr},
        {"a jump of 1000 px in a frame (111 widths a second)",
         [](Replay& r) { r.inputs[50].event.pointer.position.x -= 1000.0f; },
         "screen widths a second"},
        {"a thousand events in one frame",
         [](Replay& r) {
             for (int i = 0; i < 1000; ++i)
                 r.inputs.insert(r.inputs.begin() + 60,
                                 {60, Pointer(engine::PointerPhase::Move, 860, 700, 1.0)});
         },
         "more than 25 input events"},
        {"a pointer far below the screen",
         [](Replay& r) { r.inputs[0].event.pointer.position.y = 3000.0f; }, "off a 540x960"},
        {"a new press may come anywhere on the screen",
         [](Replay& r) {
             r.inputs.push_back({110, Pointer(engine::PointerPhase::Down, 10, 10, 110 / 60.0)});
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay r = Plausible();
        c.edit(r);
        const auto why = ImpossibleInput(r);
        if (!c.says) {
            EXPECT_EQ(why, std::nullopt);
            continue;
        }
        ASSERT_TRUE(why);
        EXPECT_NE(why->find(c.says), std::string::npos) << *why;
    }
}

}  // namespace
}  // namespace tavorix::testing
