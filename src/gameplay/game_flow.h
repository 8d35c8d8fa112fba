#pragma once
// The game from scene to scene: with menus it opens on the main view and a tapped song is
// prepared and played from there; without them (a song asked for, autoplay, tests) it opens
// "GameScene" straight into a run of the first built-in song (or the one asked for), a drag
// starts it, and home from the game-over screen sets up the next built-in song. While a run
// plays, every frame's time is taken from the music player (engine::MusicClock), so the ball
// lands on each note as it is heard at any frame rate.
//
// The revive and game-over panels are the player's: a bot taps their buttons as a player would
// (botRevive and home), a player chooses.
//
//   tavorix::GameFlowOptions o;
//   o.app.headless = false;          // the SDL window, real sound
//   return tavorix::RunGameFlow(o);
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/song_data.h"
#include "engine/app/app.h"
#include "engine/audio/music_clock.h"
#include "engine/core/object.h"
#include "gameplay/autoplay.h"
#include "gameplay/replay.h"
#include "gameplay/run_simulation.h"

namespace engine {
class AudioSource;
}

namespace tavorix {

class GameManager;

struct GameFlowOptions {
    // The loop: window or headless, size, frame limit, screenshot. onStart and onFrame are the
    // flow's own; use observe below.
    engine::AppOptions app;
    std::string songName;        // the first run's song: the song's first level in the list, or
    int levelId = 0;             // that level (neither: the first built-in song)
    int sceneIndex = 0;          // theme of every run (0: a random one of the player's selection)
    int ballSkin = 0;            // 0: the player's selected ball; else this skin is selected
    std::optional<BotMode> bot;  // the bot steers through the drag input (none: the player)
    uint64_t seed = 1;           // the bot's numbers (the game's generator is seeded apart)
    // Every run the flow sets up is a practice run with these settings (off: normal runs).
    PracticeSettings practice;
    // Seconds the game-over screen stays up before the bot taps its way home.
    double gameOverHold = 1.5;
    // Seconds the revive offer stays up untouched before the bot answers it.
    double reviveHold = 0.0;
    // What the bot answers to the revive offer: give up once the countdown lets it, or revive
    // with coins (it gives up when it has too few) or with a video.
    enum class BotRevive { GiveUp, Coins, Video };
    BotRevive botRevive = BotRevive::GiveUp;
    // Called once the game scene is up, before the first run is set up (the service kit starts
    // here); with login, once the title scene is up instead, as the sign-in there needs the kit.
    std::function<void()> onStart;
    // Called after every frame, whichever scene is up (observe waits for the run controller).
    std::function<void()> everyFrame;
    // Called after every frame, once the flow has looked at the run.
    std::function<void(GameManager& gm)> observe;
    // Called when a run is over (the game-over screen opened), with its results. Runs only.
    std::function<void(const RunResult& result)> onRunOver;
    // Every run is recorded and saved under "Replays/" in the data folder (the last 50 kept);
    // a run still under way when the game quits is saved too, ended "quit".
    bool saveReplays = true;
    // Open on "StartScene" (version check, list refresh, the loading screen), which goes on
    // to "GameScene" by itself; the first run is set up once that scene is in.
    bool startScene = false;
    // The game is played from its menus: the game scene opens on the main view, a song tapped
    // there is prepared by the DOWNLOAD panel (which starts the run), and when a run is over the
    // main view comes back. Without it the flow plays the asked-for song, then the built-in
    // songs one after another (autoplay, tests).
    bool menus = false;
    // With menus: open on the title screen ("LoginScene": the terms on a first launch, the
    // social sign-in, the save sync, the start button), which goes on to "GameScene" and opens
    // the main view (or, on the very first run, the first song's first level) by itself. With
    // startScene, the start scene goes on to the title screen.
    bool login = false;
    // Called with each run's recording as it is saved (tests).
    std::function<void(const Replay& replay)> onReplay;
};

class GameFlow {
public:
    explicit GameFlow(GameFlowOptions options);
    ~GameFlow();
    GameFlow(const GameFlow&) = delete;
    GameFlow& operator=(const GameFlow&) = delete;

