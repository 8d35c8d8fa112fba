// The kit's overlays drawn in the real window under Xvfb: the house-ad player at 6 s (video,
// skip button, the promoted app's banner), a sandbox network ad with its countdown and close
// button, and the banner strip under the store's confirmation. Each runs in a child process
// started through xvfb-run; the frames are checked where the widgets are, and kept for a look
// with TAVORIX_KEEP_FRAMES=DIR.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

extern char** environ;

using namespace VintrelTools;

namespace {

constexpr int kW = 540, kH = 960;

int Child(const std::string& mode, const std::string& out) {
    engine::World::Reset();
    engine::SetResourceRoot(std::string(TAVORIX_TEST_BUILD_DIR) + "/resources");
    engine::AppOptions o;
    o.headless = false;
    o.width = kW;
    o.height = kH;
    o.nullAudio = true;
    o.screenshotPath = out;
    o.screenshotAfterSeconds = mode == "house" ? 6.0 : 1.2;
    o.onStart = [mode, out] {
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
        std::ofstream(out + ".started") << "1";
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
    if (const char* out = std::getenv("TAVORIX_KIT_WINDOW_CHILD")) std::_Exit(Child(mode, out));
    if (!std::filesystem::exists(std::string(TAVORIX_TEST_BUILD_DIR) +
                                 "/resources/Video/HouseAd/clip.json"))
        GTEST_SKIP() << "the content build's house video is not there";
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    char pattern[] = "/tmp/tavorix-kit-window-XXXXXX";
    std::filesystem::path dir = mkdtemp(pattern);
    const std::string png = (dir / (mode + ".png")).string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("TAVORIX_KIT_WINDOW_CHILD=" + png);
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        std::string("--gtest_filter=") +
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> args = {
        "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", self, filter};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "xvfb-run", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!std::filesystem::exists(png + ".started")) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "Xvfb could not start a display here (status " << status << ")";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    auto frame = engine::Texture::LoadFile(png, "frame");
    if (const char* keep = std::getenv("TAVORIX_KEEP_FRAMES"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / (mode + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(dir);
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
