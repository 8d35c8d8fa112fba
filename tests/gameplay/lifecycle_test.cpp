// The run's other states and parts: restart, leaving for the menu, the menu scenery, the running
// figure and the ball's flight shapes.
#include <gtest/gtest.h>

#include "engine/audio/audio_source.h"
#include "engine/input/input.h"
#include "engine/render/animator.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "gameplay/effect_manager.h"
#include "gameplay/game_resources.h"
#include "gameplay/run_support.h"
#include "player/player_local_data.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

class LifecycleTest : public RunTest {};

TEST_F(LifecycleTest, RestartSetsTheSameSongUpAgainAndLeavingClearsTheTrack) {
    GameManager* gm = SetUpRun(kNormalLevel, 3);
    PostStart();
    ASSERT_TRUE(RunUntil([&] { return gm->judge.landings >= 5; }, 2000, [&] { Aim(gm, 0.1f); }));
    ASSERT_GT(gm->judge.Score(), 0);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, nullptr);
    EXPECT_EQ(gm->judge.Score(), 0);
    EXPECT_EQ(gm->jumpIndex, 0);
    EXPECT_TRUE(gm->judge.IsFullCombo());
    EXPECT_EQ(gm->CurrentSceneIndex(), 3);
    EXPECT_EQ(gm->CurrentSong()->LevelID, kNormalLevel);
    EXPECT_EQ(gm->track.normalBlocks.size(), 3u);
    ASSERT_NE(gm->ball, nullptr);
    EXPECT_EQ(gm->track.noteVector->GetComponentsInChildren<Ball>(true).size(), 1u);

    // Home from the settings panel of a paused run.
    PostStart();
    Frame();
    gm->ClickPauseBtn();
    UIManager::Instance()->HidePanel(UIType::SETTING, false);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, nullptr);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, nullptr);
    Frame();
    EXPECT_TRUE(gm->track.normalBlocks.empty());
    EXPECT_EQ(gm->ball, nullptr);
    EXPECT_EQ(gm->track.startBlock, nullptr);
    EXPECT_EQ(gm->music->clip(), nullptr);
    EXPECT_FALSE(gm->gameCanvas->activeSelf());
    EXPECT_GE(gm->CurrentSceneIndex(), 4);
    EXPECT_LE(gm->CurrentSceneIndex(), 7);
    // The menu background scrolls again a tenth of a second later, at its own speed.
    EXPECT_FALSE(gm->isCanRoll);
    for (int i = 0; i < 7; ++i) Frame();
    EXPECT_TRUE(gm->isCanRoll);
    const float z = gm->bgCamera->transform().position().z;
    Frame();
    EXPECT_NEAR(gm->bgCamera->transform().position().z - z, 6.0f * kDt, 1e-4f);
}

TEST_F(LifecycleTest, ClosingTheSettingsPanelOfAPausedRunLetsTheNextDragCarryOn) {
    GameManager* gm = SetUpRun(kNormalLevel);
    PlayerLocalData::SetIsFirstPlay(false);
    // A finger's drag over the run, as the window delivers it.
    const auto drag = [&] {
        const float x = float(engine::Screen::width()) * 0.5f;
        const float y = float(engine::Screen::height()) * 0.78f;
        engine::Input::PushPointerDown(0, x, y);
        Frame();
        engine::Input::PushPointerMove(0, x + 30.0f, y);
        Frame();
        engine::Input::PushPointerUp(0, x + 30.0f, y);
        Frame();
    };
    drag();
    ASSERT_TRUE(gm->IsPlay()) << "a drag starts the run";
    gm->ClickPauseBtn();
    EXPECT_FALSE(gm->IsPlay());
    ASSERT_TRUE(UIManager::Instance()->IsActive(UIType::SETTING));
    drag();
    EXPECT_FALSE(gm->IsPlay()) << "the panel holds the run while it is up";
    // Its close button.
    UIBase* panel = UIManager::Instance()->GetPanel(UIType::SETTING);
    ASSERT_NE(panel, nullptr);
    panel->CloseClick();
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::SETTING));
    EXPECT_TRUE(gm->IsCanTouch());
    const int landings = gm->judge.landings;
    drag();
    ASSERT_TRUE(gm->IsPlay()) << "the run carries on after the panel closed";
    ASSERT_TRUE(
        RunUntil([&] { return gm->judge.landings > landings; }, 600, [&] { Aim(gm, 0.0f); }));
}

