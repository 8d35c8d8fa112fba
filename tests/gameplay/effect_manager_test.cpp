// The scene's looks: day and night with the stars, fever colours over them, fog, the quality
// switch, the combo effects and the one-shot effects.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/tween/tween.h"
#include "gameplay/effect_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "player/game_quality.h"
#include "player/player_local_data.h"

namespace tavorix {
namespace {

// One fixed step serves both as the length of a frame and as the divisor that turns seconds into a
// frame count.
constexpr double kFrame = 1.0 / 60.0;

// The cast is there because material() is called on a const renderer. The helper only reads the
// alpha, which is what fades the sky layers.
float Alpha(const engine::MeshRenderer* sky) {
    return const_cast<engine::MeshRenderer*>(sky)->material().baseColor.a;
}

// The tolerance follows the kind of value: 1e-6 for colours set at once, 1e-5 for the end of a
// fade and 0.03 for a point in the middle of one, where a frame more or less shifts the result.
void ExpectColor(const engine::Vec4& got, const engine::Vec4& want, float tol,
                 const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

// A scene like the run's: a camera, the run controller with the bundle, the effect manager with
// its sky, and theme 2 built.
class EffectTest : public ::testing::Test {
protected:
    // The stored preferences are wiped before the quality is reset, so each test starts with no
    // stored level, which counts as High. The camera, run controller and sky all exist before
    // LoadSceneObj, because loading the theme is what dresses them in its day look.
    void SetUp() override {
        engine::World::Reset();
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        GameQuality::Reset();
        engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
        GameResources::Reset();
        assets = GameResources::Get();

        camGo = engine::GameObject::Create("Camera");
        cam = camGo->AddComponent<engine::Camera>();
        gm = engine::GameObject::Create("GameManager")->AddComponent<GameManager>();
        gm->gameAssets = assets.get();
        fx = engine::GameObject::Create("EffectManager")->AddComponent<EffectManager>();
        fx->CreateSky(camGo);
        gm->LoadSceneObj(2);
        theme = assets->Scene(2);
    }
    void TearDown() override {
        engine::World::Reset();
        GameResources::Reset();
        GameQuality::Reset();
        // This is static and would otherwise carry over from the destroyed world into the next
        // test.
        GameQuality::sceneParticles = nullptr;
        engine::SetResourceRoot("");
        engine::Prefs::DeleteAll();
    }
    // Adding 0.5 rounds to the nearest frame, so a quotient slightly under a whole number doesn't
    // lose one: 2.1 s gives 126 frames and 0.05 s gives 3.
    static void Run(double seconds) {
        for (int i = 0, n = int(seconds / kFrame + 0.5); i < n; ++i)
            engine::World::Get().Frame(kFrame);
    }
    engine::Vec4 Night(size_t i) const { return theme->colorConfig.materialStructs[i].second; }
    engine::Vec4 Fever(size_t i) const { return theme->feverConfig.materialStructs[i].second; }
    // Reads the colour the shared material has right now, whereas Night gives the colour it should
    // reach for the same index.
    engine::Vec4 Mat(size_t i) const {
        return theme->colorConfig.materialStructs[i].first->GetColor("_BaseColor");
    }
    // Feeds the gauge one unit at a time up to the limit, without any landings. The ASSERT leaves
    // only this helper when it fails, so the calling test carries on after it.
    void Fever30() {
        for (int i = 0; i < LandingJudge::feverEnergyLimit; ++i) gm->judge.AddFeverEnergy(1);
        ASSERT_TRUE(gm->IsFever());
    }

    std::shared_ptr<GameResources> assets;
    engine::GameObject* camGo = nullptr;
    engine::Camera* cam = nullptr;
    GameManager* gm = nullptr;
    EffectManager* fx = nullptr;
    // Points at theme 2 inside the bundle and isn't updated when a test loads another theme, which
    // is how the old theme's materials can be checked afterwards.
    const SceneAsset* theme = nullptr;
};

TEST_F(EffectTest, AThemeStartsInItsDayLook) {
    ASSERT_EQ(EffectManager::Instance(), fx);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->bg2), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->feverBg), 0.0f);
    EXPECT_EQ(fx->bg1->material().baseMap, theme->daySprite);
    EXPECT_EQ(fx->bg2->material().baseMap, theme->nightSprite);
    ExpectColor(cam->fogColor, theme->dayFogColor, 1e-6f, "fog");
    ExpectColor(fx->feverFogColor, assets->feverFogColor, 1e-6f, "fever fog");
    for (size_t i = 0; i < theme->colorConfig.materialStructs.size(); ++i)
        ExpectColor(Mat(i), engine::Vec4(1.0f), 1e-6f, "material");
    // The sky stands behind the scenery and takes no fog.
    EXPECT_FALSE(fx->bg1->material().receivesFog);
    EXPECT_EQ(fx->bg1->gameObject()->parent(), camGo);
}

