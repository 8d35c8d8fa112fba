/*
 * Checks how a root object creates a set of singleton components, keeps one of each type and
 * releases them when the world quits. The manager types append their Init and Release calls to the
 * shared g_log, and the tests compare that log with the expected order. The type list has to be
 * set before SDKManager is added to an object, because adding it is what runs the Init calls. The
 * fixture empties the world and the log before each test.
 */
#include "services/sdk_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "services/singleton.h"

using engine::GameObject;

namespace {

std::vector<std::string> g_log;

class Managers : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        g_log.clear();
    }
    void TearDown() override { engine::World::Reset(); }
};

}  // namespace

// ---- Kit singletons -----------------------------------------------------------------------

namespace {

// Each N makes a distinct type with its own Singleton base, so KitManager<3> registers apart from
// the others and logs Kit3.Init.
template <int N>
struct KitManager : VintrelTools::Singleton<KitManager<N>> {
    static std::string Name() { return "Kit" + std::to_string(N); }
    void Init() override { g_log.push_back(Name() + ".Init"); }
    void Release() override { g_log.push_back(Name() + ".Release"); }
};
// Stand-ins for AdController, LumoAdManager, AdmobManager, PromoManager, FBManager.
using Kit1 = KitManager<1>;
using Kit2 = KitManager<2>;
using Kit3 = KitManager<3>;
using Kit4 = KitManager<4>;
using Kit5 = KitManager<5>;

}  // namespace

TEST_F(Managers, KitSingletonsInitInOrderAndReleaseInReverseAtQuit) {
    VintrelTools::SDKManager::SetSingletonTypes<Kit1, Kit2, Kit3, Kit4, Kit5>();
    auto* root = GameObject::Create("SDKManager");
    root->AddComponent<VintrelTools::SDKManager>();
    EXPECT_EQ(VintrelTools::SDKManager::RootObject(), root);
    EXPECT_TRUE(root->persistent());
    EXPECT_EQ(g_log, (std::vector<std::string>{"Kit1.Init", "Kit2.Init", "Kit3.Init", "Kit4.Init",
                                               "Kit5.Init"}));
    ASSERT_NE(Kit3::GetInstance(), nullptr);
    EXPECT_EQ(Kit3::GetInstance()->gameObject(), root);

    // A second AddSingleton of the same type: one instance, one Init, one release action.
    const size_t actions = VintrelTools::SDKManager::ReleaseActionCount();
    EXPECT_EQ(actions, 5u);
    VintrelTools::SDKManager::AddSingleton<Kit2>();
    EXPECT_EQ(root->GetComponents<Kit2>().size(), 1u);
    EXPECT_EQ(VintrelTools::SDKManager::ReleaseActionCount(), actions);
    EXPECT_EQ(g_log.size(), 5u);

    g_log.clear();
    engine::World::Get().Quit();
    EXPECT_EQ(g_log, (std::vector<std::string>{"Kit5.Release", "Kit4.Release", "Kit3.Release",
                                               "Kit2.Release", "Kit1.Release"}));
    // The list was set by a static call, not on the root object, so it is emptied here to keep
    // these types out of later tests.
    VintrelTools::SDKManager::SetSingletonList({});
}

TEST_F(Managers, SingletonSetInstanceKeepsTheFirstLiveOne) {
    auto* a = GameObject::Create("a")->AddComponent<Kit1>();
    auto* b = GameObject::Create("b")->AddComponent<Kit1>();
    // Adding the component does not register it; SetInstance does.
    EXPECT_EQ(Kit1::GetInstance(), nullptr);
    Kit1::SetInstance(a);
    Kit1::SetInstance(b);
    EXPECT_EQ(Kit1::GetInstance(), a);
    engine::Destroy(a->gameObject());
    EXPECT_EQ(Kit1::GetInstance(), nullptr);
    // With a destroyed, b can take the place it was refused above.
    Kit1::SetInstance(b);
    EXPECT_EQ(Kit1::GetInstance(), b);
    EXPECT_THROW(
        {
            engine::World::Reset();
            VintrelTools::SDKManager::AddSingleton<Kit2>();
        },
        std::logic_error)
        << "no kit root after the world is gone";
}
