/*
 * Drives tweens by calling the world's frame step by hand with fixed time steps, then compares the
 * animated values with ones worked out on paper. The easing curves are tested alone, as plain
 * functions. The other tests create a tween, advance the world and look at the value, the
 * callbacks and whether the tween is still active. World, time scale and the list of running
 * tweens are global, so the fixture resets them around each test. Most tweens are set to linear
 * easing, which makes the expected value simply start plus distance times elapsed share.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"

using namespace engine;

namespace {

class TweenTest : public ::testing::Test {
protected:
    void SetUp() override { World::Reset(); }
    // The tweens hold lambdas that refer to locals of the test body, and those are gone by now.
    // The reset drops such tweens before another frame can call them, and the time scale goes back
    // to 1 because one test stops time.
    void TearDown() override {
        Time::SetTimeScale(1.0f);
        World::Reset();
    }
    static void Run(double seconds, double dt = 0.1) {
        // Rounding matters: 0.3 / 0.1 comes out just below 3 in floating point, and a plain cast
        // would run two frames instead of three.
        int n = int(std::lround(seconds / dt));
        for (int i = 0; i < n; ++i) World::Get().Frame(dt);
    }
};

}  // namespace

TEST(Ease, CurvesStartAtZeroEndAtOneAndKeepTheirShape) {
    const Ease all[] = {Ease::Linear,   Ease::InSine,  Ease::OutSine,   Ease::InOutSine,
                        Ease::InQuad,   Ease::OutQuad, Ease::InOutQuad, Ease::InCubic,
                        Ease::OutCubic, Ease::InBack,  Ease::OutBack,   Ease::InOutBack,
                        Ease::Flash};
    for (Ease e : all) {
        EXPECT_FLOAT_EQ(EaseValue(e, 0.0f), 0.0f) << int(e);
        EXPECT_FLOAT_EQ(EaseValue(e, 1.0f), 1.0f) << int(e);
    }
    // Halfway along, the sine curves differ: 1 - cos(45°) is about 0.293 for InSine, sin(45°)
    // about 0.707 for OutSine, so swapping the two would fail here.
    EXPECT_NEAR(EaseValue(Ease::InSine, 0.5f), 1.0f - std::cos(3.14159265f / 4), 1e-5);
    EXPECT_NEAR(EaseValue(Ease::OutSine, 0.5f), std::sin(3.14159265f / 4), 1e-5);
    float maxOut = 0, minIn = 0;
    for (int i = 1; i < 100; ++i) {
        maxOut = std::max(maxOut, EaseValue(Ease::OutBack, i / 100.0f));
        minIn = std::min(minIn, EaseValue(Ease::InBack, i / 100.0f));
    }
    EXPECT_GT(maxOut, 1.05f) << "OutBack overshoots the end";
    EXPECT_LT(minIn, -0.05f) << "InBack pulls back before it goes";
    // Flash goes there, back and there again.
    EXPECT_NEAR(EaseValue(Ease::Flash, 1.0f / 3), 1.0f, 1e-4);
    EXPECT_NEAR(EaseValue(Ease::Flash, 2.0f / 3), 0.0f, 1e-4);
}

TEST_F(TweenTest, StartValueIsReadAfterTheDelayAndTheEndIsExact) {
    float v = 0;
    int completed = 0;
    auto t = DOFloat([&] { return v; }, [&](float x) { v = x; }, 10.0f, 1.0f);
    t->SetEase(Ease::Linear)->SetDelay(0.5f)->OnComplete([&] { ++completed; });
    Run(0.3);
    EXPECT_FLOAT_EQ(v, 0.0f) << "nothing moves during the delay";
    v = 4.0f;  // changed before the tween starts: it starts from here
    Run(0.7);  // 0.5 s into the tween
    // Half way from the changed start: 4 + (10 - 4) x 0.5 = 7. Had the start been read at
    // creation, this would be 5.
    EXPECT_NEAR(v, 7.0f, 1e-4);
    Run(0.5);
    EXPECT_FLOAT_EQ(v, 10.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t->IsActive());
    // Runs on past the end to show that the completion callback does not fire a second time.
    Run(0.5);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, ATweenMadeDuringAFrameStepsFromTheNextFrame) {
    float v = 0;
    // The hook runs inside the frame, and the count check makes it create just one tween. If that
    // tween also stepped in its own first frame, v would be 0.1 after one frame and 0.6 at the
    // end.
    World::Get().AddFrameHook(FramePhase::BeforeUpdate, [&] {
        if (Time::frameCount() == 1)
            DOFloat([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f)->SetEase(Ease::Linear);
    });
    Run(0.1);
    EXPECT_FLOAT_EQ(v, 0.0f);
    Run(0.5);
    EXPECT_NEAR(v, 0.5f, 1e-4);
}

TEST_F(TweenTest, LoopsRestartYoyoAndEndless) {
    struct Case {
        int loops;
        LoopType type;
        double after;
        float want;
        bool active;
    };
    // Linear from 0 to 1 in one second per loop. Yoyo runs odd loops backwards: after 11.2 s, loop
    // 11 (counted from 0) is 0.2 along, so the value is 1 - 0.2 = 0.8. Two yoyo loops therefore
    // finish at 0, and -1 loops stay active.
    const Case cases[] = {
        {2, LoopType::Restart, 1.5, 0.5f, true}, {2, LoopType::Restart, 2.5, 1.0f, false},
        {2, LoopType::Yoyo, 1.5, 0.5f, true},    {2, LoopType::Yoyo, 1.75, 0.25f, true},
        {2, LoopType::Yoyo, 2.5, 0.0f, false},   {-1, LoopType::Restart, 10.2, 0.2f, true},
        {-1, LoopType::Yoyo, 11.2, 0.8f, true},
    };
    for (const Case& c : cases) {
        // The endless case before this one leaves a tween pointing at the previous round's v, so
        // it must be dropped before frames run again.
        World::Reset();
        float v = 0;
        auto t = DOFloat([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
        t->SetEase(Ease::Linear)->SetLoops(c.loops, c.type);
        // Steps of 0.05 s fit the case at 1.75 s exactly, in 35 frames; steps of 0.1 s would not.
        Run(c.after, 0.05);
        EXPECT_NEAR(v, c.want, 1e-3)
            << c.loops << " loops, type " << int(c.type) << ", " << c.after;
        EXPECT_EQ(t->IsActive(), c.active);
    }
}

TEST_F(TweenTest, SequenceChainsStartValuesCallbacksAndRestartLoops) {
    auto* go = GameObject::Create("mover");
    Transform& tr = go->transform();
    std::vector<std::string> log;
    auto seq = Sequence::Create();
    seq->AppendCallback([&] { log.push_back("start@" + std::to_string(Time::frameCount())); })
        ->Append(DOLocalMoveX(tr, 10.0f, 1.0f)->SetEase(Ease::Linear))
        ->Join(DOScale(tr, 2.0f, 0.5f)->SetEase(Ease::Linear))
        ->AppendInterval(0.5f)
        ->AppendCallback(
            [&] { log.push_back("mid x=" + std::to_string(int(tr.localPosition().x))); })
        ->Append(DOLocalMoveX(tr, 20.0f, 1.0f)->SetEase(Ease::Linear));
    // 1 s move + 0.5 s interval + 1 s move. The joined scale starts together with the first move
    // and is shorter, so it adds nothing.
    EXPECT_FLOAT_EQ(seq->Duration(), 2.5f);
    Run(0.5);
    EXPECT_NEAR(tr.localPosition().x, 5.0f, 1e-3);
    EXPECT_NEAR(tr.localScale().x, 2.0f, 1e-3) << "the joined tween runs alongside";
    Run(1.5);  // 2.0 s: the second move started where the first ended
    // The second move begins at 1.5 s from x = 10, so at 2.0 s it is half way to 20.
    EXPECT_NEAR(tr.localPosition().x, 15.0f, 1e-3);
    Run(0.5);
    EXPECT_FLOAT_EQ(tr.localPosition().x, 20.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"start@1", "mid x=10"}));

    // A restarting sequence of two moves on one property begins its second loop at the start of
    // the first move, not at the second move's start value.
    tr.SetLocalPosition(Vec3(0.0f));
    auto loop = Sequence::Create();
    loop->Append(DOLocalMoveX(tr, 1.0f, 1.0f)->SetEase(Ease::Linear))
        ->Append(DOLocalMoveX(tr, 3.0f, 1.0f)->SetEase(Ease::Linear))
        ->SetLoops(2, LoopType::Restart);
    Run(2.2);
    EXPECT_NEAR(tr.localPosition().x, 0.2f, 1e-3);
    Run(1.8);
    EXPECT_FLOAT_EQ(tr.localPosition().x, 3.0f);
}

TEST_F(TweenTest, LinkedTweensDieWithTheirObjectAndKillCanComplete) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    int completeA = 0, completeB = 0, killedA = 0;
    DOLocalMoveY(a->transform(), 5.0f, 1.0f)->OnComplete([&] { ++completeA; })->OnKill([&] {
        ++killedA;
    });
    auto seq = Sequence::Create();
    // The link is set on the sequence itself, so destroying b ends the whole chain and not just
    // the scale inside it.
    seq->Append(DOScale(b->transform(), 3.0f, 1.0f))->SetLink(b);
    Run(0.2);
    Destroy(a);
    Destroy(b);
    Run(1.0);  // the setters would write into released objects if the tweens ran on
    EXPECT_EQ(completeA, 0);
    EXPECT_EQ(killedA, 1);
    EXPECT_FALSE(seq->IsActive());
    EXPECT_EQ(Tweens::ActiveCount(), 0u);

    auto* c = GameObject::Create("c");
    DOLocalMoveX(c->transform(), 8.0f, 1.0f)->OnComplete([&] { ++completeB; });
    DOScale(c->transform(), 4.0f, 1.0f);
    EXPECT_TRUE(Tweens::IsTweening(&c->transform()));
    // Passing true finishes the tweens rather than leaving them where they are: both values jump
    // to their ends and OnComplete fires, without a frame being run. The result is how many tweens
    // were killed.
    EXPECT_EQ(Tweens::Kill(&c->transform(), true), 2);
    EXPECT_FLOAT_EQ(c->transform().localPosition().x, 8.0f);
    EXPECT_FLOAT_EQ(c->transform().localScale().x, 4.0f);
    EXPECT_EQ(completeB, 1);

    // A completion that starts the next tween on the same target (a bounce back, as the ball's
    // squash does) is not killed by the same call, and runs.
    auto* d = GameObject::Create("d");
    DOScale(d->transform(), 2.0f, 1.0f)->OnComplete([d] { DOScale(d->transform(), 1.0f, 1.0f); });
    // Counts 1, not 2: the tween started by the completion callback is left out, and takes the
    // scale from 2 back to 1 in the frames below.
    EXPECT_EQ(Tweens::Kill(&d->transform(), true), 1);
    EXPECT_FLOAT_EQ(d->transform().localScale().x, 2.0f);
    EXPECT_TRUE(Tweens::IsTweening(&d->transform()));
    Run(1.1);
    EXPECT_FLOAT_EQ(d->transform().localScale().x, 1.0f);
    EXPECT_FALSE(Tweens::IsTweening(&c->transform()));
}

TEST_F(TweenTest, UnscaledTweensRunWhileTimeIsStopped) {
    float scaled = 0, unscaled = 0;
    DOFloat([&] { return scaled; }, [&](float x) { scaled = x; }, 1.0f, 1.0f)
        ->SetEase(Ease::Linear);
    DOFloat([&] { return unscaled; }, [&](float x) { unscaled = x; }, 1.0f, 1.0f)
        ->SetEase(Ease::Linear)
        ->SetUpdate(true);
    // Set after both tweens exist, so the scale is evidently applied as frames run. Frame still
    // receives 0.1 s each time, which is what the unscaled tween advances by.
    Time::SetTimeScale(0.0f);
    Run(0.5);
    EXPECT_FLOAT_EQ(scaled, 0.0f);
    EXPECT_NEAR(unscaled, 0.5f, 1e-4);
}

TEST_F(TweenTest, CatmullRomPathPassesEveryPointAtEvenSpeed) {
    auto* go = GameObject::Create("coin");
    Transform& tr = go->transform();
    std::vector<Vec3> pts = {{4, 2, 0}, {8, 0, 1}, {12, 3, 0}};
    DOPath(tr, pts, 1.0f, PathType::CatmullRom, 10)->SetEase(Ease::Linear);
    std::vector<Vec3> trail{tr.position()};
    for (int i = 0; i < 200; ++i) {
        World::Get().Frame(0.005);
        trail.push_back(tr.position());
    }
    for (const Vec3& p : pts) {
        float best = 1e9f;
        for (const Vec3& q : trail) best = std::min(best, glm::length(q - p));
        // Straight lines from the origin through the three points add up to about 14.15, so 200
        // frames move roughly 0.07 each. A sample should thus fall within 0.08 of any point the
        // curve really passes.
        EXPECT_LT(best, 0.08f) << "passes " << p.x << "," << p.y << "," << p.z;
    }
    EXPECT_LT(glm::length(trail.back() - pts.back()), 1e-4f);
    float lo = 1e9f, hi = 0;
    // Leaves out the first and last steps and compares the longest with the shortest of the rest.
    // Progress by curve parameter instead of length would speed up and slow down between points.
    for (size_t i = 2; i + 1 < trail.size(); ++i) {
        float step = glm::length(trail[i] - trail[i - 1]);
        lo = std::min(lo, step);
        hi = std::max(hi, step);
    }
    EXPECT_LT(hi / lo, 1.15f) << "progress follows the length of the curve";
}

TEST_F(TweenTest, AResetWorldDropsTweensAndTheNextOnesStillRun) {
    float v = 0;
    DOFloat([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
    World::Reset();
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
    float w = 0;
    DOFloat([&] { return w; }, [&](float x) { w = x; }, 1.0f, 0.5f);
    Run(0.6);
    // The first tween would have moved v within these 0.6 s had it survived the reset.
    EXPECT_FLOAT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(w, 1.0f);
}
