// The run's parts on their own: the lane lottery and offsets, tile sliding and the star or crown
// of a star tile, the ball's flight shapes, steering, the camera angle and the bot's modes.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/random.h"
#include "engine/render/mesh_renderer.h"
#include "gameplay/autoplay.h"
#include "gameplay/ball.h"
#include "gameplay/block.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "gameplay/touch_logic.h"

namespace tavorix {
namespace {

// Checks single rules of a run by calling them directly, without loading a scene or running
// frames. Fixture tests start from an emptied world with one GameManager and a fixed seed. The
// lane and offset tests fill the track's lists and compare the set of values drawn, while the tile
// tests step or re-initialise blocks by hand. Arcs, steering, field of view and bot modes are
// static calls, so their tests use no fixture.
class PartsTest : public ::testing::Test {
protected:
    // The reset comes first, since it would also clear a GameManager created before it. The seed
    // makes the random draws repeat from run to run.
    void SetUp() override {
        engine::World::Reset();
        engine::Random::Seed(7);
        engine::GameObject* go = engine::GameObject::Create("GameManager");
        gm = go->AddComponent<GameManager>();
    }
    void TearDown() override { engine::World::Reset(); }

    // The tile belongs to the world, so the returned pointer is borrowed and must not be used
    // after a reset.
    Block* Tile(float x, float speed) {
        engine::GameObject* go = engine::GameObject::Create("tile");
        go->transform().SetLocalPosition(engine::Vec3(x, 0.0f, 0.0f));
        Block* b = go->AddComponent<Block>();
        b->InitBlock(NoteType::Normal, ColorType::Blue, speed, false, 0);
        return b;
    }

