// The track builder (see track_builder.h).
#include <algorithm>
#include <filesystem>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/row_reader.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/render/mesh_renderer.h"
#include "engine/resources.h"
#include "engine/tween/tween.h"
#include "gameplay/ball.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "gameplay/level_filter.h"
#include "gameplay/track_builder.h"
#include "player/player_local_data.h"

namespace tavorix {
namespace {

// The x of a lane sum: lanes 1 and 4 are the outer tiles, 2 and 3 share the middle.
struct Placement {
    // The tile's own x, then the x of the two places left free for its decoys.
    float x, fake1, fake2;
};

// The sum is a lane plus an offset, so it can be fractional: lane 2 with offset -0.5 gives 1.5 and
// goes left, lane 3 with 0.5 gives 3.5 and goes right, and 2 to 3 inclusive is the middle.
Placement PlaceByLane(float laneSum) {
    if (laneSum < 2.0f) return {-TrackBuilder::pathValue, 0.0f, TrackBuilder::pathValue};
    if (laneSum > 3.0f) return {TrackBuilder::pathValue, 0.0f, -TrackBuilder::pathValue};
    return {0.0f, -TrackBuilder::pathValue, TrackBuilder::pathValue};
}

// An empty path or "0" leaves the lane to be drawn at random.
bool ExplicitPath(const std::string& path) {
    return !path.empty() && path != "0";
}

int LaneOf(const NoteData& note) {
    int32_t lane = 0;
    if (!ParseInt32(note.Path, lane))
        throw std::runtime_error("note at " + std::to_string(note.Time) + " ms: lane \"" +
                                 note.Path + "\" is not a number");
    return lane;
}

// Call it only for a note that has offset text; CreateNote tests for an empty one first.
float OffsetOf(const NoteData& note) {
    float offset = 0.0f;
    if (!ParseFloat(note.Offset, offset))
        throw std::runtime_error("note at " + std::to_string(note.Time) + " ms: offset \"" +
                                 note.Offset + "\" is not a number");
    return offset;
}

}  // namespace

std::string TrackBuilder::GetLvFileName(const SongData& songData) {
    return tavorix::GetLvFileName(songData);
}

// Fills a bag of lane steps in which each step appears as often as its weight, in both directions.
// Weights 2, 1, 0, 0 give 0, 0, 0, 0, 1, -1, so staying in the lane has 4 chances in 6. It
// appends, so SetNoteList empties the list first.
void TrackBuilder::PathInit(const PathData& pathData) {
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < pathData.CountWeight[size_t(i)]; ++k) {
            pathList.push_back(i);
            pathList.push_back(-i);
        }
}

void TrackBuilder::OffsetInit(const PathData& pathData) {
    offList = pathData.SingleOffset;
}

// Draws a step relative to the last lane, not a lane; the caller rejects steps that leave the
// track.
int TrackBuilder::CalcPath() {
    if (pathList.empty())
        throw std::logic_error("TrackBuilder::CalcPath: the song's lane profile \"" +
                               (run_.currentSong_ ? run_.currentSong_->RandomPath : std::string()) +
                               "\" does not exist, so no lane can be drawn");
    return pathList[size_t(engine::Random::Range(0, int(pathList.size())))];
}

float TrackBuilder::CalcOffset(int path) {
    if (offList.empty())
        throw std::logic_error("TrackBuilder::CalcOffset: the lane profile has no offsets");
    const float m = offList[size_t(engine::Random::Range(0, int(offList.size())))];
    // The lane the note is about to take, which is why lastNotePath must not be advanced before
    // this call. On an outer lane the sign turns a positive offset inward; in the middle either
    // side will do.
    const int newLane = lastNotePath + path;
    if (newLane < 2) return m;
    if (newLane > 3) return -m;
    return engine::Random::Range(0, 2) == 0 ? m : -m;
}

Block* TrackBuilder::MakeTile(const TemplatePtr& tpl, const char* name) {
    engine::GameObject* go = tpl->Instantiate(noteVector);
    go->SetName(name);
    Block* b = go->GetComponent<Block>();
    if (!b) b = go->AddComponent<Block>();
    return b;
}

// Hands out the tile that has waited longest, or makes one. A reused tile keeps its old name,
// scale, position and textures, so the caller has to set whatever matters; the name given here
// reaches new tiles only.
Block* TrackBuilder::TakeTile(engine::FifoQueue<Block*>& pool, const TemplatePtr& tpl, const char* name) {
    if (pool.empty()) return MakeTile(tpl, name);
    Block* tile = pool.front();
    pool.pop_front();
    if (!tile->gameObject()->activeSelf()) tile->gameObject()->SetActive(true);
    return tile;
}

