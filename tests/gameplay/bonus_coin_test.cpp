// Coins around the run and the menus: the floating bonus coin, the bonus coin counter, the coin
// fly into a counter and the tap sparkle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/audio/audio_device.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/render/particle_system.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "events/event_manager.h"
#include "gameplay/collect_coins_eff.h"
#include "gameplay/effect_manager.h"
#include "gameplay/extra_bonus.h"
#include "gameplay/extra_coin.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "gameplay/touch_effect.h"
#include "player/audio_manager.h"

namespace tavorix {
namespace {

constexpr double kFrame = 1.0 / 60.0;

class CoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Audio::Init(engine::AudioMode::Null);
        engine::Prefs::DeleteAll();
        engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
        GameResources::Reset();
        assets = GameResources::Get();  // registers the behaviours the data files name
        gm = engine::GameObject::Create("GameManager")->AddComponent<GameManager>();
        gm->gameAssets = assets.get();
        fx = engine::GameObject::Create("EffectManager")->AddComponent<EffectManager>();
        track = engine::GameObject::Create("track");
        gm->track.noteVector = track;
        counter = engine::GameObject::Create("counter")->AddComponent<engine::Component>();
        GameSceneBus::Instance().AddListener(GameSceneEvent::GetCoin, counter,
                                             [this](engine::Component*) { ++coins; });
    }
    void TearDown() override {
        engine::World::Reset();
        engine::Audio::Shutdown();
        GameResources::Reset();
        engine::SetResourceRoot("");
        engine::Prefs::DeleteAll();
    }
    static void Frame() { engine::World::Get().Frame(kFrame); }
    static void Run(double seconds) {
        for (int i = 0, n = int(seconds / kFrame + 0.5); i < n; ++i) Frame();
    }

    std::shared_ptr<GameResources> assets;
    GameManager* gm = nullptr;
    EffectManager* fx = nullptr;
    engine::GameObject* track = nullptr;
    engine::Component* counter = nullptr;
    int coins = 0;
};

TEST_F(CoinTest, TheBonusCoinIsCollectedOnlyByABallPassingWithinReach) {
    struct Case {
        float ballX;
        bool collected;
        float xAfter = 0.0f;  // where the ball steers once it is past (0: onto the coin's x)
    };
    // A ball that passed beside the coin and drifts onto its x afterwards has missed it.
    for (const Case& c :
         {Case{0.0f, true}, Case{0.09f, true}, Case{-0.09f, true}, Case{0.11f, false},
          Case{-0.6f, false}, Case{0.3f, false, 0.0f}, Case{-0.3f, false, 0.05f}}) {
        SCOPED_TRACE(c.ballX);
        coins = 0;
        gm->track.CreateExtraCoin(engine::Vec3(0.0f, 0.2f, 5.0f));
        ASSERT_EQ(track->childCount(), 1u);
        engine::GameObject* coinGo = track->GetChild(0);
        ExtraCoin* coin = coinGo->GetComponent<ExtraCoin>();
        ASSERT_NE(coin, nullptr);
        engine::Ref<engine::GameObject> alive(coinGo);
        engine::GameObject* ball = engine::GameObject::Create("Ball", track);
        coin->collector = ball;
        // The ball comes from behind: nothing happens until it is past the coin.
        ball->transform().SetLocalPosition(engine::Vec3(0.0f, 0.2f, 4.0f));
        Run(0.5);
        EXPECT_TRUE(alive);
        for (float z = 4.0f; z < 6.0f; z += 0.1f) {
            ball->transform().SetLocalPosition(engine::Vec3(c.ballX, 0.2f, z));
            Frame();
        }
        for (int i = 0; i < 10; ++i) {
            ball->transform().SetLocalPosition(
                engine::Vec3(c.xAfter, 0.2f, 6.0f + 0.1f * float(i)));
            Frame();
        }
        EXPECT_EQ(coins, c.collected ? 1 : 0);
        EXPECT_EQ(alive.Alive(), !c.collected);
        if (c.collected) {
            ASSERT_NE(fx->coinEffect(), nullptr);
            EXPECT_FLOAT_EQ(fx->coinEffect()->transform().position().z, 5.0f);
        } else {
            // Uncollected it vanishes 8 s after it was made.
            Run(8.0 - 0.5 - 30 * kFrame - 0.2);
            EXPECT_TRUE(alive);
            Run(0.3);
            EXPECT_FALSE(alive);
            EXPECT_EQ(coins, 0);
        }
        engine::Destroy(ball);
        Frame();
    }
}

