// A battle in the real window: under Xvfb a child process started through xvfb-run presses the
// main view's battle button and saves three frames (the matching screen with every card lit, the
// battle run with its four score cards, the result screen) with the screen rectangles of what
// matters in each; the pictures are checked here.
#include <gtest/gtest.h>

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
#include "engine/ui/ui_script.h"
#include "events/event_manager.h"
#include "gameplay/battle_ui_logic.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/battle_end_panel.h"
#include "ui/down_load_panel.h"
#include "ui/main_view.h"
#include "ui/match_panel.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kW = 540, kH = 960;

int BattleChild(const std::string& dir) {
    PrepareWindowChild(dir, 3);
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
                SaveFrame(dir + "/match.png");
                json cards = json::array();
                for (auto& p : mp->persons) cards.push_back(ScreenRect(p.root));
                facts["match"] = {{"cards", cards}};
            }
        } else if (step == 2 && gm.IsPlay() && gm.judge.landings >= 3) {
            step = 3;
            SaveFrame(dir + "/battle.png");
            json cards = json::array();
            for (BattleUserItem* c : gm.battleUI->battleUsers)
                cards.push_back({{"score", ScreenRect(c->score->gameObject())},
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
            SaveFrame(dir + "/result.png");
            auto* ep = ui->GetPanel<BattleEndPanel>(UIType::BATTLEEND);
            json rows = json::array();
            for (size_t i = 0; i < ep->persons.size(); ++i)
                rows.push_back({{"rect", ScreenRect(ep->persons[i].root)},
                                {"player", ep->userList[i]->id == "8888"},
                                {"score", ep->userList[i]->score}});
            facts["result"] = {{"rows", rows}, {"reward", ep->lastReward}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    return GameFlow(o).Run();
}

}  // namespace

TEST(WindowRun, ThreadedBattleScreensAreDrawnUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_BATTLE_WINDOW_CHILD")) std::_Exit(BattleChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_BATTLE_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the three frames were never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto match = LoadFrame(child, "match.png");
    auto battle = LoadFrame(child, "battle.png");
    auto result = LoadFrame(child, "result.png");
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
