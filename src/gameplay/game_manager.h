#pragma once
// The run controller. One lives in "GameScene", shared by the menus and the run, and carries the
// run through its states from set-up to results (an endless song from one pass to the next at
// rising speed): start, pause, focus, death, revive, failure, finish, restart, leaving for the
// menu, the per-frame work and the scrolling scenery. Its two other jobs have units of their
// own that it owns: the track builder (`track`, track_builder.h) turns the level's notes into
// tiles, the landing judge (`judge`, landing_judge.h) judges every landing and runs fever. What a
// run ended with is read off it as one RunResult (Result()). Screens never call it to start a
// run: they post events on the bus.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/run_result.h"
#include "data/practice.h"
#include "data/song_data.h"
#include "engine/core/transform.h"
#include "engine/render/texture.h"
#include "events/event_manager.h"
#include "events/managers.h"
#include "gameplay/block.h"
#include "gameplay/landing_judge.h"
#include "gameplay/replay.h"
#include "gameplay/track_builder.h"

namespace engine {
class AudioClip;
class AudioSource;
class Camera;
class GameObject;
class ParticleSystem;
class Material;
namespace ui {
class Image;
class Text;
class Button;
}  // namespace ui
}  // namespace engine

namespace tavorix {

class Ball;
class BattleUILogic;
class GameResources;
class SceneAsset;
class SceneTemplate;

// MainSceneEvent::GamePlay: (song, song audio, scene index).
using GamePlayEventBus = GamePlayBus<SongDataPtr, std::shared_ptr<engine::AudioClip>>;
using GamePlayEventPayload = GamePlayPayload<SongDataPtr, std::shared_ptr<engine::AudioClip>>;
// GameSceneEvent::NoteTrigger: the tile landed on.
using BlockTriggerBus = NoteTriggerBus<Block*>;

class GameManager : public SceneBoundManager<GameManager> {
public:
    // ---- Constants -----------------------------------------------------------------------------
    static constexpr float StandardBpm = 120.0f;
    static constexpr float standardSpeed = 6.5f;
    static constexpr int RebornLimit = 1;
    // Ball body colours by ColorType + 3 x texture group.
    static const std::array<engine::Vec4, 9> noteColorArr;
    // The colour-blind palette in the same layout: in every group a dark blue, an orange and a
    // pale yellow, which stay apart under protanopia, deuteranopia and tritanopia because their
    // lightness differs as well as their hue (a contrast ratio of 1.9 or more between any two,
    // as each deficiency sees them).
    static const std::array<engine::Vec4, 9> colourBlindColorArr;

    // ---- The run's other jobs ---------------------------------------------------------------
    TrackBuilder track{*this};
    LandingJudge judge{*this};

    // ---- Landings and passes ---------------------------------------------------------------
    int jumpIndex = 0;  // the tile the ball is on its way to
    Ball* ball = nullptr;
    int endlessLoopCount = 0;
    int passesBegun = 0;   // the most endless passes the run reached (endlessLoopCount falls back)
    int reviveOffers = 0;  // revive panels opened since set-up
    int revivesTaken = 0;  // of them accepted
    int lastPanel = -1;    // UIManager::UIType of the last panel the run opened
    // How the run ended: failed (game over after a miss), finished (after the finish sequence).
    enum class RunOver { None, Failed, Finished };
    RunOver runOver = RunOver::None;

    // ---- Run state ---------------------------------------------------------------------------
    float songSpeed = 1.0f;
    bool isCanRoll = true;
    int rebornTimes = 0;
    static constexpr float intoEndlessUpSpeed = 1.0f;
    bool isIntoEnd = false;
    bool isMusicReset = true;
    int ballSkinId = 0;
    engine::AudioSource* music = nullptr;
    std::shared_ptr<engine::AudioClip> currentClip;
    engine::Camera* mainCamera = nullptr;
    float normalFOV = 45.0f;
    float feverFOV = 63.0f;
    engine::GameObject* bgCamera = nullptr;
    engine::GameObject* partOne = nullptr;
    engine::GameObject* partTwo = nullptr;
    engine::GameObject* ground = nullptr;
    float partSpacing = 0.0f;
    int partIndex = 1;

