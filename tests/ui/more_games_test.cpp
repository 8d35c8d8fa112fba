// The cross-promotion on the menus, headless, with the content build's promotion tree in the
// cache (no promotion server): the more-games grid filling one icon every 0.2 s, its banner, store
// pages opened by taps, the main view's new-app dot, the song list's promotion row, and damaged or
// missing pictures that leave only their own widget empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_script.h"
#include "menu_test_support.h"
#include "promo_test_support.h"
#include "services/gif_image.h"
#include "services/platform_tool.h"
#include "services/promo_manager.h"
#include "ui/loop_scroll_content.h"
#include "ui/main_view.h"
#include "ui/more_game_panel.h"
#include "ui/song_item.h"

namespace {

namespace fs = std::filesystem;
using VintrelTools::AppIcon;
using VintrelTools::PlatformTool;
using VintrelTools::PromoManager;

const std::string kPanel = "UIManager/MoreGamePanel/frame/";

// The store page address of the desktop store (a setting) for an app.
::testing::AssertionResult OpensPage(const std::string& address, const std::string& pkg) {
    const std::string tail = "details?id=" + pkg;
    if (address.size() >= tail.size() &&
        address.compare(address.size() - tail.size(), tail.size(), tail) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << address << " is not the store page of " << pkg;
}

class MoreGamesTest : public uitest::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        if (HasFatalFailure()) return;
        // No promotion server: the list and pictures come from the cache alone.
        engine::Settings::Override("promotionUrl", "\"\"");
        PlatformTool::Reset();
        PlatformTool::SetRecordOnly(true);
    }
    void TearDown() override {
        PlatformTool::Reset();
        engine::Settings::ClearOverrides();
        MenuFixture::TearDown();
    }
    void FillCache() { ASSERT_TRUE(uitest::FillPromotionCache(dataDir())); }
    PromoManager* StartPromo() {
        PromoManager* m = uitest::StartPromotion();
        Run(0.05);
        return m;
    }
    tavorix::MoreGamePanel* Panel() const {
        return mgr->GetPanel<tavorix::MoreGamePanel>(tavorix::UIType::MOREGAME);
    }
    static std::string TextAt(const std::string& path) {
        auto* t = engine::ui::UIScript::Require(path)->GetComponent<engine::ui::Text>();
        return t ? t->text() : "<no text>";
    }
};

TEST_F(MoreGamesTest, GridFillsIconByIconAndTapsOpenStorePages) {
    FillCache();
    // Installed apps are not offered; one app's pictures are damaged.
    PlatformTool::SetInstalledApps({"app.vintrel.orbit"});
    const fs::path cache = fs::path(dataDir()) / "Promotion" / "savePath";
    std::ofstream(cache / "app.vintrel.knots_icon_.bytes", std::ios::trunc) << "not a picture";
    std::ofstream(cache / "app.vintrel.knots_gif_.bytes", std::ios::trunc) << "GIF89a cut";
    PromoManager* promo = StartPromo();
    ASSERT_NE(promo, nullptr);
    ASSERT_EQ(promo->appList.size(), 5u);
    tavorix::MainView* main = ShowMain();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(TextAt("UIManager/MainView/frame/buttom/btnMore/red/Text"), "5");

    Tap("UIManager/MainView/frame/buttom/btnMore");
    tavorix::MoreGamePanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(mgr->IsActive(tavorix::UIType::MOREGAME));
    // 200 x (5 / 3 + 2), and the icons come one at a time.
    EXPECT_FLOAT_EQ(panel->content->sizeDelta().y, 600.0f);
    EXPECT_EQ(panel->Icons().size(), 1u);
    Run(0.25);
    EXPECT_EQ(panel->Icons().size(), 2u);
    Run(1.0);
    const std::vector<AppIcon*> icons = panel->Icons();
    ASSERT_EQ(icons.size(), 5u);
    EXPECT_FALSE(engine::ui::UIScript::Find(kPanel + "scrollView/empty")->activeSelf());

    for (size_t i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(i);
        const VintrelTools::AppData& app = promo->appList[i];
        AppIcon* icon = icons[i];
        ASSERT_NE(icon->GetCurApp(), nullptr);
        EXPECT_EQ(icon->GetCurApp()->packageName, app.packageName);
        EXPECT_EQ(icon->nameText->text(), app.name);
        EXPECT_TRUE(icon->newIconImage->activeSelf());
        const bool damaged = app.packageName == "app.vintrel.knots";
        // A widget without its pictures stays invisible; the others show icon and GIF.
        EXPECT_EQ(icon->Opacity(), damaged ? 0.0f : 1.0f);
        EXPECT_EQ(icon->gifPlayer->loaded(), !damaged);
    }
    // The fourth icon's place in the grid.
    const engine::Vec3 p = engine::ui::RectOf(icons[3]->gameObject())->localPosition();
    EXPECT_FLOAT_EQ(p.x, -233.0f);
    EXPECT_FLOAT_EQ(p.y, -340.0f);

    // The banner shows the rotation's app: its picture, name and description.
    engine::GameObject* banner = engine::ui::UIScript::Require(kPanel + "banner");
    auto* bannerIcon = banner->Find("appIcon")->GetComponent<AppIcon>();
    ASSERT_NE(bannerIcon->GetCurApp(), nullptr);
    const std::string bannerPkg = bannerIcon->GetCurApp()->packageName;
    EXPECT_EQ(TextAt(kPanel + "banner/title"), bannerIcon->GetCurApp()->name);
    EXPECT_EQ(TextAt(kPanel + "banner/Info"), bannerIcon->GetCurApp()->description);
    ASSERT_TRUE(banner->GetComponent<engine::ui::Image>()->sprite());
    EXPECT_EQ(banner->GetComponent<engine::ui::Image>()->sprite()->width, 600);

    // A tap on the third icon opens its store page once and clears its badge.
    Tap(kPanel + "scrollView/viewport/content/2");
    const std::string tapped = promo->appList[2].packageName;
    ASSERT_EQ(PlatformTool::OpenedAddresses().size(), 1u);
    EXPECT_TRUE(OpensPage(PlatformTool::OpenedAddresses()[0], tapped));
    EXPECT_FALSE(icons[2]->newIconImage->activeSelf());
    EXPECT_FALSE(PromoManager::IsNewApp(tapped));
    // The banner's tap opens the banner's app.
    Tap(kPanel + "banner/touchArea");
    ASSERT_EQ(PlatformTool::OpenedAddresses().size(), 2u);
    EXPECT_TRUE(OpensPage(PlatformTool::OpenedAddresses()[1], bannerPkg));

    // Closing the screen refreshes the main view's count of apps not yet opened.
    Tap(kPanel + "btnClose");
    Run(0.6);
    EXPECT_FALSE(mgr->IsActive(tavorix::UIType::MOREGAME));
    const int stillNew = 5 - 1 - (bannerPkg != tapped ? 1 : 0);
    EXPECT_EQ(TextAt("UIManager/MainView/frame/buttom/btnMore/red/Text"), std::to_string(stillNew));
}

