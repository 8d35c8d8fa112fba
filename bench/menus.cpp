// The menus' hot paths: a frame of the main view while its song list scrolls (the frame's
// update, which recycles rows, plus the interface's draw list), and the time from launch to the
// first frame of the main view (player record, song list, panel and rows built, one frame).
#include "engine/build_paths.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "data/game_config.h"
#include "download/download_mgr.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/event_system.h"
#include "player/player_local_data.h"
#include "ui/loop_scroll_content.h"
#include "ui/main_view.h"
#include "ui/ui_manager.h"

namespace fs = std::filesystem;
using namespace tavorix;

namespace {

// A data folder and settings of the benchmark's own; the content server is not there, so covers
// that are not built in stay the default picture.
struct Setup {
    Setup() {
        char pattern[] = "/tmp/tavorix-bench-menus-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir = pattern;
        std::ifstream in(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        nlohmann::json j = nlohmann::json::parse(in);
        j[GameConfig::kContentServerSetting] = "http://127.0.0.1:9/";
        std::ofstream(dir + "/settings.json") << j.dump();
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir;
};

MainView* Launch(const Setup& s) {
    DownloadMgr::Instance().ClearAllDownloads();
    engine::World::Reset();
    engine::Input::Clear();
    engine::ui::EventSystem::Reset();
    engine::Screen::SetSize(540, 960);
    engine::Settings::Load(s.dir + "/settings.json");
    engine::SetResourceRoot(std::string(TAVORIX_BUILD_DIR) + "/resources");
    engine::SetDataDir(s.dir);
    GameConfig::ResetPersistentPaths();
    PlayerLocalData::UnloadData();
    PlayerLocalData::InitData();
    PlayerLocalData::SetDailyTime(Clock::Now());
    UIManager::CreateWithCanvas();
    auto* main = dynamic_cast<MainView*>(UIManager::Instance()->ShowPanel(UIType::MAIN, false));
    engine::World::Get().Frame(1.0 / 60);
    return main;
}

void BM_MainViewFrameWhileScrolling(benchmark::State& state) {
    Setup s;
    MainView* main = Launch(s);
    for (int i = 0; i < 60; ++i) engine::World::Get().Frame(1.0 / 60);  // the slide-in ends
    SongListView* list = main->songListView;
    const float step = float(state.range(0));  // layout units per frame
    float dir = 1.0f;
    size_t items = 0;
    for (auto _ : state) {
        list->ScrollBy(dir * step);
        engine::World::Get().Frame(1.0 / 60);
        const auto draw = engine::ui::CollectDrawList();
        items = draw.size();
        benchmark::DoNotOptimize(draw.data());
        // Back and forth over the whole list.
        if (list->topIndex + list->itemShowMaxNum >= list->listCount) dir = -1.0f;
        if (list->bottomIndex == 0 && dir < 0.0f) dir = 1.0f;
    }
    state.counters["drawItems"] = double(items);
    state.counters["rowWidgets"] = double(list->createdItems());
    state.counters["rows"] = double(list->listCount);
    DownloadMgr::Instance().ClearAllDownloads();
    engine::World::Reset();
}
BENCHMARK(BM_MainViewFrameWhileScrolling)->Arg(8)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_LaunchToFirstMainViewFrame(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        // A fresh player each time, as at a first launch.
        engine::Prefs::DeleteAll();
        benchmark::DoNotOptimize(Launch(s));
    }
    DownloadMgr::Instance().ClearAllDownloads();
    engine::World::Reset();
}
BENCHMARK(BM_LaunchToFirstMainViewFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
