/*
 * Checks the managers, the object pool and the delayed call against a running engine World. The
 * fixture resets the World around each test, and game time moves only when a test steps frames by
 * hand. The manager tests load small scenes registered on the spot and look at which instance the
 * accessor returns afterwards. The pool tests read the order of hook calls from a shared log.
 * Pools are static and outlive a World reset, so what one test leaves in a pool is still there for
 * the next.
 */
#include "events/managers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "events/delay_to_invoke.h"
#include "events/stack_object_pool.h"

using namespace tavorix;
using engine::GameObject;

namespace {

std::vector<std::string> g_log;

class DataManager : public SelfCreatingManager<DataManager> {
public:
    static constexpr const char* kName = "DataManager";
    int awakeCalls = 0;

protected:
    // Counts how often the hook runs, so a second awakening of the same manager would show as 2.
    void OnManagerAwake() override { ++awakeCalls; }
};

class GameManager : public SceneBoundManager<GameManager> {};

class Managers : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        g_log.clear();
    }
    void TearDown() override { engine::World::Reset(); }
    static void Step(int n = 1, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(dt);
    }
};

}  // namespace

TEST_F(Managers, SelfCreatingManagerMakesOnePersistentObjectNamedAfterTheClass) {
    // The scene builds nothing, so a DataManager found after loading it must have survived from
    // before.
    engine::SceneManager::Register("ManagersNext", [](engine::Scene&) {});
    // This lookup does not create, so it has to come before the first Instance() call, which does.
    EXPECT_EQ(DataManager::InstanceIfExists(), nullptr);
    DataManager* dm = DataManager::Instance();
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->gameObject()->name(), "DataManager");
    EXPECT_TRUE(dm->gameObject()->persistent());
    EXPECT_EQ(dm->awakeCalls, 1);
    EXPECT_EQ(DataManager::Instance(), dm) << "no second object";
    engine::SceneManager::LoadScene("ManagersNext");
    EXPECT_EQ(DataManager::Instance(), dm) << "survives the scene load";

    // A torn-down world leaves no instance behind; the next use makes a fresh one.
    engine::World::Reset();
    EXPECT_EQ(DataManager::InstanceIfExists(), nullptr);
    DataManager* fresh = DataManager::Instance();
    ASSERT_NE(fresh, nullptr);
    // Liveness is checked instead of comparing with the old pointer, because a new object may be
    // given the same address.
    EXPECT_TRUE(engine::Ref<DataManager>(fresh).Alive());
}

TEST_F(Managers, ALaterCopyOverwritesTheInstanceAndNoCopyIsDestroyed) {
    DataManager* first = DataManager::Instance();
    engine::Ref<DataManager> firstRef(first);
    auto* placed = GameObject::Create("placed in a scene")->AddComponent<DataManager>();
    EXPECT_EQ(DataManager::Instance(), placed);
    EXPECT_TRUE(placed->gameObject()->persistent()) << "a scene copy persists too";
    // A frame passes first, so that a destruction put off until the frame runs would show in the
    // check below.
    Step();
    EXPECT_TRUE(firstRef.Alive());
}

TEST_F(Managers, SceneBoundManagerIsNeverCreatedByTheAccessorAndGoesWithItsScene) {
    engine::SceneManager::Register("ManagersNext", [](engine::Scene&) {});
    // The builder runs on every load of this scene, so loading it twice makes two different
    // GameManager objects.
    engine::SceneManager::Register("ManagersGame", [](engine::Scene&) {
        GameObject::Create("GameManager")->AddComponent<GameManager>();
    });
    EXPECT_EQ(GameManager::Instance(), nullptr);
    // Looks in the scene itself, since the null result alone would not show that the accessor left
    // no object behind.
    EXPECT_EQ(engine::SceneManager::ActiveScene()->Find("GameManager"), nullptr);
    engine::SceneManager::LoadScene("ManagersGame");
    GameManager* gm = GameManager::Instance();
    ASSERT_NE(gm, nullptr);
    EXPECT_FALSE(gm->gameObject()->persistent());
    engine::Ref<GameManager> old(gm);
    engine::SceneManager::LoadScene("ManagersGame");  // reload: the new copy replaces it
    EXPECT_FALSE(old.Alive());
    ASSERT_NE(GameManager::Instance(), nullptr);
    EXPECT_TRUE(engine::Ref<GameManager>(GameManager::Instance()).Alive());
    engine::SceneManager::LoadScene("ManagersNext");  // a scene without one
    EXPECT_EQ(GameManager::Instance(), nullptr);
}

