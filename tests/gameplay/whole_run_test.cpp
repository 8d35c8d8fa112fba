// Whole runs of shipped songs on the real game loop, played by the autoplay bot.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/audio/audio_source.h"
#include "engine/ui/graphic.h"
#include "gameplay/extra_coin.h"
#include "gameplay/game_resources.h"
#include "gameplay/run_support.h"

namespace tavorix::testing {
namespace {

// The score of a perfect landing by tile type, as the game's rules give it (a lead-in tile
// scores as a normal one).
int PerfectScore(NoteType t) {
    switch (t) {
        case NoteType::Normal:
            return 150;
        case NoteType::Star:
            return 250;
        case NoteType::Slider:
            return 150;
        case NoteType::MoreHit:
            return 150;
        default:
            return 0;
    }
}

class WholeRunTest : public RunTest {
protected:
    SimulationOptions Options(int levelId, const std::string& bot, uint64_t seed) {
        SimulationOptions o;
        o.levelId = levelId;
        o.bot = BotMode::Parse(bot);
        o.seed = seed;
        return o;
    }
};

TEST_F(WholeRunTest, ThePerfectBotScoresThePerfectTableOfEveryTileItLandsOn) {
    SimulationOptions o = Options(kNormalLevel, "perfect", 5);
    int expected = 0;
    size_t notes = 0;
    std::set<const Block*> ordinaryTiles;
    size_t ordinaryLandings = 0;
    o.observe = [&](GameManager& gm) {
        if (notes == 0 && !gm.track.noteList.empty()) {
            notes = gm.track.noteList.size();
            expected = 3 * PerfectScore(NoteType::Normal);  // the lead-in tiles
            for (const NoteData& n : gm.track.noteList) expected += PerfectScore(n.Type);
        }
        for (size_t i = 3; i < gm.track.normalBlocks.size(); ++i)
            if (!gm.track.normalBlocks[i]->IsChangeColorBlock)
                ordinaryTiles.insert(gm.track.normalBlocks[i]);
        ordinaryLandings = std::max(ordinaryLandings, gm.track.normalBlocks.size());
    };
    const RunResult r = RunSimulation(o);
    EXPECT_EQ(r.ended, "finished");
    ASSERT_GT(notes, 50u);
    EXPECT_EQ(r.landings, int(notes) + 3);
    EXPECT_EQ(r.perfect, r.landings);
    EXPECT_EQ(r.plain, 0);
    EXPECT_EQ(r.Score, expected);
    EXPECT_TRUE(r.IsFullCombo);
    EXPECT_EQ(r.Star, 3);
    EXPECT_GE(r.fevers, 1);
    // Ordinary tiles come back through the pool: far fewer objects than tiles.
    EXPECT_LT(ordinaryTiles.size(), ordinaryLandings / 4);
}

TEST_F(WholeRunTest, TheSameSeedPlaysTheSameRunAndTheHumanBotLandsBothWays) {
    SimulationOptions o = Options(kNormalLevel, "human", 21);
    int allPerfect = 0;
    o.observe = [&](GameManager& gm) {
        if (allPerfect == 0 && !gm.track.noteList.empty()) {
            allPerfect = 3 * PerfectScore(NoteType::Normal);
            for (const NoteData& n : gm.track.noteList) allPerfect += PerfectScore(n.Type);
        }
    };
    const RunResult h = RunSimulation(o);
    PlayerLocalData::UnloadData();
    engine::Prefs::DeleteAll();
    o.observe = nullptr;
    EXPECT_EQ(RunSimulation(o).ToJson(), h.ToJson());
    EXPECT_EQ(h.ended, "finished");
    EXPECT_GT(h.perfect, 0);
    EXPECT_GT(h.plain, 0);
    EXPECT_FALSE(h.IsFullCombo);
    EXPECT_LT(h.Score, allPerfect);
}

TEST_F(WholeRunTest, AMissWithoutReviveFailsAndWithReviveTheRunGoesOn) {
    RunResult fail = RunSimulation(Options(kNormalLevel, "miss-at:12", 3));
    EXPECT_EQ(fail.ended, "failed");
    EXPECT_EQ(fail.reviveOffers, 1);
    // A colour-change tile cannot be missed: the miss may move to the next tile.
    EXPECT_GE(fail.landings, 11);
    EXPECT_LE(fail.landings, 13);
    EXPECT_FALSE(fail.IsFullCombo);

    SimulationOptions o = Options(kNormalLevel, "miss-at:12", 3);
    o.revive = true;
    int offers = 0;
    bool checkedAfterRevive = false;
    size_t tiles = 0;
    o.observe = [&](GameManager& gm) {
        if (tiles == 0) tiles = gm.track.noteList.size() + 3;
        if (gm.reviveOffers > offers) offers = gm.reviveOffers;
        // The frame after the revive answer: the run waits for a drag.
        if (offers == 1 && !checkedAfterRevive && !gm.IsPlay() && gm.IsCanTouch()) {
            checkedAfterRevive = true;
            for (Block* b : gm.track.normalBlocks) {
                EXPECT_EQ(b->transform().localPosition().x, 0.0f);
                EXPECT_EQ(b->Speed, 0.0f);
                EXPECT_EQ(b->BrokenIndex, 0);
            }
            EXPECT_TRUE(gm.track.fakeBlockList.empty());
            EXPECT_TRUE(gm.ball->IsAlive);
        }
    };
    const RunResult r = RunSimulation(o);
    EXPECT_TRUE(checkedAfterRevive);
    EXPECT_EQ(r.ended, "finished");
    EXPECT_EQ(r.revives, 1);
    // The missed tile is skipped: one landing fewer than a clean run.
    EXPECT_EQ(r.landings, int(tiles) - 1);
}

TEST_F(WholeRunTest, RevivingOnAStarTileCountsItsStar) {
    // The first star note's tile: three lead-in tiles come before the notes.
    SimulationOptions probe = Options(kNormalLevel, "perfect", 4);
    int starTile = -1;
    probe.maxFrames = 2;
    probe.observe = [&](GameManager& gm) {
        for (size_t i = 0; i < gm.track.noteList.size() && starTile < 0; ++i)
            if (gm.track.noteList[i].Type == NoteType::Star) starTile = int(i) + 3;
    };
    RunSimulation(probe);
    ASSERT_GT(starTile, 3);

    SimulationOptions o = Options(kNormalLevel, "miss-at:" + std::to_string(starTile + 1), 4);
    o.revive = true;
    int starAtRevive = -1;
    o.observe = [&](GameManager& gm) {
        if (gm.reviveOffers == 1 && starAtRevive < 0 && !gm.IsPlay() && gm.IsCanTouch() &&
            gm.ball->IsAlive)
            starAtRevive = gm.judge.Star();
    };
    const RunResult r = RunSimulation(o);
    EXPECT_EQ(r.ended, "finished");
    EXPECT_EQ(r.Star, 3);
    EXPECT_GE(starAtRevive, 1);
}

TEST_F(WholeRunTest, AnEndlessSongRunsThreeCrownPassesAtRisingSpeedOnATrackThatDoesNotGrow) {
    SimulationOptions o = Options(kEndlessLevel, "perfect", 8);
    o.maxPasses = 5;
    o.frameSeconds = 1.0 / 30.0;     // five passes: coarser frames keep the test quick
    std::map<int, float> pitch;      // pass -> music pitch while that pass plays
    std::map<int, float> fillAtEnd;  // pass -> progress bar fill when the next pass begins
    int lastPass = 0;
    size_t coinsAtPass1 = 0;
    double lastNoteMs = 0, songMs = 0;
    std::vector<std::string> iconsAtPass1;
    std::map<int, int> crownsAtEnd;  // pass -> crowns when the next pass begins
    // Tiles of every kind go back to their pools once the ball has left them behind: the track
    // holds as many tile objects in the fifth pass as in the first, and the decoys and
    // colour-change tiles still listed all belong to tiles not yet recycled.
    std::map<int, size_t> mostTiles;  // pass -> most tile objects under the track at once
    int behindListed = 0;             // listed decoys and colour-change tiles of recycled tiles
    o.observe = [&](GameManager& gm) {
        size_t tiles = 0;
        for (const auto& child : gm.track.noteVector->children())
            if (child->IsAlive() && child->GetComponent<Block>()) ++tiles;
        mostTiles[gm.endlessLoopCount] = std::max(mostTiles[gm.endlessLoopCount], tiles);
        // The tiles not yet recycled: from three behind the one the ball flies to on.
        const auto first = gm.track.normalBlocks.begin() +
                           std::clamp(gm.jumpIndex - 3, 0, int(gm.track.normalBlocks.size()));
        const auto onTrack = [&](const Block* b) {
            return std::find(first, gm.track.normalBlocks.end(), b) != gm.track.normalBlocks.end();
        };
        for (Block* f : gm.track.fakeBlockList) behindListed += !onTrack(f->decoyOf);
        for (Block* l : gm.track.longBlockList) behindListed += !onTrack(l);
        if (!gm.track.tempList.empty()) {
            lastNoteMs = gm.track.tempList.back().Time;
            songMs = gm.track.songTime;
        }
        if (gm.endlessLoopCount != lastPass) {
            fillAtEnd[lastPass] = gm.progressBar->fillAmount();
            crownsAtEnd[lastPass] = gm.judge.Crown();
            lastPass = gm.endlessLoopCount;
        }
        if (gm.isMusicReset && gm.music->isPlaying())
            pitch[gm.endlessLoopCount] = gm.music->pitch();
        if (gm.endlessLoopCount == 1 && gm.isMusicReset && iconsAtPass1.empty()) {
            for (auto* img : gm.starImages) iconsAtPass1.push_back(img->spriteName());
            coinsAtPass1 = gm.track.noteVector->GetComponentsInChildren<ExtraCoin>(true).size();
        }
    };
    const RunResult r = RunSimulation(o);
    EXPECT_EQ(r.ended, "max-passes");
    EXPECT_EQ(r.endlessPasses, 5);
    EXPECT_EQ(r.Crown, 3);  // the fourth pass earns none
    // One crown for each of the three passes after the first, earned in that pass.
    EXPECT_EQ(crownsAtEnd[0], 0);
    EXPECT_EQ(crownsAtEnd[1], 1);
    EXPECT_EQ(crownsAtEnd[2], 2);
    EXPECT_EQ(crownsAtEnd[3], 3);
    EXPECT_EQ(crownsAtEnd[4], 3);
    EXPECT_EQ(r.Star, 15);
    EXPECT_FLOAT_EQ(pitch[0], 1.0f);
    EXPECT_FLOAT_EQ(pitch[1], 1.125f);
    EXPECT_FLOAT_EQ(pitch[2], 1.375f);
    EXPECT_FLOAT_EQ(pitch[3], 1.75f);
    EXPECT_FLOAT_EQ(pitch[4], 2.25f);
    // The bar spans the three crown passes (it stands at the last note's time when a pass ends)
    // and then stands still.
    ASSERT_GT(songMs, 0.0);
    for (int pass = 1; pass <= 3; ++pass)
        EXPECT_NEAR(fillAtEnd[pass], (lastNoteMs + songMs * (pass - 1)) / (3.0 * songMs), 0.01)
            << pass;
    EXPECT_EQ(fillAtEnd[4], fillAtEnd[3]);
    // At the first pass the star icons turned into dark crowns.
    const std::string darkCrown = GameResources::Get()->crownDarkSprite;
    ASSERT_EQ(iconsAtPass1.size(), 3u);
    for (const auto& s : iconsAtPass1) EXPECT_EQ(s, darkCrown);
    EXPECT_GT(coinsAtPass1, 0u);
    ASSERT_GT(mostTiles[0], 0u);
    EXPECT_LE(mostTiles[4], mostTiles[0] + 2) << "tile objects pile up pass after pass";
    EXPECT_EQ(behindListed, 0);
}

}  // namespace
}  // namespace tavorix::testing
