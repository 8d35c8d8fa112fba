/*
 * Checks the event bus: subscribers are kept per event together with an owner component, a post
 * calls them in the order they were added, and the payload types pick one of several separate
 * process-wide tables. The cases go through posting, removal, destroyed owners, nested posts,
 * exceptions and changes made to a list while it is being posted. Because the buses outlive a
 * test, the fixtures first reset the world and then sweep, so that no entry reaches the next case.
 */
#include "events/event_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

using namespace tavorix;
using engine::Component;
using engine::GameObject;

namespace {

// Empty on purpose: the bus needs an owner only to know whose entry it is and whether that owner
// still exists.
struct Owner : Component {};

Owner* MakeOwner(const std::string& name) {
    return GameObject::Create(name)->AddComponent<Owner>();
}

using Plain = EventManager<GameSceneEvent>;
using WithBool = EventManager<GameSceneEvent, bool>;
using WithTuple = EventManager<MainSceneEvent, std::tuple<std::string, int>>;

class Bus : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // The buses live for the process; once the world is torn down every entry's owner is gone
    // and a sweep empties them.
    static void Clean() {
        engine::World::Reset();
        Plain::Instance().RemoveRedundancies();
        WithBool::Instance().RemoveRedundancies();
        WithTuple::Instance().RemoveRedundancies();
    }
    // Handlers log here in the order they run. Each test gets a new fixture object, so it starts
    // empty.
    std::vector<std::string> calls;
};

}  // namespace

TEST(EventNames, EnumerationValuesAndNames) {
    // Sample values are pinned to numbers, so adding an enumerator ahead of one of them, or
    // reordering them, fails here.
    EXPECT_EQ(int(GameSceneEvent::GameStart), 0);
    EXPECT_EQ(int(GameSceneEvent::Resurrect), 9);
    EXPECT_EQ(int(GameSceneEvent::Death), 10);
    EXPECT_EQ(int(GameSceneEvent::StepOnBroken), 17);
    EXPECT_EQ(int(MainSceneEvent::GamePlay), 0);
    EXPECT_EQ(int(MainSceneEvent::PayBgm), 7);
    EXPECT_EQ(int(MainSceneEvent::OverShowBottom), 10);
    EXPECT_EQ(int(DataEvent::Favorite), 0);
    EXPECT_EQ(EventName(GameSceneEvent::StepOnBroken), "GameSceneEvent.StepOnBroken");
    EXPECT_EQ(EventName(MainSceneEvent::OverShowBottom), "MainSceneEvent.OverShowBottom");
    EXPECT_EQ(EventName(DataEvent::Favorite), "DataEvent.Favorite");
    // A number with no enumerator still gets a printable name, made of the type and the value.
    EXPECT_EQ(EventName(static_cast<GameSceneEvent>(42)), "GameSceneEvent(42)");
}

TEST_F(Bus, PostWithoutSubscribersDoesNothingAndCreatesNoList) {
    auto* poster = MakeOwner("poster");
    // A post must not leave an empty list behind, because RemoveCallback tells a known event from
    // an unknown one by whether it has a list.
    EXPECT_NO_THROW(Plain::Instance().PostNotification(GameSceneEvent::Death, poster));
    EXPECT_FALSE(Plain::Instance().HasList(GameSceneEvent::Death));
}

TEST_F(Bus, EntriesRunInSubscriptionOrderWithSenderAndPayload) {
    auto* a = MakeOwner("a");
    auto* b = MakeOwner("b");
    auto* poster = MakeOwner("poster");
    auto& bus = WithTuple::Instance();
    // Makes a handler that logs its tag and the payload: tag "a1" with {"song", 3} logs
    // "a1:song3".
    auto record = [&](std::string tag) {
        return [this, tag, poster](Component* sender, std::tuple<std::string, int> p) {
            EXPECT_EQ(sender, poster);
            calls.push_back(tag + ":" + std::get<0>(p) + std::to_string(std::get<1>(p)));
            std::get<1>(p) = -1;  // each handler gets its own copy
        };
    };
    // The same owner twice is two entries, each called.
    bus.AddListener(MainSceneEvent::GamePlay, a, record("a1"));
    bus.AddListener(MainSceneEvent::GamePlay, b, record("b"));
    bus.AddListener(MainSceneEvent::GamePlay, a, record("a2"));
    // If the handlers shared one payload, the -1 written by a1 would make b log "b:song-1".
    bus.PostNotification(MainSceneEvent::GamePlay, poster, {"song", 3});
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:song3", "b:song3", "a2:song3"}));
}

