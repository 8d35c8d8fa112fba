// Keyboard and controller steering: the start and pause keys, a lane a press, a steady slide
// while held, the stick in proportion, and a key-steered run that replays exactly.
#include <gtest/gtest.h>

#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/replay.h"
#include "gameplay/run_support.h"
#include "gameplay/touch_logic.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

using engine::Input;
using engine::Key;

class KeysTest : public RunTest {
protected:
    // A playing run with the ball standing at x (a long flight ahead, so nothing lands).
    GameManager* Playing(float x) {
        PlayerLocalData::SetIsFirstPlay(false);
        GameManager* gm = SetUpRun(kNormalLevel);
        PostStart();
        Frame();
        EXPECT_TRUE(gm->IsPlay());
        Put(gm, x);
        return gm;
    }
    static void Put(GameManager* gm, float x) {
        engine::Vec3 p = gm->ball->transform().localPosition();
        p.x = x;
        gm->ball->transform().SetLocalPosition(p);
    }
    static float X(GameManager* gm) { return gm->ball->transform().localPosition().x; }
    // A fresh world for the next case.
    static void Reset() {
        engine::World::Reset();
        Input::Clear();
        RegisterGameScene();
    }
};

TEST_F(KeysTest, APressMovesOneLaneWhateverTheSensitivity) {
    struct Case {
        float from;
        Key key;
        float to;
    };
    const Case cases[] = {
        {0.0f, Key::Right, 0.6f},
        {0.0f, Key::D, 0.6f},
        {0.3f, Key::Right, 0.6f},
        {0.6f, Key::Right, 0.7f},
        {0.7f, Key::Right, 0.7f},
        {0.0f, Key::Left, -0.6f},
        {-0.3f, Key::A, -0.6f},
        {-0.6f, Key::Left, -0.7f},
        {0.595f, Key::Left, 0.0f},
        {0.0f, Key::PadLeftShoulder, -0.6f},
        {-0.6f, Key::PadRightShoulder, 0.0f},
    };
    for (float sensitivity : {0.0f, 1.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(engine::KeyName(c.key)) + " from " + std::to_string(c.from) +
                         " at sensitivity " + std::to_string(sensitivity));
            GameManager* gm = Playing(c.from);
            PlayerLocalData::SetSensitivity(sensitivity);
            Input::PushKey(c.key);
            Frame();
            EXPECT_NEAR(X(gm), c.to, 1e-5f);
            Reset();
        }
    }
}

TEST_F(KeysTest, HoldingSlidesAtASteadySpeedScaledBySensitivityAndFasterThanAnyTile) {
    // Faster than the fastest tile the levels slide (2 units a second), so a held key follows it.
    EXPECT_GT(TouchLogic::kHoldSpeed, 2.0f);
    for (float sensitivity : {0.0f, 0.5f}) {
        SCOPED_TRACE(sensitivity);
        GameManager* gm = Playing(-0.6f);
        PlayerLocalData::SetSensitivity(sensitivity);
        Input::PushKeyDown(Key::Right);
        Frame();
        EXPECT_NEAR(X(gm), 0.0f, 1e-5f) << "the press steps a lane";
        for (int i = 0; i < 12; ++i) Frame();  // 0.2 s: the hold delay
        EXPECT_NEAR(X(gm), 0.0f, 1e-5f);
        for (int i = 0; i < 6; ++i) Frame();  // 0.1 s of sliding
        const float speed = TouchLogic::kHoldSpeed * (1.0f + sensitivity);
        EXPECT_NEAR(X(gm), speed * 0.1f, 1e-4f);
        Input::PushKeyUp(Key::Right);
        Frame();
        const float stopped = X(gm);
        for (int i = 0; i < 10; ++i) Frame();
        EXPECT_EQ(X(gm), stopped) << "let go, the ball stays";
        Reset();
    }
}

TEST_F(KeysTest, TheStickSteersInProportionBeyondItsDeadZone) {
    GameManager* gm = Playing(0.0f);
    // The first flight lasts a beat (36 frames): everything below happens within it.
    Input::PushAxis(engine::Axis::PadLeftX, 0.15f);  // inside the dead zone
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(X(gm), 0.0f);
    Input::PushAxis(engine::Axis::PadLeftX, -0.6f);  // half the full push beyond the dead zone
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_NEAR(X(gm), -0.5f * TouchLogic::kHoldSpeed * 0.1f, 1e-4f);
    Input::PushAxis(engine::Axis::PadLeftX, -1.0f);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_FLOAT_EQ(X(gm), -TouchLogic::kBallLimit) << "held to the edge of the track";
}

