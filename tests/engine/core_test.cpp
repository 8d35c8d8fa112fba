/*
 * Drives the engine's world by hand, frame by frame, and checks what game objects, components,
 * routines and scenes do in it. The fixture resets the shared world around each test and supplies
 * a step that runs frames of fixed length, so times can be counted in frames. Probe components
 * append their hook calls to one global list, which the tests compare with the expected order. The
 * later tests start routines or scene loads and then step up to and past the frame where something
 * is due.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/test_support.h"

using namespace engine;

namespace {
// Kept outside the probes so that entries outlast them: an OnDestroy entry is read after its
// component has been destroyed.
std::vector<std::string> g_calls;

// Writes each hook as "tag:Hook", so two probes with different tags can be told apart in one list.
// The focus hook also puts its argument in the entry, as Focus1 or Focus0.
struct Probe : Component {
    std::string tag;
    explicit Probe(std::string t = "p") : tag(std::move(t)) {}
    void Awake() override { g_calls.push_back(tag + ":Awake"); }
    void OnEnable() override { g_calls.push_back(tag + ":OnEnable"); }
    void Start() override { g_calls.push_back(tag + ":Start"); }
    void Update() override { g_calls.push_back(tag + ":Update"); }
    void OnDisable() override { g_calls.push_back(tag + ":OnDisable"); }
    void OnDestroy() override { g_calls.push_back(tag + ":OnDestroy"); }
    void OnApplicationFocus(bool f) override {
        g_calls.push_back(tag + (f ? ":Focus1" : ":Focus0"));
    }
};

class Core : public ::testing::Test {
protected:
    void SetUp() override {
        World::Reset();
        // Cleared after the reset, so anything that hooks append while the old world goes does not
        // leak into the test.
        g_calls.clear();
    }
    void TearDown() override { World::Reset(); }
    // The step length is time before scaling: at a time scale of 2, one default step moves game
    // time by 1/30 s.
    static void Step(int n = 1, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) World::Get().Frame(dt);
    }
};
}  // namespace

TEST_F(Core, HookOrderAcrossActivationAndDestruction) {
    auto* go = GameObject::Create("a");
    go->SetActive(false);
    go->AddComponent<Probe>();
    EXPECT_TRUE(g_calls.empty()) << "an inactive object is not awoken";
    go->SetActive(true);
    Step();
    go->SetActive(false);
    Step();  // no Update while inactive
    go->SetActive(true);
    Ref<GameObject> handle(go);
    Destroy(go);
    EXPECT_FALSE(handle.Alive()) << "gone at once for handles";
    Step();
    // The first activation gives Awake and OnEnable, and the frame after it Start and Update.
    // Switching off and on again adds only OnDisable and OnEnable, as Awake and Start run once.
    // Destroying an active object disables it before OnDestroy.
    std::vector<std::string> want{"p:Awake",     "p:OnEnable", "p:Start",     "p:Update",
                                  "p:OnDisable", "p:OnEnable", "p:OnDisable", "p:OnDestroy"};
    EXPECT_EQ(g_calls, want);
}

TEST_F(Core, DestroyIsDeferredAndHandlesSeeItGone) {
    auto* parent = GameObject::Create("parent");
    auto* child = GameObject::Create("child", parent);
    auto* probe = child->AddComponent<Probe>("c");
    Ref<GameObject> hp(parent), hc(child);
    Ref<Probe> hprobe(probe);
    // Destroying from a hook that runs before the updates puts the destruction inside the frame,
    // at a point where the child's Update is still to come.
    World::Get().AddFrameHook(FramePhase::BeforeUpdate, [&] { Destroy(parent); });
    Step();
    EXPECT_FALSE(hp.Alive());
    EXPECT_FALSE(hc.Alive());
    EXPECT_EQ(hprobe.Get(), nullptr);
    EXPECT_EQ(SceneManager::ActiveScene()->Find("parent"), nullptr);
    // The child never got an Update after its parent was destroyed in the same frame.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "c:Update"), 0);
    // OnDestroy is already in the list after this one step, so the deferred destruction finishes
    // within the frame that asked for it.
    EXPECT_EQ(g_calls.back(), "c:OnDestroy");
}

TEST_F(Core, DelayedDestroyWaitsGameTime) {
    auto* go = GameObject::Create("late");
    Ref<GameObject> h(go);
    Destroy(go, 0.5f);
    Step(29);  // 29/60 s
    EXPECT_TRUE(h.Alive());
    // The two steps reach 31/60 s, about 0.517, so the check does not depend on how rounding falls
    // at exactly 30 frames.
    Step(2);
    EXPECT_FALSE(h.Alive());
}

TEST_F(Core, FindByPathAndWorldTransform) {
    auto* man = GameObject::Create("man");
    auto* anim = GameObject::Create("animation", man);
    auto* glasses = GameObject::Create("man_glasses", anim);
    anim->SetActive(false);
    EXPECT_EQ(man->Find("animation/man_glasses"), glasses) << "inactive children are found";
    EXPECT_EQ(SceneManager::ActiveScene()->Find("man/animation/man_glasses"), glasses);
    EXPECT_EQ(man->Find("animation/nope"), nullptr);
    EXPECT_EQ(glasses->Path(), "man/animation/man_glasses");

    man->transform().SetLocalPosition({1, 0, 0});
    man->transform().SetLocalScale({2, 2, 2});
    man->transform().SetLocalEulerAngles({0, 90, 0});
    anim->transform().SetLocalPosition({0, 0, 1});
    // Scale applies first, then rotation, then translation: (0,0,1) becomes (0,0,2), then (2,0,0),
    // then (3,0,0) with the parent's offset.
    Vec3 p = anim->transform().position();
    EXPECT_NEAR(p.x, 3.0f, 1e-4);  // 90 degrees about Y turns +Z into +X, scaled by 2
    EXPECT_NEAR(p.z, 0.0f, 1e-4);

    // Reparenting with worldPositionStays keeps the world position.
    anim->SetParent(nullptr);
    EXPECT_NEAR(anim->transform().localPosition().x, 3.0f, 1e-4);
    EXPECT_EQ(anim->parent(), nullptr);
    // The glasses are a child of anim, so this would close a loop in the hierarchy, and it is
    // refused with an exception.
    EXPECT_THROW(anim->SetParent(glasses), std::logic_error);
}

// The state an object reads from its ancestors (active in the hierarchy, the world matrix) is
// kept rather than worked out on each question: every change above it must reach it at once.
TEST_F(Core, ActivityAndWorldPlaceFollowEveryChangeAbove) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b", a);
    auto* c = GameObject::Create("c", b);
    auto* other = GameObject::Create("other");
    c->AddComponent<Probe>("c");
    Step();
    const auto active = [&] {
        return std::vector<bool>{a->activeInHierarchy(), b->activeInHierarchy(),
                                 c->activeInHierarchy()};
    };
    // What an OnDisable sees: the whole subtree already inactive.
    struct Watch : Component {
        GameObject* watched = nullptr;
        // Starts as true so that the check below also fails if OnDisable is never called.
        bool sawActive = true;
        void OnDisable() override { sawActive = watched->activeInHierarchy(); }
    };
    // The watcher sits on c but looks at its parent b: a hook on a descendant must already see the
    // ancestor as inactive.
    auto* watch = c->AddComponent<Watch>();
    watch->watched = b;

    b->SetActive(false);
    EXPECT_EQ(active(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(watch->sawActive);
    a->SetActive(false);
    b->SetActive(true);  // still under an inactive a
    EXPECT_EQ(active(), (std::vector<bool>{false, false, false}));
    auto* d = GameObject::Create("d", c);
    EXPECT_FALSE(d->activeInHierarchy()) << "made under an inactive parent";
    a->SetActive(true);
    EXPECT_EQ(active(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(d->activeInHierarchy());
    // Moving under an inactive object and back: hooks and state follow.
    other->SetActive(false);
    // Emptied so that the comparison below holds only the hooks caused by the two moves, one pair
    // in total.
    g_calls.clear();
    c->SetParent(other);
    EXPECT_FALSE(c->activeInHierarchy());
    EXPECT_FALSE(d->activeInHierarchy());
    c->SetParent(nullptr);
    EXPECT_TRUE(d->activeInHierarchy());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"c:OnDisable", "c:OnEnable"}));

    // World places: asked once (and kept), then changed from above in every way.
    c->SetParent(b, false);
    c->transform().SetLocalPosition({0, 0, 1});
    EXPECT_NEAR(d->transform().position().z, 1.0f, 1e-5);
    a->transform().SetLocalPosition({0, 0, 10});
    EXPECT_NEAR(d->transform().position().z, 11.0f, 1e-5);
    // Only the offset below b is scaled: 10 + 2 * 1 = 12. The turn that follows swings that offset
    // of 2 from Z onto X.
    b->transform().SetLocalScale(Vec3(2.0f));
    EXPECT_NEAR(d->transform().position().z, 12.0f, 1e-5);
    b->transform().Rotate({0, 90, 0});
    EXPECT_NEAR(d->transform().position().x, 2.0f, 1e-5);
    a->transform().Translate({0, 5, 0});
    EXPECT_NEAR(d->transform().position().y, 5.0f, 1e-5);
    other->transform().SetLocalPosition({100, 0, 0});
    c->SetParent(other, false);
    EXPECT_NEAR(d->transform().position().x, 100.0f, 1e-5);
    // Column 3 of the matrix holds the translation. Its z is the local offset of 1 that c kept,
    // now under an unscaled, unturned parent.
    EXPECT_NEAR(d->transform().LocalToWorldMatrix()[3].z, 1.0f, 1e-5);
}

namespace {
// Counts before it waits, so the count is one more than the number of times it was resumed.
Routine Ticker(int* count) {
    for (;;) {
        ++*count;
        co_await NextFrame{};
    }
}
Routine WaitThenMark(double* at, float s) {
    co_await WaitForSeconds{s};
    *at = Time::timeAsDouble();
}
}  // namespace

TEST_F(Core, RoutinesStopForGoodWhenOwnerInactiveOrDestroyed) {
    auto* go = GameObject::Create("r");
    auto* p = go->AddComponent<Probe>();
    int count = 0;
    p->StartRoutine(Ticker(&count));
    EXPECT_EQ(count, 1) << "runs synchronously to its first wait";
    Step(3);
    EXPECT_EQ(count, 4);
    go->SetActive(false);
    Step();
    go->SetActive(true);
    Step(3);
    EXPECT_EQ(count, 4) << "never resumed after the object went inactive";

    int other = 0;
    p->StartRoutine(Ticker(&other));
    // Only the component is destroyed and its object stays, which shows that a routine is bound to
    // the component that started it.
    Destroy(p);
    Step(2);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(World::Get().routineCount(), 0u);
}

TEST_F(Core, ARoutineThatEndsWithoutWaitingIsNeverResumed) {
    auto* p = GameObject::Create("n")->AddComponent<Probe>();
    int runs = 0;
    // The counter is passed as a parameter because a coroutine copies its parameters into its own
    // frame. A capture would live in the temporary lambda, which is gone after this statement.
    p->StartRoutine([](int* n) -> Routine {
        ++*n;
        co_return;
    }(&runs));
    Step(2);  // resuming the finished routine here used to crash
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(World::Get().routineCount(), 0u);
}

TEST_F(Core, WaitForSecondsResumesInFirstFrameAtOrPastDue) {
    // Game time 10.0 reached with a time scale; a 0.5 s wait is due at 10.5.
    auto* p = GameObject::Create("w")->AddComponent<Probe>();
    Time::SetTimeScale(2.0f);
    Step(300);  // 300 * (1/60) * 2 = 10 s
    ASSERT_NEAR(Time::timeAsDouble(), 10.0, 1e-9);
    double at = -1;
    p->StartRoutine(WaitThenMark(&at, 0.5f));
    Step(14);  // 10.4667 at 1/30 s of game time per frame
    EXPECT_LT(at, 0);
    // Frame 15 must resume the wait although 1/30 has no exact binary form, so the summed time may
    // miss 10.5 by a hair.
    Step(1);  // 10.5
    EXPECT_NEAR(at, 10.5, 1e-6);

    // A zero wait still waits for the next frame.
    double zero = -1;
    p->StartRoutine(WaitThenMark(&zero, 0.0f));
    EXPECT_LT(zero, 0);
    Step();
    EXPECT_GT(zero, 10.5);
}

TEST_F(Core, InvokeIsABoundDelayedCall) {
    auto* p = GameObject::Create("i")->AddComponent<Probe>();
    int fired = 0;
    p->Invoke([&] { ++fired; }, 0.1f);
    // Five frames are 0.083 s and seven are 0.117 s. The sixth lands on 0.1 s, where rounding
    // would decide, so it is not checked by itself.
    Step(5);
    EXPECT_EQ(fired, 0);
    Step(2);
    EXPECT_EQ(fired, 1);
    Step(20);
    EXPECT_EQ(fired, 1);
}

TEST_F(Core, FocusReachesActiveComponents) {
    GameObject::Create("f")->AddComponent<Probe>("f");
    auto* off = GameObject::Create("off");
    off->AddComponent<Probe>("off");
    off->SetActive(false);
    // Drops the entries made during setup, including the OnDisable of the object just switched
    // off.
    g_calls.clear();
    World::Get().SetFocus(false);
    EXPECT_EQ(g_calls, std::vector<std::string>{"f:Focus0"});
}

TEST_F(Core, AsyncLoadHoldsAtNinetyUntilActivationAllowed) {
    int built = 0;
    std::vector<std::string> unloaded;
    SceneManager::Register("Title", [&](Scene& s) {
        ++built;
        EXPECT_EQ(s.name(), "Title");
        GameObject::Create("TitleRoot");
    });
    // The listener refers to a local of this test, so its id is kept and used to remove it before
    // that local goes away.
    int listener = SceneManager::AddSceneUnloadedListener(
        [&](const std::string& n) { unloaded.push_back(n); });
    auto* keep = GameObject::Create("Keeper");
    DontDestroyOnLoad(keep);
    GameObject::Create("Temp");

    auto op = SceneManager::LoadSceneAsync("Title");
    // Cleared before the first frame, so the load cannot switch scenes on its own. However many
    // frames pass, progress then stays at 0.9 and the builder is not run.
    op->allowSceneActivation = false;
    Step(30);
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_FALSE(op->isDone);
    EXPECT_EQ(built, 0);
    op->allowSceneActivation = true;
    Step();
    EXPECT_TRUE(op->isDone);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(SceneManager::ActiveScene()->name(), "Title");
    EXPECT_NE(SceneManager::ActiveScene()->Find("TitleRoot"), nullptr);
    EXPECT_EQ(SceneManager::ActiveScene()->Find("Temp"), nullptr);
    EXPECT_TRUE(Ref<GameObject>(keep).Alive());
    EXPECT_TRUE(keep->persistent());
    // The scene that was active before the load is called "Untitled", and its unloading is
    // reported once.
    EXPECT_EQ(unloaded, std::vector<std::string>{"Untitled"});
    SceneManager::RemoveSceneUnloadedListener(listener);
}

TEST_F(Core, SceneLoadInsideFrameSwitchesAtEndOfFrame) {
    SceneManager::Register("A", [](Scene&) { GameObject::Create("InA"); });
    // Asks for the load from inside an Update, while the frame is still working through the scene
    // that is to be replaced.
    struct Loader : Component {
        void Update() override { SceneManager::LoadScene("A"); }
    };
    GameObject::Create("loader")->AddComponent<Loader>();
    Step();
    EXPECT_EQ(SceneManager::ActiveScene()->name(), "A");
    EXPECT_NE(SceneManager::ActiveScene()->Find("InA"), nullptr);
    // An unregistered name is refused in the call itself, with no frame needed.
    EXPECT_THROW(SceneManager::LoadScene("Missing"), std::invalid_argument);
}

namespace {
struct Thrower : Component {
    const char* when = "Update";  // the hook that throws
    int updates = 0;
    void Start() override {
        // Turned into a string to compare the text; comparing the two pointers would compare
        // addresses.
        if (std::string(when) == "Start") throw std::runtime_error("no start");
    }
    void Update() override {
        ++updates;
        if (std::string(when) == "Update") throw std::runtime_error("broken update");
    }
    void LateUpdate() override {
        // Throws an int, so a handler that catches only std::exception would let it escape from
        // the frame.
        if (std::string(when) == "LateUpdate") throw 42;
    }
};
}  // namespace

TEST_F(Core, AThrowingComponentIsLoggedAndDisabledAndTheFrameLoopGoesOn) {
    for (const char* when : {"Start", "Update", "LateUpdate"}) {
        // SetUp runs once per test and not once per round, so each round resets the world and the
        // list itself. The log capture is also made anew, which starts its error count from zero.
        World::Reset();
        g_calls.clear();
        testutil::LogCapture log;
        GameObject* parent = GameObject::Create("Track");
        GameObject* child = GameObject::Create("Tile7", parent);
        auto* bad = child->AddComponent<Thrower>();
        // Set after AddComponent and still in time, because Start waits for the first frame.
        bad->when = when;
        GameObject::Create("Other")->AddComponent<Probe>("q");
        ASSERT_NO_THROW(Step(3)) << when;
        EXPECT_FALSE(bad->Enabled()) << when;
        // The counter goes up before the throw, so a component that fails in Update or LateUpdate
        // has counted one update by then.
        EXPECT_LE(bad->updates, 1) << when << ": switched off after the first failure";
        // The rest of the scene ran every frame.
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "q:Update"), 3) << when;
        // One error over three frames: a component that went on throwing would have logged again.
        // The message names the hook and the object's full path.
        ASSERT_EQ(log.ErrorCount(), 1u) << when;
        EXPECT_TRUE(log.AnyErrorContains(std::string(when) + " of a component on \"Track/Tile7\""))
            << log.Errors()[0];
    }
}
