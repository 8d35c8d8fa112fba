// The run's hot paths on the shipped content: one frame of a playing run (the perfect bot
// steering, tiles made and judged, effects pooled) and the set-up of a run of the longest
// shipped level (scene, level file decrypted and thinned, start tiles and ball).
#include "engine/build_paths.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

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
#include "engine/resources.h"
#include "engine/settings.h"
#include "gameplay/autoplay.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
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
            const std::string file = GameManager::GetLvFileName(*s);
            const bool builtIn = engine::Resources::LoadText("Level/" + file).has_value();
            if (builtIn == served) continue;
            if (served && !std::filesystem::exists(ServedLevel(file))) continue;
            if (!best || s->EndTime - s->StartTime > best->EndTime - best->StartTime) best = s;
        }
        if (best && served) {
            const std::string file = GameManager::GetLvFileName(*best) + ".json";
            std::filesystem::create_directories(GameConfig::songLevelPatch());
            std::filesystem::copy_file(ServedLevel(GameManager::GetLvFileName(*best)),
                                       GameConfig::songLevelPatch() + file,
                                       std::filesystem::copy_options::overwrite_existing);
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

void BM_PlayingFrame(benchmark::State& state) {
    Content& c = Shared();
    if (!c.ok()) return state.SkipWithError("no shipped content: build the default target first");
    engine::World::Reset();
    engine::Random::Seed(1);
    SongDataPtr song = c.Longest(false);
    GameManager* gm = c.SetUp(song);
    AutoplayBot bot(BotMode::Parse("perfect"), 1);
    int64_t frames = 0;
    for (auto _ : state) {
        engine::World::Get().Frame(1.0 / 60.0);
        bot.AfterFrame();
        ++frames;
        if (gm->runOver != GameManager::RunOver::None || !gm->ball) {
            state.PauseTiming();
            engine::World::Reset();
            gm = c.SetUp(song);
            bot = AutoplayBot(BotMode::Parse("perfect"), 1);
            state.ResumeTiming();
        }
    }
    state.counters["landings"] = double(gm->landings);
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_PlayingFrame)->Unit(benchmark::kMicrosecond);

void BM_SetUpLongestLevel(benchmark::State& state) {
    Content& c = Shared();
    if (!c.ok()) return state.SkipWithError("no shipped content: build the default target first");
    engine::World::Reset();
    SongDataPtr song = c.Longest(state.range(0) == 1);
    if (!song) return state.SkipWithError("no such level");
    state.SetLabel(song->SongName + (state.range(0) == 1 ? " (downloaded copy)" : " (built in)"));
    GameManager* gm = c.SetUp(song);
    size_t notes = gm->noteList.size();
    for (auto _ : state) {
        state.PauseTiming();
        gm->ClearNote();
        engine::World::Get().Frame(1.0 / 60.0);  // let the cleared track go
        state.ResumeTiming();
        gm = c.SetUp(song);
        benchmark::DoNotOptimize(gm->normalBlocks.data());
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
            GameConfig::songLevelPatch() + GameManager::GetLvFileName(*song) + ".json",
            std::ios::binary | std::ios::trunc);
        out << VintrelTools::AESUtils::AESEncrypt(rows.dump(), key);
    }
    GameManager* gm = c.SetUp(song);
    const size_t notes = gm->noteList.size();
    for (auto _ : state) {
        state.PauseTiming();
        gm->ClearNote();
        engine::World::Get().Frame(1.0 / 60.0);
        state.ResumeTiming();
        gm = c.SetUp(song);
        benchmark::DoNotOptimize(gm->noteList.data());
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