TEST_F(CoinTest, TheBonusCoinTurnsHalfATurnEveryTwoSeconds) {
    gm->track.CreateExtraCoin(engine::Vec3(0.0f, 0.2f, 50.0f));
    engine::GameObject* coin = track->GetChild(0);
    auto yaw = [&] {
        const engine::Vec3 f = coin->transform().rotation() * engine::Vec3(0, 0, 1);
        return std::atan2(f.x, f.z) * 180.0f / float(M_PI);
    };
    Frame();  // the turn starts in the frame after it was made
    Run(1.0);
    EXPECT_NEAR(std::abs(yaw()), 90.0f, 3.0f);
    Run(0.9);
    EXPECT_NEAR(std::abs(yaw()), 171.0f, 3.0f);
    // A half turn brings a coin back to its own look, so each half turn starts over.
    Run(1.1);
    EXPECT_NEAR(std::abs(yaw()), 90.0f, 3.0f);
}

class CounterTest : public CoinTest {
protected:
    void SetUp() override {
        CoinTest::SetUp();
        ui = engine::ui::BuildLayoutFromText(R"({
            "name": "ExtraBonus", "size": [200, 70], "components": [ { "type": "ExtraBonus" } ],
            "children": [ { "name": "Text", "size": [130, 60], "text": { "text": "0" } } ] })",
                                             "test counter", nullptr);
        bonus = ui->GetComponent<ExtraBonus>();
        text = ui->Find("Text")->GetComponent<engine::ui::Text>();
    }
    void Coin() { GameSceneBus::Instance().PostNotification(GameSceneEvent::GetCoin, counter); }
    engine::GameObject* ui = nullptr;
    ExtraBonus* bonus = nullptr;
    engine::ui::Text* text = nullptr;
};

TEST_F(CounterTest, TwoCoinsWithinASecondKeepTheCounterUpUntilASecondAfterTheSecond) {
    ASSERT_NE(bonus, nullptr);
    EXPECT_FALSE(ui->activeSelf());  // hidden until a coin comes
    // Shown with the rest of the run interface, it does not stay up without a coin.
    ui->SetActive(true);
    Frame();
    EXPECT_FALSE(ui->activeSelf());
    Coin();
    EXPECT_TRUE(ui->activeSelf());
    EXPECT_EQ(gm->judge.ExtraCoinNum(), 1);
    EXPECT_EQ(text->text(), "1");
    ASSERT_NE(AudioManager::Instance()->SoundPlayer("brokeCoin"), nullptr);
    Run(0.6);
    Coin();
    EXPECT_EQ(gm->judge.ExtraCoinNum(), 2);
    EXPECT_EQ(text->text(), "2");
    Run(0.9);  // 1.5 s after the first coin, 0.9 s after the second
    EXPECT_TRUE(ui->activeSelf());
    Run(0.15);
    EXPECT_FALSE(ui->activeSelf());
    // Hidden, it still counts the next coin and comes back.
    Coin();
    EXPECT_TRUE(ui->activeSelf());
    EXPECT_EQ(text->text(), "3");
}