TEST_F(LifecycleTest, TheTwoSceneryPartsLeapFrogAsTheRigPassesThem) {
    GameManager* gm = SetUpRun(kNormalLevel);
    ASSERT_GT(gm->partSpacing, 0.0f);
    engine::GameObject* first = gm->partOne;
    engine::GameObject* second = gm->partTwo;
    const float secondZ = second->transform().position().z;
    PostStart();
    ASSERT_TRUE(RunUntil([&] { return gm->partIndex == 2; }, 20000, [&] { Aim(gm, 0.0f); }));
    EXPECT_GE(gm->bgCamera->transform().position().z, gm->partSpacing);
    EXPECT_EQ(gm->partOne, second);
    EXPECT_EQ(gm->partTwo, first);
    EXPECT_FLOAT_EQ(first->transform().position().z, secondZ + gm->partSpacing);
    EXPECT_FLOAT_EQ(second->transform().position().z, secondZ);
    // The rig follows the ball sideways at a fifth of its offset.
    Aim(gm, 0.3f);
    Frame();
    EXPECT_NEAR(gm->bgCamera->transform().position().x, 0.2f * gm->ball->transform().position().x,
                1e-4f);
}

TEST_F(LifecycleTest, FigureSkinsWearTheirAccessoriesAndSkinsTakeTheirTextureSet) {
    struct Case {
        int skin;
        bool kid, accessories;
    };
    for (const Case& c :
         {Case{1003, false, false}, Case{1008, true, false}, Case{1009, true, true}}) {
        engine::World::Reset();
        for (int id = 1001; id <= 1012; ++id) PlayerLocalData::SetSelectTheme(id, id == c.skin);
        GameManager* gm = SetUpRun(kNormalLevel);
        ASSERT_EQ(gm->ballSkinId, c.skin);
        EXPECT_EQ(gm->CurrentBallColor(),
                  &GameResources::Get()->ballColors[size_t(c.skin % 1000 - 1)]);
        EXPECT_EQ(gm->ball->meshType == BallType::KID, c.kid) << c.skin;
        if (!c.kid) continue;
        for (const char* part : {"man/animation/Bip001/man_bag", "man/animation/man_earphone",
                                 "man/animation/man_glasses"}) {
            engine::GameObject* go = gm->ball->gameObject()->Find(part);
            ASSERT_NE(go, nullptr) << part;
            EXPECT_EQ(go->activeSelf(), c.accessories) << c.skin << " " << part;
        }
        ASSERT_NE(gm->ball->animator, nullptr);
        EXPECT_EQ(gm->ball->animator->currentState(), "idle");
        PostStart();
        Frame();
        const std::string& s = gm->ball->animator->currentState();
        EXPECT_TRUE(s == "runL" || s == "runR" || s.rfind("jump", 0) == 0) << s;
    }
}