TEST_F(KeysTest, SpaceOrPadAStartsEscapeOrStartPausesLikeThePauseButton) {
    PlayerLocalData::SetIsFirstPlay(false);
    for (Key start : {Key::Space, Key::PadA}) {
        SCOPED_TRACE(engine::KeyName(start));
        GameManager* gm = SetUpRun(kNormalLevel);
        Frame();
        Input::PushKey(Key::Left);  // steering keys start nothing
        Frame();
        EXPECT_FALSE(gm->IsPlay());
        Input::PushKey(start);
        Frame();
        EXPECT_TRUE(gm->IsPlay());
        Reset();
    }

    for (Key pause : {Key::Escape, Key::PadStart}) {
        SCOPED_TRACE(engine::KeyName(pause));
        GameManager* gm = SetUpRun(kNormalLevel);
        Input::PushKey(Key::Space);
        for (int i = 0; i < 30; ++i) Frame();
        ASSERT_TRUE(gm->IsPlay());
        Input::PushKey(pause);
        Frame();
        EXPECT_FALSE(gm->IsPlay());
        EXPECT_FALSE(gm->IsCanTouch());
        EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::SETTING)) << "the same press keeps it";
        Input::PushKey(Key::Space);
        Frame();
        EXPECT_FALSE(gm->IsPlay()) << "not while the settings are up";
        // Closed, the settings panel lets touches in again.
        UIManager::Instance()->HidePanel(UIType::SETTING, false);
        GameSceneBus::Instance().PostNotification(GameSceneEvent::ResumeTouch, nullptr);
        Input::PushKey(Key::Space);
        Frame();
        EXPECT_TRUE(gm->IsPlay()) << "Space resumes once touches are accepted again";
        Reset();
    }
}

TEST_F(KeysTest, NoKeyStartsARunUnderTheHintCardOrABattleRun) {
    PlayerLocalData::SetIsFirstPlay(true);
    GameManager* gm = SetUpRun(kNormalLevel);
    Frame();
    ASSERT_TRUE(gm->gameTipsPanel->activeInHierarchy());
    Input::PushKey(Key::Space);
    Frame();
    EXPECT_FALSE(gm->IsPlay());
    Reset();

    PlayerLocalData::SetIsFirstPlay(false);
    // A battle level of a built-in song, so its level loads.
    SongDataPtr online;
    const std::vector<SongDataPtr> builtIn = GameFlow::BuiltInSongs();
    for (const SongDataPtr& s : DataManager::Instance()->SongDataList())
        for (const SongDataPtr& b : builtIn)
            if (s->Difficulty == SongDifficulty::Online && s->SongName == b->SongName) online = s;
    ASSERT_TRUE(online);
    gm = SetUpRun(online->LevelID);
    ASSERT_TRUE(gm->IsOnlineMode());
    Input::PushKey(Key::Space);
    Frame();
    EXPECT_FALSE(gm->IsPlay()) << "a battle run waits for its countdown";
}

TEST_F(KeysTest, AKeyAndStickSteeredRunIsRecordedAndReplaysExactly) {
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("human");
    o.seed = 31;
    o.maxFrames = 1500;
    // Keys and the stick on top of the bot's drags: every kind lands in the recording.
    o.observe = [](GameManager&) {
        const int64_t f = engine::Time::frameCount();
        if (f % 97 == 0) Input::PushKey(f % 2 ? Key::Right : Key::A);
        if (f % 131 == 0) Input::PushAxis(engine::Axis::PadLeftX, f % 2 ? 0.7f : 0.0f);
        if (f % 173 == 0) Input::PushKey(Key::PadRightShoulder);
    };
    Replay recorded;
    o.onReplay = [&](const Replay& r) { recorded = r; };
    const RunResult r = RunSimulation(o);
    int keys = 0, axes = 0;
    for (const ReplayInput& in : recorded.inputs) {
        keys += in.event.kind == engine::InputEvent::Kind::Key;
        axes += in.event.kind == engine::InputEvent::Kind::Axis;
    }
    EXPECT_GE(keys, 20);
    EXPECT_GE(axes, 5);
    const Replay parsed = Replay::Parse(recorded.ToJson());
    const ReplayOutcome out = PlayReplay(parsed);
    EXPECT_TRUE(out.matches) << out.mismatch;
    EXPECT_EQ(out.result.ToJson(), r.ToJson());
}

}  // namespace
}  // namespace tavorix::testing
