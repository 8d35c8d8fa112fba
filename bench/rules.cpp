// The rule managers' hot calls: generating one song leaderboard and dealing one battle match.
//
// Uses the content build's name file, country table and flags under the resource root
// (TAVORIX_RESOURCE_ROOT=<build>/resources picks another build's). Matches are dealt with the
// avatar pool missing from a temporary data folder (downloads off: dealing only), and with the
// whole pool in it (dealing plus decoding the pictures drawn).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/battle_manager.h"
#include "data/game_config.h"
#include "data/rank_manager.h"
#include "engine/core/world.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"

namespace fs = std::filesystem;
using namespace tavorix;

namespace {

struct Setup {
    fs::path dataDir;
    Setup() {
        engine::SetLogToStderr(false);
        if (const char* root = std::getenv("TAVORIX_RESOURCE_ROOT")) engine::SetResourceRoot(root);
        dataDir = fs::temp_directory_path() / ("tavorix_bench_rules_" + std::to_string(::getpid()));
        fs::create_directories(dataDir);
        engine::SetDataDir(dataDir.string());
        GameConfig::ResetPersistentPaths();
        engine::Random::Seed(2024);
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }
    void FillAvatars() {
        const fs::path folder = GameConfig::avatarPatch();
        fs::create_directories(folder);
        std::vector<uint8_t> px(128 * 128 * 4, 180);
        const std::string first = (folder / BattleManager::AvatarFileName(100)).string();
        engine::WritePng(first, 128, 128, px);
        for (int n = 101; n <= BattleManager::avatarLast; ++n)
            fs::copy_file(first, folder / BattleManager::AvatarFileName(n),
                          fs::copy_options::overwrite_existing);
    }
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

void BM_RandomListData(benchmark::State& state) {
    TheSetup();
    RankManager* rm = RankManager::Instance();
    if (rm->NameList().empty()) state.SkipWithError("no names under the resource root");
    int32_t song = 0;
    for (auto _ : state) {
        rm->RandomListData(15000, 30000, ++song);  // a new song each time: a whole new board
        benchmark::DoNotOptimize(rm->RankDataList().data());
    }
    state.counters["names"] = double(rm->NameList().size());
}
BENCHMARK(BM_RandomListData);

void BM_Match(benchmark::State& state) {
    Setup& s = TheSetup();
    const bool pictures = state.range(0) != 0;
    if (pictures) s.FillAvatars();
    BattleManager* bm = BattleManager::Instance();
    bm->SetAvatarDownloads(false);
    RankManager::Instance();
    for (auto _ : state) {
        bm->Match(false);
        benchmark::DoNotOptimize(bm->UserList().data());
    }
    state.counters["countries"] = double(bm->CountryDataList().size());
    state.SetLabel(pictures ? "avatars in the data folder" : "no avatar files");
}
BENCHMARK(BM_Match)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