TEST_F(EffectTest, StarsTurnTheSkyToNightThenDayAndTheThirdKeepsIt) {
    gm->judge.AddStar();  // first star: night over 2 s, the fog at once
    EXPECT_TRUE(fx->isNight);
    ExpectColor(cam->fogColor, theme->nightFogColor, 1e-6f, "fog at once");
    // One second is half of the two-second fade, so both sky layers stand near 0.5 and each
    // material near the midpoint of white and its night colour: a night channel of 0.4 would read
    // 0.7.
    Run(1.0);
    EXPECT_NEAR(Alpha(fx->bg1), 0.5f, 0.03f);
    EXPECT_NEAR(Alpha(fx->bg2), 0.5f, 0.03f);
    ExpectColor(Mat(0), (engine::Vec4(1.0f) + Night(0)) * 0.5f, 0.03f, "halfway");
    // This brings the total to 2.1 s, six frames past the end of the fade, so the exact end values
    // can be expected.
    Run(1.1);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->bg2), 1.0f);
    for (size_t i = 0; i < theme->colorConfig.materialStructs.size(); ++i)
        ExpectColor(Mat(i), Night(i), 1e-5f, "night");

    gm->judge.AddStar();  // second: back to day
    EXPECT_FALSE(fx->isNight);
    ExpectColor(cam->fogColor, theme->dayFogColor, 1e-6f, "day fog");
    Run(2.1);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->bg2), 0.0f);
    ExpectColor(Mat(0), engine::Vec4(1.0f), 1e-5f, "day");

    gm->judge.AddStar();  // third: the look stays
    EXPECT_EQ(gm->judge.Star(), 3);
    EXPECT_FALSE(fx->isNight);
    // Checked before any more frames run. A fade from day to day would end in the same colours and
    // go unnoticed by the checks after the wait.
    EXPECT_FALSE(engine::Tweens::IsTweening(fx->bg1));
    Run(2.1);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 1.0f);
    ExpectColor(cam->fogColor, theme->dayFogColor, 1e-6f, "still day");
}

// The manager keeps the requested look apart from the shown one: isNight follows the stars even
// during fever, while sky, fog and materials wait until fever is left.
TEST_F(EffectTest, FeverHoldsTheLookAndLeavingItShowsTheLastRequestedOne) {
    Fever30();
    ExpectColor(cam->fogColor, assets->feverFogColor, 1e-6f, "fever fog at once");
    Run(2.1);
    EXPECT_FLOAT_EQ(Alpha(fx->feverBg), 1.0f);
    for (size_t i = 0; i < theme->feverConfig.materialStructs.size(); ++i) {
        const auto& [material, color] = theme->feverConfig.materialStructs[i];
        ExpectColor(material->GetColor("_BaseColor"), color, 1e-5f, "fever " + material->name);
    }

    gm->judge.AddStar();  // night is asked for during fever: nothing changes yet
    EXPECT_TRUE(fx->isNight);
    // Waiting out a full fade length shows that the request didn't start a delayed or hidden fade
    // of the sky beneath the fever colours.
    Run(2.1);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->bg2), 0.0f);
    ExpectColor(cam->fogColor, assets->feverFogColor, 1e-6f, "fog stays feverish");

    // Fever is ended by a direct call, so the test doesn't depend on how long it lasts. The fog
    // switches at once, and the sky and materials need the following wait.
    gm->judge.ExitFever();
    ExpectColor(cam->fogColor, theme->nightFogColor, 1e-6f, "night fog after fever");
    Run(2.1);
    EXPECT_FLOAT_EQ(Alpha(fx->feverBg), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->bg2), 1.0f);
    for (size_t i = 0; i < theme->colorConfig.materialStructs.size(); ++i)
        ExpectColor(Mat(i), Night(i), 1e-5f, "night after fever");

    // And the other way round: night before fever, day asked for during it.
    Fever30();
    // This is the second star, the one that turns night back to day. A third would leave the look
    // unchanged, so the two halves of this test use up both changes a run has.
    gm->judge.AddStar();
    EXPECT_FALSE(fx->isNight);
    Run(2.1);
    gm->judge.ExitFever();
    Run(2.1);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 1.0f);
    ExpectColor(Mat(0), engine::Vec4(1.0f), 1e-5f, "day after fever");
    ExpectColor(cam->fogColor, theme->dayFogColor, 1e-6f, "day fog after fever");
}

