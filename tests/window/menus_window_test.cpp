// The menus in the real window: under Xvfb with Mesa's software renderer the game opens on the
// main view; a child process started through xvfb-run saves three frames (the main view, a song
// row whose download is under way, the grade panel) with the screen rectangles of what matters in
// each, and the pictures are checked there.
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

#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/grade_panel.h"
#include "ui/loop_scroll_content.h"
#include "ui/main_view.h"
#include "ui/song_item.h"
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

int MenusChild(const std::string& dir) {
    std::ofstream(dir + "/started") << "1";
    // The shipped settings with a content server that is not there: covers that are not built
    // in stay the default picture.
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
        PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the view
        PlayerLocalData::SetPlayerStar(12);
        PlayerLocalData::SetCoin(1250);
    };
    o.observe = [&](GameManager&) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        auto* main = ui->GetPanel<MainView>(UIType::MAIN);
        if (!main) return;
        if (step == 0 && t >= 2.0) {
            // The main view, settled: the recommended song's cover.
            step = 1;
            Save(dir + "/main.png");
            const auto& cover = main->curSongPic->sprite();
            facts["main"] = {{"cover", RectOf(main->curSongPic->gameObject())},
                             {"coverName", cover ? cover->name : ""},
                             {"coverIsFile", cover && !cover->procedural()}};
            if (cover && cover->pixels) {
                // The picture's own colour at its centre, to find it on the screen.
                const auto& p = *cover->pixels;
                long sum[3] = {0, 0, 0};
                int n = 0;
                for (int y = cover->height / 2 - 3; y <= cover->height / 2 + 3; ++y)
                    for (int x = cover->width / 2 - 3; x <= cover->width / 2 + 3; ++x) {
                        const size_t i = (size_t(y) * size_t(cover->width) + size_t(x)) * 4;
                        for (int c = 0; c < 3; ++c) sum[c] += p[i + size_t(c)];
                        ++n;
                    }
                facts["main"]["coverRgb"] = {sum[0] / n, sum[1] / n, sum[2] / n};
            }
            // The first row's song is being downloaded: half of it is there.
            SongItem* row = main->songListView->Items().front();
            SongItem::SetSongDownloadProgress(row->curSong->SongName, 0.5f);
        } else if (step == 1 && t >= 2.5) {
            step = 2;
            Save(dir + "/item.png");
            SongItem* row = main->songListView->Items().front();
            facts["item"] = {{"bar", RectOf(row->downloadBar.Get())},
                             {"barShown", row->downloadBar->activeInHierarchy()},
                             {"name", RectOf(row->songNameText->gameObject())}};
            SongItem::SetSongDownloadProgress(row->curSong->SongName, -1.0f);
            // The grade panel of a song of four levels, its normal level at two stars.
            for (const auto& s : DataManager::Instance()->GetAllSongList("normal"))
                if (DataManager::Instance()->GetLevelListBySongID(s->SongID).size() == 4) {
                    SongItem::FirstLevel(s)->SetLevelStar(2);
                    auto* g = dynamic_cast<GradePanel*>(ui->ShowPanel(UIType::GRADE, true));
                    g->InitData(s);
                    break;
                }
        } else if (step == 2 && t >= 3.5) {
            step = 3;
            Save(dir + "/grade.png");
            auto* g = ui->GetPanel<GradePanel>(UIType::GRADE);
            json stars = json::array();
            for (int i = 1; i <= 3; ++i)
                stars.push_back(
                    RectOf(g->FindWidget("frame/rows/normal/star" + std::to_string(i))));
            facts["grade"] = {{"stars", stars},
                              {"play", RectOf(g->FindWidget("frame/rows/normal/Button_play"))}};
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
Px Mean(const engine::Texture& t, float cx, float cy, int half) {
    long s[3] = {0, 0, 0};
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            Px p = At(t, cx + float(dx), cy + float(dy));
            s[0] += p.r;
            s[1] += p.g;
            s[2] += p.b;
            ++n;
        }
    return {int(s[0] / n), int(s[1] / n), int(s[2] / n)};
}
int Distance(Px a, Px b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}
// Gold: strong red and green, little blue.
bool Gold(Px p) {
    return p.r > 180 && p.g > 120 && p.b < 120 && p.r > p.b + 90;
}

