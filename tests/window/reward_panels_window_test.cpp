// The daily reward box, the task screen, the leaderboard and the daily challenge screen in the
// real window: under Xvfb with Mesa's software renderer a child process started through
// xvfb-run opens each screen over the main view, saves a frame of it with the screen rectangles
// of what matters, and the pictures are checked here. Every screen is also checked for texts that
// do not fit their boxes and for buttons smaller than a finger (44 px).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "data/challenge_manager.h"
#include "data/data_manager.h"
#include "data/task_manager.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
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
#include "window/window_support.h"

namespace tavorix {
namespace {

using nlohmann::json;

constexpr int kW = 540, kH = 960;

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
    PrepareWindowChild(dir, 5);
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
            SaveFrame(dir + "/daily.png");
            facts["daily"] = {{"coin", ScreenRect(d->coinIcon.Get())},
                              {"video", ScreenRect(d->videoBtn.Get())},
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
            SaveFrame(dir + "/task.png");
            engine::GameObject* row = p->taskView->gameObject()->GetChild(0);
            facts["task"] = {{"claim", ScreenRect(row->Find("getBtn"))},
                             {"row", ScreenRect(row)},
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
            SaveFrame(dir + "/rank.png");
            engine::GameObject* first = p->rankListView->gameObject()->GetChild(0);
            facts["rank"] = {{"medal", ScreenRect(first->Find("imRank"))},
                             {"signIn", ScreenRect(p->facebookNode.Get())},
                             {"faults", Faults(p)}};
            ui->HidePanel(UIType::RANK, false);
            ui->ShowPanel(UIType::CHALLENGE, true);
        } else if (step == 3 && t >= 6.0) {
            step = 4;
            auto* p = ui->GetPanel<ChanllengePanel>(UIType::CHALLENGE);
            SaveFrame(dir + "/challenge.png");
            facts["challenge"] = {{"play", ScreenRect(p->btnPlay->gameObject())},
                                  {"step1", ScreenRect(p->ladderGray[0].Get())},
                                  {"faults", Faults(p)}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    return GameFlow(o).Run();
}

// The mean of a small square at a fraction fx across a widget's rectangle, half-way down.
Px MeanIn(const engine::Texture& t, const json& rect, int half, float fx = 0.5f) {
    return Mean(t, float(rect["x"]) + float(rect["w"]) * fx,
                float(rect["y"]) + float(rect["h"]) / 2, half);
}
bool Green(Px p) {
    return p.g > p.r + 40 && p.g > p.b + 30;
}
bool Blue(Px p) {
    return p.b > p.r + 60 && p.b > 120;
}

}  // namespace

TEST(WindowRun, ThreadedRewardScreensAreDrawnUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_REWARD_WINDOW_CHILD")) std::_Exit(Child(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (song list)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_REWARD_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the four frames were never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto daily = LoadFrame(child, "daily.png");
    auto task = LoadFrame(child, "task.png");
    auto rank = LoadFrame(child, "rank.png");
    auto challenge = LoadFrame(child, "challenge.png");
    ASSERT_EQ(daily->width(), kW);

    for (const char* screen : {"daily", "task", "rank", "challenge"}) {
        SCOPED_TRACE(screen);
        EXPECT_EQ(f[screen]["faults"]["cut"], json::array()) << "texts that do not fit";
        EXPECT_EQ(f[screen]["faults"]["small"], json::array()) << "buttons under 44 px";
    }
    // The daily box: its coin is gold, the video offer is a green button.
    EXPECT_TRUE(Gold(MeanIn(*daily, f["daily"]["coin"], 2, 0.2f)));
    EXPECT_TRUE(Green(MeanIn(*daily, f["daily"]["video"], 2, 0.08f)));
    // The task screen: the reached task's claim button is green (claimable).
    EXPECT_TRUE(Green(MeanIn(*task, f["task"]["claim"], 2, 0.15f)));
    // The board: the first row carries the gold medal; the sign-in prompt is a blue button.
    EXPECT_TRUE(Gold(MeanIn(*rank, f["rank"]["medal"], 2)));
    EXPECT_TRUE(Blue(MeanIn(*rank, f["rank"]["signIn"], 2)));
    // The challenge: the play button is green (the normal level), day 1 is still grey.
    EXPECT_TRUE(Green(MeanIn(*challenge, f["challenge"]["play"], 2, 0.15f)));
    const Px gray = MeanIn(*challenge, f["challenge"]["step1"], 2);
    EXPECT_LT(std::abs(gray.r - gray.b), 40) << "the grey cover of day 1";
}

}  // namespace tavorix