TEST_F(EffectTest, ANewThemeStartsAtDayEvenAfterANightRun) {
    gm->judge.AddStar();
    Run(2.1);
    ASSERT_TRUE(fx->isNight);
    // The load happens with the night look fully in place, and the checks follow without a frame
    // in between, so the new theme must take its day look at once and not fade to it.
    gm->LoadSceneObj(3);
    const SceneAsset* t3 = assets->Scene(3);
    EXPECT_FALSE(fx->isNight);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 1.0f);
    EXPECT_EQ(fx->bg1->material().baseMap, t3->daySprite);
    ExpectColor(cam->fogColor, t3->dayFogColor, 1e-6f, "new day fog");
    // The old theme's shared materials are white again for its next visit.
    for (size_t i = 0; i < theme->colorConfig.materialStructs.size(); ++i)
        ExpectColor(Mat(i), engine::Vec4(1.0f), 1e-6f, "old theme");
    // A fever before the first star of the new run comes back to day.
    Fever30();
    // Leaving fever restores the last requested look. If the night request of the previous run had
    // survived the load, the sky would fade to night here.
    gm->judge.ExitFever();
    Run(2.1);
    EXPECT_FLOAT_EQ(Alpha(fx->bg1), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(fx->bg2), 0.0f);
}

TEST_F(EffectTest, QualityDecidesFogAndSceneryParticles) {
    struct Case {
        QualityLevel level;
        bool fog, particles;
        int preset;
        float particleShare;
    };
    // Reads gm->sceneObj on each call, so it still counts the right scenery after another theme is
    // loaded. Checking activeInHierarchy also counts a system as hidden when only its parent is
    // switched off.
    auto visibleParticles = [&] {
        int shown = 0;
        for (auto* ps : gm->sceneObj->GetComponentsInChildren<engine::ParticleSystem>(true))
            shown += ps->gameObject()->activeInHierarchy() ? 1 : 0;
        return shown;
    };
    const int all = int(gm->sceneObj->GetComponentsInChildren<engine::ParticleSystem>(true).size());
    // With no particle systems in the scenery, the expected counts of 0 and all would be the same
    // and the cases below would prove nothing.
    ASSERT_GE(all, 2);
    // Low comes twice: first from the starting level, then straight after High, to show that fog
    // and particles are switched off again. It also leaves Low as the level for the checks after
    // the loop.
    for (const Case& c : {Case{QualityLevel::Low, false, false, 0, 0.35f},
                          Case{QualityLevel::Mid, true, false, 1, 0.6f},
                          Case{QualityLevel::High, true, true, 2, 1.0f},
                          Case{QualityLevel::Low, false, false, 0, 0.35f}}) {
        SCOPED_TRACE(int(c.level));
        GameQuality::SetLevel(c.level);
        EXPECT_EQ(GameQuality::Level(), c.level);
        EXPECT_EQ(cam->fog, c.fog);
        EXPECT_EQ(visibleParticles(), c.particles ? all : 0);
        EXPECT_EQ(GameQuality::EnginePreset(), c.preset);
        EXPECT_FLOAT_EQ(engine::ParticleSystem::countScale(), c.particleShare);
        EXPECT_EQ(PlayerLocalData::GetQualityData(), int(c.level));
    }
    // A theme built at Low keeps its particles hidden.
    gm->LoadSceneObj(4);
    EXPECT_EQ(visibleParticles(), 0);
    // None is not a level.
    GameQuality::SetLevel(QualityLevel::None);
    // Low is the level left by the last case, so the refused call must have changed nothing.
    EXPECT_EQ(GameQuality::Level(), QualityLevel::Low);
}

TEST_F(EffectTest, TheStoredQualityIsReadOnceAndAnUnknownOneCountsAsHigh) {
    // A stored value of -1 stands for no entry at all: the loop then skips the write and leaves
    // the store empty.
    struct Case {
        int stored;
        QualityLevel want;
    };
    for (const Case& c :
         {Case{-1, QualityLevel::High}, Case{2, QualityLevel::Mid}, Case{1, QualityLevel::Low},
          Case{7, QualityLevel::High}, Case{0, QualityLevel::High}}) {
        SCOPED_TRACE(c.stored);
        engine::Prefs::DeleteAll();
        if (c.stored >= 0) PlayerLocalData::SetQuality(c.stored);
        // Without this reset the level read in the previous case would still be held and the newly
        // stored value would not be looked at.
        GameQuality::Reset();
        EXPECT_EQ(GameQuality::Level(), c.want);
        // The cases expecting Low and Mid are the telling ones, since a second read of 3 would
        // give High there.
        PlayerLocalData::SetQuality(3);  // read once: a later change of the store is not seen
        EXPECT_EQ(GameQuality::Level(), c.want);
    }
}