TEST_F(Bus, BusShapesHaveIndependentTables) {
    auto* o = MakeOwner("o");
    // Both subscriptions use the same event and owner. Only the payload types differ, and they
    // alone decide which table an entry goes into.
    Plain::Instance().AddListener(GameSceneEvent::GameStart, o,
                                  [&](Component*) { calls.push_back("plain"); });
    WithBool::Instance().AddListener(GameSceneEvent::GameStart, o, [&](Component*, bool revived) {
        calls.push_back(revived ? "bool:true" : "bool:false");
    });
    WithBool::Instance().PostNotification(GameSceneEvent::GameStart, o, true);
    EXPECT_EQ(calls, std::vector<std::string>{"bool:true"});
    calls.clear();
    Plain::Instance().PostNotification(GameSceneEvent::GameStart, o);
    EXPECT_EQ(calls, std::vector<std::string>{"plain"});
    // Removing an owner from one bus leaves the other bus alone.
    Plain::Instance().RemoveListener(o);
    EXPECT_EQ(Plain::Instance().ListenerCount(GameSceneEvent::GameStart), 0u);
    EXPECT_EQ(WithBool::Instance().ListenerCount(GameSceneEvent::GameStart), 1u);
}

TEST_F(Bus, DestroyedOwnerIsSkippedThenSweptOnSceneUnload) {
    // An empty scene is enough, as it is loaded only to unload the current one and so set off the
    // sweep.
    engine::SceneManager::Register("BusSweepScene", [](engine::Scene&) {});
    auto* gone = MakeOwner("gone");
    auto* kept = MakeOwner("kept");
    // Carries this owner through the scene load below, so the sweep meets one live entry and has
    // to keep it.
    engine::DontDestroyOnLoad(kept->gameObject());
    auto& bus = Plain::Instance();
    bus.AddListener(GameSceneEvent::Death, gone, [&](Component*) { calls.push_back("gone"); });
    bus.AddListener(GameSceneEvent::Death, kept, [&](Component*) { calls.push_back("kept"); });
    bus.AddListener(GameSceneEvent::OverGame, gone, [&](Component*) { calls.push_back("over"); });

    engine::Destroy(gone->gameObject());  // gone for handles at once
    bus.PostNotification(GameSceneEvent::Death, kept);
    bus.PostNotification(GameSceneEvent::OverGame, kept);
    EXPECT_EQ(calls, std::vector<std::string>{"kept"});
    EXPECT_EQ(bus.ListenerCount(GameSceneEvent::Death), 2u) << "skipped, not removed";

    engine::SceneManager::LoadScene("BusSweepScene");  // unloads the active scene
    // Death goes from 2 entries to 1 and keeps its list. OverGame goes from 1 to 0, and then the
    // list itself is dropped.
    EXPECT_EQ(bus.ListenerCount(GameSceneEvent::Death), 1u);
    EXPECT_FALSE(bus.HasList(GameSceneEvent::OverGame)) << "its only entry was the gone owner";
    calls.clear();
    bus.PostNotification(GameSceneEvent::Death, kept);
    EXPECT_EQ(calls, std::vector<std::string>{"kept"});
}

