// The more-games screen in the real window: under Xvfb the game opens on the main view with the
// content build's promotion tree in the cache, a child started through xvfb-run opens the screen
// from the main view's button and saves a frame once every icon is in; the banner must show the
// app's banner picture and the grid's icons their animated pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/app.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/settings.h"
#include "engine/ui/ui_script.h"
#include "services/sdk_manager.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "services/promo_manager.h"
#include "ui/loop_scroll_content.h"
#include "ui/main_view.h"
#include "ui/more_game_panel.h"
#include "ui/promo_test_support.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kW = 540, kH = 960;

fs::path PromotionTree() {
    return fs::path(TAVORIX_TEST_BUILD_DIR) / "content-server" / "promotion";
}

int MoreGamesChild(const std::string& dir) {
    PrepareWindowChild(dir, 5);
    if (!uitest::FillPromotionCache(fs::path(dir) / "data")) return 3;
    engine::Settings::Override("promotionUrl", "\"\"");  // no promotion server: the cache alone
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.menus = true;
    o.onStart = [] {
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the view
        uitest::StartPromotion();
    };
    json facts;
    int step = 0;
    double at = 2.0;  // the main view settled
    o.observe = [&](GameManager&) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (!ui->GetPanel(UIType::MAIN) || t < at) return;
        switch (step++) {
            case 0: {
                // The song list's promotion entry, in view at its third row.
                SaveFrame(dir + "/main.png");
                if (auto* v = ui->GetPanel<MainView>(UIType::MAIN); v && v->songListView)
                    for (SongItem* it : v->songListView->Items())
                        if (it->curSong && it->curSong->isAd &&
                            it->gameObject()->activeInHierarchy() && it->adItemNode)
                            facts["row"] = ScreenRect(it->adItemNode->Find("icon/gif"));
                // As the player does it: the main view's button.
                engine::ui::UIScript::Click("UIManager/MainView/frame/buttom/btnMore");
                at = t + 2.5;  // six icons at 0.2 s and the pop-in
                return;
            }
            case 1: {
                SaveFrame(dir + "/more.png");
                auto* p = ui->GetPanel<MoreGamePanel>(UIType::MOREGAME);
                if (!p) break;
                auto* banner = p->FindWidget("frame/banner/appIcon");
                auto* bannerIcon = banner ? banner->GetComponent<VintrelTools::AppIcon>() : nullptr;
                facts["icons"] = int(p->Icons().size());
                facts["banner"] = ScreenRect(p->FindWidget("frame/banner"));
                facts["bannerApp"] = bannerIcon && bannerIcon->GetCurApp()
                                         ? bannerIcon->GetCurApp()->packageName
                                         : "";
                facts["icon0"] =
                    ScreenRect(p->FindWidget("frame/scrollView/viewport/content/0/gif"));
                facts["frame"] = ScreenRect(p->FindWidget("frame"));
                std::ofstream(dir + "/facts.json") << facts.dump(1);
                engine::App::Quit();
                return;
            }
            default:
                return;
        }
    };
    return GameFlow(o).Run();
}

int Saturation(Px p) {
    return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
}

// How many of four points around the middle of a picture's rectangle are strongly coloured and
// far from the background colour: the promotion GIFs are colour wheels.
int ColourfulPoints(const engine::Texture& t, const json& r, Px background) {
    int n = 0;
    for (auto [dx, dy] : {std::pair{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.25f}, {0.5f, 0.75f}}) {
        const Px p =
            Mean(t, float(r["x"]) + dx * float(r["w"]), float(r["y"]) + dy * float(r["h"]), 1);
        n += Saturation(p) > 90 && Distance(p, background) > 80;
    }
    return n;
}

}  // namespace

TEST(WindowRun, ThreadedMoreGamesShowBannerAndAnimatedIconsUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_MOREGAMES_WINDOW_CHILD"))
        std::_Exit(MoreGamesChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (promotion tree)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_MOREGAMES_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the more-games screen was never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto frame = LoadFrame(child, "more.png", "more_games.png");
    ASSERT_EQ(frame->width(), kW);
    ASSERT_EQ(frame->height(), kH);
    EXPECT_EQ(f["icons"], 6);

    // The banner is the app's own banner picture: its pixels where no text lies over it (the
    // right end of the bottom strip) are the picture's, scaled to the banner's rectangle.
    const std::string app = f["bannerApp"];
    ASSERT_FALSE(app.empty());
    auto picture = engine::Texture::LoadFile(
        (PromotionTree() / "banners" / (app + ".png")).string(), "banner");
    const json& b = f["banner"];
    for (float rx : {0.80f, 0.90f, 0.96f}) {
        const float ry = 0.92f;
        const Px seen =
            Mean(*frame, float(b["x"]) + rx * float(b["w"]), float(b["y"]) + ry * float(b["h"]), 1);
        const Px want =
            Mean(*picture, rx * float(picture->width()), ry * float(picture->height()), 1);
        EXPECT_LT(Distance(seen, want), 60)
            << "banner at " << rx << ": " << seen.r << "," << seen.g << "," << seen.b << " for "
            << want.r << "," << want.g << "," << want.b;
    }

    // The first icon shows its colour wheel (the GIF, the icon faded out over it), not the dark
    // panel behind.
    const json& r = f["icon0"];
    ASSERT_FALSE(r.is_null());
    const Px panel = Mean(*frame, float(f["frame"]["x"]) + 30,
                          float(f["frame"]["y"]) + float(f["frame"]["h"]) - 30, 2);
    EXPECT_GE(ColourfulPoints(*frame, r, panel), 3)
        << "panel " << panel.r << "," << panel.g << "," << panel.b;

    // The main view's promotion row shows the same kind of picture in its icon, over the row.
    auto main = LoadFrame(child, "main.png", "more_games_row.png");
    ASSERT_FALSE(f["row"].is_null()) << "no promotion row in view";
    const json& row = f["row"];
    const Px rowBg = Mean(*main, float(row["x"]) + float(row["w"]) * 2.5f,
                          float(row["y"]) + float(row["h"]) * 0.95f, 1);
    EXPECT_GE(ColourfulPoints(*main, row, rowBg), 3)
        << "row " << rowBg.r << "," << rowBg.g << "," << rowBg.b;
}

}  // namespace tavorix
