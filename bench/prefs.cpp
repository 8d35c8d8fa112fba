// Preference store throughput against a real SQLite file in a temporary folder: every set is a
// write-through transaction, so this is the cost the game pays at each change of the player
// record. Sets are timed by the wall clock: their cost is mostly waiting on the file.
#include "engine/prefs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class TempStore {
public:
    TempStore() {
        char pattern[] = "/tmp/tavorix-bench-XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        engine::Prefs::Open(dir_ + "/prefs.db");
    }
    ~TempStore() {
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Ok() const { return engine::Prefs::IsOpen(); }

private:
    std::string dir_;
};

// The player record has a few dozen keys; cycle over as many so sets replace existing rows.
std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (int i = 0; i < 64; ++i) keys.push_back("PlayerKey" + std::to_string(i));
    return keys;
}

void BM_SetInt(benchmark::State& state) {
    TempStore store;
    if (!store.Ok()) return state.SkipWithError("cannot open the store");
    auto keys = Keys();
    int i = 0;
    for (auto _ : state) {
        engine::Prefs::SetInt(keys[size_t(i) % keys.size()], i);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetInt)->UseRealTime();

void BM_SetString(benchmark::State& state) {
    TempStore store;
    if (!store.Ok()) return state.SkipWithError("cannot open the store");
    auto keys = Keys();
    std::string value = "2024-5-17 12:34:56";  // a stored date-time, a typical string value
    int i = 0;
    for (auto _ : state) {
        value.back() = char('0' + i % 10);
        engine::Prefs::SetString(keys[size_t(i) % keys.size()], value);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetString)->UseRealTime();

void BM_GetInt(benchmark::State& state) {
    TempStore store;
    if (!store.Ok()) return state.SkipWithError("cannot open the store");
    auto keys = Keys();
    for (size_t k = 0; k < keys.size(); ++k) engine::Prefs::SetInt(keys[k], int(k));
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        sum += engine::Prefs::GetInt(keys[i++ % keys.size()]);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetInt);

}  // namespace

BENCHMARK_MAIN();