// Returns a tile and its decoys to their pools. The tile is not taken out of normalBlocks, and
// nothing is switched off here.
void TrackBuilder::RecycleTile(Block* old) {
    // Its decoys stand beside it, as far behind the ball.
    for (size_t i = 0; i < fakeBlockList.size();) {
        Block* fake = fakeBlockList[i];
        if (fake->decoyOf != old) {
            ++i;
            continue;
        }
        fake->decoyOf = nullptr;
        fakeBlockPool.push_back(fake);
        // The index stays put after an erase, because the next decoy has moved into this slot.
        fakeBlockList.erase(fakeBlockList.begin() + std::ptrdiff_t(i));
    }
    // The two kinds come from different templates, so each must go back to the pool that TakeTile
    // draws that kind from.
    if (old->IsChangeColorBlock) {
        std::erase(longBlockList, old);
        longBlockPool.push_back(old);
    } else {
        notePool.push_back(old);
    }
}

void TrackBuilder::TextureTile(Block* tile, const std::shared_ptr<engine::Texture>& tex) {
    tile->gameObject()->ForEachComponentInChildren<engine::MeshRenderer>(
        [&](engine::MeshRenderer* r) {
            // A star on the tile keeps its own picture, whether it is found by name or lies below
            // the tile's star object.
            if (r->gameObject()->name() == "star" ||
                (tile->star && r->gameObject()->IsChildOf(tile->star)))
                return;
            r->material().SetTexture("_BaseMap", tex);
        },
        true);
}

// Only x is animated; y and z keep the values they have at the call. Callers set x to 0 first, so
// that a tile grows from nothing.
void TrackBuilder::AnimateWidth(Block* tile, float width, float duration) {
    engine::Transform& tr = tile->transform();
    engine::Vec3 s = tr.localScale();
    engine::DOScale(tr, engine::Vec3(width, s.y, s.z), duration);
}

// Rows go one by one through the filter, which is built on noteList and the song's tempo. A level
// built into the resources wins over one in the level folder.
void TrackBuilder::LoadLevel(const SongData& song) {
    LevelFilter filter(noteList, song.SongBPM);
    auto row = [&filter](const nlohmann::json& r) { filter.Filter(r); };
    const std::string name = GetLvFileName(song);
    const std::string builtIn = std::string(GameConfig::songLevelLocalPatch) + name;
    if (engine::Resources::LoadText(builtIn)) {
        engine::LogInfo("本地有数据");
        DataManager::LoadResourDataDecrypt(builtIn, row);
    } else {
        DataManager::LoadDecryptDataFromPath(GameConfig::songLevelPatch() + name + ".json", row);
    }
}

void TrackBuilder::SetNoteList(const SongDataPtr& songData, int loopCount) {
    // Speed grows in step with the tempo, so a beat covers the same distance in every song. It is
    // set before anything is built, since the ball and the start tiles below read it.
    tempGameSpeed = GameManager::standardSpeed / GameManager::StandardBpm * songData->SongBPM;
    run_.SetGameSpeed(tempGameSpeed);
    songTime = songData->EndTime - songData->StartTime;

    notePool.clear();
    pathList.clear();
    if (std::optional<PathData> profile =
            DataManager::Instance()->GetPathListByTitle(songData->RandomPath)) {
        PathInit(*profile);
        OffsetInit(*profile);
    } else {
        // The load carries on without a profile, but pathList stays empty, and a note that names
        // no lane then makes CalcPath throw.
        engine::LogErrorF("song \"", songData->SongName, "\" names the lane profile \"",
                          songData->RandomPath, "\", which does not exist");
    }

    noteList.clear();
    noteTimeIndex = 0;
    // Above every value drawn for colorChangeNum (13 to 18), so that once one has been drawn, a
    // new level's first note that is not a star changes the colour.
    createNoteCount = 20;
    currentColor = ColorType::Yellow;
    LoadLevel(*songData);

    // Later loops of an endless run skip this block and keep the ball they have.
    if (loopCount == 0) {
        startBlock = MakeTile(run_.longBlockTemplate, "startBlock");
        startBlock->transform().SetLocalPosition(noteInitialPos);
        {
            engine::Vec3 s = startBlock->transform().localScale();
            startBlock->transform().SetLocalScale(engine::Vec3(0.0f, s.y, s.z));
        }
        AnimateWidth(startBlock, 1.0f, 0.2f);
        if (run_.currentBlockColor_)
            TextureTile(startBlock, run_.currentBlockColor_->longBlockTexts[2]);

        // A ball left standing by an earlier run (a failed endless run keeps it) makes way.
        if (run_.ball) engine::Destroy(run_.ball->gameObject());
        // Skin ids from kFirstKidSkin up are figures, the lower ones balls. Either template must
        // carry a Ball, which is used at once below.
        const TemplatePtr& tpl =
            run_.ballSkinId >= Ball::kFirstKidSkin ? run_.kidTemplate : run_.ballTemplate;
        engine::GameObject* go = tpl->Instantiate(noteVector);
        go->SetName("Ball");
        go->transform().SetLocalPosition(noteInitialPos + engine::Vec3(0.0f, 0.25f, 0.0f));
        run_.ball = go->GetComponent<Ball>();
        run_.ball->Init(run_.GameSpeed(), run_.ballSkinId);
        run_.SetBallColor(
            2, run_.currentBallColor_ ? run_.currentBallColor_->colorsGroup1[2] : nullptr);
    }

    for (int i = 1; i <= 3; ++i) {
        Block* b = MakeTile(run_.blockTemplate, "startBlock");
        // One tile per beat: at 120 BPM a beat lasts 0.5 s, so the three stand 0.5, 1 and 1.5
        // seconds of travel ahead of the start.
        b->transform().SetLocalPosition(engine::Vec3(
            noteInitialPos.x, noteInitialPos.y,
            noteInitialPos.z + run_.GameSpeed() * 60.0f / songData->SongBPM * float(i)));
        engine::Vec3 s = b->transform().localScale();
        b->transform().SetLocalScale(engine::Vec3(0.0f, s.y, s.z));
        AnimateWidth(b, noteScaleX, 0.2f);
        b->InitBlock(NoteType::Normal, currentColor, 0.0f, false, 0);
        if (run_.currentBlockColor_) TextureTile(b, run_.currentBlockColor_->colorsGroup1[2]);
        normalBlocks.push_back(b);
    }
}

