// Cost of the bus and the pools on their hot paths: one post to 1, 10 and 100 listeners (plain
// and with a payload), and one get/put round trip of the typed and the dictionary pool.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "events/event_manager.h"
#include "events/stack_object_pool.h"

using namespace tavorix;

namespace {

struct Listener : engine::Component {
    int hits = 0;
};

// Bus cannot be deduced, so callers name it. Subscribe and Post hide the handler's signature,
// which lets the plain and the payload bus share one timed loop and one check. The range must be
// at least 1, because the first listener is also the sender.
template <class Bus, class Subscribe, class Post>
void RunPost(benchmark::State& state, Subscribe subscribe, Post post) {
    engine::World::Reset();
    Bus::Instance().RemoveRedundancies();
    const int n = int(state.range(0));
    std::vector<Listener*> owners;
    for (int i = 0; i < n; ++i) {
        auto* l = engine::GameObject::Create("listener")->AddComponent<Listener>();
        owners.push_back(l);
        subscribe(l);
    }
    for (auto _ : state) post(owners.front());
    int64_t hits = 0;
    for (auto* l : owners) hits += l->hits;
    // Each post has to reach each listener once: 1000 iterations with 10 listeners must give 10000
    // hits. Summing after the loop keeps the check out of the measured time.
    if (hits != int64_t(state.iterations()) * n) state.SkipWithError("a handler was missed");
    state.SetItemsProcessed(hits);  // handler calls per second
    // The handlers hold raw Listener pointers, so the world is reset only after the last post, and
    // the bus is pruned before another run uses it.
    engine::World::Reset();
    Bus::Instance().RemoveRedundancies();
}

void BM_PostPlain(benchmark::State& state) {
    using Bus = EventManager<GameSceneEvent>;
    RunPost<Bus>(
        state,
        [](Listener* l) {
            Bus::Instance().AddListener(GameSceneEvent::GetCoin, l,
                                        [l](engine::Component*) { ++l->hits; });
        },
        [](Listener* sender) {
            Bus::Instance().PostNotification(GameSceneEvent::GetCoin, sender);
        });
}

void BM_PostBool(benchmark::State& state) {
    using Bus = EventManager<GameSceneEvent, bool>;
    RunPost<Bus>(
        state,
        [](Listener* l) {
            Bus::Instance().AddListener(GameSceneEvent::GameStart, l,
                                        [l](engine::Component*, bool revived) {
                                            l->hits += 1;
                                            // Keeps the payload from being optimised away, so
                                            // passing it stays part of the cost.
                                            benchmark::DoNotOptimize(revived);
                                        });
        },
        [](Listener* sender) {
            Bus::Instance().PostNotification(GameSceneEvent::GameStart, sender, false);
        });
}

void BM_PoolGetPut(benchmark::State& state) {
    using Pool = StackObjectPool<std::vector<float>>;
    // Seeds the pool before timing. Each iteration then puts back the vector it took, so gets and
    // puts stay balanced.
    Pool::PutObject(std::vector<float>(64));
    for (auto _ : state) {
        auto v = Pool::GetObject();
        benchmark::DoNotOptimize(v.data());
        Pool::PutObject(std::move(v));
    }
}

void BM_SODictGetPut(benchmark::State& state) {
    for (auto _ : state) {
        SODict d = StackObjectPool<>::GetSODict();
        // Writes one entry so that the put side receives a dictionary that is not empty.
        d["coins"] = 80;
        benchmark::DoNotOptimize(d);
        StackObjectPool<>::PutSODict(std::move(d));
    }
}

}  // namespace

BENCHMARK(BM_PostPlain)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_PostBool)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_PoolGetPut);
BENCHMARK(BM_SODictGetPut);

BENCHMARK_MAIN();
