// The settings panel in the real window: under Xvfb with Mesa's software renderer the game opens
// on the main view, the settings panel is opened over it with the music at a quarter and the
// effects at three quarters, and the frame is saved with the rectangles of the two sliders; the
// picture's sliders must be filled to those points.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/game_config.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "engine/ui/rect_transform.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/set_panel.h"
#include "ui/ui_manager.h"

extern char** environ;

namespace tavorix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kW = 540, kH = 960;

json RectOf(engine::GameObject* g) {
    auto* rt = g ? engine::ui::RectOf(g) : nullptr;
    if (!rt) return nullptr;
    const auto r = rt->ScreenBounds();
    return {{"x", r.x}, {"y", r.y}, {"w", r.width}, {"h", r.height}};
}

bool Save(const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    engine::Renderer* r = engine::Renderer::Current();
    return r && r->ReadPixels(w, h, px) && engine::WritePng(path, w, h, px);
}

int SettingsChild(const std::string& dir) {
    std::ofstream(dir + "/started") << "1";
    {
        std::ifstream in(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        json j = json::parse(in);
        j[GameConfig::kContentServerSetting] = "http://127.0.0.1:9/";
        std::ofstream(dir + "/settings.json") << j.dump();
    }
    engine::Settings::Load(dir + "/settings.json");
    engine::SetResourceRoot(std::string(TAVORIX_TEST_BUILD_DIR) + "/resources");
    fs::create_directories(dir + "/data");
    engine::SetDataDir(dir + "/data");
    GameConfig::ResetPersistentPaths();
    engine::Random::Seed(5);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.menus = true;
    int step = 0;
    o.onStart = [] {
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the view
        PlayerLocalData::SetBgmVolume(0.25f);
        PlayerLocalData::SetSoundsVolume(0.75f);
    };
    o.observe = [&](GameManager&) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (step == 0 && t >= 2.0) {
            step = 1;
            auto* p = static_cast<SetPanel*>(ui->ShowPanel(UIType::SETTING, true));
            p->SetIsGameing(false);
        } else if (step == 1 && t >= 3.0) {
            step = 2;
            Save(dir + "/settings.png");
            auto* p = ui->GetPanel<SetPanel>(UIType::SETTING);
            json facts = {{"bgm", RectOf(p->bgmSlider->gameObject())},
                          {"sound", RectOf(p->soundSlider->gameObject())}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    return GameFlow(o).Run();
}

struct Px {
    int r, g, b;
};
Px At(const engine::Texture& t, float x, float y) {
    const uint32_t p = t.PixelAt(int(x), int(y));
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}
int Distance(Px a, Px b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

}  // namespace

TEST(WindowRun, ThreadedSettingsPanelShowsTheStoredVolumesUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_SETTINGS_WINDOW_CHILD"))
        std::_Exit(SettingsChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    char pattern[] = "/tmp/tavorix-settings-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("TAVORIX_SETTINGS_WINDOW_CHILD=" + dir.string());
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("ALSOFT_DRIVERS=null");
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {
        "xvfb-run", "-a",
        "-s",       "-screen 0 540x960x24 -nolisten tcp",
        self,       "--gtest_filter=WindowRun.ThreadedSettingsPanelShowsTheStoredVolumesUnderXvfb"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    for (int attempt = 0; attempt < 2 && !fs::exists(dir / "started"); ++attempt) {
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, "xvfb-run", nullptr, nullptr, argv.data(), envp.data()), 0);
        waitpid(pid, &status, 0);
    }
    if (!fs::exists(dir / "started")) {
        fs::remove_all(dir);
        GTEST_SKIP() << "Xvfb could not start a display here (xvfb-run status " << status << ")";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the windowed game failed";
    ASSERT_TRUE(fs::exists(dir / "facts.json")) << "the settings frame was never reached";
    std::ifstream in(dir / "facts.json");
    const json f = json::parse(in);
    auto shot = engine::Texture::LoadFile((dir / "settings.png").string(), "settings.png");
    if (const char* keep = std::getenv("TAVORIX_KEEP_FRAMES"))  // to look at it by eye
        fs::copy_file(dir / "settings.png", fs::path(keep) / "settings.png",
                      fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
    ASSERT_EQ(shot->width(), kW);
    ASSERT_EQ(shot->height(), kH);
    // Each slider is one colour up to its value and another after it: music filled to a
    // quarter, effects to three quarters. The knob sits on the value, so probe away from it.
    for (auto [name, value] : {std::pair{"bgm", 0.25f}, std::pair{"sound", 0.75f}}) {
        SCOPED_TRACE(name);
        const json& r = f[name];
        ASSERT_TRUE(r.is_object());
        ASSERT_GE(float(r["h"]), 12.0f) << "a slider a player can see";
        const float x = r["x"], y = float(r["y"]) + float(r["h"]) / 2, w = r["w"];
        const Px filled = At(*shot, x + w * (value - 0.15f), y);
        const Px empty = At(*shot, x + w * (value + 0.15f), y);
        EXPECT_GT(Distance(filled, empty), 90) << "fill and background differ around the value";
    }
}

}  // namespace tavorix
