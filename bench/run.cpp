// The run's hot paths on the shipped content: one frame of a playing run (the perfect bot
// steering, tiles made and judged, effects pooled), the same with the headless renderer's
// collection of the scene (the whole headless frame), whole runs of generated levels of
// different lengths and of an endless level's passes (a frame must cost the same however much
// of the song has been played), and the set-up of a run of the longest shipped level (scene,
// level file decrypted and thinned, start tiles and ball). Frames report their heap allocations
// beside their time (alloc_counter.h).
#include <benchmark/benchmark.h>
#include "engine/build_paths.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "app/game_links.h"
#include "data/aes_utils.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/audio/audio_device.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "gameplay/autoplay.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
#include "gameplay/run_simulation.h"
#include "player/player_local_data.h"

namespace {

using namespace tavorix;

class Content {
public:
    Content() {
        char pattern[] = "/tmp/tavorix-bench-run-XXXXXX";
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
        ok_ = engine::Resources::LoadText("GameAssets/GameResources").has_value();
    }
    ~Content() {
        engine::World::Reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }

    // The longest song: among the built-in levels, or among every level the content server
    // serves (that one is put in the data folder as a downloaded copy, as the game would).
    SongDataPtr Longest(bool served) {
        SongDataPtr best;
        for (const SongDataPtr& s : DataManager::Instance()->SongDataList()) {
            const std::string file = TrackBuilder::GetLvFileName(*s);
            const bool builtIn = engine::Resources::LoadText("Level/" + file).has_value();
            if (builtIn == served) continue;
            if (served && !std::filesystem::exists(ServedLevel(file))) continue;
            if (!best || s->EndTime - s->StartTime > best->EndTime - best->StartTime) best = s;
        }
        if (best && served) {
            const std::string file = TrackBuilder::GetLvFileName(*best) + ".json";
            std::filesystem::create_directories(GameConfig::songLevelPatch());
            std::filesystem::copy_file(ServedLevel(TrackBuilder::GetLvFileName(*best)),
                                       GameConfig::songLevelPatch() + file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return best;
    }
    // The served song of the fastest tempo (its level gets the most notes into the hour a level
    // may last).
    SongDataPtr Fastest() {
        SongDataPtr best;
        for (const SongDataPtr& s : DataManager::Instance()->SongDataList()) {
            const std::string file = TrackBuilder::GetLvFileName(*s);
            if (engine::Resources::LoadText("Level/" + file).has_value()) continue;
            if (!std::filesystem::exists(ServedLevel(file))) continue;
            if (s->Difficulty == SongDifficulty::Endless || s->Difficulty == SongDifficulty::Online)
                continue;
            if (!best || s->SongBPM > best->SongBPM) best = s;
        }
        return best;
    }
    static std::string ServedLevel(const std::string& file) {
        return std::string(TAVORIX_BUILD_DIR) + "/content-server/TavorixColor/level/" + file +
               ".json";
    }
    GameManager* SetUp(const SongDataPtr& song) {
        if (!engine::SceneManager::ActiveScene() ||
            engine::SceneManager::ActiveScene()->name() != kGameSceneName)
            engine::SceneManager::LoadScene(kGameSceneName);
        GamePlayEventBus::Instance().PostNotification(MainSceneEvent::GamePlay, nullptr,
                                                      GamePlayEventPayload(song, nullptr, 2));
        return GameManager::Instance();
    }

private:
    std::string dir_;
    bool ok_ = false;
};

Content& Shared() {
    static Content c;
    return c;
}

// Frames of a playing run of the longest built-in level, after a warm-up in which the run has
// started and the pools of tiles and effects have filled; a run that ends is set up again (and
// warmed up again) off the clock. 0: the game logic alone (the world's frame and the bot);
// 1: the whole headless frame, with the null renderer collecting the scene as the window's
// renderer would.
void BM_PlayingFrame(benchmark::State& state) {
    Content& c = Shared();
    if (!c.ok()) return state.SkipWithError("no shipped content: build the default target first");
    const bool render = state.range(0) == 1;
    state.SetLabel(render ? "whole headless frame" : "game logic");
    engine::World::Reset();
    engine::Random::Seed(1);
    engine::Screen::SetSize(540, 960);
    engine::NullRenderer renderer;
    engine::Renderer::SetCurrent(&renderer);
    SongDataPtr song = c.Longest(false);
    GameManager* gm = nullptr;
    AutoplayBot bot(BotMode::Parse("perfect"), 1);
    const auto frame = [&] {
        engine::World::Get().Frame(1.0 / 60.0);
        bot.AfterFrame();
        if (render) renderer.Render(540, 960);
    };
    const auto over = [&] { return gm->runOver != GameManager::RunOver::None || !gm->ball; };
    int64_t sinceSetUp = 0;
    const auto setUp = [&] {
        sinceSetUp = 0;
        engine::World::Reset();
        gm = c.SetUp(song);
        bot = AutoplayBot(BotMode::Parse("perfect"), 1);
        constexpr int kWarmUpFrames = 900;  // 15 s: tiles, decoys and effects in their pools
        for (int i = 0; i < kWarmUpFrames && !over(); ++i) frame();
    };
    setUp();
    int64_t frames = 0, playing = 0, steady = 0;
    uint64_t allocs = 0, bytes = 0, steadyAllocs = 0;
    // Steady: 45 s into a run (the warm-up and 30 s more), when the pools of tiles and effects
    // have grown to what the run needs (a new run starts with a new world, so its pools fill
    // again).
    constexpr int64_t kSteadyFrom = 1800;
    for (auto _ : state) {
        // Allocations are counted over the frames in which the run plays from start to end (the
        // frame that ends it opens the results and builds its panels).
        const bool wasPlaying = gm->IsPlay();
        const uint64_t a0 = AllocCount(), b0 = AllocBytes();
        frame();
        if (wasPlaying && gm->IsPlay()) {
            allocs += AllocCount() - a0;
            bytes += AllocBytes() - b0;
            ++playing;
            if (sinceSetUp >= kSteadyFrom) {
                steadyAllocs += AllocCount() - a0;
                ++steady;
            }
        }
        ++frames;
        ++sinceSetUp;
        if (over()) {
            state.PauseTiming();
            setUp();
            state.ResumeTiming();
        }
    }
    engine::Renderer::SetCurrent(nullptr);
    state.counters["landings"] = double(gm->judge.landings);
    state.counters["allocs_per_frame"] = double(allocs) / double(std::max<int64_t>(1, playing));
    state.counters["bytes_per_frame"] = double(bytes) / double(std::max<int64_t>(1, playing));
    state.counters["steady_allocs"] = double(steadyAllocs) / double(std::max<int64_t>(1, steady));
    state.counters["steady_frames"] = double(steady);
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_PlayingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Playing frames of a stretch of a run: time and allocations per frame.
// Wall time and the main thread's CPU time: on a shared machine the thread waits for a core
// now and then, which the wall clock counts and the CPU clock does not.
struct FrameTally {
    int64_t frames = 0;
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    uint64_t allocs = 0;
    double Micros() const { return frames ? seconds * 1e6 / double(frames) : 0.0; }
    double CpuMicros() const { return frames ? cpuSeconds * 1e6 / double(frames) : 0.0; }
    double Allocs() const { return frames ? double(allocs) / double(frames) : 0.0; }
    void Add(const FrameTally& o) {
        frames += o.frames;
        seconds += o.seconds;
        cpuSeconds += o.cpuSeconds;
        allocs += o.allocs;
    }
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A generated level as the downloaded copy of a served song: `notes` notes `beats` apart from
// the fifth beat on (every 25th a star), far enough apart that every note is kept and the
// perfect bot lands on them all. Returns the last note's time in seconds.
double WriteSpreadLevel(const SongData& song, int notes, double beats) {
    const double beatMs = 60000.0 / double(song.SongBPM);
    nlohmann::json rows = nlohmann::json::array();
    double t = 0.0;
    for (int i = 0; i < notes; ++i) {
        t = beatMs * (4.0 + beats * double(i));
        rows.push_back(nlohmann::json::array({int64_t(t), "", i % 25 == 24 ? 2 : 1}));
    }
    std::filesystem::create_directories(GameConfig::songLevelPatch());
    std::ofstream out(GameConfig::songLevelPatch() + TrackBuilder::GetLvFileName(song) + ".json",
                      std::ios::binary | std::ios::trunc);
    out << VintrelTools::AESUtils::AESEncrypt(rows.dump(), GameConfig::aesKey());
    return t / 1000.0;
}

// A whole headless run (the game loop, the bot, the null renderer), timing every playing frame
// from the end of the one before; `stretch` says which tally a frame goes to (-1: none).
RunResult TimedRun(SimulationOptions o, std::vector<FrameTally>& tallies,
                   const std::function<int(const GameManager&, int64_t frame)>& stretch) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last{};
    double lastCpu = 0.0;
    uint64_t lastAllocs = 0;
    int64_t frame = 0;
    o.observe = [&](GameManager& gm) {
        const Clock::time_point now = Clock::now();
        const double cpu = ThreadCpuSeconds();
        const uint64_t allocs = AllocCount();
        const int k = gm.IsPlay() && frame > 0 ? stretch(gm, frame) : -1;
        if (k >= 0 && size_t(k) < tallies.size()) {
            FrameTally& t = tallies[size_t(k)];
            t.frames += 1;
            t.seconds += std::chrono::duration<double>(now - last).count();
            t.cpuSeconds += cpu - lastCpu;
            t.allocs += allocs - lastAllocs;
        }
        ++frame;
        // What the tally itself costs is left out of the next frame.
        lastAllocs = AllocCount();
        last = Clock::now();
        lastCpu = ThreadCpuSeconds();
    };
    return RunSimulation(o);
}

// A run of a generated level of N notes spread in time (on the fastest served song): the
// playing frames of its last tenth
// (late) against those of a tenth early in the run (after its first 1,000 frames), and the whole
// run. A frame that grows with the notes played shows in late_us against early_us, and between
// the sizes.
void BM_RunLength(benchmark::State& state) {
    Content& c = Shared();
    if (!c.ok()) return state.SkipWithError("no shipped content: build the default target first");
    engine::World::Reset();
    SongDataPtr song = c.Fastest();
    if (!song) return state.SkipWithError("no served level");
    const int notes = int(state.range(0));
    // 0.6 beats: 16,000 notes fit in an hour at 170 beats a minute.
    const double lastNote = WriteSpreadLevel(*song, notes, 0.6);
    if (lastNote * 1000.0 > NoteData::kMaxTimeMs)
        return state.SkipWithError("the fastest served song is too slow for that many notes");
    SimulationOptions o;
    o.levelId = song->LevelID;
    o.bot = BotMode::Parse("perfect");
    o.seed = 1;
    o.sceneIndex = 2;
    o.maxFrames = int64_t((lastNote + 60.0) * 60.0);
    const int64_t expected = int64_t(lastNote * 60.0);
    std::vector<FrameTally> t(3);  // early, late, the rest
    RunResult r;
    for (auto _ : state) {
        t.assign(3, FrameTally{});
        r = TimedRun(o, t, [&](const GameManager&, int64_t frame) {
            if (frame >= 1000 && frame < 1000 + expected / 10) return 0;
            return frame >= expected - expected / 10 ? 1 : 2;
        });
    }
    FrameTally all;
    for (const FrameTally& k : t) all.Add(k);
    state.SetLabel(song->SongName + ", " + r.ended);
    state.counters["notes"] = double(notes);
    state.counters["landings"] = double(r.landings);
    state.counters["frames"] = double(all.frames);
    state.counters["us_per_frame"] = all.Micros();
    state.counters["early_us"] = t[0].Micros();
    state.counters["late_us"] = t[1].Micros();
    state.counters["early_cpu_us"] = t[0].CpuMicros();
    state.counters["late_cpu_us"] = t[1].CpuMicros();
    state.counters["allocs_per_frame"] = all.Allocs();
    state.counters["late_allocs"] = t[1].Allocs();
}
BENCHMARK(BM_RunLength)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(16000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// An endless level (a generated level of 250 notes a pass) played into its 9th pass: the
// playing frames of each pass.
void BM_EndlessPasses(benchmark::State& state) {
    Content& c = Shared();
    if (!c.ok()) return state.SkipWithError("no shipped content: build the default target first");
    engine::World::Reset();
    SongDataPtr song = c.Longest(true);
    if (!song) return state.SkipWithError("no served level");
    SongDataPtr endless;
    for (const SongDataPtr& s : DataManager::Instance()->SongDataList())
        if (s->SongName == song->SongName && s->Difficulty == SongDifficulty::Endless) endless = s;
    if (!endless) return state.SkipWithError("the served song has no endless level");
    const double lastNote = WriteSpreadLevel(*song, 250, 0.75);
    SimulationOptions o;
    o.levelId = endless->LevelID;
    o.bot = BotMode::Parse("perfect");
    o.seed = 1;
    o.sceneIndex = 2;
    o.maxPasses = 9;
    o.maxFrames = int64_t((lastNote + 20.0) * 10.0 * 60.0);
    std::vector<FrameTally> t(9);
    RunResult r;
    for (auto _ : state) {
        t.assign(9, FrameTally{});
        r = TimedRun(o, t, [](const GameManager& gm, int64_t) { return gm.endlessLoopCount; });
    }
    state.SetLabel(endless->SongName + ", " + r.ended);
    state.counters["landings"] = double(r.landings);
    for (int k : {0, 1, 3, 7}) {
        state.counters["pass" + std::to_string(k + 1) + "_us"] = t[size_t(k)].Micros();
        state.counters["pass" + std::to_string(k + 1) + "_cpu_us"] = t[size_t(k)].CpuMicros();
    }
    state.counters["pass8_vs_1"] = t[0].Micros() > 0 ? t[7].Micros() / t[0].Micros() : 0.0;
    state.counters["pass8_vs_1_cpu"] =
        t[0].CpuMicros() > 0 ? t[7].CpuMicros() / t[0].CpuMicros() : 0.0;
    state.counters["pass8_allocs"] = t[7].Allocs();
}
BENCHMARK(BM_EndlessPasses)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SetUpLongestLevel(benchmark::State& state) {
    Content& c = Shared();
    if (!c.ok()) return state.SkipWithError("no shipped content: build the default target first");
    engine::World::Reset();
    SongDataPtr song = c.Longest(state.range(0) == 1);
    if (!song) return state.SkipWithError("no such level");
    state.SetLabel(song->SongName + (state.range(0) == 1 ? " (downloaded copy)" : " (built in)"));
    GameManager* gm = c.SetUp(song);
    size_t notes = gm->track.noteList.size();
    for (auto _ : state) {
        state.PauseTiming();
        gm->track.ClearNote(gm->endlessLoopCount);
        engine::World::Get().Frame(1.0 / 60.0);  // let the cleared track go
        state.ResumeTiming();
        gm = c.SetUp(song);
        benchmark::DoNotOptimize(gm->track.normalBlocks.data());
    }
    state.counters["notes"] = double(notes);
}
// 0: the longest built-in level; 1: the longest level of the content server, downloaded.
BENCHMARK(BM_SetUpLongestLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A level of N notes that all sound at the same moment (a damaged or hostile level file), set up
// as a downloaded copy of a served song: set-up must stay linear in the number of notes.
void BM_SetUpNotesAtOneTime(benchmark::State& state) {
    Content& c = Shared();
    if (!c.ok()) return state.SkipWithError("no shipped content: build the default target first");
    engine::World::Reset();
    SongDataPtr song = c.Longest(true);
    if (!song) return state.SkipWithError("no served level");
    nlohmann::json rows = nlohmann::json::array();
    for (int64_t i = 0; i < state.range(0); ++i)
        rows.push_back(nlohmann::json::array({5000, "", 1}));
    const std::string key = GameConfig::aesKey();
    {
        std::ofstream out(
            GameConfig::songLevelPatch() + TrackBuilder::GetLvFileName(*song) + ".json",
            std::ios::binary | std::ios::trunc);
        out << VintrelTools::AESUtils::AESEncrypt(rows.dump(), key);
    }
    GameManager* gm = c.SetUp(song);
    const size_t notes = gm->track.noteList.size();
    for (auto _ : state) {
        state.PauseTiming();
        gm->track.ClearNote(gm->endlessLoopCount);
        engine::World::Get().Frame(1.0 / 60.0);
        state.ResumeTiming();
        gm = c.SetUp(song);
        benchmark::DoNotOptimize(gm->track.noteList.data());
    }
    state.counters["notes"] = double(notes);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SetUpNotesAtOneTime)
    ->RangeMultiplier(2)
    ->Range(1250, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
