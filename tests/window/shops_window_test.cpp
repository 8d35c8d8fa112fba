// The three shops in the real window: under Xvfb the game opens on the main view, and a child
// started through xvfb-run opens the coin shop (ads not removed yet), the energy shop of a
// player with unlimited energy, and the VIP offer, saving a frame of each with the screen
// rectangles of the buttons that matter; the pictures are checked here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/app.h"
#include "engine/core/time.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/coin_shop.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

using nlohmann::json;

constexpr int kW = 540, kH = 960;

int ShopsChild(const std::string& dir) {
    PrepareWindowChild(dir, 5);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.menus = true;
    o.onStart = [] {
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the view
        PlayerLocalData::SetCoin(1250);
        PlayerLocalData::SetPower(3);
    };
    json facts;
    int step = 0;
    double at = 2.0;  // the main view settled
    double burstAt = 0.0;
    float maxDt = 0.0f;
    // Each shop is opened, given a second to settle after its pop-in, and saved.
    o.observe = [&](GameManager&) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (!ui->GetPanel(UIType::MAIN) || t < at) return;
        auto rect = [&](UIType type, const std::string& path) {
            return ScreenRect(ui->GetPanel(type)->FindWidget(path));
        };
        switch (step++) {
            case 0:
                ui->ShowPanel(UIType::COINSHOP, true);
                break;
            case 1:
                SaveFrame(dir + "/coin.png");
                facts["coin"] = {
                    {"pack", rect(UIType::COINSHOP, "frame/rowPack1/btnPack1")},
                    {"removeAd", rect(UIType::COINSHOP, "frame/rowRemoveAd/removeadBtn")},
                    {"video", rect(UIType::COINSHOP, "frame/rowVideo/btnVideo")}};
                // A coin pack paid: the coins burst out in the middle of the shop.
                ui->GetPanel<CoinShop>(UIType::COINSHOP)->IAPCoinSuccess_1();
                // The coins hang in the middle from 0.2 s to 0.4 s of the burst's own time. On a
                // busy machine frames come late, so game time is let go on by at most a frame's
                // worth per frame: the picture is taken 0.3 s into the burst however slow the
                // frames are.
                maxDt = engine::Time::maximumDeltaTime();
                engine::Time::SetMaximumDeltaTime(1.0f / 60.0f);
                burstAt = engine::Time::timeAsDouble();
                return;
            case 2:
                if (engine::Time::timeAsDouble() < burstAt + 0.3) {
                    step = 2;
                    return;
                }
                engine::Time::SetMaximumDeltaTime(maxDt);
                SaveFrame(dir + "/fly.png");
                ui->HidePanel(UIType::COINSHOP, false);
                PlayerLocalData::SetIsUnlimited(true);
                ui->ShowPanel(UIType::LIFESHOP, true);
                break;
            case 3:
                SaveFrame(dir + "/life.png");
                facts["life"] = {
                    {"unlimited", rect(UIType::LIFESHOP, "frame/rowUnlimited/unlimitBtn")},
                    {"tick", rect(UIType::LIFESHOP, "frame/rowUnlimited/unlimitBtn/Select")},
                    {"coin", rect(UIType::LIFESHOP, "frame/rowCoin/btnCoin")}};
                ui->HidePanel(UIType::LIFESHOP, false);
                ui->ShowPanel(UIType::VIP, true);
                break;
            case 4:
                SaveFrame(dir + "/vip.png");
                facts["vip"] = {{"buy", rect(UIType::VIP, "frame/btnBuy")},
                                {"crown", rect(UIType::VIP, "frame/crown")}};
                std::ofstream(dir + "/facts.json") << facts.dump(1);
                engine::App::Quit();
                break;
            default:
                break;
        }
        at = t + 1.0;
    };
    return GameFlow(o).Run();
}

// The body of a button, left of its label.
Px Body(const engine::Texture& t, const json& r) {
    return Mean(t, float(r["x"]) + float(r["w"]) * 0.1f, float(r["y"]) + float(r["h"]) / 2, 2);
}
bool Orange(Px p) {
    return p.r > 200 && p.g > 110 && p.g < 210 && p.b < 130;
}
bool Purple(Px p) {
    return p.b > 180 && p.r > p.g + 40 && p.b > p.r;
}
bool Green(Px p) {
    return p.g > 150 && p.g > p.r + 40 && p.g > p.b + 20;
}
bool Grey(Px p) {
    return std::abs(p.r - p.g) < 20 && std::abs(p.g - p.b) < 25 && p.r > 100;
}
bool Yellow(Px p) {
    return p.r > 200 && p.g > 170 && p.b < 120;
}

}  // namespace

TEST(WindowRun, ThreadedShopsAreDrawnWithTheirOffersAndOwnedLooksUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_SHOPS_WINDOW_CHILD")) std::_Exit(ShopsChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (song list)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_SHOPS_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the three shops were never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto coin = LoadFrame(child, "coin.png", "shop_coin.png");
    auto life = LoadFrame(child, "life.png", "shop_life.png");
    auto vip = LoadFrame(child, "vip.png", "shop_vip.png");
    ASSERT_EQ(coin->width(), kW);
    ASSERT_EQ(coin->height(), kH);

    // The coin shop: the packs' buttons orange, the video's green, the ad removal still on
    // offer (purple, not the owned grey).
    EXPECT_TRUE(Orange(Body(*coin, f["coin"]["pack"])));
    EXPECT_TRUE(Green(Body(*coin, f["coin"]["video"])));
    EXPECT_TRUE(Purple(Body(*coin, f["coin"]["removeAd"])));
    // A pack paid: gold coins fill the middle of the shop, where there were only a few.
    auto fly = LoadFrame(child, "fly.png", "shop_coin_fly.png");
    auto goldAround = [](const engine::Texture& t) {
        int n = 0;
        for (int y = kH / 2 - 60; y <= kH / 2 + 60; y += 2)
            for (int x = kW / 2 - 110; x <= kW / 2 + 110; x += 2) n += Gold(At(t, x, y));
        return n;
    };
    EXPECT_GT(goldAround(*fly), goldAround(*coin) + 400) << "before " << goldAround(*coin);

    // The energy shop of a player with unlimited energy: that offer has the owned look (grey,
    // with the green tick where the price was); energy for coins is still orange.
    EXPECT_TRUE(Grey(Body(*life, f["life"]["unlimited"])));
    const json& tick = f["life"]["tick"];
    ASSERT_FALSE(tick.is_null());
    const Px tickPx = Mean(*life, float(tick["x"]) + float(tick["w"]) * 0.14f,
                           float(tick["y"]) + float(tick["h"]) / 2, 1);
    EXPECT_TRUE(Green(tickPx)) << tickPx.r << "," << tickPx.g << "," << tickPx.b;
    EXPECT_TRUE(Orange(Body(*life, f["life"]["coin"])));

    // The VIP offer: its yellow buy button below the crown.
    EXPECT_TRUE(Yellow(Body(*vip, f["vip"]["buy"])));
    EXPECT_GT(float(f["vip"]["crown"]["w"]), 80.0f);
}

}  // namespace tavorix
