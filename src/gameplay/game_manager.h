#pragma once
// The run controller. One lives in "GameScene", shared by the menus and the run: it turns a
// level's notes into a track of tiles, judges every landing, runs fever, and carries the run
// through its states from set-up to results (an endless song from one pass to the next at rising
// speed). Screens never call it to start a run: they post events on the bus.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/note_data.h"
#include "data/path_data.h"
#include "data/song_data.h"
#include "engine/core/transform.h"
#include "engine/render/texture.h"
#include "events/event_manager.h"
#include "events/managers.h"
#include "gameplay/block.h"
#include "gameplay/replay.h"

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
    static constexpr float noteScaleX = 0.65f;
    static constexpr float pathValue = 0.6f;
    static constexpr int feverEnergyLimit = 30;
    static constexpr float feverDurationTime = 7.0f;
    static constexpr int RebornLimit = 1;
    // Ball body colours by ColorType + 3 x texture group.
    static const std::array<engine::Vec4, 9> noteColorArr;
    // The colour-blind palette in the same layout: in every group a dark blue, an orange and a
    // pale yellow, which stay apart under protanopia, deuteranopia and tritanopia because their
    // lightness differs as well as their hue (a contrast ratio of 1.9 or more between any two,
    // as each deficiency sees them).
    static const std::array<engine::Vec4, 9> colourBlindColorArr;

    // Decoy slot of the tile being built.
    struct FakeSlot {
        float x = 0.0f;
        ColorType color = ColorType::Blue;
    };

    // ---- Track (tile layout) ----------------------------------------------------------------
    const float standardSpeed = 6.5f;
    float tempGameSpeed = 0.0f;
    float songSpeed = 1.0f;
    float cameraDis = 0.0f;
    int songTime = 0;
    std::vector<NoteData> noteList;
    std::vector<NoteData> tempList;
    int noteTimeIndex = 0;
    int jumpIndex = 0;
    std::vector<Block*> normalBlocks;
    // The colour-change tiles and decoys still ahead of (or just behind) the ball: once a tile
    // is three landings behind, its decoys and (if it is one) the colour-change tile itself go
    // to their pools below, so a long level or an endless session keeps a track of the same size
    // whatever it has played.
    std::vector<Block*> longBlockList;
    std::vector<Block*> fakeBlockList;
    std::deque<Block*> notePool;
    std::deque<Block*> longBlockPool;  // colour-change tiles ready for reuse
    std::deque<Block*> fakeBlockPool;  // decoy tiles ready for reuse
    Block* startBlock = nullptr;
    std::vector<int> pathList;
    std::vector<float> offList;
    int lastNotePath = 2;
    NoteData lastNote;
    int createNoteCount = 20;
    int colorChangeNum = 18;
    ColorType currentColor = ColorType::Yellow;
    int currentGroupIndex = 0;
    BlockColor::Group currentTextureGroup{};
    BallColor::Group currentBallTextureGroup{};
    int currentBrokenNum = 2;
    FakeSlot fake1Block, fake2Block;
    engine::Vec3 noteInitialPos{0.0f, -0.25f, 0.0f};
    engine::GameObject* noteVector = nullptr;
    Ball* ball = nullptr;

    // ---- Results -----------------------------------------------------------------------------
    int endlessLoopCount = 0;

    // ---- Counters the simulation and tests read ----------------------------------------------
    int landings = 0;         // landings judged since set-up
    int perfectCount = 0;     // of them perfect
    int plainCount = 0;       // of them plain
    int feverCount = 0;       // fevers begun since set-up
    int lastVibrationMs = 0;  // strength of the last landing's vibration
    int reviveOffers = 0;     // revive panels opened since set-up
    int lastPanel = -1;       // UIManager::UIType of the last panel the run opened
    // How the run ended: failed (game over after a miss), finished (after the finish sequence).
    enum class RunOver { None, Failed, Finished };
    RunOver runOver = RunOver::None;

    // ---- Fever -------------------------------------------------------------------------------
    int feverEnergy = 0;
    float feverTime = 0.0f;

    // ---- Run state ---------------------------------------------------------------------------
    bool isCanRoll = true;
    int rebornTimes = 0;
    const float intoEndlessUpSpeed = 1.0f;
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
    int Score() const { return score_; }
    int Star() const { return star_; }
    int Crown() const { return crown_; }
    bool IsFullCombo() const { return isFullCombo_; }
    int Combo() const { return combo_; }
    int ExtraCoinNum() const { return extraCoinNum_; }
    bool IsFever() const { return isFever_; }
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

    // ---- Track ---------------------------------------------------------------------------------
    void SetNoteList(const SongDataPtr& songData, int endlessLoopCount);
    static std::string GetLvFileName(const SongData& songData);
    void PathInit(const PathData& pathData);
    void OffsetInit(const PathData& pathData);
    int CalcPath();
    float CalcOffset(int path);
    void CreateNote();
    void CreateFakeNote(Block* block);
    void CreateExtraCoin(const engine::Vec3& position);
    void ClearNote();
    // The per-frame tile creation: at most one tile, up to five ahead of the ball's target.
    void CreateNoteStep();

    // ---- Judging -------------------------------------------------------------------------------
    void JumpNext();
    void JumpEnd(Block* obj, int result);
    void AddScore(int num);
    void AddStar();
    void AddExtraBonusCoin();
    void RefreshProgress();
    void Vibrate(int milliseconds);

    // ---- Fever ---------------------------------------------------------------------------------
    void AddFeverEnergy(int num);
    void FeverTimerStep(float dt);
    void ExitFever();
    void ExitFeverNoAnimation();
    void CloseFeverParticle();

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

    // Total landings the run expects in this pass: the notes plus the three lead-in tiles.
    int TileCount() const { return int(noteList.size()) + 3; }
    // Song position of the music in milliseconds.
    double SongTimeMs() const;

    void Update() override;
    void OnApplicationFocus(bool hasFocus) override;
    void OnDestroy() override;

