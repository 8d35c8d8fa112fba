/*
 * Checks the queue that carries work from any thread to the main thread: callers add plain or
 * delayed actions, and a persistent scene object runs them as the world steps its frames. The
 * waiting lists belong to the process but the object belongs to the world, so work can be queued
 * before the object exists and can outlast a reset. The last case sets several producer threads
 * against the per-frame drain.
 */
#include "events/loom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/core/world.h"

using namespace tavorix;

namespace {

void Step(int n = 1, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) engine::World::Get().Frame(dt);
}

class LoomTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { Fresh(); }
    // The queue's lists belong to the process: run off whatever an earlier case left, then start
    // from a clean world.
    static void Fresh() {
        engine::World::Reset();
        // The reset has just removed the queue object, and without one the frames below would run
        // nothing.
        Loom::Initialize();
        // Four frames of 1/3 s cover about 1.33 s, more than the longest delay used here, 0.5 s.
        // The limit keeps a queue that never empties from hanging the run.
        for (int i = 0; i < 4 && (Loom::PendingActions() || Loom::PendingDelayed()); ++i)
            Step(1, 1.0 / 3);
        engine::World::Reset();
    }
};

}  // namespace

TEST_F(LoomTest, CurrentMakesOnePersistentQueueOnTheMainThreadAndNoneOnThreadedWorkers) {
    // A non-null filler, so the null check below passes only if the worker really stored a null.
    Loom* fromWorker = reinterpret_cast<Loom*>(1);
    std::thread([&] { fromWorker = Loom::Current(); }).join();
    EXPECT_EQ(fromWorker, nullptr) << "a worker thread never creates scene objects";
    EXPECT_EQ(engine::SceneManager::PersistentScene()->Find("Loom"), nullptr);

    Loom* loom = Loom::Current();
    ASSERT_NE(loom, nullptr);
    EXPECT_EQ(loom->gameObject()->name(), "Loom");
    EXPECT_TRUE(loom->gameObject()->persistent());
    EXPECT_EQ(Loom::Current(), loom);
    EXPECT_EQ(engine::SceneManager::PersistentScene()->rootObjects().size(), 1u);
    // A worker cannot make the object, but it can fetch the one the main thread made.
    std::thread([&] { fromWorker = Loom::Current(); }).join();
    EXPECT_EQ(fromWorker, loom);
}

TEST_F(LoomTest, ActionsRunNextFrameInOrderAndWorkTheyQueueWaitsAFrame) {
    std::vector<std::string> ran;
    Loom::QueueOnMainThread([&] { ran.push_back("early"); });  // before the queue exists
    Step();
    EXPECT_TRUE(ran.empty()) << "no queue object yet";
    Loom::Initialize();
    Loom::QueueOnMainThread([&] {
        ran.push_back("a");
        // Added while the drain is running, so it is left for the next frame. An action that
        // queues itself again therefore cannot trap a frame in an endless loop.
        Loom::QueueOnMainThread([&] { ran.push_back("queued by a"); });
    });
    Loom::QueueOnMainThread([&] { ran.push_back("b"); });
    Step();
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "a", "b"}));
    Step();
    EXPECT_EQ(ran.back(), "queued by a");
    EXPECT_EQ(Loom::PendingActions(), 0u);
}

TEST_F(LoomTest, DelayedActionRunsInTheFirstFrameAtOrPastItsDueTime) {
    Loom::Initialize();
    // 0.25 is exact in binary, so forty steps add up to 10.0 without rounding; the action queued
    // next is due at 10.5.
    Step(40, 0.25);  // game time exactly 10.0
    ASSERT_DOUBLE_EQ(engine::Time::timeAsDouble(), 10.0);
    int runs = 0;
    double ranAt = -1;
    Loom::QueueOnMainThread(
        [&] {
            ++runs;
            ranAt = engine::Time::timeAsDouble();
        },
        0.5f);
    Step(4, 0.1);  // 10.1 .. 10.4
    EXPECT_EQ(runs, 0);
    Step(1, 0.1);  // 10.5
    EXPECT_EQ(runs, 1);
    EXPECT_NEAR(ranAt, 10.5, 1e-9);
    // Five more frames past the due time show that the entry was taken off the list when it ran.
    Step(5, 0.1);
    EXPECT_EQ(runs, 1);
}

