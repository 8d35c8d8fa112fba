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
    ASSERT_TRUE(RunUntil([&] { return gm->landings >= 5; }, 2000, [&] { Aim(gm, 0.1f); }));
    ASSERT_GT(gm->Score(), 0);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, nullptr);
    EXPECT_EQ(gm->Score(), 0);
    EXPECT_EQ(gm->jumpIndex, 0);
    EXPECT_TRUE(gm->IsFullCombo());
    EXPECT_EQ(gm->CurrentSceneIndex(), 3);
    EXPECT_EQ(gm->CurrentSong()->LevelID, kNormalLevel);
    EXPECT_EQ(gm->normalBlocks.size(), 3u);
    ASSERT_NE(gm->ball, nullptr);
    EXPECT_EQ(gm->noteVector->GetComponentsInChildren<Ball>(true).size(), 1u);

    // Home from the settings panel of a paused run.
    PostStart();
    Frame();
    gm->ClickPauseBtn();
    UIManager::Instance()->HidePanel(UIType::SETTING, false);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, nullptr);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, nullptr);
    Frame();
    EXPECT_TRUE(gm->normalBlocks.empty());
    EXPECT_EQ(gm->ball, nullptr);
    EXPECT_EQ(gm->startBlock, nullptr);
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
    const int landings = gm->landings;
    drag();
    ASSERT_TRUE(gm->IsPlay()) << "the run carries on after the panel closed";
    ASSERT_TRUE(RunUntil([&] { return gm->landings > landings; }, 600, [&] { Aim(gm, 0.0f); }));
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
    GameManager* gm = SetUpRun(kNormalLevel);  // 100 bpm
    Ball* ball = gm->ball;
    const float dt = 1.0f / 240.0f;
    auto fly = [&](float jumpTime, bool isShort, std::vector<float>& ys) {
        ball->transform().SetLocalPosition(engine::Vec3(0.0f, ball->defaultHeight, 0.0f));
        ball->jumpTime = jumpTime;
        ball->passTime = 0.0f;
        ball->passZlen = 0.0f;
        ball->distance = (isShort ? 0.25f : 0.5f) * gm->GameSpeed() * 120.0f / 100.0f;
        ball->targetHeight = (isShort ? Ball::minHeight : Ball::maxHeight) - ball->defaultHeight;
        ball->target = nullptr;
        ball->IsAlive = false;  // keeps the touch-down out of the way: only the shape counts
        ys.clear();
        while (ball->passTime + dt < jumpTime) {
            ball->Fly(dt);
            ys.push_back(ball->transform().localPosition().y - ball->defaultHeight);
        }
    };
    std::vector<float> ys;
    const float h = 0.5f * gm->GameSpeed() * 1.2f / ball->vz;  // the long arc's time
    fly(2.0f * h, false, ys);
    const float top = *std::max_element(ys.begin(), ys.end());
    EXPECT_NEAR(top, Ball::maxHeight - ball->defaultHeight, 0.01f);
    // Half way through a flight twice as long as its arc it stands still at the top.
    EXPECT_EQ(ys[ys.size() / 2], ys[ys.size() / 2 + 10]);
    EXPECT_NEAR(ys[ys.size() / 2], top, 1e-6f);

    const float hs = 0.25f * gm->GameSpeed() * 1.2f / ball->vz;
    fly(0.8f * hs, true, ys);
    for (size_t i = 1; i < ys.size(); ++i) EXPECT_NE(ys[i], ys[i - 1]) << i;  // no hover
    EXPECT_LT(ys.back(), -0.005f);  // down before the arc comes back up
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
        gm->AddStar();
        EXPECT_EQ(fx->isNight, want.night) << gm->Star();
        int bright = 0;
        for (auto* img : gm->starImages) bright += img->spriteName() == assets.starBrightSprite;
        EXPECT_EQ(bright, want.bright) << gm->Star();
    }
    EXPECT_EQ(gm->Star(), 5);
    EXPECT_EQ(gm->Crown(), 0);  // crowns only in the endless passes
}

TEST_F(LifecycleTest, JumpToDuringAFlightChangesNothing) {
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    Frame();
    ASSERT_TRUE(gm->ball->isJump);
    Block* target = gm->ball->target;
    const double time = gm->ball->jumpTime;
    gm->ball->JumpTo(gm->normalBlocks[2]);
    EXPECT_EQ(gm->ball->target, target);
    EXPECT_EQ(gm->ball->jumpTime, time);
}

}  // namespace
}  // namespace tavorix::testing
