// The daily reward box, the task screen, the leaderboard and the daily challenge screen in the
// real window: under Xvfb with Mesa's software renderer a child process started through
// xvfb-run opens each screen over the main view, saves a frame of it with the screen rectangles
// of what matters, and the pictures are checked here. Every screen is also checked for texts that
// do not fit their boxes and for buttons smaller than a finger (44 px).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/challenge_manager.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/task_manager.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/challenge_panel.h"
#include "ui/daily_panel.h"
#include "ui/rank_panel.h"
#include "ui/task_panel.h"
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

// Texts that need more room than their box, and buttons under a finger's size, on a panel.
json Faults(UIBase* panel) {
    json cut = json::array(), small = json::array();
    for (auto* t : panel->gameObject()->GetComponentsInChildren<engine::ui::Text>(false)) {
        auto* rt = engine::ui::RectOf(t->gameObject());
        if (!rt || t->text().empty()) continue;
        const auto r = rt->rect();
        if (t->preferredHeight() > r.height + 1.0f ||
            (!t->wrap && t->preferredWidth() > r.width + 1.0f))
            cut.push_back(t->gameObject()->Path() + " \"" + t->text() + "\"");
    }
    for (auto* b : panel->gameObject()->GetComponentsInChildren<engine::ui::Button>(false)) {
        const auto r = engine::ui::RectOf(b->gameObject())->ScreenBounds();
        if (r.width < 44.0f || r.height < 44.0f) small.push_back(b->gameObject()->Path());
    }
    return {{"cut", cut}, {"small", small}};
}

