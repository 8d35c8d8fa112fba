// The shipped run assets: six theme scenes with everything the run looks up by name, a texture
// set for every ball skin, the figure with its parts and animations, and themes and skins that
// actually look different from one another.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/render/animator.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/trail_renderer.h"
#include "gameplay/ball.h"
#include "gameplay/block.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"

namespace tavorix {
namespace {

// A texture's pixels, to tell looks apart.
std::string Pixels(const std::shared_ptr<engine::Texture>& t) {
    // A null texture gives an empty string, so a missing picture shows up in a set as the single
    // entry "", which the block texture check below looks for.
    return t ? std::string(t->pixels().begin(), t->pixels().end()) : std::string();
}

// Every test gets its own load of the bundle and an emptied world, so objects instantiated by one
// test can't be found by the next.
class DressingTest : public ::testing::Test {
protected:
    // The resource root is set before GameResources::Get(), so that paths resolve under the source
    // tree whatever directory the test runs in. The Reset just before drops a bundle left from an
    // earlier test.
    void SetUp() override {
        engine::World::Reset();
        engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
        GameResources::Reset();
        assets = GameResources::Get();
    }
    void TearDown() override {
        // The world goes first, so that instantiated objects are gone before the bundle they came
        // from is reset. The fixture's own assets pointer still holds its reference until the
        // fixture itself is destroyed.
        engine::World::Reset();
        GameResources::Reset();
        engine::SetResourceRoot("");
    }
    std::shared_ptr<GameResources> assets;
};

TEST_F(DressingTest, EveryThemeHasTheSceneryTheRunFindsByName) {
    ASSERT_EQ(assets->sceneObjects.size(), 6u);
    // These sets gather one picture per theme across the whole loop. Two themes sharing a picture
    // collapse into one entry, so a final size of 6 means that no pair matches.
    std::set<std::string> daySkies, tiles, grounds;
    for (int index = 2; index <= 7; ++index) {
        SCOPED_TRACE("theme " + std::to_string(index));
        const SceneAsset* s = assets->Scene(index);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->index, index);
        ASSERT_TRUE(s->scene && s->block);
        ASSERT_TRUE(s->daySprite && s->nightSprite && s->tapEffectTexture);
        EXPECT_NE(Pixels(s->daySprite), Pixels(s->nightSprite));

        engine::GameObject* scenery = s->scene->Instantiate(nullptr);
        // These are ASSERTs because the lookups below dereference the result of Find without
        // checking it again.
        for (const char* path :
             {"ground", "part1", "part2", "particle", "particle/line", "particle/feverLine"})
            ASSERT_NE(scenery->Find(path), nullptr) << path;
        EXPECT_NE(scenery->Find("ground")->GetComponent<engine::MeshRenderer>(), nullptr);
        auto* line = scenery->Find("particle/line")->GetComponent<engine::ParticleSystem>();
        auto* fever = scenery->Find("particle/feverLine")->GetComponent<engine::ParticleSystem>();
        ASSERT_TRUE(line && fever);
        EXPECT_TRUE(line->looping);
        EXPECT_FALSE(fever->playOnAwake);  // fever starts it
        // The two parts leap-frog: part2 stands one part length ahead and both hold props.
        const float spacing = scenery->Find("part2")->transform().position().z -
                              scenery->Find("part1")->transform().position().z;
        // The difference is signed, so it also fails if part2 stands behind part1: with part1 at z
        // 0 and part2 at z -30 the spacing is -30, not 30.
        EXPECT_GT(spacing, 20.0f);
        EXPECT_GT(scenery->Find("part1")->childCount(), 5u);
        EXPECT_GT(scenery->Find("part2")->childCount(), 5u);

        // Night and fever colours go to materials the scenery really draws with.
        std::set<const engine::Material*> drawn;
        // Materials are compared by address. A config entry that held an equal copy of a material
        // would tint something that no renderer draws, and the lookup below would catch it.
        for (auto* r : scenery->GetComponentsInChildren<engine::MeshRenderer>(true))
            drawn.insert(r->sharedMaterial().get());
        for (const SceneColor* sc : {&s->colorConfig, &s->feverConfig}) {
            ASSERT_FALSE(sc->materialStructs.empty());
            for (auto& [material, color] : sc->materialStructs) {
                ASSERT_NE(material, nullptr);
                EXPECT_TRUE(drawn.count(material.get())) << material->name;
                // White is the untinted day value of these materials, so a white target would make
                // the change to night or fever invisible on that material.
                EXPECT_NE(color, engine::Vec4(1.0f)) << material->name;
            }
        }
        EXPECT_NE(s->dayFogColor, s->nightFogColor);

        // The tile template is a tile; its textures are nine plus nine distinct pictures.
        engine::GameObject* tile = s->block->Instantiate(nullptr);
        EXPECT_NE(tile->GetComponent<Block>(), nullptr);
        EXPECT_NE(tile->GetComponentInChildren<engine::MeshRenderer>(true), nullptr);
        // Three groups of three pictures and nine long-tile pictures make 18. Any repeat, within a
        // group or between the short and long tiles, leaves the set smaller.
        std::set<std::string> set;
        for (int g = 0; g < 3; ++g)
            for (auto& tex : s->blockColor.ColorsGroup(g)) set.insert(Pixels(tex));
        for (auto& tex : s->blockColor.longBlockTexts) set.insert(Pixels(tex));
        EXPECT_EQ(set.size(), 18u);
        // One missing texture would enter the set as "" and could still bring the count to 18, as
        // 17 pictures and one blank, so the blank is ruled out separately.
        EXPECT_FALSE(set.count(""));

        daySkies.insert(Pixels(s->daySprite));
        // The first texture of the first group stands for the theme's whole tile set here; the
        // other tile textures are compared only within their own theme.
        tiles.insert(Pixels(s->blockColor.colorsGroup1[0]));
        grounds.insert(Pixels(s->library->Texture("groundTex")));
    }
    // Six themes that look like six themes.
    EXPECT_EQ(daySkies.size(), 6u);
    EXPECT_EQ(tiles.size(), 6u);
    EXPECT_EQ(grounds.size(), 6u);
}

TEST_F(DressingTest, EverySkinHasItsOwnBallTextures) {
    ASSERT_EQ(assets->ballColors.size(), 12u);
    std::set<std::string> looks;
    for (int id = 1001; id <= 1012; ++id) {
        SCOPED_TRACE(id);
        const BallColor* bc = assets->BallColorOf(id);
        ASSERT_NE(bc, nullptr);
        // The id maps to a slot as id % 1000 - 1, so 1001 gives slot 0 and 1012 gives slot 11.
        // Comparing addresses also shows that the lookup returns the bundle's own entry and not a
        // copy.
        EXPECT_EQ(bc, &assets->ballColors[size_t(id % 1000 - 1)]);
        // This set is renewed for each skin and checks the nine pictures inside it, while looks
        // compares the skins with one another by their first picture.
        std::set<std::string> own;
        for (int g = 0; g < 3; ++g)
            for (auto& tex : bc->ColorsGroup(g)) {
                ASSERT_NE(tex, nullptr);
                own.insert(Pixels(tex));
            }
        EXPECT_EQ(own.size(), 9u);  // one per colour and group
        looks.insert(Pixels(bc->colorsGroup1[0]));
    }
    EXPECT_EQ(looks.size(), 12u);
    EXPECT_EQ(assets->BallColorOf(1003), &assets->ballColors[2]);
    // These ids sit just outside the valid range: by the slot formula 0 and 1000 would give -1,
    // and 1013 would give 12, one past the last entry. The lookup must answer null for them and
    // not index the list.
    for (int id : {0, 1000, 1013}) EXPECT_EQ(assets->BallColorOf(id), nullptr) << id;
}

TEST_F(DressingTest, TheRunTakesTheSkinsTextureSetWithTheTheme) {
    engine::GameObject* go = engine::GameObject::Create("GameManager");
    GameManager* gm = go->AddComponent<GameManager>();
    // The manager holds a raw pointer, so the fixture's shared pointer has to keep the bundle
    // alive while the manager is used. Bundle and skin are both set before LoadSceneObj builds the
    // theme.
    gm->gameAssets = assets.get();
    gm->ballSkinId = 1003;
    gm->LoadSceneObj(5);
    // Skin 1003 lands in slot 2, independent of the theme number 5 that picks the block colours.
    EXPECT_EQ(gm->CurrentBallColor(), &assets->ballColors[2]);
    EXPECT_EQ(gm->CurrentBlockColor(), &assets->Scene(5)->blockColor);
    EXPECT_EQ(gm->blockTemplate, assets->Scene(5)->block);
    ASSERT_NE(gm->sceneObj, nullptr);
    EXPECT_NE(gm->lineParticle, nullptr);
    EXPECT_NE(gm->feverLineParticle, nullptr);
    EXPECT_GT(gm->partSpacing, 0.0f);
}

TEST_F(DressingTest, TheFigureAndTheBallCarryThePartsTheyLookFor) {
    engine::GameObject* kid = assets->kidTemplate->Instantiate(nullptr);
    Ball* k = kid->GetComponent<Ball>();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->meshType, BallType::KID);
    // Each path is a chain of child names from the figure's root, so renaming or moving any object
    // along it in the asset breaks the lookup.
    for (const char* path : {"man", "man/animation/man_glasses", "man/animation/man_earphone",
                             "man/animation/Bip001/man_bag"})
        EXPECT_NE(kid->Find(path), nullptr) << path;
    EXPECT_NE(k->bagMaterial, nullptr);
    EXPECT_NE(k->earphoneMaterial, nullptr);
    EXPECT_NE(k->glassesMaterial, nullptr);
    EXPECT_NE(k->material, nullptr);
    EXPECT_FALSE(k->kidTrails.empty());
    ASSERT_NE(k->animator, nullptr);
    ASSERT_NE(k->animator->controller, nullptr);
    for (const char* state : {"idle", "runL", "runR", "jump1", "jump2", "jump3", "finish"})
        EXPECT_NE(k->animator->controller->Find(state), nullptr) << state;
    // The run animations move the legs: a clip that samples to the same pose is a dud.
    const engine::Vec3 before = kid->Find("man/animation/legL")->transform().localEulerAngles();
    k->animator->Play("runL");
    // The animator is stepped by hand for half a second, so the pose changes without running a
    // world frame, and no other component's update can be what moved the leg.
    k->animator->Step(0.5f);
    EXPECT_NE(kid->Find("man/animation/legL")->transform().localEulerAngles(), before);

