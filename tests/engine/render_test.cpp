/*
 * Exercises particles, trails, animation, meshes, materials, textures, cameras and the draw list
 * by building small scenes in code and reading the results back as numbers. Tests that need a
 * scene run on a fixture that resets the global World and steps it with a fixed frame time, so
 * ages and positions can be worked out from a frame count. Components are set up after they are
 * added and before the first frame, which is when the effects start. Draw order is checked on the
 * lists CollectScene returns, and errors are read through a temporary log sink. World, screen
 * size, count scale, mesh detail and plain drawing are global, so a test that changes one of the
 * last three puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_list.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/render/trail_renderer.h"

using namespace engine;

namespace {

// Fixture for tests that need a world. It is reset on both sides of a test, so objects from one
// cannot show up in another's counts or draw lists. The 540 by 960 screen is what the camera tests
// count on: its middle is the 270, 480 they expect.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        World::Reset();
        Screen::SetSize(540, 960);
    }
    void TearDown() override { World::Reset(); }
    // Steps the world n times by a fixed dt, with no real clock involved. Sixty default frames
    // make one second. Most expectations sit a frame or more to one side of a boundary, since
    // summed frame times need not land exactly on it.
    static void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) World::Get().Frame(dt);
    }
};

// Collects error lines for the length of a test.
struct ErrorLog {
    // Owned copies of the error texts; the sink receives a view, which need not stay valid after
    // the call.
    std::vector<std::string> lines;
    ErrorLog() {
        // The lambda captures nothing and gets the object back through the user pointer. The sink
        // therefore holds a raw this, and an ErrorLog must stay where it was built.
        SetLogSink(
            [](LogLevel l, std::string_view t, void* u) {
                if (l == LogLevel::Error) static_cast<ErrorLog*>(u)->lines.emplace_back(t);
            },
            this);
    }
    // Takes the sink away before the object it points to is gone. It clears the sink outright
    // instead of putting a former one back, so two ErrorLogs must not overlap.
    ~ErrorLog() { SetLogSink(nullptr, nullptr); }
    // Matches a part of the line, so a test can look for the offending name without fixing the
    // wording of the message.
    bool Has(const std::string& part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Builds a one-shot effect: with no rate and no looping, the single burst at time 0 is its whole
// emission. The half-second duration limits emitting, while the lifetime decides how long
// particles stay. The component belongs to its game object, so the pointer is of no use after
// World::Reset.
ParticleSystem* MakeBurst(const std::string& name, int count, float lifetime) {
    auto* ps = GameObject::Create(name)->AddComponent<ParticleSystem>();
    ps->duration = 0.5f;
    ps->looping = false;
    ps->rateOverTime = 0;
    ps->startLifetime = lifetime;
    ps->bursts = {{0.0f, count}};
    return ps;
}

}  // namespace

// ---- particles ----

TEST_F(RenderTest, BurstLivesItsLifetimeThenTheEffectIsOver) {
    auto* ps = MakeBurst("spark", 20, 1.0f);
    EXPECT_EQ(ps->particleCount(), 0);
    Frames(1);
    EXPECT_EQ(ps->particleCount(), 20) << "the opening burst fires in the first frame";
    EXPECT_TRUE(ps->isPlaying());
    // 31 frames are 0.517 s: past the 0.5 s duration, well short of the 1 s lifetime.
    Frames(30);  // past the duration: no more emission, particles still alive
    EXPECT_FALSE(ps->isEmitting());
    EXPECT_EQ(ps->particleCount(), 20);
    EXPECT_TRUE(ps->IsAlive());
    // 62 frames in all. The particles came out in the first, so their age is 61/60 s, just over
    // the lifetime.
    Frames(31);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isStopped());
    EXPECT_FALSE(ps->IsAlive());
    ps->Play();  // a finished effect plays again from the start
    Frames(1);
    EXPECT_EQ(ps->particleCount(), 20);
}

TEST_F(RenderTest, TheCountScaleThinsRateBurstsAndCapButNotAskedForEmission) {
    // Expected counts by scale. At 0.35 they are 20 x 0.35 = 7, 60 x 0.35 = 21 and 40 x 0.35 = 14.
    // At 0.01 the burst would be 0.2 and the cap 0.4, and both are held up to 1, while the rate
    // gives about 0.6 particles in the second and has no such floor.
    struct Case {
        float scale;
        int burst, rate, cap;  // after one second
    } cases[] = {{1.0f, 20, 60, 40}, {0.35f, 7, 21, 14}, {0.01f, 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        ParticleSystem::SetCountScale(c.scale);
        // A five-second lifetime keeps the particles alive through the measured second, so the
        // counts show emission alone.
        auto* burst = MakeBurst("spark", 20, 5.0f);
        auto* rain = GameObject::Create("rain")->AddComponent<ParticleSystem>();
        rain->rateOverTime = 60;
        rain->startLifetime = 5.0f;
        rain->duration = 5.0f;
        // Even scaled, 500 is more than the scaled cap (175 against 14, 5 against 1), so it is the
        // cap that decides this count.
        auto* capped = MakeBurst("capped", 500, 5.0f);
        capped->maxParticles = 40;
        Frames(60);
        EXPECT_EQ(burst->particleCount(), c.burst);
        EXPECT_NEAR(rain->particleCount(), c.rate, 1);
        EXPECT_EQ(capped->particleCount(), c.cap) << "the cap scales too, one at least";
        // Clearing first makes the next count that of Emit alone. Nine must come out even at scale
        // 0.01, where a burst of 20 shrinks to 1.
        burst->Clear();
        burst->Emit(9);
        EXPECT_EQ(burst->particleCount(), 9) << "an explicit emission is what was asked for";
        // Starts the next case from an empty world; the pointers of this round are not used again.
        World::Reset();
    }
    // The scale is set through a static call, not on one system, so it is put back for the tests
    // that follow. The checks above are EXPECTs, which carry on after a failure, so this line is
    // still reached.
    ParticleSystem::SetCountScale(1.0f);
}

TEST_F(RenderTest, RateEmissionReachesLifetimeTimesRateAndLoopsRepeatBursts) {
    auto* ps = GameObject::Create("rain")->AddComponent<ParticleSystem>();
    ps->rateOverTime = 30;
    ps->startLifetime = 0.5f;
    ps->duration = 1.0f;
    // 0.26 s falls between frame 15 (0.25 s) and frame 16 (0.267 s), so the burst can be pinned to
    // a single frame.
    ps->bursts = {{0.26f, 5}};
    Frames(15);  // 0.25 s at 30 a second
    int beforeBurst = ps->particleCount();
    EXPECT_NEAR(beforeBurst, 7, 1);
    Frames(1);  // the frame that passes 0.26 s
    // Five from the burst, plus perhaps one from the rate, which gives half a particle per frame.
    // None is old enough to die yet.
    EXPECT_GE(ps->particleCount() - beforeBurst, 5);
    EXPECT_LE(ps->particleCount() - beforeBurst, 6);
    // The second burst came at 1.26 s and was gone by 1.76 s, which leaves the steady state: 30 a
    // second x 0.5 s of life = 15.
    Frames(120 - 16);  // to 2 s: the second cycle's burst has died again by now
    EXPECT_NEAR(ps->particleCount(), 15, 1);
    // These fifteen frames reach 2.25 s and the next one 2.267 s, passing the burst time of 2.26 s
    // in the third cycle.
    Frames(15);
    Frames(1);  // the third cycle's burst
    EXPECT_NEAR(ps->particleCount(), 15 + 5, 1);
}

TEST_F(RenderTest, GravityDragColourAndSizeFollowAge) {
    auto* ps = MakeBurst("drop", 1, 2.0f);
    // A point shape and no starting speed leave gravity as the only thing that moves the particle.
    ps->shape = ParticleShape::Point;
    ps->startSpeed = 0.0f;
    ps->gravityModifier = 1.0f;
    ps->colorOverLifetimeEnabled = true;
    ps->colorOverLifetime = Gradient::Between(Vec4(1, 1, 1, 1), Vec4(1, 0, 0, 0));
    ps->sizeOverLifetimeEnabled = true;
    ps->sizeOverLifetimeStart = 1.0f;
    ps->sizeOverLifetimeEnd = 3.0f;
    ps->transform().SetPosition(Vec3(0, 10, 0));
    Frames(61);  // emitted in the first frame, then one second of age
    // An ASSERT, because the next line takes the first particle and must not run on an empty list.
    ASSERT_EQ(ps->particleCount(), 1);
    const Particle& p = ps->particles()[0];
    EXPECT_NEAR(p.age, 1.0f, 1e-4);
    Vec3 w = ps->WorldPosition(p);
    // The exact fall is 4.905, to y = 5.095. The tolerance leaves room for integrating in steps:
    // at 1/60 s a simple step method is off by about 9.81 / 120 = 0.08 after one second.
    EXPECT_NEAR(w.y, 10.0f - 0.5f * 9.81f, 0.15f) << "half g t squared";
    // One second of a two-second life is halfway, so alpha and green are midway between 1 and 0,
    // and the size is midway between 1 and 3.
    EXPECT_NEAR(p.color.a, 0.5f, 0.01f);
    EXPECT_NEAR(p.color.g, 0.5f, 0.01f);
    EXPECT_NEAR(p.size, 2.0f, 0.01f);
}

TEST_F(RenderTest, LocalParticlesMoveWithTheEmitterWorldOnesStayBehind) {
    // Index 0 simulates in local space, index 1 in world space; everything else about the two is
    // the same.
    ParticleSystem* sys[2];
    for (int i = 0; i < 2; ++i) {
        sys[i] = MakeBurst(i ? "world" : "local", 3, 5.0f);
        sys[i]->startSpeed = 0.0f;
        sys[i]->shape = ParticleShape::Point;
        sys[i]->simulationSpace = i ? ParticleSpace::World : ParticleSpace::Local;
        sys[i]->transform().SetPosition(Vec3(1, 0, 0));
    }
    // The particles have to be out before the emitter moves. The burst fires here at x = 1, and
    // the move to 5 follows.
    Frames(1);
    for (auto* s : sys) s->transform().SetPosition(Vec3(5, 0, 0));
    Frames(1);
    // WorldPosition takes the simulation space into account: the local particle is carried along
    // to 5, the world one stays at 1 where it was emitted.
    EXPECT_NEAR(sys[0]->WorldPosition(sys[0]->particles()[0]).x, 5.0f, 1e-5);
    EXPECT_NEAR(sys[1]->WorldPosition(sys[1]->particles()[0]).x, 1.0f, 1e-5);
}

TEST_F(RenderTest, PlayStopClearAndChildrenFamily) {
    auto* parent = MakeBurst("tap", 4, 1.0f);
    // Set before any frame has run, as the first frame would otherwise start the effect.
    parent->playOnAwake = false;
    parent->looping = true;
    // Parenting the object is what makes the child part of the parent's family; nothing else links
    // the two systems.
    auto* childGo = GameObject::Create("good", parent->gameObject());
    auto* child = childGo->AddComponent<ParticleSystem>();
    child->playOnAwake = false;
    child->rateOverTime = 0;
    child->bursts = {{0.0f, 2}};
    child->startLifetime = 1.0f;
    Frames(2);
    EXPECT_EQ(parent->particleCount() + child->particleCount(), 0) << "playOnAwake off";
    child->Play();  // only the child ("play only its child good")
    Frames(1);
    EXPECT_EQ(parent->particleCount(), 0);
    EXPECT_EQ(child->particleCount(), 2);
    parent->Play();  // with children: both (the child is already playing and keeps going)
    Frames(1);
    EXPECT_EQ(parent->particleCount(), 4);
    parent->Stop();  // stops emitting; what is out finishes its life
    EXPECT_FALSE(parent->isEmitting());
    EXPECT_TRUE(parent->IsAlive());
    // The clearing variant reaches the children as well: the sum with the child's count has to be
    // zero.
    parent->Stop(true, ParticleStopBehavior::StopEmittingAndClear);
    EXPECT_EQ(parent->particleCount() + child->particleCount(), 0);
    EXPECT_FALSE(parent->IsAlive());
    // Starts from time 0, so the bursts of parent and child at 0 both fire within the 0.1 s. It
    // leaves the system paused, not playing.
    parent->Simulate(0.1f);  // restart and run at once: burst out, frozen there
    EXPECT_EQ(parent->particleCount(), 4);
    EXPECT_EQ(child->particleCount(), 2);
    EXPECT_TRUE(parent->isPaused());
}

TEST_F(RenderTest, ParticleCapSeedsAndTheGameGeneratorAreKeptApart) {
    // Runs the same effect in a fresh world and returns the x positions, so two runs can differ in
    // nothing but the seed. The seed is set before the frame that fires the burst, since that is
    // where the positions are drawn.
    auto positions = [](uint64_t seed) {
        World::Reset();
        auto* ps = MakeBurst("s", 50, 5.0f);
        ps->shape = ParticleShape::Sphere;
        ps->randomSeed = seed;
        ps->maxParticles = 30;
        World::Get().Frame(1.0 / 60);
        std::vector<float> xs;
        for (auto& p : ps->particles()) xs.push_back(p.position.x);
        return xs;
    };
    auto a = positions(7), b = positions(7), c = positions(8);
    EXPECT_EQ(a.size(), 30u) << "maxParticles caps a burst";
    // Compared exactly, without a tolerance: one seed has to give the very same floats again.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// ---- trails ----

TEST_F(RenderTest, TrailLaysPointsDropsOldOnesAndBuildsARibbon) {
    auto* go = GameObject::Create("ball");
    auto* trail = go->AddComponent<TrailRenderer>();
    trail->time = 0.5f;
    trail->minVertexDistance = 0.09f;
    trail->startWidth = 0.2f;
    trail->endWidth = 0.0f;
    trail->colorGradient = Gradient::Between(Vec4(1, 0, 0, 1), Vec4(0, 0, 1, 0));
    for (int i = 0; i < 60; ++i) {  // 1 s at 3 units per second along z
        go->transform().SetPosition(Vec3(0, 0, 3.0f * float(i) / 60));
        World::Get().Frame(1.0 / 60);
    }
    // 0.05 units per frame against a 0.09 minimum: every other frame; half a second kept.
    EXPECT_NEAR(trail->positionCount(), 15, 1);
    // The last position is 3 x 59 / 60 = 2.95, and half a second at 3 units per second is 1.5
    // behind it. The extra 0.11 allows for the 0.1 spacing between points laid every other frame.
    EXPECT_GT(trail->points().front().position.z, 3.0f * 59 / 60 - 1.5f - 0.11f);
    // The argument is an age in seconds, not a fraction of the trail. 0.25 s of the 0.5 s is
    // halfway, giving width 0.1 and alpha 0.5; read as a fraction it would give a width of 0.15.
    EXPECT_NEAR(trail->WidthAt(0.25f), 0.1f, 1e-6);
    EXPECT_NEAR(trail->ColorAt(0.25f).a, 0.5f, 1e-6);
    auto batch = BuildTrailBatch(*trail, Vec3(0, 5, -5));
    EXPECT_TRUE(batch.isTrail);
    // Six vertices are the two triangles of a quad. There is at least one quad between
    // neighbouring points, and the lower bound leaves room for more.
    EXPECT_EQ(batch.vertices.size() % 6, 0u);
    EXPECT_GE(batch.vertices.size(), size_t(trail->positionCount() - 1) * 6);
    // Ten seconds on (the expired points are dropped in batches): still the last half second,
    // oldest first.
    for (int i = 60; i < 600; ++i) {
        go->transform().SetPosition(Vec3(0, 0, 3.0f * float(i) / 60));
        World::Get().Frame(1.0 / 60);
    }
    EXPECT_NEAR(trail->positionCount(), 15, 1);
    EXPECT_GT(trail->points().front().position.z, 3.0f * 599 / 60 - 1.5f - 0.11f);
    // The ball moves forward in z all the time, so rising z along the list shows that it runs from
    // oldest to newest, even after expired points were dropped.
    for (size_t k = 1; k < trail->points().size(); ++k)
        EXPECT_GT(trail->points()[k].position.z, trail->points()[k - 1].position.z);
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(trail->positionCount(), 0) << "no ribbon back to where it was switched off";
}

// ---- animation ----

namespace {
// A non-looping clip that lifts the child named "body" from 0 to 2, so its height at time t is 2t
// / len. The "apex" event lies at half the length.
std::shared_ptr<AnimationClip> Hop(float len) {
    auto c = std::make_shared<AnimationClip>("hop", len, false);
    c->Add("body", AnimProperty::Position, {{0.0f, Vec3(0, 0, 0)}, {len, Vec3(0, 2, 0)}});
    c->AddEvent(len / 2, "apex");
    return c;
}
// A looping one-second clip that swells "body" from 1 to 1.2 at half time and back. Its ends
// match, so the loop has no jump.
std::shared_ptr<AnimationClip> Idle() {
    auto c = std::make_shared<AnimationClip>("idle", 1.0f, true);
    c->Add("body", AnimProperty::Scale, {{0.0f, Vec3(1)}, {0.5f, Vec3(1.2f)}, {1.0f, Vec3(1)}});
    return c;
}
}  // namespace

TEST_F(RenderTest, AnimatorStatesTriggersCompletionAndEvents) {
    auto* man = GameObject::Create("man");
    auto* body = GameObject::Create("body", man);
    auto ctl = std::make_shared<AnimatorController>();
    ctl->AddState("idle", Idle());
    // The third argument is the state to go to when the clip completes. "death" below has none and
    // so stays on its last frame.
    ctl->AddState("jump1", Hop(0.5f), "idle");
    ctl->AddState("death", Hop(1.0f));
    // "*" stands for any state, so "die" is taken from wherever the animator is, while "jump"
    // works from idle only.
    ctl->AddTransition("*", "die", "death");
    ctl->AddTransition("idle", "jump", "jump1");
    auto* anim = man->AddComponent<Animator>();
    anim->controller = ctl;
    std::vector<std::string> seen;
    anim->onStateComplete = [&](const std::string& s) { seen.push_back("done:" + s); };
    anim->onEvent = [&](const std::string& e) { seen.push_back("event:" + e); };

    // 15 frames are 0.25 s, halfway to the peak at 0.5 s, hence a scale of 1.1.
    Frames(15);  // a quarter into the idle loop
    EXPECT_EQ(anim->currentState(), "idle");
    EXPECT_NEAR(body->transform().localScale().x, 1.1f, 1e-3);
    anim->SetTrigger("jump");
    Frames(1);
    EXPECT_EQ(anim->currentState(), "jump1");
    anim->speed = 2.0f;  // the figure's animation speed 1 / jumpTime
    Frames(8);           // 1/60 s, then 8/60 s at double speed: past the apex at 0.25 s
    EXPECT_EQ(seen, std::vector<std::string>{"event:apex"});
    // The clip stands at 1/60 + 16/60 = 17/60 s, which is 2 x 0.283 / 0.5 = 1.13 units up.
    EXPECT_NEAR(body->transform().localPosition().y, 2.0f * (17.0f / 60) / 0.5f, 1e-3);
    // Another 14/60 s of clip time makes 31/60 s, just past the clip's 0.5 s.
    Frames(7);  // completes at 0.5 s and goes back to idle
    EXPECT_EQ(anim->currentState(), "idle");
    EXPECT_EQ(seen.back(), "done:jump1");

    // A trigger with no transition from here waits; one from any state is taken.
    anim->speed = 1.0f;
    anim->Play("death");
    anim->SetTrigger("jump");
    Frames(1);
    EXPECT_EQ(anim->currentState(), "death");
    EXPECT_TRUE(anim->IsTriggerSet("jump"));
    // Left set, the waiting jump could be taken as soon as idle is back, and the test of "die"
    // would no longer stand alone.
    anim->ResetTrigger("jump");
    anim->Play("idle");
    anim->SetTrigger("die");
    Frames(1);
    EXPECT_EQ(anim->currentState(), "death");
    EXPECT_FALSE(anim->IsTriggerSet("die"));
    Frames(70);  // no next state: it holds the last frame
    EXPECT_EQ(anim->currentState(), "death");
    EXPECT_NEAR(body->transform().localPosition().y, 2.0f, 1e-5);
    // Exactly one, although death was entered twice: the first time it was left after a frame, and
    // holding the last frame does not report completion again.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "done:death"), 1);

    // Made only now, so it collects just the errors from here on. An unknown state is logged and
    // the current one keeps playing.
    ErrorLog log;
    anim->Play("fly");
    EXPECT_EQ(anim->currentState(), "death");
    EXPECT_TRUE(log.Has("fly"));
}

TEST_F(RenderTest, AnimatorFrozenAtSpeedZeroAndLoopingCompletesEveryCycle) {
    auto* go = GameObject::Create("coin");
    // The clip's track addresses a child by this name.
    GameObject::Create("body", go);
    auto ctl = std::make_shared<AnimatorController>();
    ctl->AddState("idle", Idle());
    auto* anim = go->AddComponent<Animator>();
    anim->controller = ctl;
    int cycles = 0;
    anim->onStateComplete = [&](const std::string&) { ++cycles; };
    Frames(150);  // 2.5 s over a 1 s loop
    EXPECT_EQ(cycles, 2);
    // normalizedTime counts whole cycles and does not wrap at 1: two full loops and a half read
    // 2.5.
    EXPECT_NEAR(anim->normalizedTime(), 2.5f, 1e-3);
    // Speed 0 holds the time where it is, so 100 more frames add neither progress nor a
    // completion.
    anim->speed = 0.0f;
    Frames(100);
    EXPECT_EQ(cycles, 2);
    EXPECT_NEAR(anim->normalizedTime(), 2.5f, 1e-3);
}

TEST_F(RenderTest, SkeletonAnimationQueuesLoopsAndReportsCompletion) {
    auto* go = GameObject::Create("chest");
    GameObject::Create("body", go);
    auto* sk = go->AddComponent<SkeletonAnimation>();
    // Clips are registered under their own names, "hop" and "idle", which the calls below use.
    sk->AddAnimationClip(Hop(0.5f));
    sk->AddAnimationClip(Idle());
    std::vector<std::string> seen;
    // The handlers are attached before the first SetAnimation, as the expected list begins with
    // its start report.
    sk->onComplete = [&](const std::string& n) { seen.push_back("done:" + n); };
    sk->onInterrupt = [&](const std::string& n) { seen.push_back("cut:" + n); };
    sk->onStart = [&](const std::string& n) { seen.push_back("start:" + n); };

    ASSERT_TRUE(sk->SetAnimation("hop", false));
    // The delay counts from the end of hop, not from this call. Counted from the call, idle would
    // have replaced hop by 0.25 s, but hop is still current after 31 frames.
    ASSERT_TRUE(sk->AddAnimation("idle", true, 0.25f));
    Frames(31);  // hop completes at 0.5 s
    EXPECT_EQ(sk->AnimationName(), "hop");
    EXPECT_TRUE(sk->isComplete());
    Frames(14);  // 0.233 s of the 0.25 s delay
    EXPECT_EQ(sk->AnimationName(), "hop");
    Frames(2);
    EXPECT_EQ(sk->AnimationName(), "idle");
    Frames(130);  // two idle cycles and a bit
    // At time scale 0 the next two seconds pass without a report; at normal speed they would add
    // two more "done:idle".
    sk->timeScale = 0.0f;
    Frames(120);
    sk->SetAnimation("hop", false);  // cuts the loop short
    // Replacing a running animation reports the cut before the new start. There is no "cut:hop",
    // since hop had completed before idle took over. The last start is reported although the time
    // scale is still 0.
    std::vector<std::string> want{"start:hop", "done:hop", "start:idle", "done:idle",
                                  "done:idle", "cut:idle", "start:hop"};
    EXPECT_EQ(seen, want);

    ErrorLog log;
    // Both calls refuse an unknown clip with false and a log line, and leave the current animation
    // alone.
    EXPECT_FALSE(sk->SetAnimation("open", false));
    EXPECT_FALSE(sk->AddAnimation("open", false));
    EXPECT_EQ(sk->AnimationName(), "hop");
    EXPECT_TRUE(log.Has("open"));
}

// ---- meshes, materials, textures ----

TEST(Meshes, EveryBuiltInShapeIsWellFormedAndSizedAsDocumented) {
    // The size is that of the bounding box. Quad is flat in z and Ground in y, so those extents
    // are 0.
    struct Case {
        MeshKind kind;
        Vec3 size;
    } cases[] = {
        {MeshKind::Box, {1, 1, 1}},      {MeshKind::Sphere, {1, 1, 1}},
        {MeshKind::Cylinder, {1, 1, 1}}, {MeshKind::Quad, {1, 1, 0}},
        {MeshKind::Ground, {10, 0, 10}}, {MeshKind::Star, {0.951f, 0.905f, 0.2f}},
        {MeshKind::Crown, {1, 0.6f, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(MeshKindName(c.kind));
        auto m = Mesh::Builtin(c.kind);
        // Compares pointers, not contents: a second request has to return the same mesh object.
        EXPECT_EQ(m, Mesh::Builtin(c.kind)) << "built once, shared";
        ASSERT_FALSE(m->indices.empty());
        EXPECT_EQ(m->indices.size() % 3, 0u);
        // An index past the vertices would make a renderer read outside the array, so the first
        // one ends the test.
        for (uint32_t i : m->indices) ASSERT_LT(i, m->vertices.size());
        for (auto& v : m->vertices) ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-4);
        Vec3 size = m->boundsMax - m->boundsMin;
        EXPECT_NEAR(size.x, c.size.x, 2e-3);
        EXPECT_NEAR(size.y, c.size.y, 2e-3);
        EXPECT_NEAR(size.z, c.size.z, 2e-3);
        // The sum of both corners is twice the centre, so 0.1 lets the centre be up to 0.05 off.
        EXPECT_NEAR(glm::length(m->boundsMax + m->boundsMin), 0.0f, 0.1f) << "centred";
    }
}

TEST_F(RenderTest, OwnMaterialCopiesSharedMaterialIsShared) {
    auto shared = Material::Create("tile", Vec4(1, 1, 1, 1));
    auto* a = GameObject::Create("a")->AddComponent<MeshRenderer>(MeshKind::Box, shared);
    auto* b = GameObject::Create("b")->AddComponent<MeshRenderer>(MeshKind::Box, shared);
    // Setting the colour by its property name writes the same baseColor field that is read
    // directly below.
    shared->SetColor("_BaseColor", Vec4(0.2f, 0.4f, 0.6f, 1));  // a night colour on both
    EXPECT_EQ(b->sharedMaterial()->baseColor, Vec4(0.2f, 0.4f, 0.6f, 1));
    // material() gives the renderer a copy of its own on first use, and from then on
    // sharedMaterial() returns that copy. Reading through material() would thus already cut the
    // link to the shared one.
    a->material().baseColor = Vec4(1, 0, 0, 1);  // this tile only
    EXPECT_EQ(shared->baseColor, Vec4(0.2f, 0.4f, 0.6f, 1));
    EXPECT_NE(a->sharedMaterial(), shared);
    EXPECT_EQ(&a->material(), a->sharedMaterial().get()) << "copied once";
    a->SetMesh(MeshKind::Crown);  // the star swaps its mesh
    EXPECT_EQ(a->meshKind(), MeshKind::Crown);
    auto tex = Textures::Register("gen/dot", 1, 1, {9, 8, 7, 255});
    // Reaches b, which still holds the shared material; its neighbour works on a copy by now.
    shared->SetTexture("_BaseMap", tex);
    EXPECT_EQ(b->sharedMaterial()->baseMap, tex);
}

TEST(TextureFiles, PngRoundTripDamagedFilesAndMissingNames) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavorix-tex-XXXXXX";
    std::filesystem::path dir = mkdtemp(pattern);
    // Six RGBA pixels with six different alphas. The third is blue with alpha 0: its colour has to
    // survive too, so nothing may be premultiplied or dropped on the way.
    std::vector<uint8_t> px = {255, 0,  0,  255, 0, 255, 0, 128, 0, 0, 255, 0,
                               10,  20, 30, 40,  1, 2,   3, 4,   5, 6, 7,   8};
    ASSERT_TRUE(WritePng((dir / "p.png").string(), 3, 2, px));
    auto t = Texture::LoadFile((dir / "p.png").string(), "p");
    EXPECT_EQ(t->width(), 3);
    EXPECT_EQ(t->height(), 2);
    EXPECT_EQ(t->pixels(), px);
    // The second pixel's bytes 0, 255, 0, 128 read as 0x00FF0080, with red in the top byte and
    // alpha in the lowest.
    EXPECT_EQ(t->PixelAt(1, 0), 0x00FF0080u) << "rows from the top";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is loaded.
    std::ofstream(dir / "bad.png") << "\x89PNG not really";
    EXPECT_THROW(Texture::LoadFile((dir / "bad.png").string(), "bad"), TextureError);
    // A 2 by 2 picture needs 16 bytes; five are refused.
    EXPECT_THROW(Textures::Register("odd", 2, 2, std::vector<uint8_t>(5)), TextureError);
    {
        ErrorLog log;
        // A name that cannot be found gives null and a log line, whereas a damaged file throws.
        EXPECT_EQ(Textures::Get("Pictures/no_such_picture"), nullptr);
        EXPECT_TRUE(log.Has("no_such_picture"));
    }
    std::filesystem::remove_all(dir);
}

// ---- cameras and the draw list ----

TEST(TextureChanges, ARendererCatchesUpWithTheRectanglesEditedSinceItsVersion) {
    Texture t("t", 8, 8, std::vector<uint8_t>(8 * 8 * 4));
    const uint64_t v0 = t.version();
    // An empty rectangle means the caller is up to date. No value at all means the changes cannot
    // be told, so the caller has to take the whole picture.
    EXPECT_EQ(t.ChangedSince(v0), TextureRect{}) << "nothing changed";
    t.EditPixels({1, 1, 2, 2});
    const uint64_t v1 = t.version();
    t.EditPixels({5, 4, 2, 3});
    const uint64_t v2 = t.version();
    t.EditPixels({6, 6, 10, 10});  // reaches past the picture: clipped
    const uint64_t v3 = t.version();
    t.EditPixels({3, 3, 0, 4});  // an empty edit still makes a version
    // The answer is the one rectangle around all edits since the version. From v1 that is
    // {5,4,2,3} joined with the clipped {6,6,2,2}: x from 5 to 8 and y from 4 to 8, so {5,4,3,4}.
    // From v3 there was just the empty edit. A version of another texture, or 0, is not one of
    // this texture's and gives no value.
    struct Case {
        uint64_t since;
        std::optional<TextureRect> want;
    } cases[] = {
        {v0, TextureRect{1, 1, 7, 7}},
        {v1, TextureRect{5, 4, 3, 4}},
        {v2, TextureRect{6, 6, 2, 2}},
        {v3, TextureRect{}},
        {t.version(), TextureRect{}},
        {Texture("other", 1, 1, {0, 0, 0, 0}).version(), {}},
        {0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(t.ChangedSince(c.since), c.want) << "since " << c.since;

    t.EditPixels();
    EXPECT_EQ(t.ChangedSince(v3), (TextureRect{0, 0, 8, 8})) << "an edit without a rectangle";
    // Many edits later the oldest versions are forgotten, the recent ones are not.
    uint64_t recent = 0;
    for (int i = 0; i < 200; ++i) {
        // Taken before edit 190, so ten edits follow it. With x running modulo 8 they touch all
        // eight columns of row 0, hence {0,0,8,1}.
        if (i == 190) recent = t.version();
        t.EditPixels({i % 8, 0, 1, 1});
    }
    // More than 200 edits lie between v0 and now, beyond what is remembered.
    EXPECT_EQ(t.ChangedSince(v0), std::nullopt);
    EXPECT_EQ(t.ChangedSince(recent), (TextureRect{0, 0, 8, 1}));
    // A replacement (here of another size) cannot be caught up with.
    const uint64_t before = t.version();
    t.SetPixels(4, 2, std::vector<uint8_t>(4 * 2 * 4));
    EXPECT_EQ(t.ChangedSince(before), std::nullopt);
    EXPECT_EQ(t.ChangedSince(t.version()), TextureRect{});
}

TEST(TexturePainting, PaintedOnceWhenFirstNeededAndNeverOverNewPixels) {
    int calls = 0;
    // Counts its runs through a reference, so calls has to outlive the textures made with it. The
    // eight bytes are the two RGBA pixels of a 2 by 1 picture.
    const auto painter = [&calls] {
        ++calls;
        return std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
    };
    Texture t("later", 2, 1, painter);
    EXPECT_FALSE(t.painted());
    EXPECT_EQ(t.ChangedSince(t.version()), TextureRect{});
    EXPECT_EQ(calls, 0) << "size and version need no pixels";
    // The first look at a pixel runs the painter; the calls after it use what was painted, so the
    // count stays at 1.
    EXPECT_EQ(t.PixelAt(1, 0), 0x05060708u);
    EXPECT_EQ(t.pixels().size(), 8u);
    EXPECT_TRUE(t.painted());
    EXPECT_EQ(calls, 1);

    Texture replaced("replaced", 2, 1, painter);
    // New pixels of another size take the place of the painting still to come. Were the painter
    // run later, it would write over them.
    replaced.SetPixels(1, 1, {9, 9, 9, 9});
    EXPECT_EQ(replaced.PixelAt(0, 0), 0x09090909u);
    EXPECT_EQ(calls, 1) << "the painter of replaced pixels never runs";

    {
        ErrorLog log;
        // Three bytes where 16 are due. This shows up when the pixels are first asked for, where a
        // throw would hit whoever is drawing: it is logged, and the picture becomes 16 zero bytes.
        Texture bad("short", 2, 2, [] { return std::vector<uint8_t>(3, 255); });
        EXPECT_EQ(bad.pixels(), std::vector<uint8_t>(16, 0)) << "left transparent";
        EXPECT_TRUE(log.Has("short"));
    }
    // A missing painter, by contrast, is known at construction and throws there.
    EXPECT_THROW(Texture("none", 2, 2, Texture::Painter{}), TextureError);
}

TEST(TextureChanges, CoverageTexturesHoldOneBytePerPixelAndReadAsWhite) {
    Texture c("glyphs", 3, 2, {0, 10, 20, 30, 40, 255}, TextureFormat::Coverage);
    EXPECT_EQ(c.bytesPerPixel(), 1);
    // The stored byte becomes the alpha of a white pixel: 10 is 0x0A.
    EXPECT_EQ(c.PixelAt(1, 0), 0xFFFFFF0Au);
    EXPECT_EQ(c.PixelAt(2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(c.PixelAt(3, 0), 0u) << "outside";
    // 24 bytes for a picture that takes 3 x 2 = 6. The format given at construction still holds
    // when the pixels are replaced.
    EXPECT_THROW(c.SetPixels(3, 2, std::vector<uint8_t>(3 * 2 * 4)), TextureError)
        << "RGBA bytes for a coverage texture";
    // Without a format a texture is RGBA: four bytes would do for 2 by 2 in coverage, but 16 are
    // needed here.
    EXPECT_THROW(Texture("rgba", 2, 2, std::vector<uint8_t>(4)), TextureError);
}

TEST_F(RenderTest, ScreenPointsRoundTripThroughTheCamera) {
    auto* go = GameObject::Create("Main Camera");
    auto* cam = go->AddComponent<Camera>();
    cam->fieldOfView = 45.0f;
    go->transform().SetPosition(Vec3(0, 2, -4));
    go->transform().SetEulerAngles(Vec3(10, 0, 0));
    EXPECT_EQ(Camera::main(), cam);
    // A point straight ahead must land in the middle of the screen, whatever the camera's tilt and
    // place. The z of the result is its distance along the view, here 7.
    Vec3 ahead = go->transform().position() + go->transform().forward() * 7.0f;
    Vec3 s = cam->WorldToScreenPoint(ahead);
    EXPECT_NEAR(s.x, 270.0f, 1e-2);
    EXPECT_NEAR(s.y, 480.0f, 1e-2);
    EXPECT_NEAR(s.z, 7.0f, 1e-4);
    // Top-left origin: a point above the view axis has a smaller y.
    EXPECT_LT(cam->WorldToScreenPoint(ahead + go->transform().up()).y, 480.0f);
    EXPECT_GT(cam->WorldToScreenPoint(ahead + go->transform().right()).x, 270.0f);
    // x and y are pixels and z is the distance from the camera. It has to be above 0, as at 0 all
    // pixels would mean the camera's own position.
    for (Vec3 p : {Vec3(100, 900, 3), Vec3(0, 0, 12), Vec3(539, 1, 0.5f)}) {
        Vec3 w = cam->ScreenToWorldPoint(p);
        Vec3 back = cam->WorldToScreenPoint(w);
        EXPECT_NEAR(back.x, p.x, 1e-2);
        EXPECT_NEAR(back.y, p.y, 1e-2);
        EXPECT_NEAR(back.z, p.z, 1e-3);
    }
    // A second camera marked main is not taken over the first; the first switched off is.
    auto* other = GameObject::Create("ui")->AddComponent<Camera>();
    EXPECT_EQ(Camera::main(), cam);
    cam->SetEnabled(false);
    EXPECT_EQ(Camera::main(), other);
}

// The window drops the faces of closed shapes turned away from the camera: a face wound the
// other way round would vanish from the front instead.
TEST(Meshes, ClosedShapesWindEveryFaceTheSameWayAtEveryDetail) {
    std::vector<std::shared_ptr<const Mesh>> closed = {Mesh::Builtin(MeshKind::Box)};
    // Goes through two functions with the same signature, adding levels 0 to 2 of each. More
    // detail has to mean more triangles, while the kind stays the same.
    for (auto level : {&Mesh::BuiltinSphere, &Mesh::BuiltinCylinder}) {
        for (int i = 0; i <= 2; ++i) closed.push_back(level(i));
        EXPECT_LT(level(0)->indices.size(), level(1)->indices.size());
        EXPECT_LT(level(1)->indices.size(), level(2)->indices.size());
        EXPECT_EQ(level(0)->kind, level(2)->kind);
    }
    // Level 2 is the built-in mesh itself, not an equal copy.
    EXPECT_EQ(Mesh::BuiltinSphere(2), Mesh::Builtin(MeshKind::Sphere));
    EXPECT_EQ(Mesh::BuiltinCylinder(2), Mesh::Builtin(MeshKind::Cylinder));
    // DrawnSphere differs from BuiltinSphere at level 2, where it has fewer triangles, so that
    // mesh is checked for winding as well. At level 1 the two are the same object.
    closed.push_back(Mesh::DrawnSphere(2));
    EXPECT_EQ(Mesh::DrawnSphere(1), Mesh::BuiltinSphere(1));
    EXPECT_LT(Mesh::DrawnSphere(2)->indices.size(),
              Mesh::Builtin(MeshKind::Sphere)->indices.size());
    for (auto& m : closed) {
        SCOPED_TRACE(m->name + " of " + std::to_string(m->indices.size() / 3) + " triangles");
        EXPECT_TRUE(m->closed);
        int faces = 0;
        for (size_t i = 0; i < m->indices.size(); i += 3) {
            const Vec3 a = m->vertices[m->indices[i]].position;
            const Vec3 b = m->vertices[m->indices[i + 1]].position;
            const Vec3 c = m->vertices[m->indices[i + 2]].position;
            const Vec3 n = glm::cross(b - a, c - a);
            // Triangles that shrink to a line at a pole have no area and so no direction to check.
            if (glm::length(n) < 1e-7f) continue;  // the sphere's poles
            ++faces;
            // The shapes are centred and convex: outward is away from the middle. Counter-
            // clockwise seen from outside in our left-handed world points the cross inward.
            ASSERT_LT(glm::dot(n, a + b + c), 0.0f) << "triangle " << i / 3;
        }
        // Makes sure the skip above did not pass over the whole mesh.
        EXPECT_GT(faces, 0);
    }
    // These have faces that can be seen from behind. Marked closed, they would lose those faces
    // when the window drops the ones turned away.
    for (MeshKind open : {MeshKind::Quad, MeshKind::Crown, MeshKind::Ground, MeshKind::Star})
        EXPECT_FALSE(Mesh::Builtin(open)->closed) << MeshKindName(open);
}

TEST_F(RenderTest, DrawListTakesOnlyActiveRenderersInDrawingOrder) {
    NullRenderer r;
    r.Render(540, 960);
    EXPECT_EQ(r.lastStats().cameras, 0u) << "no camera, nothing drawn";

    GameObject::Create("cam")->AddComponent<Camera>();
    auto glass = Material::Create("glass", Vec4(1, 1, 1, 0.5f));
    // The camera stands at the origin and looks along +z, so z is the distance that sorts the
    // object.
    auto add = [](const char* n, float z, std::shared_ptr<Material> m) {
        auto* go = GameObject::Create(n);
        go->transform().SetPosition(Vec3(0, 0, z));
        return go->AddComponent<MeshRenderer>(MeshKind::Box, m);
    };
    add("far", 20, nullptr);
    add("near", 5, nullptr);
    add("glassNear", 6, glass);
    add("glassFar", 15, glass);
    add("hidden", 8, nullptr)->gameObject()->SetActive(false);
    add("off", 9, nullptr)->SetEnabled(false);
    auto* spark = MakeBurst("spark", 8, 1.0f);
    spark->transform().SetPosition(Vec3(0, 0, 10));
    // One frame lets the burst fire; before that the effect has no particles to draw.
    Frames(1);

    auto views = CollectScene();
    ASSERT_EQ(views.size(), 1u);
    auto names = [](const std::vector<DrawItem>& items) {
        std::vector<std::string> n;
        for (auto& i : items) n.push_back(i.renderer->gameObject()->name());
        return n;
    };
    // Opaque objects come nearest first, and transparent ones farthest first, as blending needs
    // what lies behind to be drawn already. "hidden" and "off" are missing: one object is
    // inactive, the other has its renderer switched off.
    EXPECT_EQ(names(views[0].opaque), (std::vector<std::string>{"near", "far"}));
    EXPECT_EQ(names(views[0].transparent), (std::vector<std::string>{"glassFar", "glassNear"}));
    ASSERT_EQ(views[0].effects.size(), 1u);
    // Eight particles, each a quad of two triangles.
    EXPECT_EQ(views[0].effects[0].vertices.size(), 8u * 6);
    r.Render(540, 960);
    // Two opaque and two transparent meshes; the particles are counted apart.
    EXPECT_EQ(r.lastStats().meshes, 4u);
    EXPECT_EQ(r.lastStats().particles, 8u);

    // A camera draws only the layers in its culling mask: one of none draws nothing, one of
    // layer 3 only what is on layer 3.
    auto* none = GameObject::Create("ui")->AddComponent<Camera>();
    none->cullingMask = 0;
    // Views come in order of camera depth, so these two follow the first camera as views 1 and 2.
    none->depth = 5;
    auto* three = GameObject::Create("three")->AddComponent<Camera>();
    three->cullingMask = 1u << 3;
    three->depth = 6;
    // The first camera still lists "near" afterwards, so its default mask takes in layer 3 too.
    SceneManager::ActiveScene()->Find("near")->layer = 3;
    views = CollectScene();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(names(views[0].opaque), (std::vector<std::string>{"near", "far"}));
    EXPECT_TRUE(views[1].opaque.empty() && views[1].transparent.empty() &&
                views[1].effects.empty());
    EXPECT_EQ(names(views[2].opaque), std::vector<std::string>{"near"});
    EXPECT_TRUE(views[2].transparent.empty() && views[2].effects.empty());

    // The lists are kept from frame to frame: the next frame's show what changed meanwhile (one
    // released, one shown again, one under an inactive parent, two at one depth in the order
    // they were made), and nothing of the frame before.
    none->gameObject()->SetActive(false);
    three->gameObject()->SetActive(false);
    SceneManager::ActiveScene()->Find("near")->layer = 0;
    Destroy(SceneManager::ActiveScene()->Find("far"));
    SceneManager::ActiveScene()->Find("hidden")->SetActive(true);
    auto* box = GameObject::Create("box");
    box->SetActive(false);
    auto* inBox = GameObject::Create("inBox", box);
    inBox->transform().SetPosition(Vec3(0, 0, 7));
    inBox->AddComponent<MeshRenderer>(MeshKind::Box);
    add("twinB", 12, nullptr);
    add("twinA", 12, nullptr);
    spark->gameObject()->SetActive(false);
    // Runs a frame after Destroy, so that "far" is gone before the list is read.
    Frames(1);
    views = CollectScene();
    ASSERT_EQ(views.size(), 1u);
    // Sorted by distance: 5, 8, 12, 12. The twins keep the order they were made in, not that of
    // their names, and "inBox" is out because its parent is inactive.
    EXPECT_EQ(names(views[0].opaque),
              (std::vector<std::string>{"near", "hidden", "twinB", "twinA"}));
    EXPECT_TRUE(views[0].effects.empty());
    // No frame runs in between: the list follows the parent's state at the time of the call, and
    // "inBox" at 7 falls between 5 and 8.
    box->SetActive(true);
    EXPECT_EQ(names(CollectScene()[0].opaque),
              (std::vector<std::string>{"near", "inBox", "hidden", "twinB", "twinA"}));
}

TEST_F(RenderTest, ClearObjectsAreLeftOutAndSpheresTakeTheDetailLevel) {
    GameObject::Create("cam")->AddComponent<Camera>();
    auto glass = Material::Create("glass", Vec4(1, 1, 1, 0.5f));
    auto add = [](const char* n, float z, std::shared_ptr<Material> m) {
        auto* go = GameObject::Create(n);
        go->transform().SetPosition(Vec3(0, 0, z));
        return go->AddComponent<MeshRenderer>(MeshKind::Box, m);
    };
    auto names = [](const std::vector<DrawItem>& items) {
        std::vector<std::string> n;
        for (auto& i : items) n.push_back(i.renderer->gameObject()->name());
        return n;
    };
    add("far", 20, nullptr);
    add("near", 5, nullptr);
    add("glassNear", 6, glass);
    add("glassFar", 15, glass);
    // A faded-out picture (the night sky by day) and a cleared glow are left out; the plain
    // drawing keeps them. A round object takes the detail of the quality setting.
    auto clear = Material::Create("clear", Vec4(1, 1, 1, 0));
    clear->blend = BlendMode::Alpha;
    auto glow = Material::Create("glow", Vec4(1, 1, 1, 0));
    glow->blend = BlendMode::Additive;
    add("sky", 50, clear);
    add("glow", 7, glow);
    // At 12 the ball lies between "near" at 5 and "far" at 20, so it is item 1 of the opaque list
    // below.
    auto* ball = add("ball", 12, nullptr);
    ball->SetMesh(MeshKind::Sphere);
    Mesh::SetDetail(0);
    auto views = CollectScene();
    EXPECT_EQ(names(views[0].transparent), (std::vector<std::string>{"glassFar", "glassNear"}));
    ASSERT_EQ(views[0].opaque.size(), 3u);
    EXPECT_EQ(views[0].opaque[1].mesh, Mesh::BuiltinSphere(0));
    // A static switch, on for a single collection and put back before the checks. Detail is still
    // 0 during that collection, so the full sphere found below comes from plain drawing, not from
    // the quality setting.
    Renderer::plainDrawing = true;
    views = CollectScene();
    Renderer::plainDrawing = false;
    Mesh::SetDetail(2);
    // Farthest first again: 50, 15, 7 and 6.
    EXPECT_EQ(names(views[0].transparent),
              (std::vector<std::string>{"sky", "glassFar", "glow", "glassNear"}));
    EXPECT_EQ(views[0].opaque[1].mesh, Mesh::Builtin(MeshKind::Sphere));
}

TEST_F(RenderTest, ObjectsOutOfThePictureAreLeftOutAndSmallBallsTakeFewerFaces) {
    GameObject::Create("cam")->AddComponent<Camera>();  // at the origin, looking along +z
    auto add = [](const char* n, Vec3 at, MeshKind kind, float scale = 1.0f) {
        auto* go = GameObject::Create(n);
        go->transform().SetPosition(at);
        go->transform().SetLocalScale(Vec3(scale));
        return go->AddComponent<MeshRenderer>(kind, nullptr);
    };
    // Behind the camera, far aside, beyond the far plane: out. A wide box whose centre is out of
    // the picture but whose side reaches into it: in.
    add("behind", {0, 0, -10}, MeshKind::Box);
    add("aside", {100, 0, 10}, MeshKind::Box);
    add("beyond", {0, 0, 2000}, MeshKind::Box);
    add("wide", {12, 0, 10}, MeshKind::Box, 10.0f);
    // Balls by their radius in the 960-pixel-high picture: about 139 pixels near, 35 at 12
    // units, 7 at 60, and 69 at 60 when ten times as big.
    add("nearBall", {0, 0, 3}, MeshKind::Sphere);
    add("midBall", {0, 0, 12}, MeshKind::Sphere);
    add("farBall", {0, 0, 60}, MeshKind::Sphere);
    add("bigFarBall", {0, 0, 60}, MeshKind::Sphere, 10.0f);
    // A cylinder by the radius across it, whatever its height: a thin tall stick is low, a wide
    // flat disc near the camera full.
    add("stick", {0, 0, 12}, MeshKind::Cylinder)->transform().SetLocalScale({0.3f, 20.0f, 0.3f});
    // Three times as wide as a unit ball and at 4 units: 139 x 3 / 4 x 3 is over 300 pixels in
    // radius.
    add("disc", {0, -1, 4}, MeshKind::Cylinder)->transform().SetLocalScale({3.0f, 0.1f, 3.0f});
    // Maps object names to the meshes chosen for them. Names have to be unique here, as a repeated
    // one would overwrite the earlier entry and lower the count.
    auto meshOf = [](const SceneView& v) {
        std::map<std::string, std::shared_ptr<const Mesh>> m;
        for (const DrawItem& i : v.opaque) m[i.renderer->gameObject()->name()] = i.mesh;
        return m;
    };
    auto quick = meshOf(CollectScene()[0]);
    // Ten objects less the three outside. The size is checked before the lookups with [] below,
    // which would add an empty entry for a missing name.
    EXPECT_EQ(quick.size(), 7u);
    for (const char* out : {"behind", "aside", "beyond"}) EXPECT_FALSE(quick.count(out)) << out;
    EXPECT_TRUE(quick.count("wide"));
    // A big ball keeps 24 segments round, with 12 rings (the built-in one's 16 are finer than
    // its outline needs).
    const auto full = Mesh::Builtin(MeshKind::Sphere);
    EXPECT_EQ(quick["nearBall"], Mesh::DrawnSphere(2));
    EXPECT_EQ(quick["midBall"], Mesh::BuiltinSphere(1));
    EXPECT_EQ(quick["farBall"], Mesh::BuiltinSphere(0));
    EXPECT_EQ(quick["bigFarBall"], Mesh::DrawnSphere(2));
    EXPECT_EQ(quick["stick"], Mesh::BuiltinCylinder(0));
    EXPECT_EQ(quick["disc"], Mesh::Builtin(MeshKind::Cylinder));
    // The quality setting caps the detail; the plain drawing takes every object at full detail.
    Mesh::SetDetail(1);
    // The near ball would take the finest level by its size, and the setting holds it at 1.
    EXPECT_EQ(meshOf(CollectScene()[0])["nearBall"], Mesh::BuiltinSphere(1));
    Mesh::SetDetail(2);
    Renderer::plainDrawing = true;
    auto plain = meshOf(CollectScene()[0]);
    Renderer::plainDrawing = false;
    // All ten, including the three outside the picture, and even the far ball with the built-in
    // mesh instead of a reduced one.
    EXPECT_EQ(plain.size(), 10u);
    EXPECT_EQ(plain["farBall"], full);
}