TEST_F(EffectTest, ComboEffectsResetTheLastOneBeforeTheNextPlays) {
    fx->PlayComboEffect(0);
    engine::GameObject* perfect = fx->comboEffects[0];
    engine::GameObject* plain = fx->comboEffects[1];
    ASSERT_TRUE(perfect && plain);
    auto* pPerfect = perfect->GetComponent<engine::ParticleSystem>();
    auto* pPlain = plain->GetComponent<engine::ParticleSystem>();
    EXPECT_TRUE(pPerfect->isPlaying());
    EXPECT_EQ(fx->lastComboEffect(), perfect);
    // Three frames let some particles appear, so that the count of 0 after the next effect starts
    // means they were cleared and not that none had been made.
    Run(0.05);
    ASSERT_GT(pPerfect->particleCount(), 0);

    fx->PlayComboEffect(1);
    EXPECT_FALSE(pPerfect->isPlaying());
    EXPECT_EQ(pPerfect->particleCount(), 0);
    EXPECT_TRUE(pPlain->isPlaying());
    EXPECT_EQ(fx->lastComboEffect(), plain);
    // There are two combo effects, at indexes 0 and 1. The index has to be refused before the last
    // effect is reset, or the one still playing would stop.
    fx->PlayComboEffect(7);  // no such effect: refused, nothing reset
    EXPECT_TRUE(pPlain->isPlaying());
    EXPECT_EQ(fx->lastComboEffect(), plain);
}

TEST_F(EffectTest, OneShotEffectsAreMadeOnceAndReused) {
    EXPECT_EQ(fx->starEffect(), nullptr);
    fx->PlayStarEffect(engine::Vec3(0.6f, 0.0f, 10.0f));
    engine::GameObject* star = fx->starEffect();
    ASSERT_NE(star, nullptr);
    EXPECT_TRUE(star->GetComponent<engine::ParticleSystem>()->isPlaying());
    // The second call must move the existing object to the new place and replay it there, so the
    // address stays the same while z goes from 10 to 20.
    fx->PlayStarEffect(engine::Vec3(-0.6f, 0.0f, 20.0f));
    EXPECT_EQ(fx->starEffect(), star);
    EXPECT_FLOAT_EQ(star->transform().position().z, 20.0f);

    fx->PlayKidDeathEffect(engine::Vec3(0.0f, 0.2f, 5.0f));
    ASSERT_NE(fx->kidEffect(), nullptr);
    EXPECT_FLOAT_EQ(fx->kidEffect()->transform().position().y, 0.2f);

    // The coin pick-up starts over each time.
    fx->PlayCollectCoinEffect(engine::Vec3(0.0f, 0.0f, 3.0f));
    auto* coin = fx->coinEffect()->GetComponent<engine::ParticleSystem>();
    // Six frames take the effect's clock to about 0.1 s, far enough from zero for the restart
    // below to be visible.
    Run(0.1);
    ASSERT_GT(coin->time(), 0.05f);
    fx->PlayCollectCoinEffect(engine::Vec3(0.0f, 0.0f, 4.0f));
    // No frame runs between the second pick-up and these checks, so the particles and the clock
    // must be reset by the call itself.
    EXPECT_EQ(coin->particleCount(), 0);
    EXPECT_LT(coin->time(), 0.01f);
    EXPECT_TRUE(coin->isPlaying());
}

TEST_F(EffectTest, TheFullComboFollowsTheClearEffectOnlyOnAFullCombo) {
    fx->PlayClearEffect(false);
    ASSERT_NE(fx->clearEffect(), nullptr);
    EXPECT_TRUE(fx->clearEffect()->GetComponent<engine::ParticleSystem>()->isPlaying());
    EXPECT_EQ(fx->allComboEffect(), nullptr);
    // In front of the camera.
    EXPECT_EQ(fx->clearEffect()->parent(), camGo);

    fx->PlayClearEffect(true);
    engine::GameObject* combo = fx->allComboEffect();
    ASSERT_NE(combo, nullptr);
    // The call makes the full combo object straight away but leaves it inactive, so existence
    // alone doesn't mean it is showing.
    EXPECT_FALSE(combo->activeInHierarchy());
    Run(0.5);
    EXPECT_FALSE(combo->activeInHierarchy());
    // The total is now 1.7 s. The two waits place the start of the full combo effect between 0.5 s
    // and 1.7 s after the call without fixing the exact delay.
    Run(1.2);
    EXPECT_TRUE(combo->activeInHierarchy());
    EXPECT_TRUE(combo->GetComponent<engine::ParticleSystem>()->isPlaying());
}

}  // namespace
}  // namespace tavorix
