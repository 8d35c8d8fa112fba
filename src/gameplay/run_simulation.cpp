/*
 * Plays one song with the autoplay bot on the engine's loop and returns how the run went.
 * RunSimulation resets the world, seeds the random generator and loads the player record, then
 * finds the song and its audio and works out a frame limit. Its two callbacks share its local
 * variables: onStart loads the game scene and posts the GamePlay event, while onFrame answers
 * revive offers, steps the bot and decides when the run is over. The result is taken from
 * GameManager in the frame that ends the run.
 */
#include "gameplay/run_simulation.h"

#include <filesystem>
#include <stdexcept>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/app/app.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/music_clock.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "events/event_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
#include "gameplay/replay.h"
#include "player/player_local_data.h"
#include "ui/ui_manager.h"

namespace tavorix {

// A nonzero levelId decides alone: when no level has it the function throws, even if songName
// would match. With levelId 0 the first entry with exactly this name wins.
SongDataPtr FindSimulationSong(const SimulationOptions& o) {
    DataManager* dm = DataManager::Instance();
    if (o.levelId != 0) {
        if (SongDataPtr s = dm->GetLevelDataByLevelID(o.levelId)) return s;
        throw std::runtime_error("no level with id " + std::to_string(o.levelId) +
                                 " in the song list");
    }
    for (const SongDataPtr& s : dm->SongDataList())
        if (s->SongName == o.songName) return s;
    throw std::runtime_error("no song named \"" + o.songName + "\" in the song list");
}

// A song with its own audioFile does not fall back to the other sources: if that file can't be
// decoded the result is null.
std::shared_ptr<engine::AudioClip> LoadSongClip(const SongData& song) {
    if (!song.audioFile.empty()) {
        try {
            auto clip = engine::AudioClip::LoadFile(song.audioFile, song.SongName);
            // An own song plays at the loudness of the built-in songs, as in the game.
            if (song.isOwnSong) clip->SetGainDb(song.playbackGainDb);
            return clip;
        } catch (const std::exception& e) {
            engine::LogErrorF("song audio ", song.audioFile, ": ", e.what(),
                              ": the run plays silent");
            return nullptr;
        }
    }
    if (auto clip = engine::AudioClip::Load("Musics/" + song.SongName)) return clip;
    const std::string path = GameConfig::songAudioPatch(song.SongName);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        try {
            return engine::AudioClip::LoadFile(path, song.SongName);
        } catch (const std::exception& e) {
            engine::LogErrorF("song audio ", path, ": ", e.what());
        }
    }
    engine::LogErrorF("no audio for \"", song.SongName, "\": the run plays silent");
    return nullptr;
}

int PickSceneIndex() {
    const std::vector<int> themes = PlayerLocalData::GetSelectThemes();
    if (themes.empty()) return 2;
    // The size is passed as the upper bound, so this relies on Range leaving that bound out. An
    // empty selection returns above without using up a draw.
    return themes[size_t(engine::Random::Range(0, int(themes.size())))];
}

