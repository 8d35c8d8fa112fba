#pragma once
// A whole run played by the autoplay bot on the real game loop, headless: the game scene is
// built, the song is set up as the download step would set it up, the bot drags, revive offers
// are answered as the revive panel would answer them, and the run's results come back.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/run_result.h"
#include "data/practice.h"
#include "data/song_data.h"
#include "gameplay/autoplay.h"

namespace engine {
class AudioClip;
}

namespace tavorix {

class GameManager;
struct Replay;

struct SimulationOptions {
    int levelId = 0;       // the level to play, or
    std::string songName;  // the first level of a song with this name
    BotMode bot;
    uint64_t seed = 1;
    bool revive = false;  // accept the revive offer (else decline it)
    int maxPasses = 0;    // stop once this many endless passes have begun (0: no limit)
    int sceneIndex = 0;   // 0: a random theme among the player's selected ones
    bool headless = true;
    double frameSeconds = 1.0 / 60.0;
    // A practice run (its rate, its loop): it ends once its part is over, booking nothing.
    PracticeSettings practice;
    int64_t maxFrames = 0;  // 0: enough for the song's passes, with room to spare
    // Called once the world is fresh and the player record loaded, before the run is set up
    // (a battle deals its opponents there, as the match screen would have).
    std::function<void()> beforeRun;
    // Called after every frame, before the bot looks at the run (tests watch the run with it).
    std::function<void(GameManager& gm)> observe;
    // The run is recorded: saved under "Replays/" in the data folder when saveReplay is set (the
    // game's own autoplay runs), handed to onReplay when that is set.
    bool saveReplay = false;
    std::function<void(const Replay& replay)> onReplay;
};

// The song level the options name; throws std::runtime_error when there is none. The data
// manager must be able to load (start-up done).
SongDataPtr FindSimulationSong(const SimulationOptions& options);

// Needs engine start-up (settings, data folder, preference store) done. Resets the world, seeds
// the random generator with options.seed and loads the player record first.
RunResult RunSimulation(const SimulationOptions& options);

// The song's audio: the built-in "Musics/<name>", else "<cache folder>/<name>.mp3". Null (with an
// error line) when neither can be decoded; the run then plays silent, on the frame clock.
std::shared_ptr<engine::AudioClip> LoadSongClip(const SongData& song);

// The theme a run of the player's selection gets (the download step's choice).
int PickSceneIndex();

}  // namespace tavorix
