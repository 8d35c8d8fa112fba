// Landings and the run's states, frame by frame, with the ball placed by the test.
#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/ui_script.h"
#include "gameplay/run_support.h"
#include "player/player_local_data.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

class JudgingTest : public RunTest {
protected:
    // Lands every tile perfectly until the ball targets tile index (or the run stops).
    bool LandUpTo(GameManager* gm, int index) {
        return RunUntil([&] { return gm->jumpIndex >= index || !gm->ball->IsAlive; }, 20000,
                        [&] { Aim(gm, 0.0f); });
    }
    bool LandCount(GameManager* gm, int landings) {
        return RunUntil([&] { return gm->judge.landings >= landings || !gm->ball->IsAlive; }, 20000,
                        [&] { Aim(gm, 0.0f); });
    }
    // The first tile index from `from` on that satisfies pred, creating tiles as the run would.
    template <class Pred>
    static int FindTile(GameManager* gm, int from, Pred pred) {
        for (size_t i = size_t(from); i < gm->track.normalBlocks.size(); ++i)
            if (pred(*gm->track.normalBlocks[i])) return int(i);
        return -1;
    }
};

TEST_F(JudgingTest, TheLandingDistanceDecidesPerfectPlainOrDeath) {
    struct Case {
        float offset;
        int perfect, plain;
        bool dies;
    };
    for (const Case& c :
         {Case{0.0f, 1, 0, false}, Case{0.07f, 1, 0, false}, Case{0.2f, 0, 1, false},
          Case{-0.34f, 0, 1, false}, Case{0.35f, 0, 0, true}, Case{-0.5f, 0, 0, true}}) {
        engine::World::Reset();
        GameManager* gm = SetUpRun(kNormalLevel);
        PostStart();
        ASSERT_TRUE(RunUntil([&] { return gm->judge.landings == 1 || !gm->ball->IsAlive; }, 300,
                             [&] { Aim(gm, c.offset); }));
        EXPECT_EQ(gm->judge.perfectCount, c.perfect) << c.offset;
        EXPECT_EQ(gm->judge.plainCount, c.plain) << c.offset;
        EXPECT_EQ(!gm->ball->IsAlive, c.dies) << c.offset;
        // A lead-in tile scores as a Normal tile.
        EXPECT_EQ(gm->judge.Score(), c.perfect * 150 + c.plain * 100) << c.offset;
        EXPECT_EQ(gm->judge.IsFullCombo(), c.perfect == 1) << c.offset;
    }
}

TEST_F(JudgingTest, EveryLandingBuzzesTheDeviceByTheVibrationSettingAndASettingOfZeroNever) {
    for (const int setting : {0, 40}) {
        engine::World::Reset();
        PlayerLocalData::SetVibration(setting);
        engine::App::ClearVibrations();
        GameManager* gm = SetUpRun(kNormalLevel);
        PostStart();
        ASSERT_TRUE(LandCount(gm, 3));
        // Headless there is no device: the calls that would reach one are recorded.
        EXPECT_EQ(engine::App::VibrationCount(), setting > 0 ? 3 : 0) << setting;
        EXPECT_EQ(engine::App::LastVibrationMs(), setting) << setting;
    }
    engine::App::ClearVibrations();
}

TEST_F(JudgingTest, AColourChangeTileIsLandedFromAnywhereAndRecoloursTheBall) {
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    ASSERT_TRUE(LandUpTo(gm, 3));
    ASSERT_GT(gm->track.normalBlocks.size(), 3u);
    Block* change = gm->track.normalBlocks[3];
    // The first note's tile starts a colour segment (the level's first note is no star).
    ASSERT_NE(gm->track.noteList[0].Type, NoteType::Star);
    ASSERT_TRUE(change->IsChangeColorBlock);
    EXPECT_EQ(change->transform().localPosition().x, 0.0f);
    EXPECT_EQ(change->Speed, 0.0f);
    const int score = gm->judge.Score();
    ASSERT_TRUE(RunUntil([&] { return gm->judge.landings == 4 || !gm->ball->IsAlive; }, 300,
                         [&] { Aim(gm, 0.65f); }));
    EXPECT_TRUE(gm->ball->IsAlive);
    EXPECT_EQ(gm->judge.plainCount, 1);
    EXPECT_EQ(gm->judge.Score() - score, ScoreConfig::Cool[change->Type]);
    EXPECT_FALSE(gm->judge.IsFullCombo());
    const engine::Vec4 want =
        GameManager::noteColorArr[size_t(int(change->BallColor) + 3 * gm->track.currentGroupIndex)];
    EXPECT_EQ(gm->ball->ballColor, want);
    EXPECT_EQ(gm->track.currentColor, change->BallColor);
}

