// A battle in the real window: under Xvfb a child process started through xvfb-run presses the
// main view's battle button and saves three frames (the matching screen with every card lit, the
// battle run with its four score cards, the result screen) with the screen rectangles of what
// matters in each; the pictures are checked here.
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
#include "delivery/down_load_panel.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_script.h"
#include "events/event_manager.h"
#include "gameplay/battle_ui_logic.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/battle_end_panel.h"
#include "ui/main_view.h"
#include "ui/match_panel.h"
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

int BattleChild(const std::string& dir) {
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
    engine::Random::Seed(3);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.menus = true;
    o.bot = BotMode::Parse("perfect");
    json facts;
    int step = 0;
    double mark = 0.0;
    o.onStart = [] {
        PlayerLocalData::SetDailyTime(Clock::Now());
        PlayerLocalData::SetPlayerStar(30);
        PlayerLocalData::SetPower(5);
        // The server's songs as if downloaded before (no content server here): the draw may
        // pick any song.
        const std::string served =
            std::string(TAVORIX_TEST_BUILD_DIR) + "/content-server/TavorixColor/";
        for (const SongDataPtr& s : DataManager::Instance()->SongDataList()) {
            if (!s || DownLoadPanel::HasBuiltInAudio(*s)) continue;
            std::error_code ec;
            fs::copy_file(served + "music/" + s->SongName + ".mp3",
                          DownLoadPanel::MusicDevicePath(*s), ec);
            fs::create_directories(fs::path(DownLoadPanel::LevelDevicePath(*s)).parent_path(), ec);
            fs::copy_file(served + "level/" + s->SongName + "-hard.json",
                          DownLoadPanel::LevelDevicePath(*s), ec);
        }
    };
    o.observe = [&](GameManager& gm) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (step == 0 && t >= 2.0) {
            step = 1;
            engine::ui::UIScript::Click("UIManager/MainView/frame/buttom/btnBattle");
        } else if (step == 1) {
            auto* mp = ui->GetPanel<MatchPanel>(UIType::MATCH);
            if (mp && mp->matchTime >= mp->matchSucesTime + 0.35f && !mp->isSelectSong) {
                step = 2;
                Save(dir + "/match.png");
                json cards = json::array();
                for (auto& p : mp->persons) cards.push_back(RectOf(p.root));
                facts["match"] = {{"cards", cards}};
            }
        } else if (step == 2 && gm.IsPlay() && gm.landings >= 3) {
            step = 3;
            Save(dir + "/battle.png");
            json cards = json::array();
            for (BattleUserItem* c : gm.battleUI->battleUsers)
                cards.push_back({{"score", RectOf(c->score->gameObject())},
                                 {"player", c->IsPlayer()},
                                 {"value", c->data ? c->data->score : -1}});
            facts["battle"] = {{"cards", cards}};
            // The ball falls: the result screen follows; its opponents play on, quickly.
            GameSceneBus::Instance().PostNotification(GameSceneEvent::Death, nullptr);
            engine::Time::SetTimeScale(20.0f);
        } else if (step == 3) {
            auto* ep = ui->GetPanel<BattleEndPanel>(UIType::BATTLEEND);
            if (ep && ep->isSettlement) {
                engine::Time::SetTimeScale(1.0f);
                step = 4;
                mark = t;
            }
        } else if (step == 4 && t >= mark + 0.6) {
            step = 5;
            Save(dir + "/result.png");
            auto* ep = ui->GetPanel<BattleEndPanel>(UIType::BATTLEEND);
            json rows = json::array();
            for (size_t i = 0; i < ep->persons.size(); ++i)
                rows.push_back({{"rect", RectOf(ep->persons[i].root)},
                                {"player", ep->userList[i]->id == "8888"},
                                {"score", ep->userList[i]->score}});
            facts["result"] = {{"rows", rows}, {"reward", ep->lastReward}};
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

TEST(WindowRun, ThreadedBattleScreensAreDrawnUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_BATTLE_WINDOW_CHILD")) std::_Exit(BattleChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    char pattern[] = "/tmp/tavorix-battle-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("TAVORIX_BATTLE_WINDOW_CHILD=" + dir.string());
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
        self,       "--gtest_filter=WindowRun.ThreadedBattleScreensAreDrawnUnderXvfb"};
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
    auto match = Frame(dir, "match.png");
    auto battle = Frame(dir, "battle.png");
    auto result = Frame(dir, "result.png");
    fs::remove_all(dir);
    ASSERT_EQ(match->width(), kW);

    // Matching: every card is lit, its rim the orange of a found player.
    // (The last card may still be in its pop, a little larger than its rectangle: the rim is
    // looked for across the rectangle's left edge.)
    for (const json& c : f["match"]["cards"]) {
        bool orange = false;
        for (float dx = -10.0f; dx <= 6.0f && !orange; dx += 1.0f) {
            const Px rim = At(*match, float(c["x"]) + dx, float(c["y"]) + float(c["h"]) / 2);
            orange = rim.r > 200 && rim.g > 100 && rim.g < 180 && rim.b < 90;
        }
        EXPECT_TRUE(orange) << "card at x " << float(c["x"]);
    }
    // The run: four score cards; the player's score in white, the opponents' in yellow.
    ASSERT_EQ(f["battle"]["cards"].size(), 4u);
    for (const json& c : f["battle"]["cards"]) {
        const json& r = c["score"];
        int gold = 0, white = 0;
        for (float y = r["y"]; y < float(r["y"]) + float(r["h"]); y += 1.0f)
            for (float x = r["x"]; x < float(r["x"]) + float(r["w"]); x += 1.0f) {
                const Px p = At(*battle, x, y);
                gold += Gold(p);
                white += p.r > 200 && p.g > 200 && p.b > 200;
            }
        if (c["player"].get<bool>()) {
            EXPECT_GT(white, 10);
            EXPECT_EQ(gold, 0);
        } else {
            EXPECT_GT(gold, 10);
        }
    }
    // The result: rows by score, the player's row on its own background.
    const json& rows = f["result"]["rows"];
    ASSERT_EQ(rows.size(), 4u);
    auto bgAt = [&](const json& row) {
        const json& r = row["rect"];
        return Mean(*result, float(r["x"]) + float(r["w"]) * 0.75f, float(r["y"]) + 6.0f, 1);
    };
    int playerRows = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            EXPECT_GE(rows[i - 1]["score"].get<int>(), rows[i]["score"].get<int>());
        }
        if (!rows[i]["player"].get<bool>()) continue;
        ++playerRows;
        for (size_t k = 0; k < 4; ++k)
            if (k != i) {
                EXPECT_GT(Distance(bgAt(rows[i]), bgAt(rows[k])), 60) << "row " << k;
            }
    }
    EXPECT_EQ(playerRows, 1);
}

}  // namespace tavorix