int Child(const std::string& dir) {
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
    json facts;
    int step = 0;
    o.onStart = [] {
        PlayerLocalData::SetDailyTime(DateTime());  // the box is due: it opens over the view
        PlayerLocalData::SetCoin(1250);
        PlayerLocalData::SetPlayerStar(12);
    };
    o.observe = [&](GameManager&) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (!ui->GetPanel(UIType::MAIN)) return;
        if (step == 0 && t >= 1.5) {
            // The box as the main view opens it when it is due.
            step = 5;
            PlayerLocalData::SetDailyTime(DateTime());
            ui->ShowPanel(UIType::DAILY, true);
        } else if (step == 5 && t >= 3.0) {
            step = 1;
            auto* d = ui->GetPanel<DailyPanel>(UIType::DAILY);
            if (!d) {
                engine::App::Quit();
                return;
            }
            Save(dir + "/daily.png");
            facts["daily"] = {{"coin", RectOf(d->coinIcon.Get())},
                              {"video", RectOf(d->videoBtn.Get())},
                              {"faults", Faults(d)}};
            ui->HidePanel(UIType::DAILY, false);
            // One daily task reached, then the task screen.
            TaskManager* tm = TaskManager::Instance();
            TaskData& first = tm->DailyTaskList().front();
            tm->AddCompValueByType(first.taskType, first.taskNum);
            ui->ShowPanel(UIType::TASK, true);
        } else if (step == 1 && t >= 4.0) {
            step = 2;
            auto* p = ui->GetPanel<TaskPanel>(UIType::TASK);
            Save(dir + "/task.png");
            engine::GameObject* row = p->taskView->gameObject()->GetChild(0);
            facts["task"] = {{"claim", RectOf(row->Find("getBtn"))},
                             {"row", RectOf(row)},
                             {"faults", Faults(p)}};
            ui->HidePanel(UIType::TASK, false);
            for (const auto& s : DataManager::Instance()->GetAllSongList("normal"))
                if (s && !s->isAd) {
                    auto* r = dynamic_cast<RankPanel*>(ui->ShowPanel(UIType::RANK, true));
                    r->InitData(s);
                    break;
                }
        } else if (step == 2 && t >= 5.0) {
            step = 3;
            auto* p = ui->GetPanel<RankPanel>(UIType::RANK);
            Save(dir + "/rank.png");
            engine::GameObject* first = p->rankListView->gameObject()->GetChild(0);
            facts["rank"] = {{"medal", RectOf(first->Find("imRank"))},
                             {"signIn", RectOf(p->facebookNode.Get())},
                             {"faults", Faults(p)}};
            ui->HidePanel(UIType::RANK, false);
            ui->ShowPanel(UIType::CHALLENGE, true);
        } else if (step == 3 && t >= 6.0) {
            step = 4;
            auto* p = ui->GetPanel<ChanllengePanel>(UIType::CHALLENGE);
            Save(dir + "/challenge.png");
            facts["challenge"] = {{"play", RectOf(p->btnPlay->gameObject())},
                                  {"step1", RectOf(p->ladderGray[0].Get())},
                                  {"faults", Faults(p)}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    return GameFlow(o).Run();
}

struct Px {
    int r, g, b;
};
Px Mean(const engine::Texture& t, const json& rect, int half, float fx = 0.5f) {
    const float cx = float(rect["x"]) + float(rect["w"]) * fx,
                cy = float(rect["y"]) + float(rect["h"]) / 2;
    long s[3] = {0, 0, 0};
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const uint32_t p = t.PixelAt(int(cx) + dx, int(cy) + dy);
            s[0] += int(p >> 24);
            s[1] += int((p >> 16) & 255);
            s[2] += int((p >> 8) & 255);
            ++n;
        }
    return {int(s[0] / n), int(s[1] / n), int(s[2] / n)};
}
bool Gold(Px p) {
    return p.r > 180 && p.g > 120 && p.b < 120 && p.r > p.b + 90;
}
bool Green(Px p) {
    return p.g > p.r + 40 && p.g > p.b + 30;
}
bool Blue(Px p) {
    return p.b > p.r + 60 && p.b > 120;
}

std::shared_ptr<engine::Texture> Frame(const fs::path& dir, const std::string& name) {
    auto t = engine::Texture::LoadFile((dir / name).string(), name);
    if (const char* keep = std::getenv("TAVORIX_KEEP_FRAMES"))  // to look at them by eye
        fs::copy_file(dir / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    return t;
}

}  // namespace

TEST(WindowRun, ThreadedRewardScreensAreDrawnUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_REWARD_WINDOW_CHILD")) std::_Exit(Child(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (song list)";
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    char pattern[] = "/tmp/tavorix-reward-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("TAVORIX_REWARD_WINDOW_CHILD=" + dir.string());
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
        self,       "--gtest_filter=WindowRun.ThreadedRewardScreensAreDrawnUnderXvfb"};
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
    ASSERT_TRUE(fs::exists(dir / "facts.json")) << "the four frames were never reached";
    std::ifstream in(dir / "facts.json");
    const json f = json::parse(in);
    auto daily = Frame(dir, "daily.png");
    auto task = Frame(dir, "task.png");
    auto rank = Frame(dir, "rank.png");
    auto challenge = Frame(dir, "challenge.png");
    fs::remove_all(dir);
    ASSERT_EQ(daily->width(), kW);

    for (const char* screen : {"daily", "task", "rank", "challenge"}) {
        SCOPED_TRACE(screen);
        EXPECT_EQ(f[screen]["faults"]["cut"], json::array()) << "texts that do not fit";
        EXPECT_EQ(f[screen]["faults"]["small"], json::array()) << "buttons under 44 px";
    }
    // The daily box: its coin is gold, the video offer is a green button.
    EXPECT_TRUE(Gold(Mean(*daily, f["daily"]["coin"], 2, 0.2f)));
    EXPECT_TRUE(Green(Mean(*daily, f["daily"]["video"], 2, 0.08f)));
    // The task screen: the reached task's claim button is green (claimable).
    EXPECT_TRUE(Green(Mean(*task, f["task"]["claim"], 2, 0.15f)));
    // The board: the first row carries the gold medal; the sign-in prompt is a blue button.
    EXPECT_TRUE(Gold(Mean(*rank, f["rank"]["medal"], 2)));
    EXPECT_TRUE(Blue(Mean(*rank, f["rank"]["signIn"], 2)));
    // The challenge: the play button is green (the normal level), day 1 is still grey.
    EXPECT_TRUE(Green(Mean(*challenge, f["challenge"]["play"], 2, 0.15f)));
    const Px gray = Mean(*challenge, f["challenge"]["step1"], 2);
    EXPECT_LT(std::abs(gray.r - gray.b), 40) << "the grey cover of day 1";
}

}  // namespace tavorix