TEST_F(MoreGamesTest, SongListPromotionRowShowsAnAppAndOpensItsStorePage) {
    FillCache();
    PromoManager* promo = StartPromo();
    ASSERT_EQ(promo->appList.size(), 6u);
    tavorix::MainView* main = ShowMain();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->songListView, nullptr);
    tavorix::SongItem* row = nullptr;
    for (tavorix::SongItem* it : main->songListView->Items())
        if (it->curSong && it->curSong->isAd && it->gameObject()->activeInHierarchy()) row = it;
    ASSERT_NE(row, nullptr) << "no promotion row in view";
    engine::GameObject* node = row->adItemNode.Get();
    ASSERT_TRUE(node && node->activeSelf());
    auto* item = node->GetComponent<VintrelTools::AdItem>();
    ASSERT_NE(item, nullptr);
    const VintrelTools::AppData* app = item->appIcon->GetCurApp();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(item->nameText->text(), app->name);
    EXPECT_EQ(item->descripText->text(), app->description);
    EXPECT_EQ(item->appIcon->Opacity(), 1.0f);
    EXPECT_TRUE(item->appIcon->gifPlayer->loaded());

    // A tap on the row (where the player's finger lands, not by name) opens the app's page.
    const std::string pkg = app->packageName;
    engine::ui::UIScript::Tap(engine::ui::RectOf(node->Find("bg"))->ScreenCenter());
    Run(0.05);
    ASSERT_EQ(PlatformTool::OpenedAddresses().size(), 1u);
    EXPECT_TRUE(OpensPage(PlatformTool::OpenedAddresses()[0], pkg));
    EXPECT_FALSE(PromoManager::IsNewApp(pkg));
    // The row led nowhere else: no song was handed to the preparation screen.
    EXPECT_TRUE(prepared.empty());
}

TEST_F(MoreGamesTest, EmptyListShowsAnEmptyGridAndNoPromotionRows) {
    PromoManager* promo = StartPromo();  // nothing cached, no server
    ASSERT_TRUE(promo->appList.empty());
    tavorix::MainView* main = ShowMain();
    ASSERT_NE(main, nullptr);
    for (const auto& s : main->songListView->songList) EXPECT_FALSE(s->isAd);
    EXPECT_FALSE(
        engine::ui::UIScript::Find("UIManager/MainView/frame/buttom/btnMore/red")->activeSelf());
    Tap("UIManager/MainView/frame/buttom/btnMore");
    Run(1.0);
    ASSERT_NE(Panel(), nullptr);
    EXPECT_TRUE(Panel()->Icons().empty());
    EXPECT_TRUE(engine::ui::UIScript::Require(kPanel + "scrollView/empty")->activeSelf());
    // The banner has no app to show: no empty frame stands there to be tapped.
    engine::GameObject* banner = engine::ui::UIScript::Find(kPanel + "banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->activeSelf());
    EXPECT_TRUE(PlatformTool::OpenedAddresses().empty());
}

}  // namespace