TEST_F(Bus, RemoveListenerAndRemoveCallback) {
    auto* a = MakeOwner("a");
    auto* b = MakeOwner("b");
    auto& bus = Plain::Instance();
    // Death and Restart each get the entries a, b, a, so the two kinds of removal can be told
    // apart by event and by owner.
    for (auto e : {GameSceneEvent::Death, GameSceneEvent::Restart}) {
        bus.AddListener(e, a, [&](Component*) { calls.push_back("a"); });
        bus.AddListener(e, b, [&](Component*) { calls.push_back("b"); });
        bus.AddListener(e, a, [&](Component*) { calls.push_back("a"); });
    }
    bus.RemoveCallback(GameSceneEvent::Death, a);  // both of a's entries, this event only
    bus.PostNotification(GameSceneEvent::Death, b);
    bus.PostNotification(GameSceneEvent::Restart, b);
    // Death has only b left and logs "b"; Restart is untouched and logs "a", "b", "a".
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a", "b", "a"}));

    bus.RemoveListener(b);  // every event
    // Death went 3 - 2 - 1 = 0 and Restart 3 - 1 = 2, the two left being a's.
    EXPECT_EQ(bus.ListenerCount(GameSceneEvent::Death), 0u);
    EXPECT_EQ(bus.ListenerCount(GameSceneEvent::Restart), 2u);

    // Asking for an event that never had a list is the caller's error.
    EXPECT_THROW(bus.RemoveCallback(GameSceneEvent::AddStar, a), EventBusError);
    // A null owner or an empty handler is refused on subscribing, so a post never has to deal with
    // either.
    EXPECT_THROW(bus.AddListener(GameSceneEvent::Death, nullptr, [](Component*) {}), EventBusError);
    EXPECT_THROW(bus.AddListener(GameSceneEvent::Death, a, nullptr), EventBusError);
}

TEST_F(Bus, NestedPostRunsBeforeTheOuterPostContinues) {
    auto* o = MakeOwner("o");
    auto& bus = Plain::Instance();
    auto& boolBus = WithBool::Instance();
    // Posting is a plain synchronous call, so both inner posts, one of them on another bus, finish
    // before "death2" runs. Neither changes the Death list, so the outer post may go on.
    bus.AddListener(GameSceneEvent::Death, o, [&](Component* s) {
        calls.push_back("death1");
        boolBus.PostNotification(GameSceneEvent::Resurrect, s, false);
        bus.PostNotification(GameSceneEvent::OverGame, s);
    });
    bus.AddListener(GameSceneEvent::Death, o, [&](Component*) { calls.push_back("death2"); });
    boolBus.AddListener(GameSceneEvent::Resurrect, o,
                        [&](Component*, bool) { calls.push_back("resurrect"); });
    bus.AddListener(GameSceneEvent::OverGame, o, [&](Component*) { calls.push_back("over"); });
    bus.PostNotification(GameSceneEvent::Death, o);
    EXPECT_EQ(calls, (std::vector<std::string>{"death1", "resurrect", "over", "death2"}));
}

TEST_F(Bus, HandlerExceptionStopsThePostAndReachesThePoster) {
    auto* o = MakeOwner("o");
    auto& bus = Plain::Instance();
    bus.AddListener(GameSceneEvent::Restart, o, [&](Component*) { calls.push_back("first"); });
    // The bus does not swallow this: the exception leaves PostNotification with its type and text
    // intact, and the third entry is never reached.
    bus.AddListener(GameSceneEvent::Restart, o,
                    [](Component*) { throw std::runtime_error("level file missing"); });
    bus.AddListener(GameSceneEvent::Restart, o, [&](Component*) { calls.push_back("third"); });
    try {
        bus.PostNotification(GameSceneEvent::Restart, o);
        FAIL() << "the handler's exception should reach the poster";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "level file missing");
    }
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