TEST_F(JudgingTest, MissingATileWithTwoDecoysBreaksTheBallOnADecoy) {
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    int index = -1;
    ASSERT_TRUE(RunUntil(
        [&] {
            index = FindTile(gm, gm->jumpIndex, [](const Block& b) { return b.BrokenIndex == 2; });
            return index >= 0 || !gm->ball->IsAlive;
        },
        20000, [&] { Aim(gm, 0.0f); }));
    ASSERT_GT(index, 3);
    ASSERT_TRUE(LandUpTo(gm, index));
    ASSERT_TRUE(gm->ball->IsAlive);
    // Off the tile by exactly the check distance, away from any decoy: still "on a decoy".
    ASSERT_TRUE(RunUntil([&] { return !gm->ball->IsAlive; }, 300, [&] { Aim(gm, 0.35f); }));
    EXPECT_FALSE(gm->ball->meshRenderer->Enabled());
    ASSERT_NE(gm->ball->removeEffect, nullptr);
    EXPECT_TRUE(gm->ball->removeEffect->activeSelf());
    EXPECT_FALSE(gm->ball->isJump);
}

TEST_F(JudgingTest, AMissBesideTheTrackFallsOnThenTheRunOffersOneRevive) {
    // A lead-in tile has no decoys: the ball misses it beside the track.
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    ASSERT_TRUE(LandCount(gm, 1));
    ASSERT_EQ(gm->track.normalBlocks[1]->BrokenIndex, 0);
    ASSERT_TRUE(RunUntil([&] { return !gm->ball->IsAlive; }, 300, [&] { Aim(gm, 0.6f); }));
    const float y = gm->ball->transform().localPosition().y;
    EXPECT_TRUE(gm->ball->isJump);
    EXPECT_TRUE(gm->ball->meshRenderer->Enabled());
    for (int i = 0; i < 12; ++i) Frame();  // 0.2 s: the ball is still falling
    EXPECT_LT(gm->ball->transform().localPosition().y, y);
    EXPECT_TRUE(gm->IsPlay());
    for (int i = 0; i < 12; ++i) Frame();  // past 0.3 s the run stands still
    EXPECT_FALSE(gm->IsPlay());
    EXPECT_FALSE(gm->IsCanTouch());
    for (int i = 0; i < 40; ++i) Frame();  // past 1 s the offer is up
    EXPECT_EQ(gm->reviveOffers, 1);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::REVIVE));
    EXPECT_EQ(gm->runOver, GameManager::RunOver::None);

    // Revive, miss again: straight to the game-over panel.
    GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::Resurrect, nullptr, true);
    EXPECT_TRUE(gm->IsCanTouch());
    EXPECT_EQ(gm->jumpIndex, 2);
    PostStart();
    ASSERT_TRUE(RunUntil([&] { return !gm->ball->IsAlive; }, 600, [&] { Aim(gm, -0.6f); }));
    for (int i = 0; i < 70; ++i) Frame();
    EXPECT_EQ(gm->reviveOffers, 1);
    EXPECT_EQ(gm->runOver, GameManager::RunOver::Failed);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::GAMEOVER));
    EXPECT_FALSE(gm->gameCanvas->activeSelf());
}

TEST_F(JudgingTest, DailyChallengeRunsNeverOfferARevive) {
    GameManager* gm = SetUpRun(kNormalLevel);
    gm->CurrentSong()->isDailySong = true;
    PostStart();
    ASSERT_TRUE(RunUntil([&] { return !gm->ball->IsAlive; }, 300, [&] { Aim(gm, 0.6f); }));
    for (int i = 0; i < 70; ++i) Frame();
    gm->CurrentSong()->isDailySong = false;
    EXPECT_EQ(gm->reviveOffers, 0);
    EXPECT_EQ(gm->runOver, GameManager::RunOver::Failed);
}