TEST_F(LoomTest, AThrowingActionIsLoggedAndTheRestStillRun) {
    Loom::Initialize();
    std::vector<std::string> ran, errors;
    engine::SetLogSink(
        [](engine::LogLevel level, std::string_view text, void* user) {
            if (level == engine::LogLevel::Error)
                static_cast<std::vector<std::string>*>(user)->emplace_back(text);
        },
        &errors);
    Loom::QueueOnMainThread([&] { ran.push_back("first"); });
    Loom::QueueOnMainThread([] { throw std::runtime_error("reward failed"); });
    Loom::QueueOnMainThread([&] { ran.push_back("after"); });
    // Not a std::exception, so catching only that type would let it escape. It is due at 0.05 s:
    // the first step reaches about 0.017, and the 0.02 steps pass it at about 0.057.
    Loom::QueueOnMainThread([] { throw 7; }, 0.05f);
    EXPECT_NO_THROW(Step());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after"}));
    Step(5, 0.02);
    Loom::QueueOnMainThread([&] { ran.push_back("later"); });
    Step();
    // Detached before the ASSERT below can return early, because the sink holds a pointer to the
    // local errors.
    engine::SetLogSink(nullptr, nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after", "later"}));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("reward failed"), std::string::npos) << errors[0];
    EXPECT_THROW(Loom::QueueOnMainThread(nullptr), std::invalid_argument);
}

// Several producer threads queue plain and delayed work while the main thread runs frames.
// Each producer waits for the frame counter to move every few items, so its work is spread
// over many frames and the appends really race the per-frame drain.
TEST_F(LoomTest, ThreadedProducersRaceTheMainThreadDrain) {
    constexpr int kProducers = 6;
    constexpr int kPerProducer = 1500;
    constexpr int kDelayedEvery = 10;
    Loom::Initialize();

    std::atomic<int64_t> frames{0};
    std::atomic<int> producersDone{0};
    // Touched only by queued actions, so only on the main thread (the sanitizer checks it).
    std::vector<int> lastSeen(kProducers, -1);
    int plainRuns = 0, delayedRuns = 0, outOfOrder = 0, offMain = 0;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            int64_t seenFrame = frames.load();
            for (int i = 0; i < kPerProducer; ++i) {
                Loom::QueueOnMainThread([&, p, i] {
                    if (!Loom::IsMainThread()) ++offMain;
                    // A producer's i rises from 0 and lastSeen starts at -1, so an equal or
                    // smaller i means an action was repeated or overtaken.
                    if (i <= lastSeen[size_t(p)]) ++outOfOrder;
                    lastSeen[size_t(p)] = i;
                    ++plainRuns;
                });
                if (i % kDelayedEvery == 0)
                    Loom::QueueOnMainThread(
                        [&] {
                            if (!Loom::IsMainThread()) ++offMain;
                            ++delayedRuns;
                        },
                        0.05f);
                if (i % 100 == 99) {
                    while (frames.load() == seenFrame) std::this_thread::yield();
                    seenFrame = frames.load();
                }
            }
            ++producersDone;
        });
    }

    int framesWithWork = 0;
    // The limit ends the loop even if an action gets lost, leaving the counts below to report it.
    for (int64_t guard = 0; guard < 2'000'000; ++guard) {
        const int before = plainRuns;
        Step();
        // Raised after the step, so a waiting producer is released only once a frame has been run.
        frames.fetch_add(1);
        if (plainRuns != before) ++framesWithWork;
        if (producersDone.load() == kProducers && plainRuns == kProducers * kPerProducer &&
            Loom::PendingDelayed() == 0)
            break;
    }
    for (auto& t : producers) t.join();
    Step(10);  // anything still in flight

    EXPECT_EQ(plainRuns, kProducers * kPerProducer);
    // 1500 / 10 = 150 delayed actions from each producer, 900 from all six.
    EXPECT_EQ(delayedRuns, kProducers * kPerProducer / kDelayedEvery);
    EXPECT_EQ(outOfOrder, 0) << "one producer's work runs in the order it was queued";
    EXPECT_EQ(offMain, 0);
    EXPECT_GE(framesWithWork, kPerProducer / 100) << "the work was drained over many frames";
    EXPECT_EQ(Loom::PendingActions(), 0u);
    EXPECT_EQ(Loom::PendingDelayed(), 0u);
}