TEST_F(LifecycleTest, FlightsHoverOnlyWhenLongerThanTheirArc) {
    // Paper Lanterns at 100 bpm: a long flight's arc lasts a beat (0.6 s) and tops out at 0.2; a
    // flight under 0.8 beat (0.48 s) is short, its arc half a beat (0.3 s), dipping towards
    // -0.05. The flights are the run's own, from tile to tile.
    GameManager* gm = SetUpRun(kNormalLevel);
    struct Flight {
        double time = 0.0;
        std::vector<float> ys;
    };
    std::vector<Flight> flights;
    Flight current;
    int landings = 0;
    const float rest = gm->ball->defaultHeight;
    PostStart();
    Frame();
    current.time = gm->ball->jumpTime;
    RunUntil([&] { return flights.size() >= 120 || gm->runOver != GameManager::RunOver::None; },
             20000,
             [&] {
                 Aim(gm, 0.0f);
                 if (!gm->ball) return;
                 const float y = gm->ball->transform().localPosition().y;
                 current.ys.push_back(y);
                 if (gm->judge.landings != landings) {
                     landings = gm->judge.landings;
                     flights.push_back(current);
                     current = Flight{gm->ball->jumpTime, {}};
                 }
             });
    int longSeen = 0, shortSeen = 0;
    for (const Flight& f : flights) {
        if (f.ys.size() < 4) continue;
        const bool isLong = f.time >= 0.48;
        const double arc = isLong ? 0.6 : 0.3;
        const float top = *std::max_element(f.ys.begin(), f.ys.end());
        const float low = *std::min_element(f.ys.begin(), f.ys.end());
        int still = 0;  // frames at the same height as the one before
        for (size_t i = 1; i < f.ys.size(); ++i) still += f.ys[i] == f.ys[i - 1];
        // It hovers for what the flight lasts beyond its arc, at 60 frames a second.
        EXPECT_NEAR(double(still), std::max(0.0, f.time - arc) * 60.0, 1.5) << f.time;
        // The last frame is the touch-down: at the tiles' height (give or take the frame's
        // overshoot) when the arc had time to come back, else still off it (above after a long
        // arc, below after a short one).
        if (f.time >= arc + 1.0 / 60.0) {
            EXPECT_NEAR(f.ys.back(), rest, 0.025f) << f.time;
        } else if (f.time < arc - 2.0 / 60.0) {
            EXPECT_EQ(f.ys.back() > rest, isLong) << f.time;
        }
        if (isLong) {
            ++longSeen;
            if (f.time >= arc) {
                EXPECT_NEAR(top, 0.2f, 1e-4f) << "a long flight tops out at 0.2";
            }
            EXPECT_GE(low, rest - 0.025f) << "at most the touch-down frame's overshoot below";
        } else {
            ++shortSeen;
            EXPECT_LE(top, rest + 0.025f) << "a short flight dips";
            if (f.time >= arc) {
                EXPECT_NEAR(low, -0.05f, 1e-4f) << f.time;
            }
        }
    }
    EXPECT_GT(longSeen, 0) << "the song has long flights";
    EXPECT_GT(shortSeen, 0) << "the song has short flights";
}

TEST_F(LifecycleTest, StarsLightTheIconsAndTurnTheSkyByTheirCount) {
    GameManager* gm = SetUpRun(kNormalLevel);
    EffectManager* fx = EffectManager::Instance();
    ASSERT_NE(fx, nullptr);
    const GameResources& assets = *GameResources::Get();
    struct Step {
        bool night;
        int bright;  // icons lit
    };
    // Odd counts turn to night, even ones to day, multiples of three keep the look.
    for (const Step& want :
         {Step{true, 1}, Step{false, 2}, Step{false, 3}, Step{false, 3}, Step{true, 3}}) {
        gm->judge.AddStar();
        EXPECT_EQ(fx->isNight, want.night) << gm->judge.Star();
        int bright = 0;
        for (auto* img : gm->starImages) bright += img->spriteName() == assets.starBrightSprite;
        EXPECT_EQ(bright, want.bright) << gm->judge.Star();
    }
    EXPECT_EQ(gm->judge.Star(), 5);
    EXPECT_EQ(gm->judge.Crown(), 0);  // crowns only in the endless passes
}

TEST_F(LifecycleTest, JumpToDuringAFlightChangesNothing) {
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    Frame();
    ASSERT_TRUE(gm->ball->isJump);
    Block* target = gm->ball->target;
    const double time = gm->ball->jumpTime;
    gm->ball->JumpTo(gm->track.normalBlocks[2]);
    EXPECT_EQ(gm->ball->target, target);
    EXPECT_EQ(gm->ball->jumpTime, time);
}

}  // namespace
}  // namespace tavorix::testing