    engine::GameObject* ballGo = assets->ballTemplate->Instantiate(nullptr);
    Ball* b = ballGo->GetComponent<Ball>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->meshType, BallType::BALL);
    EXPECT_NE(b->meshRenderer, nullptr);
    EXPECT_NE(b->trail, nullptr);
    EXPECT_NE(b->ballNormalTail, nullptr);
    EXPECT_NE(b->ballFeverTail, nullptr);
    ASSERT_NE(b->removeEffect, nullptr);
    // The effect has to start switched off, since it is switched on only when the ball breaks.
    EXPECT_FALSE(b->removeEffect->activeSelf());
    EXPECT_NE(b->removeMaterial, nullptr);
}

TEST_F(DressingTest, TheBundlesEffectTemplatesHaveTheirNamedParts) {
    struct Part {
        // A pointer to the bundle's own template member, so the table copies no shared pointers.
        // It is tested for null in the loop before being dereferenced.
        const TemplatePtr* tpl;
        const char* path;
    };
    for (const Part& p :
         {Part{&assets->tapSystem, "good/quan"}, Part{&assets->tapFeverSystem, "quan"},
          Part{&assets->starSystem, "quan"}}) {
        ASSERT_TRUE(*p.tpl);
        EXPECT_NE((*p.tpl)->SharedMaterial(p.path), nullptr) << (*p.tpl)->name();
    }
    engine::GameObject* wide = assets->longBlock->Instantiate(nullptr);
    EXPECT_NE(wide->GetComponent<Block>(), nullptr);
    // Finding the child also proves that its parent TapEffectLong exists, which the next line
    // dereferences.
    ASSERT_NE(wide->Find("TapEffectLong/good"), nullptr);
    EXPECT_NE(wide->Find("TapEffectLong")->GetComponent<engine::ParticleSystem>(), nullptr);

    engine::GameObject* coin = assets->coinTemplate->Instantiate(nullptr);
    auto* anim = coin->GetComponentInChildren<engine::Animator>(true);
    ASSERT_NE(anim, nullptr);
    EXPECT_NE(anim->controller->Find("get_coins"), nullptr);
    engine::GameObject* stone = assets->brokenAnimator->Instantiate(nullptr);
    anim = stone->GetComponentInChildren<engine::Animator>(true);
    ASSERT_NE(anim, nullptr);
    EXPECT_NE(anim->controller->Find("break_Stone"), nullptr);
    EXPECT_NE(stone->GetComponentInChildren<engine::ParticleSystem>(true), nullptr);
    // These templates have no part names to check, so it is enough that each one, once
    // instantiated, has something to show: a particle system or a mesh somewhere in it.
    for (const TemplatePtr* t :
         {&assets->kidSystem, &assets->clearSystem, &assets->allComboSystem, &assets->coinSystem,
          &assets->feverTail, &assets->comboEffects[0], &assets->comboEffects[1], &assets->tapStar,
          &assets->extraCoin, &assets->starTemplate}) {
        ASSERT_TRUE(*t);
        engine::GameObject* go = (*t)->Instantiate(nullptr);
        EXPECT_TRUE(go->GetComponentInChildren<engine::ParticleSystem>(true) ||
                    go->GetComponentInChildren<engine::MeshRenderer>(true))
            << (*t)->name();
    }
    ASSERT_NE(assets->brokenMaterial, nullptr);
    ASSERT_NE(assets->feverBrokenMaterial, nullptr);
}

}  // namespace
}  // namespace tavorix
