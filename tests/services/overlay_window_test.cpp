// The kit's overlays drawn in the real window under Xvfb: the house-ad player at 6 s (video,
// skip button, the promoted app's banner), a sandbox network ad with its countdown and close
// button, and the banner strip under the store's confirmation. Each runs in a child process
// started through xvfb-run; the frames are checked where the widgets are, and kept for a look
// with TAVORIX_KEEP_FRAMES=DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/xvfb_child.h"
#include "engine/app/app.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/render/texture.h"
#include "events/loom.h"
#include "services/ads_panel.h"
#include "services/iap_store.h"
#include "services/our_ads_manager.h"
#include "services/sandbox_ads.h"

using namespace VintrelTools;

namespace {

constexpr int kW = 540, kH = 960;

int Child(const std::string& mode, const std::string& dir) {
    engine::World::Reset();
    engine::SetResourceRoot(std::string(TAVORIX_TEST_BUILD_DIR) + "/resources");
    engine::AppOptions o;
    o.headless = false;
    o.width = kW;
    o.height = kH;
    o.nullAudio = true;
    o.screenshotPath = dir + "/frame.png";
    o.screenshotAfterSeconds = mode == "house" ? 6.0 : 1.2;
    o.onStart = [mode, dir] {
        tavorix::Loom::Initialize();
        if (mode == "house") {
            OurAdsManager* m = OurAdsManager::CreateWithPanel();
            m->ShowRewardedAd([](bool) {});
        } else if (mode == "sandbox") {
            SandboxAds::config.admobFill = {1, 1, 1};
            SandboxAds::config.loadDelaySeconds = 0;
            static std::shared_ptr<SandboxAd> ad =
                SandboxAds::CreateAd(SandboxAdFormat::Rewarded, "unit_hi", 0);
            ad->onLoaded = [] { ad->Show(); };
            ad->Load();
        } else {
            SandboxAds::config.admobFill = {1, 1, 1};
            SandboxAds::config.loadDelaySeconds = 0;
            static std::shared_ptr<SandboxAd> banner =
                SandboxAds::CreateAd(SandboxAdFormat::Banner, "unit_hi", 0);
            banner->onLoaded = [] { banner->ShowBanner(); };
            banner->Load();
            IAPStore::Initialize();
            IAPStore::Purchase("remove_ad", nullptr, nullptr);
        }
        tavorix::MarkChildStarted(dir);
    };
    return engine::App::Run(o);
}

struct Rgb {
    int r, g, b;
};
Rgb At(const engine::Texture& t, int x, int y) {
    uint32_t p = t.PixelAt(x, y);
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}

class OverlayWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(OverlayWindow, ThreadedOverlayIsDrawnUnderXvfb) {
    const std::string mode = GetParam();
    if (const char* dir = std::getenv("TAVORIX_KIT_WINDOW_CHILD")) std::_Exit(Child(mode, dir));
    if (!std::filesystem::exists(std::string(TAVORIX_TEST_BUILD_DIR) +
                                 "/resources/Video/HouseAd/clip.json"))
        GTEST_SKIP() << "the content build's house video is not there";
    if (!tavorix::XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed";
    const tavorix::XvfbChild child("TAVORIX_KIT_WINDOW_CHILD", "1280x1024x24");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    auto frame = engine::Texture::LoadFile(child.Kept("frame.png", mode + ".png"), "frame");
    ASSERT_EQ(frame->width(), kW);
    ASSERT_EQ(frame->height(), kH);
    // Canvas units are 0.75 pixels at 540 x 960 (720 x 1280 matched on width).
    if (mode == "house") {
        // The promoted app's banner (near-white strip 30 units up from the bottom) has slid in.
        Rgb b = At(*frame, kW / 2 - 60, kH - int((30 + 75) * 0.75));
        EXPECT_GT(b.r + b.g + b.b, 3 * 200) << "banner";
        // The video is playing above it: not the black backdrop.
        Rgb v = At(*frame, kW / 2, int(kH * 0.42));
        EXPECT_GT(v.r + v.g + v.b, 60) << "video";
    } else if (mode == "sandbox") {
        // The dark full-screen backdrop with the panel in the middle.
        Rgb bg = At(*frame, 10, kH / 2);
        EXPECT_LT(bg.r + bg.g + bg.b, 3 * 60) << "backdrop";
    } else {
        // The banner strip at the bottom, dimmed by the confirmation above it.
        Rgb s = At(*frame, kW / 2, kH - 20);
        Rgb above = At(*frame, kW / 2, kH - 200);
        EXPECT_NE(s.r + s.g + s.b, above.r + above.g + above.b) << "banner strip";
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, OverlayWindow, ::testing::Values("house", "sandbox", "store"));

}  // namespace