// Makes at most one note per call and keeps the track two notes ahead: with jumpIndex 5, notes up
// to index 7 are made and index 8 waits. The index moves on only after CreateNote, which reads it.
void TrackBuilder::CreateNoteStep(int jumpIndex) {
    if (noteTimeIndex < int(noteList.size()) && noteTimeIndex <= jumpIndex + 2) {
        CreateNote();
        ++noteTimeIndex;
    }
}

void TrackBuilder::CreateNote() {
    lastNote = noteList[size_t(noteTimeIndex)];
    createNoteCount += 1;

    // A star never carries the colour change. The count stays over the limit, so the change falls
    // on the next note of another type.
    if (createNoteCount >= colorChangeNum && lastNote.Type != NoteType::Star) {
        colorChangeNum = engine::Random::RangeInclusive(13, 18);
        createNoteCount = 0;
        int drawn;
        do {
            drawn = engine::Random::Range(0, 3);
        } while (drawn == int(currentColor));
        // The decoys take the two other colours, in the order Blue, Yellow, Red.
        const ColorType order[] = {ColorType::Blue, ColorType::Yellow, ColorType::Red};
        // If Yellow is drawn, the first decoy slot becomes Blue and the second Red.
        int slot = 0;
        for (ColorType c : order) {
            if (int(c) == drawn) continue;
            (slot++ == 0 ? fake1Block : fake2Block).color = c;
        }
        currentColor = ColorType(drawn);
        // Tiles and ball take their textures from the same group number, so their looks go
        // together until the next change.
        currentGroupIndex = engine::Random::Range(0, 3);
        if (run_.currentBlockColor_)
            currentTextureGroup = run_.currentBlockColor_->ColorsGroup(currentGroupIndex);
        if (run_.currentBallColor_)
            currentBallTextureGroup = run_.currentBallColor_->ColorsGroup(currentGroupIndex);
        int count;
        do {
            // Of ten equal draws, two give no decoy, four give one and four give two. A repeat of
            // the current number is drawn again, so after one decoy the odds are 1/3 for none and
            // 2/3 for two.
            const int r = engine::Random::RangeInclusive(0, 9);
            count = r <= 1 ? 0 : (r <= 5 ? 1 : 2);
        } while (count == currentBrokenNum);
        currentBrokenNum = count;
    }

    int d;
    if (ExplicitPath(lastNote.Path)) {
        // The step that leads from the last lane to the named one, so that adding it below lands
        // exactly there.
        d = LaneOf(lastNote) - lastNotePath;
    } else {
        // From lane 3 a step of 2 would reach 5 and is drawn again, while -2 reaches lane 1 and is
        // kept.
        do {
            d = CalcPath();
        } while (lastNotePath + d < 1 || lastNotePath + d > 4);
    }
    float e = CalcOffset(d);
    if (!lastNote.Offset.empty()) e = OffsetOf(lastNote);
    const float f = ExplicitPath(lastNote.Path) ? float(LaneOf(lastNote)) : float(lastNotePath);

    // The count was raised on entry, so it is 0 only if the branch above has just reset it.
    const bool isChange = createNoteCount == 0;
    Block* tile;
    float x = 0.0f, width = 1.0f, speed = 0.0f;
    if (isChange) {
        tile = TakeTile(longBlockPool, run_.longBlockTemplate, "Note");
        longBlockList.push_back(tile);
    } else {
        const Placement p = PlaceByLane(e + f);
        x = p.x;
        fake1Block.x = p.fake1;
        fake2Block.x = p.fake2;
        // Only a tile without decoys slides; a moving one could run into the places beside it.
        speed = currentBrokenNum == 0 ? lastNote.MoveSpeed : 0.0f;
        tile = TakeTile(notePool, run_.blockTemplate, "Note");
        width = noteScaleX;
    }
    normalBlocks.push_back(tile);
    tile->gameObject()->SetName("Note" + std::to_string(noteTimeIndex + 1));
    engine::Transform& tr = tile->transform();
    // A reused tile may still have a width tween running, which would fight the new scale, so it
    // is stopped before the scale is set.
    engine::Tweens::Kill(&tr);
    // Time is in milliseconds: at a speed of 10, a note at 1500 ms lies 15 units beyond cameraDis.
    tr.SetLocalPosition(engine::Vec3(
        x, noteInitialPos.y,
        noteInitialPos.z + (cameraDis + tempGameSpeed * float(lastNote.Time) / 1000.0f)));
    const engine::Vec3 s = tr.localScale();
    tr.SetLocalScale(engine::Vec3(0.0f, s.y, s.z));
    AnimateWidth(tile, width, 0.2f);
    lastNotePath += d;
    tile->InitBlock(lastNote.Type, currentColor, speed, isChange, currentBrokenNum);
    if (isChange) {
        // Three colours per group, group after group: colour 2 of group 1 is texture 2 + 3 * 1 =
        // 5.
        if (run_.currentBlockColor_)
            TextureTile(tile,
                        run_.currentBlockColor_
                            ->longBlockTexts[size_t(int(currentColor) + 3 * currentGroupIndex)]);
    } else {
        TextureTile(tile, currentTextureGroup[size_t(currentColor)]);
        // Comes last, because the decoys copy the tile's position.
        CreateFakeNote(tile);
    }
}