    GameManager* gm = nullptr;
};

TEST_F(PartsTest, LaneLotteryListsEachWeightOnceToEachSide) {
    PathData p;
    p.CountWeight = {2, 1, 0, 1};
    p.SingleOffset = {0.3f};
    gm->track.PathInit(p);
    // Weight 2 on lane 0 gives four zeros, because its left and right entries are the same lane.
    // Lane 2 has weight 0 and is missing.
    EXPECT_EQ(gm->track.pathList, (std::vector<int>{0, 0, 0, 0, 1, -1, 3, -3}));
    std::set<int> drawn;
    // With eight entries, 400 draws make missing one of the lanes practically impossible.
    for (int i = 0; i < 400; ++i) drawn.insert(gm->track.CalcPath());
    EXPECT_EQ(drawn, (std::set<int>{0, 1, -1, 3, -3}));
}

TEST_F(PartsTest, OffsetPointsBackTowardsTheMiddleAtTheOuterLanes) {
    gm->track.offList = {0.2f, 0.4f};
    struct Case {
        int lane, change;
        int sign;  // +1, -1, or 0 for "either"
    };
    // The lane that counts is the last one plus the change: 2 - 1 = 1 allows only positive
    // offsets, 2 + 2 = 4 only negative ones, and 2 or 3 allows both signs.
    for (const Case& c : {Case{1, 0, +1}, Case{2, -1, +1}, Case{4, 0, -1}, Case{2, 2, -1},
                          Case{2, 0, 0}, Case{3, 0, 0}}) {
        gm->track.lastNotePath = c.lane;
        std::set<float> seen;
        for (int i = 0; i < 200; ++i) seen.insert(gm->track.CalcOffset(c.change));
        // The sets compare floats exactly, so CalcOffset may flip an offset's sign but not
        // otherwise alter it.
        const std::set<float> want = c.sign > 0   ? std::set<float>{0.2f, 0.4f}
                                     : c.sign < 0 ? std::set<float>{-0.2f, -0.4f}
                                                  : std::set<float>{-0.4f, -0.2f, 0.2f, 0.4f};
        EXPECT_EQ(seen, want) << c.lane << "+" << c.change;
    }
}

// PathInit is not called here, so the track has no lanes to draw from and CalcPath must throw.
TEST_F(PartsTest, AnUnknownProfileLeavesNoLaneToDraw) {
    EXPECT_THROW(gm->track.CalcPath(), std::logic_error);
}

TEST_F(PartsTest, ASlidingTileSwingsBetweenTheOuterLanes) {
    Block* b = Tile(0.0f, 1.2f);
    const float dt = 1.0f / 600.0f;
    for (int i = 0; i < 300; ++i) b->Slide(dt);  // 0.5 s
    // At 1.2 units a second, 0.5 s covers 0.6. One step is 0.002, so the tolerance allows about
    // one step of error.
    EXPECT_NEAR(b->transform().localPosition().x, 0.6f, 0.003f);
    for (int i = 0; i < 600; ++i) b->Slide(dt);  // one second more
    // Another second covers 1.2, which ends at -0.6 only if the tile turned round at 0.6.
    EXPECT_NEAR(b->transform().localPosition().x, -0.6f, 0.005f);

    Block* still = Tile(0.3f, 0.0f);
    still->moveFlag = false;
    for (int i = 0; i < 100; ++i) still->Slide(0.1f);
    // Exact equality: a still tile must not drift even by rounding.
    EXPECT_EQ(still->transform().localPosition().x, 0.3f);
}

TEST_F(PartsTest, StarTilesCarryTheCrownWhenTheCountLeavesTwoAfterThree) {
    GameResources assets;
    auto lib = std::make_shared<AssetLibrary>();
    AssetReader r{"test"};
    assets.starTemplate = std::make_shared<SceneTemplate>(
        nlohmann::json::parse(R"({"name": "starTpl", "scale": 0.5, "mesh": {"kind": "Star"}})"),
        lib, r);
    assets.starMesh = engine::Mesh::Builtin(engine::MeshKind::Star);
    assets.crownMesh = engine::Mesh::Builtin(engine::MeshKind::Crown);
    gm->gameAssets = &assets;

    struct Case {
        int stars;
        engine::MeshKind mesh;
        float scale;  // the template's own scale stays when the star mesh was already on
    };
    // All three counts leave two after division by three, yet 2 still expects the star; 5 and 8
    // expect the crown. The counts must rise, because the loop below can only add stars.
    for (const Case& c :
         {Case{2, engine::MeshKind::Star, 0.5f}, Case{5, engine::MeshKind::Crown, 0.13f},
          Case{8, engine::MeshKind::Crown, 0.13f}}) {
        while (gm->judge.Star() < c.stars) gm->judge.AddStar();
        Block* b = Tile(0.0f, 0.0f);
        b->InitBlock(NoteType::Star, ColorType::Red, 0.0f, false, 0);
        ASSERT_NE(b->star, nullptr);
        EXPECT_EQ(b->star->name(), "star");
        EXPECT_TRUE(b->star->activeSelf());
        EXPECT_EQ(b->meshFilter->meshKind(), c.mesh) << c.stars;
        EXPECT_FLOAT_EQ(b->star->transform().localScale().x, c.scale) << c.stars;
        // The same tile reused as an ordinary one hides its star.
        b->InitBlock(NoteType::Normal, ColorType::Red, 0.0f, false, 0);
        EXPECT_FALSE(b->star->activeSelf());
    }
}

TEST(BallShapes, FlightsUnderPointEightBeatAreShortAndArcsPeakHalfway) {
    EXPECT_FALSE(Ball::IsShortFlight(0.5f, 120.0f));
    // At 120 BPM a beat lasts 0.5 s, so 0.3 s is 0.6 beat and 0.5 s is a whole one.
    EXPECT_TRUE(Ball::IsShortFlight(0.3f, 120.0f));
    EXPECT_FALSE(Ball::IsShortFlight(0.4f, 120.0f));  // exactly 0.8 beat is long
    EXPECT_FLOAT_EQ(Ball::ArcHeight(1.625f, 3.25f, 0.2f), 0.2f);
    EXPECT_FLOAT_EQ(Ball::ArcHeight(0.0f, 3.25f, 0.2f), 0.0f);
    EXPECT_NEAR(Ball::ArcHeight(3.25f, 3.25f, 0.2f), 0.0f, 1e-6f);
    EXPECT_LT(Ball::ArcHeight(3.5f, 3.25f, 0.2f), 0.0f);  // past the arc: falling
}

TEST(Steering, SensitivityScalesAndTheBallStaysWithinTheTrack) {
    struct Case {
        float ball, finger, sensitivity, want;
    };
    // The finger's move is scaled from half at sensitivity 0 to full at 1, so at 0.5 a move of
    // -0.4 gives -0.3. The last two cases overshoot and stop at 0.7 either side.
    for (const Case& c : {Case{0.0f, 0.4f, 0.0f, 0.2f}, Case{0.0f, 0.4f, 1.0f, 0.4f},
                          Case{0.0f, -0.4f, 0.5f, -0.3f}, Case{0.6f, 3.0f, 0.0f, 0.7f},
                          Case{-0.5f, -9.0f, 1.0f, -0.7f}})
        EXPECT_FLOAT_EQ(TouchLogic::SteerX(c.ball, c.finger, c.sensitivity), c.want)
            << c.ball << " " << c.finger << " " << c.sensitivity;
}

TEST(CameraShape, FieldOfViewFollowsTheScreenShape) {
    EXPECT_FLOAT_EQ(CameraSetting::FieldOfView(45, 54, 16.0f / 9.0f), 45.0f);
    EXPECT_FLOAT_EQ(CameraSetting::FieldOfView(45, 54, 20.0f / 9.0f), 54.0f);
    // The ratio is height over width. 18:9 lies midway between 16:9 and 20:9, so the angle is
    // midway between 45 and 54.
    EXPECT_FLOAT_EQ(CameraSetting::FieldOfView(45, 54, 18.0f / 9.0f), 49.5f);
    // Wider than 16:9 portrait: the design angle, not a narrowing line (1280 x 720 gave 20.4).
    EXPECT_FLOAT_EQ(CameraSetting::FieldOfView(45, 54, 720.0f / 1280.0f), 45.0f);
    EXPECT_FLOAT_EQ(CameraSetting::FieldOfView(45, 54, 4.0f / 3.0f), 45.0f);
}

TEST(Bot, ModesParseAndBadOnesAreRefused) {
    EXPECT_EQ(BotMode::Parse("perfect").kind, BotMode::Kind::Perfect);
    EXPECT_EQ(BotMode::Parse("human").kind, BotMode::Kind::Human);
    BotMode m = BotMode::Parse("miss-at:12");
    EXPECT_EQ(m.kind, BotMode::Kind::MissAt);
    EXPECT_EQ(m.missAt, 12);
    EXPECT_EQ(m.Name(), "miss-at:12");
    // Zero means no second miss, which cannot clash with a real landing because counts start at 1.
    EXPECT_EQ(m.missAgainAt, 0);
    m = BotMode::Parse("miss-at:12,30");
    EXPECT_EQ(m.missAt, 12);
    EXPECT_EQ(m.missAgainAt, 30);
    EXPECT_EQ(m.Name(), "miss-at:12,30");
    // Names are case-sensitive, nothing may follow the number, and a second miss must come later
    // than the first.
    for (const char* bad :
         {"", "Perfect", "miss-at:", "miss-at:0", "miss-at:-3", "miss-at:2x", "miss-at:5,",
          "miss-at:5,5", "miss-at:5,3", "miss-at:,7", "miss-at:5,7,9"})
        EXPECT_THROW(BotMode::Parse(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace tavorix