    // The built-in songs, in song-list order: the first level of every song of the song list
    // that has its audio under "Musics/" and its level under "Level/" in the resource tree. (A
    // built-in daily song stands in the daily song list, which is the challenge's.)
    static std::vector<SongDataPtr> BuiltInSongs();

    // Checks the options against the song list (needs the data manager): throws
    // std::invalid_argument for a theme or ball that does not exist, std::runtime_error naming
    // the song when songName names none, or when nothing is built in.
    void Prepare();
    // Resets the world, loads the player record, Prepare()s (its errors propagate before any
    // window opens) and runs the loop (App::Run); returns the loop's exit code.
    int Run();

    // The run under way: its song and how many runs were set up so far.
    const SongDataPtr& currentSong() const { return current_; }
    int runsStarted() const { return runsStarted_; }
    const std::vector<SongDataPtr>& songs() const { return songs_; }
    engine::MusicClock& clock() { return clock_; }

    // The flow whose loop has started (null before and once it is gone): the game-over screen's
    // next-run button hands it its song through the game's links.
    static GameFlow* Started();
    // The run set up next is of this song (the game-over screen's next-run button).
    void PlayNext(const SongDataPtr& song);

private:
    // The frame time while the flow runs: the music clock's.
    double FrameTime(double realSeconds);
    void OnStart();
    void EnterGameScene();
    // The song preparation panel's class, before any screen can ask for it.
    void RegisterPreparation();
    bool started_ = false;  // onStart has run
    // A run posted by a screen (the DOWNLOAD panel): the flow records it like its own.
    void OnRunPosted(const SongDataPtr& song, int scene);
    void ShowMenus();
    bool settingUp_ = false;
    bool restartPosted_ = false;  // play again: the run's set-up that follows is counted already
    bool waitingForGameScene_ = false;
    void OnFrame();
    void SetUpRun(const SongDataPtr& song);
    // The flow's side of a run being set up (count, recording, bot), before the run's own.
    void BeginRun(const SongDataPtr& song, int sceneIndex, bool cleanInput);
    void ResetRunFlags();
    void HookPanels();
    void BotAnswersRevive();
    // Lifts the bot's finger once before it taps a panel; true in the frame it does.
    bool LiftBotFinger();
    void BotLeavesGameOver();
    void RunOverSeen(GameManager& gm);
    void LeaveForHome();
    // While the first-play hint card is up before the run starts: true, and the bot clicks its
    // close button once it shows.
    bool CloseHintCard(GameManager& gm);
    SongDataPtr NextSong() const;
    RunResult Results(const GameManager& gm) const;

    GameFlowOptions o_;
    std::vector<SongDataPtr> songs_;  // the built-in songs the flow goes round
    SongDataPtr first_;
    SongDataPtr current_;
    int runsStarted_ = 0;
    engine::MusicClock clock_;
    engine::Ref<engine::AudioSource> music_;  // the run's music player, which the clock follows
    std::unique_ptr<AutoplayBot> bot_;
    bool gameOverSeen_ = false;
    double gameOverAt_ = 0.0;
    double reviveTapAt_ = -1.0;  // when the bot last tapped the revive panel
    double reviveFrom_ = -1.0;   // when the revive offer under way came up (-1: none is up)
    bool homeTapped_ = false;
    bool fingerLifted_ = false;
    double homeAt_ = -1.0;  // when the game-over screen was left for home (-1: it was not)
    engine::Ref<engine::GameObject> hooks_;  // owns the flow's event listeners
    SongDataPtr nextSong_;                   // asked for by the game-over screen's next-run button
    int64_t runFrom_ = 0;                    // frame count when the run under way was set up
    uint64_t sessionSeed_ = 0;
    void EndRecording(GameManager& gm, const std::string& ended);
    static inline GameFlow* startedFlow_ = nullptr;
};

// GameFlow(options).Run().
int RunGameFlow(const GameFlowOptions& options);

}  // namespace tavorix