void TrackBuilder::CreateFakeNote(Block* block) {
    if (currentBrokenNum == 0) return;
    for (int i = 0; i < currentBrokenNum; ++i) {
        const FakeSlot& slot = i == 0 ? fake1Block : fake2Block;
        Block* fake = TakeTile(fakeBlockPool, run_.blockTemplate, "fake");
        // RecycleTile finds a tile's decoys by this link.
        fake->decoyOf = block;
        engine::Vec3 s = fake->transform().localScale();
        fake->transform().SetLocalScale(engine::Vec3(noteScaleX, s.y, s.z));
        fake->InitBlock(NoteType::Normal, slot.color, 0.0f, false, 0);
        float x = slot.x;
        // A single decoy keeps the first slot's colour but stands on either free side at random.
        if (currentBrokenNum == 1)
            x = engine::Random::Range(0, 2) == 0 ? fake1Block.x : fake2Block.x;
        block->brokenPosX = x;
        const engine::Vec3 at = block->transform().localPosition();
        fake->transform().SetLocalPosition(engine::Vec3(x, at.y, at.z));
        TextureTile(fake, currentTextureGroup[size_t(slot.color)]);
        fakeBlockList.push_back(fake);
    }
}

void TrackBuilder::CreateExtraCoin(const engine::Vec3& position) {
    if (!run_.gameAssets || !run_.gameAssets->extraCoin) return;
    engine::GameObject* coin = run_.gameAssets->extraCoin->Instantiate(noteVector);
    coin->transform().SetLocalPosition(position);
}

// Only a call with count 0 removes the ball; between endless loops it lives on. The start block
// goes every time, and by itself, as it is in none of the tile lists.
void TrackBuilder::ClearNote(int endlessLoopCount) {
    if (endlessLoopCount == 0 && run_.ball) {
        engine::Destroy(run_.ball->gameObject());
        run_.ball = nullptr;
    }
    if (startBlock) {
        engine::Destroy(startBlock->gameObject());
        startBlock = nullptr;
    }
    // A pooled tile is listed several times: destroy each object once. Every pooled ordinary or
    // colour-change tile is also listed in normalBlocks; pooled decoys only in their pool.
    for (auto* list : {&normalBlocks, &fakeBlockList, &longBlockList})
        for (Block* b : *list)
            if (b->IsAlive()) engine::Destroy(b->gameObject());
    for (Block* b : fakeBlockPool)
        if (b->IsAlive()) engine::Destroy(b->gameObject());
    normalBlocks.clear();
    fakeBlockList.clear();
    longBlockList.clear();
    // The pools are emptied too, or TakeTile would hand out destroyed tiles.
    notePool.clear();
    longBlockPool.clear();
    fakeBlockPool.clear();
}

}  // namespace tavorix