// ---- Pool -----------------------------------------------------------------------------------

namespace {
struct Pooled : IStackObjectInterface {
    std::vector<std::string>* log = &g_log;
    int id = 0;
    void OnInit() override { log->push_back("init"); }
    void OnPop() override { log->push_back("pop" + std::to_string(id)); }
    void OnPush() override { log->push_back("push" + std::to_string(id)); }
};
}  // namespace

TEST_F(Managers, PoolCallsHooksOnFirstUseAndOnReuse) {
    using Pool = StackObjectPool<Pooled>;
    // The hook order below holds only from an empty pool: a leftover object would be reused and
    // log no "init".
    ASSERT_EQ(Pool::GetCount(), 0);
    Pooled a = Pool::GetObject();
    // The id is still 0 when the hooks first run, hence "pop0".
    EXPECT_EQ(g_log, (std::vector<std::string>{"init", "pop0"}));
    a.id = 1;
    Pooled b = Pool::GetObject();
    b.id = 2;
    g_log.clear();
    Pool::PutObject(std::move(a));
    Pool::PutObject(std::move(b));
    EXPECT_EQ(Pool::GetCount(), 2);
    Pooled again = Pool::GetObject();  // last in, first out; no second OnInit
    EXPECT_EQ(again.id, 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"push1", "push2", "pop2"}));
    EXPECT_EQ(Pool::GetCount(), 1);
    Pool::GetObject();  // leave the pool empty for other tests
}

TEST_F(Managers, DictionaryPoolHandsBackClearedDictionaries) {
    SODict d = StackObjectPool<>::GetSODict();
    d["coins"] = 80;
    d["song"] = std::string("Prelude");
    // Read before the move, as the state of a moved-from dictionary is not to be relied on.
    const size_t buckets = d.bucket_count();
    StackObjectPool<>::PutSODict(std::move(d));
    SODict reused = StackObjectPool<>::GetSODict();
    EXPECT_TRUE(reused.empty());
    EXPECT_EQ(reused.bucket_count(), buckets) << "the storage is what gets reused";
    // Plain types without hooks pool too.
    StackObjectPool<std::vector<int>>::PutObject({1, 2, 3});
    // The contents come back as they were put in: only the dictionary functions clear what they
    // pool.
    EXPECT_EQ(StackObjectPool<std::vector<int>>::GetObject(), (std::vector<int>{1, 2, 3}));
}

// ---- Delayed call ---------------------------------------------------------------------------

namespace {
struct Host : engine::Component {};
}  // namespace

TEST_F(Managers, DelayToInvokeWaitsGameTimeAndStopsWithItsObject) {
    auto* host = GameObject::Create("host")->AddComponent<Host>();
    auto* sleeper = GameObject::Create("sleeper")->AddComponent<Host>();
    int runs = 0, lost = 0;
    engine::Time::SetTimeScale(0.5f);  // half speed: 0.25 s of game time takes 0.5 s
    host->StartRoutine(DelayToInvoke::DelayToInvokeDo([&] { ++runs; }, 0.25f));
    sleeper->StartRoutine(DelayToInvoke::DelayToInvokeDo([&] { ++lost; }, 0.25f));
    // Switched off before any frame has run, so its whole delay is still ahead.
    sleeper->gameObject()->SetActive(false);
    Step(29);  // 29/60 s real, under 0.25 s of game time
    EXPECT_EQ(runs, 0);
    // 31 frames at half speed make 31/60 * 0.5 = 0.258 s of game time, just past the delay of 0.25
    // s.
    Step(2);
    EXPECT_EQ(runs, 1);
    sleeper->gameObject()->SetActive(true);
    // 60 frames are 0.5 s of game time, twice the delay, so a resumed or restarted wait would have
    // ended by now.
    Step(60);
    EXPECT_EQ(runs, 1) << "once";
    EXPECT_EQ(lost, 0) << "an inactive object's routine stops for good";
    engine::Time::SetTimeScale(1.0f);
}