protected:
    void OnManagerAwake() override;

private:
    Block* MakeTile(const std::shared_ptr<const SceneTemplate>& tpl, const char* name);
    // A pooled tile if the pool holds one (shown again if it was hidden), else a new one.
    Block* TakeTile(std::deque<Block*>& pool, const std::shared_ptr<const SceneTemplate>& tpl,
                    const char* name);
    // The tile the ball has left three landings behind: it and its decoys go back to the pools.
    void RecycleTile(Block* old);
    void TextureTile(Block* tile, const std::shared_ptr<engine::Texture>& tex);
    void AnimateWidth(Block* tile, float width, float duration);
    void LoadLevel(const SongData& song);
    void SetBallColor(int index, const std::shared_ptr<engine::Texture>& tex);
    void PlayLandingEffects(Block* obj, int result);
    void SetStarIcon(int index, bool crown, bool bright);
    void SetFeverImages(int entry);
    void ShowStartTips(bool show);
    void SetRunInterfaceVisible(bool visible);
    void SetNormalModeVisible(bool visible);
    void SetPauseButtonEnabled(bool enabled);
    void SetPauseButtonVisible(bool visible);
    void ShowPanel(int uiType);
    void SetLineParticles(bool normal, bool fever);
    void PerFrameWork();

    float gameSpeed_ = 0.0f;
    SongDataPtr currentSong_;
    int score_ = 0;
    int star_ = 0;
    int crown_ = 0;
    bool isFullCombo_ = true;
    int combo_ = 0;
    int extraCoinNum_ = 0;
    bool isFever_ = false;
    bool isPlay_ = false;
    bool isCanTouch_ = true;
    bool isEndlessMode_ = false;
    bool isOnlineMode_ = false;
    int currentSceneIndex_ = 4;
    const BlockColor* currentBlockColor_ = nullptr;
    bool colourBlindTiles_ = false;
    const BallColor* currentBallColor_ = nullptr;

    // Pooled one-shot effects of the landings.
    std::deque<engine::GameObject*> tapPool, tapFeverPool, coinPool, brokenPool;
};

}  // namespace tavorix