RunResult RunSimulation(const SimulationOptions& o) {
    engine::World::Reset();
    engine::Random::Seed(o.seed);
    PlayerLocalData::InitData();
    if (o.beforeRun) o.beforeRun();
    SongDataPtr song = FindSimulationSong(o);
    std::shared_ptr<engine::AudioClip> clip = LoadSongClip(*song);
    RegisterGameScene();

    RunResult res;
    res.levelId = song->LevelID;
    res.song = song->SongName;
    res.difficulty = song->Difficulty;
    res.practice = o.practice;

    const double songSeconds = double(std::max(0, song->EndTime - song->StartTime)) / 1000.0;
    if (auto bad = o.practice.Problem(double(song->EndTime) / 1000.0))
        throw std::invalid_argument("practice of \"" + song->SongName + "\": " + *bad);
    const bool endless = song->Difficulty == SongDifficulty::Endless;
    const int passes = endless ? (o.maxPasses > 0 ? o.maxPasses : 8) : 0;
    // Every pass plays at least as fast as the first, plus its 7 s gap.
    // A practice run is that much longer (or shorter) at its rate.
    const double rate = o.practice.on ? std::max(o.practice.rate, PracticeSettings::kMinRate) : 1.0;
    // For a 120 s song played once at 1x this is (120 + 12) * 1 + 60 = 192 s, about 11520 frames
    // of 1/60 s; at 0.5x it doubles to 384 s. An endless run without maxPasses counts 8 + 1
    // passes.
    const double budget = ((songSeconds + 12.0) * double(passes + 1) + 60.0) / rate;
    const int64_t maxFrames = o.maxFrames > 0 ? o.maxFrames : int64_t(budget / o.frameSeconds);

    AutoplayBot bot(o.bot, o.seed);
    int answered = 0;
    bool reviveDue = false;
    engine::AppOptions app;
    app.headless = o.headless;
    app.nullAudio = o.headless;
    app.fixedDt = o.frameSeconds;
    // A practice run's frames follow its music as in the game (see MusicClock): at 0.5x a frame
    // of the song is half a frame of real time. At 1x the clock gives the frame time as it is.
    engine::MusicClock clock;
    // Both callbacks capture the locals by reference, which holds because App::Run is called
    // below, within the same scope.
    app.onStart = [&] {
        engine::SceneManager::LoadScene(kGameSceneName);
        if (GameManager* gm = GameManager::Instance(); gm && o.practice.on) {
            clock.Bind(gm->music);
            engine::App::SetFrameTimeSource(clock.MakeFrameTimeSource());
        }
        res.sceneIndex = o.sceneIndex > 0 ? o.sceneIndex : PickSceneIndex();
        // The run controller records the run from its set-up.
        if (GameManager* gm = GameManager::Instance())
            gm->replaySettings = {o.saveReplay, o.seed, o.onReplay, false};
        // Set before the event is posted, as the event itself carries just the song, the clip and
        // the theme.
        PracticeRequest::Set(o.practice);
        GamePlayEventBus::Instance().PostNotification(
            MainSceneEvent::GamePlay, nullptr, GamePlayEventPayload(song, clip, res.sceneIndex));
    };
    app.onFrame = [&] {
        ++res.frames;
        GameManager* gm = GameManager::Instance();
        if (!gm) return;
        if (reviveDue) {
            // Answered a frame after the offer opened, as the panel's own button would be.
            reviveDue = false;
            if (UIManager* ui = UIManager::InstanceIfExists()) ui->HidePanel(UIType::REVIVE, false);
            gm->replayRecorder.RecordRevive(o.revive);
            GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::Resurrect, nullptr,
                                                          o.revive);
        } else if (gm->reviveOffers > answered) {
            // If the counter goes from 0 to 1 in frame 100, answered becomes 1 here and the reply
            // goes out in frame 101.
            answered = gm->reviveOffers;
            reviveDue = true;
        }
        if (o.observe) o.observe(*gm);
        bot.AfterFrame();
        // The game's own ending is tested first, so a run that finishes on its last permitted
        // frame counts as finished, not as a timeout.
        if (gm->runOver != GameManager::RunOver::None) {
            res.ended = gm->runOver == GameManager::RunOver::Finished ? "finished" : "failed";
        } else if (endless && o.maxPasses > 0 && gm->endlessLoopCount >= o.maxPasses) {
            res.ended = "max-passes";
        } else if (res.frames >= maxFrames) {
            res.ended = "timeout";
        }
        if (!res.ended.empty()) {
            RunResult over = gm->Result();
            // Result() replaces everything in res, so the ending and the frame count are carried
            // over before the move.
            over.ended = res.ended;
            over.frames = res.frames;
            res = std::move(over);
            gm->EndReplay(res.ended);
            engine::App::Quit();
        }
    };
    const int code = engine::App::Run(app);
    // The frame time source works from the local clock, so it is removed before anything below can
    // throw or return.
    engine::App::ClearFrameTimeSource();
    clock.Unbind();
    if (code != 0)
        throw std::runtime_error("the game loop failed (exit code " + std::to_string(code) + ")");
    // Still empty when the loop stopped before onFrame set an ending; res then holds the values
    // filled in up front, not GameManager's result.
    if (res.ended.empty()) res.ended = "timeout";
    return res;
}

}  // namespace tavorix