TEST_F(CoinTest, TheCoinFlyBurstsTenCoinsIntoTheCounter) {
    engine::GameObject* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::ui::Canvas>();
    engine::ui::EnsureRect(canvas);
    engine::GameObject* panel = engine::GameObject::Create("panel", canvas);
    engine::ui::EnsureRect(panel);
    panel->transform().SetLocalPosition(engine::Vec3(30.0f, -50.0f, 0.0f));
    engine::GameObject* icon = engine::GameObject::Create("coinIcon", canvas);
    const engine::Vec3 start(0.0f, -200.0f, 0.0f), end(250.0f, 500.0f, 0.0f);

    CollectCoinsEff::CollectCoin(panel, start, end, icon);
    ASSERT_EQ(panel->childCount(), 10u);
    std::vector<engine::Ref<engine::GameObject>> flying;
    for (auto& c : panel->children()) {
        flying.emplace_back(c.get());
        const engine::Vec3 p = c->transform().localPosition();
        EXPECT_GE(p.x, start.x - 100.0f);
        EXPECT_LE(p.x, start.x + 99.0f);
        EXPECT_GE(p.y, start.y - 40.0f);
        EXPECT_LE(p.y, start.y + 39.0f);
        EXPECT_FLOAT_EQ(c->transform().localScale().x, 0.0f);
    }
    // Coin 0: popped up by 10 after 0.4 s, then on its way into the counter.
    engine::GameObject* first = flying[0].Get();
    const float y0 = first->transform().localPosition().y;
    Run(0.45);
    EXPECT_NEAR(first->transform().localScale().x, 1.0f, 1e-4f);
    EXPECT_GT(first->transform().localPosition().y, y0 + 10.0f);
    // Fine frames for the flight: the curve ends fast (InSine), and the coin is gone in the
    // frame it arrives.
    engine::Vec3 last = first->transform().position();
    float highest = last.y;
    while (flying[0].Alive()) {
        last = first->transform().position();
        highest = std::max(highest, last.y);
        engine::World::Get().Frame(1.0 / 1000.0);
    }
    const engine::Vec3 goal = panel->transform().TransformPoint(end);
    EXPECT_NEAR(last.x, goal.x, 8.0f);
    EXPECT_NEAR(last.y, goal.y, 8.0f);
    // On the way it swings up past the counter through the second waypoint and comes down.
    EXPECT_GT(highest, goal.y + 50.0f);
    EXPECT_NE(AudioManager::Instance()->SoundPlayer("getgold"), nullptr);
    // The counter icon bounced: 0.8 at once, back to 1 after the last coin.
    EXPECT_LT(icon->transform().localScale().x, 1.0f);
    Run(1.5);
    for (auto& f : flying) EXPECT_FALSE(f.Alive());
    EXPECT_NEAR(icon->transform().localScale().x, 1.0f, 1e-4f);
    // Without a parent there is nothing to fly in.
    CollectCoinsEff::CollectCoin(nullptr, start, end, nullptr);
}

TEST_F(CoinTest, TheTapSparkleShowsAtTheTouchOnTopOfItsCanvas) {
    engine::Input::Clear();
    engine::GameObject* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::ui::Canvas>();
    canvas->AddComponent<engine::ui::CanvasScaler>();
    engine::ui::EnsureRect(canvas);
    engine::GameObject* panel = engine::GameObject::Create("panel", canvas);
    engine::ui::EnsureRect(panel);
    TouchEffect* touch = canvas->AddComponent<TouchEffect>();
    ASSERT_NE(touch->effect, nullptr);
    EXPECT_FALSE(touch->effect->activeSelf());
    engine::GameObject* later = engine::GameObject::Create("later", canvas);
    engine::ui::EnsureRect(later);
    Frame();

    // The middle of the 540 x 960 screen is the canvas centre; 135 px right is 180 canvas units.
    engine::Input::PushPointerDown(0, 405.0f, 480.0f);
    Frame();
    EXPECT_TRUE(touch->effect->activeSelf());
    EXPECT_EQ(touch->effect->GetSiblingIndex(), int(canvas->childCount()) - 1);
    EXPECT_NEAR(touch->effect->transform().localPosition().x, 180.0f, 0.5f);
    EXPECT_NEAR(touch->effect->transform().localPosition().y, 0.0f, 0.5f);
    auto* ps = touch->effect->GetComponentInChildren<engine::ParticleSystem>(true);
    ASSERT_NE(ps, nullptr);
    EXPECT_TRUE(ps->isPlaying());
    engine::Input::PushPointerUp(0, 405.0f, 480.0f);
    Frame();

    // Switched off, it stays where it was.
    touch->SetEnabled(false);
    engine::Input::PushPointerDown(0, 270.0f, 240.0f);
    Frame();
    EXPECT_NEAR(touch->effect->transform().localPosition().x, 180.0f, 0.5f);
    engine::Input::Clear();
}

}  // namespace
}  // namespace tavorix
