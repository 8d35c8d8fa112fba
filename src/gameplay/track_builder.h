#pragma once
// The track builder: a level's notes into tiles. At set-up it loads and thins the level and lays
// out the start tile, the ball and three lead-in tiles; while the run plays it makes one tile a
// frame a few tiles ahead of the ball, with its lane, offset, colour, slide and decoys, and takes
// the tiles the ball has left behind back into its pools. It belongs to the run controller
// (GameManager::track), which tells it when to build and reads the tiles it lists.
//
//   gm->track.SetNoteList(song, 0);          // set-up: the level and the first tiles
//   gm->track.CreateNoteStep(gm->jumpIndex); // every frame of the run
//   Block* next = gm->track.normalBlocks[size_t(gm->jumpIndex)];
#include <memory>
#include <string>
#include <vector>

#include "data/note_data.h"
#include "data/path_data.h"
#include "data/song_data.h"
#include "engine/core/fifo_queue.h"
#include "engine/core/transform.h"
#include "engine/render/texture.h"
#include "gameplay/block.h"

namespace engine {
class GameObject;
}

namespace tavorix {

class GameManager;
class SceneTemplate;

class TrackBuilder {
public:
    static constexpr float noteScaleX = 0.65f;
    static constexpr float pathValue = 0.6f;

    // Decoy slot of the tile being built.
    struct FakeSlot {
        float x = 0.0f;
        ColorType color = ColorType::Blue;
    };

    explicit TrackBuilder(GameManager& run) : run_(run) {}
    TrackBuilder(const TrackBuilder&) = delete;
    TrackBuilder& operator=(const TrackBuilder&) = delete;

    // The song's speed and length, set by SetNoteList.
    float tempGameSpeed = 0.0f;
    int songTime = 0;
    // Where the tiles of the endless pass under way start, past the first pass's.
    float cameraDis = 0.0f;
    std::vector<NoteData> noteList;
    std::vector<NoteData> tempList;  // one pass of the level, repeated by the endless passes
    int noteTimeIndex = 0;
    std::vector<Block*> normalBlocks;
    // The colour-change tiles and decoys still ahead of (or just behind) the ball: once a tile
    // is three landings behind, its decoys and (if it is one) the colour-change tile itself go
    // to their pools below, so a long level or an endless session keeps a track of the same size
    // whatever it has played.
    std::vector<Block*> longBlockList;
    std::vector<Block*> fakeBlockList;
    engine::FifoQueue<Block*> notePool;
    engine::FifoQueue<Block*> longBlockPool;  // colour-change tiles ready for reuse
    engine::FifoQueue<Block*> fakeBlockPool;  // decoy tiles ready for reuse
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
    engine::GameObject* noteVector = nullptr;  // the tiles' parent

    // Loads the level and lays out the first tiles (and, on the first pass, the ball); sets the
    // run's speed from the song's tempo.
    void SetNoteList(const SongDataPtr& songData, int endlessLoopCount);
    static std::string GetLvFileName(const SongData& songData);
    void PathInit(const PathData& pathData);
    void OffsetInit(const PathData& pathData);
    int CalcPath();
    float CalcOffset(int path);
    void CreateNote();
    void CreateFakeNote(Block* block);
    void CreateExtraCoin(const engine::Vec3& position);
    // Destroys the tiles (and the ball, unless an endless pass keeps it).
    void ClearNote(int endlessLoopCount);
    // The per-frame tile creation: at most one tile, up to five ahead of the ball's target.
    void CreateNoteStep(int jumpIndex);
    // The tile the ball has left three landings behind: it and its decoys go back to the pools.
    void RecycleTile(Block* old);
    // Total landings the run expects in this pass: the notes plus the three lead-in tiles.
    int TileCount() const { return int(noteList.size()) + 3; }

private:
    using TemplatePtr = std::shared_ptr<const SceneTemplate>;
    Block* MakeTile(const TemplatePtr& tpl, const char* name);
    // A pooled tile if the pool holds one (shown again if it was hidden), else a new one.
    Block* TakeTile(engine::FifoQueue<Block*>& pool, const TemplatePtr& tpl, const char* name);
    void TextureTile(Block* tile, const std::shared_ptr<engine::Texture>& tex);
    void AnimateWidth(Block* tile, float width, float duration);
    void LoadLevel(const SongData& song);

    GameManager& run_;
};

}  // namespace tavorix