TEST_F(JudgingTest, ThirtyPerfectLandingsStartSevenSecondsOfFever) {
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    ASSERT_TRUE(LandCount(gm, 29));
    EXPECT_EQ(gm->judge.feverEnergy, 29);
    EXPECT_FALSE(gm->IsFever());
    // Plain landings leave the gauge where it is.
    ASSERT_TRUE(RunUntil([&] { return gm->judge.landings >= 31; }, 2000, [&] { Aim(gm, 0.2f); }));
    EXPECT_EQ(gm->judge.feverEnergy, 29);
    ASSERT_TRUE(LandCount(gm, 32));
    ASSERT_TRUE(gm->IsFever());
    EXPECT_EQ(gm->judge.feverEnergy, 0);
    EXPECT_EQ(gm->judge.feverCount, 1);
    EXPECT_FLOAT_EQ(gm->mainCamera->fieldOfView, gm->normalFOV);  // widening over 1.5 s

    const double start = engine::Time::timeAsDouble();
    const int coins = gm->judge.ExtraCoinNum();
    PlayerLocalData::SetVibration(40);  // fever landings buzz half as long again
    // During fever ordinary tiles break and pay a coin; colour-change tiles stay whole.
    int broken = 0, last = gm->judge.landings;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (gm->judge.landings != last && gm->IsFever()) {
                const Block* b = gm->track.normalBlocks[size_t(gm->jumpIndex - 1)];
                EXPECT_EQ(b->gameObject()->activeSelf(), b->IsChangeColorBlock);
                broken += !b->IsChangeColorBlock;
                EXPECT_EQ(gm->judge.feverEnergy, 0);  // perfect landings add nothing now
                EXPECT_EQ(engine::App::LastVibrationMs(), 60);
            }
            last = gm->judge.landings;
            return !gm->IsFever();
        },
        2000, [&] { Aim(gm, 0.0f); }));
    EXPECT_NEAR(engine::Time::timeAsDouble() - start, 7.0, 2 * kDt);
    EXPECT_GT(broken, 3);
    EXPECT_EQ(gm->judge.ExtraCoinNum() - coins, broken);
    EXPECT_NEAR(gm->mainCamera->fieldOfView, gm->feverFOV, 0.01f);  // narrowing back takes 1.5 s
}

TEST_F(JudgingTest, APauseStretchesFeverAndOnlyADragResumesAfterTheSettings) {
    PlayerLocalData::SetIsFirstPlay(false);
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    ASSERT_TRUE(LandCount(gm, 30));
    ASSERT_TRUE(gm->IsFever());
    const double start = engine::Time::timeAsDouble();
    for (int i = 0; i < 60; ++i) {
        Aim(gm, 0.0f);
        Frame();
    }
    engine::ui::UIScript::Click("Canvas/GameCanvas/PauseButton");
    Frame();
    const double pausedAt = engine::Time::timeAsDouble();
    EXPECT_FALSE(gm->IsPlay());
    EXPECT_FALSE(gm->IsCanTouch());
    EXPECT_TRUE(gm->startTips->activeSelf());
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::SETTING));
    for (int i = 0; i < 120; ++i) Frame();  // two seconds in the settings
    UIManager::Instance()->HidePanel(UIType::SETTING, false);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::ResumeTouch, nullptr);
    Frame();
    EXPECT_TRUE(gm->IsCanTouch());
    EXPECT_FALSE(gm->IsPlay());  // closing the panel does not resume
    engine::ui::UIScript::DragAt(engine::Vec2(270, 760), engine::Vec2(40, 0), 4);
    ASSERT_TRUE(RunUntil([&] { return gm->IsPlay(); }, 10));
    const double paused = engine::Time::timeAsDouble() - pausedAt;
    EXPECT_GT(paused, 2.0);
    ASSERT_TRUE(RunUntil([&] { return !gm->IsFever(); }, 2000, [&] { Aim(gm, 0.0f); }));
    EXPECT_NEAR(engine::Time::timeAsDouble() - start, 7.0 + paused, 3 * kDt);
}