namespace {
// What a handler in the middle of a Death post does to the bus.
struct ModifyCase {
    const char* name;
    // True when act changes the Death list itself. The running post must then throw instead of
    // going on through a list that has changed under it.
    bool stopsPost;
    // Runs inside the second handler; `self` is its owner, `other` owns the first and third.
    std::function<void(Owner* self, Owner* other, Owner* dead)> act;
    // Entries left for Death once the post has ended. A destroyed owner's entry still counts until
    // a sweep or a removal takes it out.
    size_t deathEntriesAfter;
};

// Keeps the generated test names and failure output readable.
void PrintTo(const ModifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs one ModifyCase per test. It is not derived from Bus, so it repeats the reset and sweep
// itself, for Plain only, the one bus these cases touch.
class ListModification : public ::testing::TestWithParam<ModifyCase> {
protected:
    void SetUp() override {
        engine::World::Reset();
        Plain::Instance().RemoveRedundancies();
        // Registered up front because one of the cases loads it from inside a handler.
        engine::SceneManager::Register("BusModifyScene", [](engine::Scene&) {});
    }
    void TearDown() override {
        engine::World::Reset();
        Plain::Instance().RemoveRedundancies();
    }
};

// The counts start from the four Death entries other, dead, self, other. Adding one gives 5,
// removing self's gives 3, removing both of other's gives 2, and sweeping the dead one gives 3.
// The last two cases leave all 4 in place.
const ModifyCase kModifyCases[] = {
    {"AddsToTheListBeingPosted", true,
     [](Owner* self, Owner*, Owner*) {
         Plain::Instance().AddListener(GameSceneEvent::Death, self, [](Component*) {});
     },
     5},
    {"RemovesItsOwnCallback", true,
     [](Owner* self, Owner*, Owner*) {
         // A handler that takes out its own entry is treated like any other change to the list:
         // the post stops.
         Plain::Instance().RemoveCallback(GameSceneEvent::Death, self);
     },
     3},
    {"RemovesAnotherOwner", true,
     [](Owner*, Owner* other, Owner*) { Plain::Instance().RemoveListener(other); }, 2},
    {"UnloadsTheSceneSoTheSweepDropsADeadEntry", true,
     [](Owner*, Owner*, Owner*) { engine::SceneManager::LoadScene("BusModifyScene"); }, 3},
    {"ChangesAnotherEventOnly", false,
     [](Owner* self, Owner*, Owner*) {
         // This add also gives OverGame a list, without which the RemoveCallback after it would
         // throw.
         Plain::Instance().AddListener(GameSceneEvent::OverGame, self, [](Component*) {});
         Plain::Instance().RemoveCallback(GameSceneEvent::OverGame, self);
     },
     4},
    {"RemovesAnOwnerWithNoEntryThere", false,
     [](Owner*, Owner*, Owner*) {
         // Death has a list, so the call is valid, but no entry matches. Removing nothing does not
         // count as a change, and the post carries on.
         Plain::Instance().RemoveCallback(GameSceneEvent::Death, MakeOwner("stranger"));
     },
     4},
};

}  // namespace

TEST_P(ListModification, IsStoppedWithAClearErrorOrAllowed) {
    const ModifyCase& c = GetParam();
    auto* self = MakeOwner("self");
    auto* other = MakeOwner("other");
    auto* dead = MakeOwner("dead");
    // The case that loads a scene would otherwise destroy these two along with it, and the sweep
    // would take their entries as well.
    for (Owner* o : {self, other}) engine::DontDestroyOnLoad(o->gameObject());
    auto& bus = Plain::Instance();
    std::vector<std::string> calls;
    bus.AddListener(GameSceneEvent::Death, other, [&](Component*) { calls.push_back("first"); });
    bus.AddListener(GameSceneEvent::Death, dead, [&](Component*) { calls.push_back("dead"); });
    bus.AddListener(GameSceneEvent::Death, self, [&](Component*) {
        calls.push_back("modifier");
        c.act(self, other, dead);
    });
    bus.AddListener(GameSceneEvent::Death, other, [&](Component*) { calls.push_back("third"); });
    // Destroyed only after subscribing, so its entry is in the list but posts skip it. That is why
    // "dead" is missing from both expected orders below.
    engine::Destroy(dead->gameObject());

    if (c.stopsPost) {
        try {
            bus.PostNotification(GameSceneEvent::Death, self);
            FAIL() << "expected ListenerListModifiedError";
        } catch (const ListenerListModifiedError& e) {
            // The message has to name the event, so that a log line shows which list was changed.
            EXPECT_NE(std::string(e.what()).find("GameSceneEvent.Death"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"first", "modifier"}));
    } else {
        bus.PostNotification(GameSceneEvent::Death, self);
        EXPECT_EQ(calls, (std::vector<std::string>{"first", "modifier", "third"}));
    }
    // The change itself stands and the table stays usable.
    EXPECT_EQ(bus.ListenerCount(GameSceneEvent::Death), c.deathEntriesAfter);
    // Takes the modifier out so the next post does not repeat the change. In the case where self
    // has already removed itself this finds nothing, which is allowed while Death still has a
    // list.
    bus.RemoveCallback(GameSceneEvent::Death, self);
    calls.clear();
    // A post that was cut short must leave nothing behind that would make a later one fail.
    EXPECT_NO_THROW(bus.PostNotification(GameSceneEvent::Death, self));
}

// The case name becomes the last part of the test name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Handlers, ListModification, ::testing::ValuesIn(kModifyCases),
                         [](const auto& info) { return std::string(info.param.name); });
