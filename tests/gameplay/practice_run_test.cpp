// Practice runs headless: the run follows the rate (the music at that tempo, the frames that much
// shorter), plays only its loop's part from four beats before it, offers no revive and ends on
// the practice panel; a replay of one with its loop and both offsets plays back exactly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/player_keys.h"
#include "engine/audio/audio_source.h"
#include "engine/prefs.h"
#include "gameplay/ball.h"
#include "gameplay/game_manager.h"
#include "gameplay/replay.h"
#include "gameplay/run_support.h"
#include "gameplay/visual_offset.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

class PracticeRunTest : public RunTest {
protected:
    // The notes of the level the set-up keeps, in ms.
    std::vector<int> NoteTimes(int level) {
        GameManager* gm = SetUpRun(level);
        std::vector<int> t;
        for (const NoteData& n : gm->track.noteList) t.push_back(n.Time);
        engine::World::Reset();
        RegisterGameScene();
        return t;
    }
};

TEST_F(PracticeRunTest, TheLoopsPartIsPlayedAtEachRateWithTheMusicStretchedAndNoReviveOffered) {
    const std::vector<int> all = NoteTimes(kNormalLevel);
    ASSERT_GT(all.size(), 60u);
    // A part from the 20th note to the 45th.
    const double a = all[20] / 1000.0 - 0.01, b = all[45] / 1000.0 + 0.01;
    const int inPart = int(std::count_if(all.begin(), all.end(), [&](int t) {
        return t >= std::lround(a * 1000) && t <= std::lround(b * 1000);
    }));
    int64_t framesAtOne = 0;
    for (double rate : {1.0, 0.5, 0.75, 1.25}) {
        SCOPED_TRACE(rate);
        SimulationOptions o;
        o.levelId = kNormalLevel;
        o.bot = BotMode::Parse("perfect");
        o.practice.on = true;
        o.practice.rate = rate;
        o.practice.loopStart = a;
        o.practice.loopEnd = b;
        double tempo = 0.0, firstHeard = -1.0;
        bool panelUp = false;
        o.observe = [&](GameManager& gm) {
            if (gm.music) tempo = gm.music->tempo();
            if (firstHeard < 0 && gm.IsPlay() && gm.music) firstHeard = gm.music->time();
            panelUp = panelUp || UIManager::Instance()->IsActive(UIType::PRACTICE);
        };
        const RunResult r = RunSimulation(o);
        EXPECT_EQ(r.ended, "finished");
        EXPECT_EQ(r.landings, inPart + 3) << "the part's notes and the three lead-in tiles";
        EXPECT_EQ(r.perfect, r.landings);
        EXPECT_EQ(r.endlessPasses, 0);
        EXPECT_DOUBLE_EQ(tempo, rate);
        // The music starts four beats before the part's first note.
        const double beat = 60.0 / Song(kNormalLevel)->SongBPM;
        EXPECT_NEAR(firstHeard, all[20] / 1000.0 - 4 * beat, 0.05);
        EXPECT_FALSE(panelUp) << "a loop goes round again without the panel";
        const nlohmann::json j = nlohmann::json::parse(r.ToJson());
        EXPECT_DOUBLE_EQ(j["practice"]["rate"].get<double>(), rate);
        EXPECT_EQ(j["practice"]["booked"], false);
        if (rate == 1.0) framesAtOne = r.frames;
        // The same part in song time: at 0.5x twice the frames.
        EXPECT_NEAR(double(r.frames), double(framesAtOne) / rate,
                    0.03 * double(framesAtOne) / rate);
    }
}

TEST_F(PracticeRunTest, AMissInPracticeEndsTheRunWithoutARevive) {
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("miss-at:12");
    o.revive = true;  // it would take one, were it offered
    o.practice.on = true;
    o.practice.rate = 0.75;
    bool panelUp = false, gameOverUp = false;
    o.observe = [&](GameManager&) {
        panelUp = panelUp || UIManager::Instance()->IsActive(UIType::PRACTICE);
        gameOverUp = gameOverUp || UIManager::Instance()->IsActive(UIType::GAMEOVER);
    };
    const RunResult r = RunSimulation(o);
    EXPECT_EQ(r.ended, "failed");
    EXPECT_EQ(r.reviveOffers, 0);
    EXPECT_TRUE(panelUp) << "the practice panel, not the results that book";
    EXPECT_FALSE(gameOverUp);
    EXPECT_EQ(r.landings, 11);
}

