// The tile layout of shipped levels and of hand-made notes: colour segments, decoys, slides,
// lanes, and a damaged downloaded level.
#include <gtest/gtest.h>

#include <fstream>

#include "data/aes_utils.h"
#include "engine/resources.h"
#include "gameplay/run_support.h"

namespace tavorix::testing {
namespace {

class TrackTest : public RunTest {
protected:
    // Every note's tile, made at once (the run makes one per frame).
    static void BuildAll(GameManager* gm) {
        while (gm->track.noteTimeIndex < int(gm->track.noteList.size())) {
            gm->track.CreateNote();
            ++gm->track.noteTimeIndex;
            ASSERT_GE(gm->track.lastNotePath, 1);
            ASSERT_LE(gm->track.lastNotePath, 4);
        }
    }
    // A note tile made from the note given, after the ones already there.
    static Block* Make(GameManager* gm, NoteData note) {
        gm->track.noteList.push_back(note);
        gm->track.noteTimeIndex = int(gm->track.noteList.size()) - 1;
        gm->track.CreateNote();
        return gm->track.normalBlocks.back();
    }
};

TEST_F(TrackTest, ShippedLevelsFollowTheLayoutRules) {
    int levels = 0;
    // A copy: every round below resets the world, and the data manager with it.
    const std::vector<SongDataPtr> songs = DataManager::Instance()->SongDataList();
    for (const SongDataPtr& song : songs) {
        if (song->Difficulty != SongDifficulty::Normal) continue;
        if (!engine::Resources::LoadText("Level/" + TrackBuilder::GetLvFileName(*song))) continue;
        for (uint64_t seed : {1u, 2u, 3u}) {
            engine::World::Reset();
            engine::Random::Seed(seed);
            GameManager* gm = SetUpRun(song->LevelID);
            BuildAll(gm);
            const std::string where = song->SongName + " seed " + std::to_string(seed);
            ASSERT_EQ(gm->track.normalBlocks.size(), gm->track.noteList.size() + 3) << where;
            int sinceChange = -1, starsSince = 0;
            size_t fake = 0;
            for (size_t i = 3; i < gm->track.normalBlocks.size(); ++i) {
                const Block* b = gm->track.normalBlocks[i];
                const NoteData& n = gm->track.noteList[i - 3];
                const engine::Vec3 p = b->transform().localPosition();
                EXPECT_NEAR(
                    p.z,
                    gm->track.noteInitialPos.z + gm->track.tempGameSpeed * float(n.Time) / 1000.0f,
                    1e-3f)
                    << where;
                EXPECT_EQ(b->Type, n.Type);
                if (b->IsChangeColorBlock) {
                    EXPECT_NE(n.Type, NoteType::Star) << where;
                    EXPECT_EQ(p.x, 0.0f) << where;
                    EXPECT_EQ(b->Speed, 0.0f) << where;
                    // A segment lasts 13 to 18 tiles, longer only when stars postpone the change.
                    if (sinceChange >= 0) {
                        // A segment (its change tile and the tiles after it) spans the drawn
                        // 13 to 18 tiles, stretched by a star that postponed its end.
                        EXPECT_GE(sinceChange + 1, 13) << where << " tile " << i;
                        EXPECT_LE(sinceChange + 1, 18 + starsSince) << where << " tile " << i;
                    }
                    sinceChange = 0;
                    starsSince = 0;
                    continue;
                }
                ++sinceChange;
                starsSince += b->Type == NoteType::Star;
                EXPECT_TRUE(p.x == -0.6f || p.x == 0.0f || p.x == 0.6f) << where << " " << p.x;
                if (b->BrokenIndex > 0) {
                    EXPECT_EQ(b->Speed, 0.0f) << where;
                }
                // The decoys of this tile follow in the decoy list, in other colours, elsewhere.
                for (int k = 0; k < b->BrokenIndex; ++k, ++fake) {
                    ASSERT_LT(fake, gm->track.fakeBlockList.size());
                    const Block* d = gm->track.fakeBlockList[fake];
                    EXPECT_NE(d->BallColor, b->BallColor) << where;
                    EXPECT_NE(d->transform().localPosition().x, p.x) << where;
                    EXPECT_EQ(d->transform().localPosition().z, p.z) << where;
                }
            }
            EXPECT_EQ(fake, gm->track.fakeBlockList.size()) << where;
            // The first note's tile opens a segment unless it is a star.
            const size_t firstChange = size_t(
                std::find_if(gm->track.normalBlocks.begin() + 3, gm->track.normalBlocks.end(),
                             [](Block* b) { return b->IsChangeColorBlock; }) -
                gm->track.normalBlocks.begin());
            size_t firstNonStar = 3;
            while (gm->track.noteList[firstNonStar - 3].Type == NoteType::Star) ++firstNonStar;
            EXPECT_EQ(firstChange, firstNonStar) << where;
        }
        ++levels;
    }
    EXPECT_GE(levels, 3);
}

TEST_F(TrackTest, ExplicitLanesSlidesAndDecoysOfHandMadeNotes) {
    GameManager* gm = SetUpRun(kNormalLevel);
    gm->track.noteList.clear();
    gm->track.colorChangeNum = 18;
    NoteData n;
    n.Time = 2000;
    Make(gm, n);  // the first tile changes the colour
    gm->track.createNoteCount = 1;

    // Lane 4 from lane 1: three lanes at once, to the right-hand tile.
    gm->track.lastNotePath = 1;
    n.Time = 2600;
    n.Path = "4";
    Block* far = Make(gm, n);
    EXPECT_EQ(gm->track.lastNotePath, 4);
    EXPECT_EQ(far->transform().localPosition().x, 0.6f);

    // A moving note slides only in a segment without decoys.
    n.Path = "2";
    n.MoveSpeed = 2.0f;
    gm->track.currentBrokenNum = 0;
    n.Time = 3200;
    Block* sliding = Make(gm, n);
    EXPECT_EQ(sliding->Speed, 2.0f);
    EXPECT_EQ(sliding->BrokenIndex, 0);
    gm->track.currentBrokenNum = 2;
    n.Time = 3800;
    const size_t fakes = gm->track.fakeBlockList.size();
    Block* guarded = Make(gm, n);
    EXPECT_EQ(guarded->Speed, 0.0f);
    EXPECT_EQ(guarded->BrokenIndex, 2);
    ASSERT_EQ(gm->track.fakeBlockList.size(), fakes + 2);
    // Lane 2 stands in the middle: the decoys take the two sides, in the two other colours.
    EXPECT_EQ(guarded->transform().localPosition().x, 0.0f);
    EXPECT_EQ(gm->track.fakeBlockList[fakes]->transform().localPosition().x, -0.6f);
    EXPECT_EQ(gm->track.fakeBlockList[fakes + 1]->transform().localPosition().x, 0.6f);
    EXPECT_EQ(guarded->brokenPosX, 0.6f);
    EXPECT_EQ(gm->track.fakeBlockList[fakes]->BallColor, gm->track.fake1Block.color);
    EXPECT_NE(gm->track.fake1Block.color, gm->track.currentColor);
    EXPECT_NE(gm->track.fake2Block.color, gm->track.currentColor);
    EXPECT_NE(gm->track.fake1Block.color, gm->track.fake2Block.color);

    // An explicit offset overrides the drawn one: lane 2 pushed by -0.9 lands on the left.
    n.Time = 4400;
    n.Offset = "-0.9";
    EXPECT_EQ(Make(gm, n)->transform().localPosition().x, -0.6f);
    n.Offset = "left";
    n.Time = 5000;
    EXPECT_THROW(Make(gm, n), std::runtime_error);
}

TEST_F(TrackTest, ADamagedDownloadedLevelKeepsItsFirstNotesAndIsDeleted) {
    SongDataPtr song;
    for (const SongDataPtr& s : DataManager::Instance()->SongDataList())
        if (s->Difficulty == SongDifficulty::Normal &&
            !engine::Resources::LoadText("Level/" + TrackBuilder::GetLvFileName(*s))) {
            song = s;
            break;
        }
    ASSERT_NE(song, nullptr) << "every song is built in";
    const std::string path =
        GameConfig::songLevelPatch() + TrackBuilder::GetLvFileName(*song) + ".json";
    fs::create_directories(GameConfig::songLevelPatch());
    const std::string rows = R"([[3000,"",1],[4000,"",1],[5000,"",2],["half","",1],[7000,"",1]])";
    std::ofstream(path) << VintrelTools::AESUtils::AESEncrypt(rows, GameConfig::aesKey());

    GameManager* gm = SetUpRun(song->LevelID);
    ASSERT_EQ(gm->track.noteList.size(), 3u);
    EXPECT_EQ(gm->track.noteList[2].Type, NoteType::Star);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(gm->track.normalBlocks.size(), 3u);  // the lead-in tiles are there: the run can start
}

}  // namespace
}  // namespace tavorix::testing