    // ---- Scene ---------------------------------------------------------------------------------
    GameResources* gameAssets = nullptr;
    engine::GameObject* sceneObj = nullptr;  // the current theme's scenery
    engine::Vec3 cameraOrgPos{0.0f, 1.0f, 0.0f};
    engine::GameObject* sceneParticle = nullptr;  // the scenery's "particle" group
    engine::ParticleSystem* lineParticle = nullptr;
    engine::ParticleSystem* feverLineParticle = nullptr;
    std::array<engine::Vec4, 9> normalTailColorArr = noteColorArr;
    // Templates: the wide tile is the scene's, the ordinary tile the theme's.
    std::shared_ptr<const SceneTemplate> longBlockTemplate;
    std::shared_ptr<const SceneTemplate> blockTemplate;
    std::shared_ptr<const SceneTemplate> ballTemplate;
    std::shared_ptr<const SceneTemplate> kidTemplate;
    std::shared_ptr<const SceneTemplate> brokenTemplate;

    // ---- Run interface (set in the scene) -----------------------------------------------------
    engine::GameObject* gameCanvas = nullptr;
    engine::GameObject* startTips = nullptr;
    engine::GameObject* gameTipsPanel = nullptr;
    engine::ui::Button* pauseButton = nullptr;
    engine::GameObject* onlineCountDown = nullptr;
    engine::GameObject* battle = nullptr;  // the battle overlay, shown exactly in battle runs
    BattleUILogic* battleUI = nullptr;     // its score cards
    // The normal-run interface items, hidden in battle runs and while the revive offer is up.
    std::vector<engine::GameObject*> NormlModeUI;
    engine::ui::Text* scoreText = nullptr;
    engine::ui::Image* progressBar = nullptr;
    std::array<engine::ui::Image*, 3> starImages{};
    engine::ui::Image* feverProgressBar = nullptr;
    engine::GameObject* feverParticle = nullptr;
    std::array<engine::ui::Image*, 2> feverCollect{};
    std::array<engine::ParticleSystem*, 2> collectParticle{};

    // ---- Properties ----------------------------------------------------------------------------
    float GameSpeed() const { return gameSpeed_; }
    void SetGameSpeed(float v) { gameSpeed_ = v; }
    const SongDataPtr& CurrentSong() const { return currentSong_; }
    // The run's own id, new at every set-up (a restart is another run): what the run pays for
    // (its coins, its revive, a battle's place) is paid once under it.
    const std::string& RunId() const { return runId_; }
    bool IsFever() const { return judge.IsFever(); }
    bool IsPlay() const { return isPlay_; }
    bool IsCanTouch() const { return isCanTouch_; }
    void SetIsCanTouch(bool v) { isCanTouch_ = v; }
    bool IsEndlessMode() const { return isEndlessMode_; }
    bool IsOnlineMode() const { return isOnlineMode_; }
    int CurrentSceneIndex() const { return currentSceneIndex_; }
    const BlockColor* CurrentBlockColor() const { return currentBlockColor_; }
    // The run's scene is painted in the colour-blind palette (read when the scene is built).
    bool ColourBlindTiles() const { return colourBlindTiles_; }
    const BallColor* CurrentBallColor() const { return currentBallColor_; }

    // What the run has now: over ("finished", "failed") or under way (ended empty). frames is
    // left 0: each loop counts its own.
    RunResult Result() const;

    // ---- Landings ------------------------------------------------------------------------------
    void JumpNext();
    // The ball landed on the tile (result 0: perfect, 1: plain): judged, then on to the next.
    void JumpEnd(Block* obj, int result);
    // The ball's body and trail in the colour of the index (ColorType + 3 x texture group).
    void SetBallColor(int index, const std::shared_ptr<engine::Texture>& tex);

    // ---- Lifecycle -----------------------------------------------------------------------------
    void GamePlaySetup(const SongDataPtr& song, std::shared_ptr<engine::AudioClip> clip,
                       int sceneIndex);
    void GameStart();
    void GamePause();
    void ClickPauseBtn();
    void FirstPlayPause();
    void GameFail();
    void GameFinish();
    void IntoEndless();
    void ResetUi();
    void RecycleAudio();
    void BackgroundRoll();
    void OnDeath();
    void OnResurrect(bool revive);
    void OnRestart();
    void OnOverGame();
    void OnReScene();
    void ShowEndlessBanner(int pass);