TEST_F(JudgingTest, AFocusChangePausesARunUntilThePlayerResumesItButNotABattleWithItsMusicOn) {
    PlayerLocalData::SetIsFirstPlay(false);
    // Losing the focus (through the window's input path) and gaining it both pause.
    for (bool gained : {false, true}) {
        SCOPED_TRACE(gained ? "gained" : "lost");
        engine::World::Reset();
        GameManager* gm = SetUpRun(kNormalLevel);
        PostStart();
        ASSERT_TRUE(LandCount(gm, 2));
        engine::Input::PushFocus(gained);
        Frame();
        EXPECT_FALSE(gm->IsPlay());
        EXPECT_TRUE(gm->startTips->activeSelf());
        const double songAt = gm->SongTimeMs();
        // Back in the window, the run waits however long it takes.
        engine::Input::PushFocus(true);
        for (int i = 0; i < 120; ++i) Frame();
        EXPECT_FALSE(gm->IsPlay());
        EXPECT_DOUBLE_EQ(gm->SongTimeMs(), songAt);
        engine::ui::UIScript::DragAt(engine::Vec2(270, 760), engine::Vec2(40, 0), 4);
        ASSERT_TRUE(RunUntil([&] { return gm->IsPlay(); }, 10)) << "the player's drag resumes";
    }

    engine::World::Reset();
    GameManager* gm = SetUpRun(3002);  // the battle level of the second song
    ASSERT_TRUE(gm->IsOnlineMode());
    // A drag while the countdown runs starts nothing; the run starts by itself at 3.5 s.
    engine::ui::UIScript::DragAt(engine::Vec2(270, 760), engine::Vec2(40, 0), 4);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_FALSE(gm->IsPlay());
    ASSERT_TRUE(RunUntil([&] { return gm->IsPlay(); }, 240));
    EXPECT_NEAR(engine::Time::timeAsDouble(), 3.5, 2 * kDt);
    engine::Input::PushFocus(false);
    Frame();
    engine::World::Get().SetFocus(true);
    EXPECT_TRUE(gm->IsPlay());
}

// Records the revived flag of every GameStart a drag posts.
class StartWatcher : public engine::Component {
public:
    std::vector<bool> flags;
    void Awake() override {
        GameSceneBoolBus::Instance().AddListener(
            GameSceneEvent::GameStart, this,
            [this](engine::Component*, bool r) { flags.push_back(r); });
    }
};

TEST_F(JudgingTest, DragsStartTheRunAndAFirstPlayPausesWhenTheFingerLifts) {
    GameManager* gm = SetUpRun(kNormalLevel);
    auto* watch = engine::GameObject::Create("watch")->AddComponent<StartWatcher>();
    ASSERT_TRUE(PlayerLocalData::IsFirstPlay());
    EXPECT_TRUE(gm->gameTipsPanel->activeSelf());
    EXPECT_FALSE(gm->startTips->activeSelf());
    auto drag = [&] {
        engine::ui::UIScript::DragAt(engine::Vec2(270, 760), engine::Vec2(40, 0), 4);
        for (int i = 0; i < 8; ++i) Frame();
    };
    drag();  // starts, then the lifted finger pauses a first play
    ASSERT_EQ(watch->flags, std::vector<bool>{false});
    EXPECT_FALSE(gm->IsPlay());
    EXPECT_TRUE(gm->startTips->activeSelf());

    PlayerLocalData::SetIsFirstPlay(false);
    drag();
    EXPECT_TRUE(gm->IsPlay());  // later plays keep running when the finger lifts
    ASSERT_TRUE(RunUntil([&] { return !gm->ball->IsAlive; }, 600, [&] { Aim(gm, 0.6f); }));
    for (int i = 0; i < 70; ++i) Frame();
    // What the revive panel does when the player revives.
    UIManager::Instance()->HidePanel(UIType::REVIVE, false);
    GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::Resurrect, nullptr, true);
    drag();
    EXPECT_TRUE(gm->IsPlay());
    gm->GamePause();
    drag();
    EXPECT_EQ(watch->flags, (std::vector<bool>{false, false, true, false}));
}

}  // namespace
}  // namespace tavorix::testing