TEST_F(PracticeRunTest, APracticeRunWithALoopAndBothOffsetsReplaysExactly) {
    engine::Prefs::SetInt(PlayerPrefsKeys::audioOffsetMs, 35);
    engine::Prefs::SetInt(PlayerPrefsKeys::visualOffsetMs, -20);
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("perfect");
    o.seed = 5;
    o.practice.on = true;
    o.practice.rate = 0.75;
    o.practice.loopStart = 20.0;
    o.practice.loopEnd = 40.0;
    std::optional<Replay> rec;
    o.onReplay = [&](const Replay& r) { rec = r; };
    const RunResult r = RunSimulation(o);
    ASSERT_TRUE(rec);
    ASSERT_EQ(r.ended, "finished");
    ASSERT_GT(r.landings, 10);
    const std::string text = rec->ToJson();
    const Replay back = Replay::Parse(text);
    EXPECT_EQ(back.practice, o.practice);
    EXPECT_EQ(back.audioOffsetMs, 35);
    EXPECT_EQ(back.visualOffsetMs, -20);
    // Played back with other settings in the store: the recording's own come back.
    engine::Prefs::SetInt(PlayerPrefsKeys::audioOffsetMs, 0);
    engine::Prefs::SetInt(PlayerPrefsKeys::visualOffsetMs, 0);
    Replay again;
    ReplayPlayOptions po;
    po.rerecord = &again;
    double tempo = 0.0;
    po.observe = [&](GameManager& gm) {
        if (gm.music) tempo = gm.music->tempo();
    };
    const ReplayOutcome out = PlayReplay(back, po);
    EXPECT_TRUE(out.matches) << out.mismatch;
    EXPECT_EQ(out.result.ToJson(), r.ToJson());
    EXPECT_DOUBLE_EQ(tempo, 0.75);
    EXPECT_EQ(again.ToJson(), text);

    // A practice a game could not have asked for is refused with what is wrong.
    nlohmann::json bad = nlohmann::json::parse(text);
    bad["practice"]["rate"] = 0.73;
    EXPECT_THROW(
        {
            try {
                Replay::Parse(bad.dump());
            } catch (const ReplayError& e) {
                EXPECT_NE(std::string(e.what()).find("steps of 0.05"), std::string::npos)
                    << e.what();
                throw;
            }
        },
        ReplayError);
}

TEST_F(PracticeRunTest, TheBallIsDrawnAlongItsOwnFlightByTheVisualOffset) {
    GameManager* gm = SetUpRun(kNormalLevel);
    PostStart();
    // A few frames into the first flight (to the first lead-in tile, a beat ahead).
    for (int i = 0; i < 6; ++i) Frame();
    Ball* ball = gm->ball;
    ASSERT_TRUE(ball && ball->isJump);
    const engine::Vec3 now = ball->transform().localPosition();
    const double speed = ball->flightVz > 0 ? ball->flightVz : ball->vz;
    EXPECT_EQ(BallDrawnAt(*ball, 0.0), now);
    // 50 ms ahead: 50 ms further along, on the arc (up, this early in the flight).
    const engine::Vec3 ahead = BallDrawnAt(*ball, 0.05);
    EXPECT_NEAR(ahead.z - now.z, speed * 0.05, 1e-4);
    EXPECT_GT(ahead.y, now.y);
    EXPECT_EQ(ahead.x, now.x) << "steering is the player's: never moved";
    // Never past the flight's ends: at most on the tile, at least where it took off.
    const Block* tile = gm->track.normalBlocks[size_t(gm->jumpIndex)];
    EXPECT_NEAR(BallDrawnAt(*ball, 10.0).z, tile->transform().localPosition().z, 1e-4);
    EXPECT_NEAR(BallDrawnAt(*ball, -10.0).z, ball->flightFromZ, 1e-4);
    EXPECT_NEAR(BallDrawnAt(*ball, -10.0).y, ball->defaultHeight, 1e-4);
}

}  // namespace
}  // namespace tavorix::testing