    // ---- Practice ------------------------------------------------------------------------------
    // The practice settings of the run under way (a normal run has them off): taken from the
    // practice request as the run is set up and kept for a restart (data/practice.h). A
    // practice run plays at its rate, only its loop's part when it has one, offers no revive and
    // ends on the practice panel, which books nothing; a loop's part starts over by itself.
    PracticeSettings practice;
    double practiceFrom = 0.0;                  // the song second the run's music starts from
    engine::GameObject* practiceBar = nullptr;  // the run interface's "Practice" strip
    engine::ui::Text* practiceText = nullptr;
    // Lays the practice part of the track out once SetNoteList has (the part's notes, the
    // music's start); shows or hides the practice strip.
    void SetUpPractice();
    // Back to the start of the practice part (the restart button and key).
    void PracticeRestart();
    // "Practice 0.75x  loop 31.5-48.0 s\nNothing is booked"; empty for a normal run.
    std::string PracticeLabel() const;
    // The panel a run that is over opens: the battle end panel, the practice panel or the
    // game-over panel (a UIType).
    int ResultsPanel() const;
    // The end of a loop's part: the same practice set up again, started by itself.
    void PracticeLoopAgain();
    int practicePasses = 0;  // parts of a loop played in a row (the strip counts them)
    // The practice panel, opened at the run's end, hears how it went.
    void ShowPracticeOver();

    // ---- Recording -----------------------------------------------------------------------------
    // Every run this controller sets up is recorded from its own set-up, whoever asked for it
    // (the song panel, Restart, the game flow, a replay), until the next set-up, until the run is
    // left (OverGame), or until the loop that drives the game ends it (EndReplay). Each frame's
    // landings are noted at the end of the frame.
    struct ReplaySettings {
        bool save = true;   // under "Replays/" in the data folder, the last 50 kept
        uint64_t seed = 0;  // the session's seed, kept in the recording
        // Each recording as it ends (tests; a replay's playback takes its own here).
        std::function<void(const Replay& replay)> onReplay;
        // A run that is over goes to the world boards (signed in; gameplay/world_run.h). Not
        // the bot's runs, simulations or playbacks.
        bool submit = true;
    };
    ReplaySettings replaySettings;
    ReplayRecorder replayRecorder;
    // Ends the recording under way, if any, and hands it on (saved, onReplay). ended: why it
    // stops while the run is not over ("quit", "restart", "timeout"...); a run that is over
    // reports "finished" or "failed". A recording of no frames (set up and left in the same
    // frame) is dropped.
    void EndReplay(const std::string& ended);

    // ---- Scene ---------------------------------------------------------------------------------
    void LoadSceneObj(int index);
    void InitSceneData(int index);
    void SetSceneParticleVisible(bool visible);

    // Song position of the music in milliseconds.
    double SongTimeMs() const;

    void Update() override;
    void OnApplicationFocus(bool hasFocus) override;
    void OnDestroy() override;

protected:
    void OnManagerAwake() override;

private:
    // The run's jobs read the scene's looks and templates the lifecycle keeps.
    friend class TrackBuilder;
    friend class LandingJudge;

    void ShowStartTips(bool show);
    void SetRunInterfaceVisible(bool visible);
    void SetNormalModeVisible(bool visible);
    void SetPauseButtonEnabled(bool enabled);
    void SetPauseButtonVisible(bool visible);
    void ShowPanel(int uiType);
    void PerFrameWork();

    float gameSpeed_ = 0.0f;
    SongDataPtr currentSong_;
    std::string runId_;
    bool isPlay_ = false;
    bool isCanTouch_ = true;
    bool isEndlessMode_ = false;
    bool isOnlineMode_ = false;
    int currentSceneIndex_ = 4;
    const BlockColor* currentBlockColor_ = nullptr;
    bool colourBlindTiles_ = false;
    const BallColor* currentBallColor_ = nullptr;
};

}  // namespace tavorix