std::shared_ptr<engine::Texture> Frame(const fs::path& dir, const std::string& name) {
    auto t = engine::Texture::LoadFile((dir / name).string(), name);
    if (const char* keep = std::getenv("TAVORIX_KEEP_FRAMES"))  // to look at them by eye
        fs::copy_file(dir / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    return t;
}

}  // namespace

TEST(WindowRun, ThreadedMenusAreDrawnWithCoverProgressAndStarsUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_MENUS_WINDOW_CHILD")) std::_Exit(MenusChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (covers, song list)";
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    char pattern[] = "/tmp/tavorix-menus-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("TAVORIX_MENUS_WINDOW_CHILD=" + dir.string());
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("ALSOFT_DRIVERS=null");
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {
        "xvfb-run",
        "-a",
        "-s",
        "-screen 0 540x960x24 -nolisten tcp",
        self,
        "--gtest_filter=WindowRun.ThreadedMenusAreDrawnWithCoverProgressAndStarsUnderXvfb"};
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
    ASSERT_TRUE(fs::exists(dir / "facts.json")) << "the three frames were never reached";
    std::ifstream in(dir / "facts.json");
    const json f = json::parse(in);
    auto main = Frame(dir, "main.png");
    auto item = Frame(dir, "item.png");
    auto grade = Frame(dir, "grade.png");
    fs::remove_all(dir);
    ASSERT_EQ(main->width(), kW);
    ASSERT_EQ(main->height(), kH);

    // The main view: the recommended song's own picture fills its card's disc.
    const json& m = f["main"];
    ASSERT_TRUE(m["coverIsFile"].get<bool>()) << "the card shows " << m["coverName"];
    const float cx = float(m["cover"]["x"]) + float(m["cover"]["w"]) / 2;
    const float cy = float(m["cover"]["y"]) + float(m["cover"]["h"]) / 2;
    ASSERT_GT(float(m["cover"]["w"]), 100.0f) << "the cover is big enough to see";
    const Px want{m["coverRgb"][0], m["coverRgb"][1], m["coverRgb"][2]};
    EXPECT_LT(Distance(Mean(*main, cx, cy, 3), want), 60)
        << "the cover's centre on the screen has the picture's colour";

    // A row being downloaded: its bar is filled to the middle.
    const json& b = f["item"]["bar"];
    ASSERT_TRUE(f["item"]["barShown"].get<bool>());
    const float bx = b["x"], by = float(b["y"]) + float(b["h"]) / 2, bw = b["w"];
    const Px fillL = Mean(*item, bx + bw * 0.15f, by, 1),
             fillM = Mean(*item, bx + bw * 0.4f, by, 1);
    const Px emptyM = Mean(*item, bx + bw * 0.6f, by, 1),
             emptyR = Mean(*item, bx + bw * 0.85f, by, 1);
    EXPECT_LT(Distance(fillL, fillM), 40) << "the first half is one fill";
    EXPECT_LT(Distance(emptyM, emptyR), 40) << "the second half is one background";
    EXPECT_GT(Distance(fillM, emptyM), 90) << "fill and background differ at the middle";

    // The grade panel: the normal level's first two stars full (gold), the third empty.
    const json& st = f["grade"]["stars"];
    auto starPx = [&](int i) {
        return Mean(*grade, float(st[i]["x"]) + float(st[i]["w"]) / 2,
                    float(st[i]["y"]) + float(st[i]["h"]) / 2, 2);
    };
    EXPECT_TRUE(Gold(starPx(0)));
    EXPECT_TRUE(Gold(starPx(1)));
    EXPECT_FALSE(Gold(starPx(2)));
    EXPECT_GE(float(f["grade"]["play"]["h"]), 44.0f) << "the play button is a touch target";
}

}  // namespace tavorix
