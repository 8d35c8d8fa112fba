// Own songs of different lengths played whole: a 2-minute and a 10-minute song, made here (the
// tests' drum pattern, encoded as MP3 by sox, as a player's file would be), imported through the
// real analysis and level maker, then played headless by the perfect bot with the null renderer.
// Every playing frame is timed: a long own song must cost no more per frame than a short one,
// at its end no more than at its start, and its worst frames no worse (mean, 99th percentile
// and the slowest frame of each, and of the last and first minutes of the long one).
//
//   ./build/bench/bench_own_music_run --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_links.h"
#include "data/game_config.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/build_paths.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/render/renderer.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
#include "gameplay/run_simulation.h"
#include "music/music_support.h"
#include "music/own_library.h"
#include "player/player_local_data.h"

namespace {

using namespace tavorix;
namespace fs = std::filesystem;

class OwnSongs {
public:
    OwnSongs() {
        char pattern[] = "/tmp/tavorix-bench-own-XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        engine::SetLogToStderr(false);
        engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        engine::SetResourceRoot(std::string(TAVORIX_BUILD_DIR) + "/resources");
        engine::SetDataDir(dir_);
        GameConfig::ResetPersistentPaths();
        engine::Audio::Init(engine::AudioMode::Null);
        engine::Input::EnsureHooked();
        PlayerLocalData::InitData();
        RegisterGameScene();
        LinkGame();
        if (!engine::Resources::LoadText("GameAssets/GameResources")) return;
        music::OwnLibrary lib(dir_);
        for (int minutes : {2, 10}) {
            const std::string wav = dir_ + "/song.wav", mp3 = dir_ + "/" + std::to_string(minutes) + "min.mp3";
            const music::testing::MadeSong s = music::testing::MakeSong(126, 60.0 * minutes, 44100, uint32_t(minutes));
            music::testing::WriteWav(wav, s.mono, 44100, 2);
            if (!music::testing::Sox(wav + " -C 192 " + mp3)) return;
            fs::remove(wav);
            const music::ImportResult r = lib.Commit(music::OwnLibrary::Prepare(mp3, dir_));
            if (!r.song) return;
            songs_.push_back(*r.song);
        }
    }
    ~OwnSongs() {
        engine::World::Reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const music::OwnSong* Song(int minutes) const {
        for (const music::OwnSong& s : songs_)
            if (std::abs(s.duration - 60.0 * minutes) < 5.0) return &s;
        return nullptr;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<music::OwnSong> songs_;
};

OwnSongs& Shared() {
    static OwnSongs s;
    return s;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double Mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

// arg: the song's minutes; arg 1: the hard level.
void BM_OwnSongRun(benchmark::State& state) {
    OwnSongs& own = Shared();
    const music::OwnSong* song = own.Song(int(state.range(0)));
    if (!song) return state.SkipWithError("the own songs were not made (sox, the content build)");
    const bool hard = state.range(1) == 1;
    engine::Screen::SetSize(540, 960);
    engine::NullRenderer renderer;
    engine::Renderer::SetCurrent(&renderer);
    SimulationOptions o;
    o.levelId = (hard ? 2000 : 1000) + song->songId;
    o.bot = BotMode::Parse("perfect");
    o.seed = 1;
    o.sceneIndex = 2;
    o.beforeRun = [&own] { music::OwnLibrary::RegisterSaved(own.dir()); };
    using Clock = std::chrono::steady_clock;
    std::vector<double> us, firstMinute, lastMinute;
    RunResult r;
    for (auto _ : state) {
        us.clear();
        std::vector<double> at;  // song time of each timed frame
        Clock::time_point last{};
        o.observe = [&](GameManager& gm) {
            const Clock::time_point now = Clock::now();
            renderer.Render(540, 960);
            if (gm.IsPlay() && last != Clock::time_point{}) {
                us.push_back(std::chrono::duration<double, std::micro>(now - last).count());
                at.push_back(gm.music ? gm.music->time() : 0.0);
            }
            last = Clock::now();
        };
        r = RunSimulation(o);
        firstMinute.clear();
        lastMinute.clear();
        for (size_t i = 0; i < us.size(); ++i) {
            if (at[i] >= 5.0 && at[i] < 65.0) firstMinute.push_back(us[i]);
            if (at[i] >= song->duration - 65.0 && at[i] < song->duration - 5.0) lastMinute.push_back(us[i]);
        }
    }
    engine::Renderer::SetCurrent(nullptr);
    state.SetLabel(std::to_string(state.range(0)) + " min " + (hard ? "hard" : "normal") + ", " + r.ended);
    state.counters["landings"] = double(r.landings);
    state.counters["frames"] = double(us.size());
    state.counters["mean_us"] = Mean(us);
    state.counters["p99_us"] = Percentile(us, 0.99);
    state.counters["max_us"] = Percentile(us, 1.0);
    state.counters["first_min_us"] = Mean(firstMinute);
    state.counters["last_min_us"] = Mean(lastMinute);
    state.counters["last_min_p99_us"] = Percentile(lastMinute, 0.99);
}
BENCHMARK(BM_OwnSongRun)
    ->Args({2, 0})
    ->Args({10, 0})
    ->Args({2, 1})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
