// The menus in the real window: under Xvfb with Mesa's software renderer the game opens on the
// main view; a child process started through xvfb-run saves three frames (the main view, a song
// row whose download is under way, the grade panel) with the screen rectangles of what matters in
// each, and the pictures are checked there. A second child plays a run to its revive offer and
// its game-over screen and saves both.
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
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "ui/game_over_panel.h"
#include "ui/grade_panel.h"
#include "ui/loop_scroll_content.h"
#include "ui/main_view.h"
#include "ui/number_format.h"
#include "ui/revive_panel.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"
#include "window/window_support.h"

namespace tavorix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kW = 540, kH = 960;

int MenusChild(const std::string& dir) {
    // The shipped settings with a content server that is not there: covers that are not built
    // in stay the default picture.
    PrepareWindowChild(dir, 5);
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
        // The second row's song was played before: two stars and a best score.
        const auto& songs = DataManager::Instance()->GetAllSongList("normal");
        if (songs.size() > 1) {
            SongItem::FirstLevel(songs[1])->SetLevelStar(2);
            SongItem::FirstLevel(songs[1])->SetLevelScore(12345);
        }
    };
    o.observe = [&](GameManager&) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        auto* main = ui->GetPanel<MainView>(UIType::MAIN);
        if (!main) return;
        if (step == 0 && t >= 2.0) {
            // The main view, settled: the recommended song's cover.
            step = 1;
            SaveFrame(dir + "/main.png");
            const auto& cover = main->curSongPic->sprite();
            facts["main"] = {{"cover", ScreenRect(main->curSongPic->gameObject())},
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
            // The played row: its best score under its stars, clear of the stars and buttons.
            for (SongItem* r : main->songListView->Items())
                if (r->idx == 1)
                    facts["main"]["played"] = {
                        {"best", ScreenRect(r->textBest->gameObject())},
                        {"bestShown", r->textBest->gameObject()->activeInHierarchy()},
                        {"bestText", r->textBest->text()},
                        {"stars", ScreenRect(r->gradeObj[2]->gameObject())},
                        {"fav", ScreenRect(r->favBtn.Get())},
                        {"row", ScreenRect(r->imBg->gameObject())}};
            // The first row's song is being downloaded: half of it is there.
            SongItem* row = main->songListView->Items().front();
            SongItem::SetSongDownloadProgress(row->curSong->SongName, 0.5f);
        } else if (step == 1 && t >= 2.5) {
            step = 2;
            SaveFrame(dir + "/item.png");
            SongItem* row = main->songListView->Items().front();
            facts["item"] = {{"bar", ScreenRect(row->downloadBar.Get())},
                             {"barShown", row->downloadBar->activeInHierarchy()},
                             {"name", ScreenRect(row->songNameText->gameObject())}};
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
            SaveFrame(dir + "/grade.png");
            auto* g = ui->GetPanel<GradePanel>(UIType::GRADE);
            json stars = json::array();
            for (int i = 1; i <= 3; ++i)
                stars.push_back(
                    ScreenRect(g->FindWidget("frame/rows/normal/star" + std::to_string(i))));
            facts["grade"] = {{"stars", stars},
                              {"play", ScreenRect(g->FindWidget("frame/rows/normal/Button_play"))}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    return GameFlow(o).Run();
}

// A run of the first built-in song in the window, missed at its twelfth landing: the revive offer
// (left alone a moment, then declined by the bot) and the game-over screen once its score has
// counted up.
int ResultsChild(const std::string& dir) {
    PrepareWindowChild(dir, 7);
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = kW;
    o.app.height = kH;
    o.bot = BotMode::Parse("miss-at:12");
    o.sceneIndex = 2;
    o.reviveHold = 1.5;
    o.gameOverHold = 30.0;  // the child quits from the results
    o.onStart = [] { PlayerLocalData::SetCoin(150); };
    json facts;
    double reviveFrom = -1.0, overFrom = -1.0, countedFrom = -1.0;
    o.observe = [&](GameManager& gm) {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::Instance();
        if (ui->IsActive(UIType::REVIVE) && reviveFrom < 0) reviveFrom = t;
        if (reviveFrom >= 0 && t - reviveFrom >= 1.0 && !facts.contains("revive")) {
            // Shown, settled, and still untouched.
            SaveFrame(dir + "/revive.png");
            auto* r = ui->GetPanel<RevivePanel>(UIType::REVIVE);
            facts["revive"] = {{"coin", ScreenRect(r->FindWidget("frame/btnCoin"))},
                               {"video", ScreenRect(r->FindWidget("frame/btnVideo"))},
                               {"frame", ScreenRect(r->FindWidget("frame"))},
                               {"timeText", r->timeText->text()},
                               {"timeLeft", r->reviveTime}};
        }
        if (ui->IsActive(UIType::GAMEOVER) && gm.runOver != GameManager::RunOver::None &&
            overFrom < 0)
            overFrom = t;
        // The score counts up a step a frame (however slow the frames); the new best shows
        // after 1 s. The frame is taken once both are there (or the wait gives up).
        auto* g = overFrom >= 0 ? ui->GetPanel<GameOverPanel>(UIType::GAMEOVER) : nullptr;
        if (g && countedFrom < 0 && g->scoreText->text() == FormatN0(gm.judge.Score()))
            countedFrom = t;
        // A few frames more, so the frame read back is one drawn with the final score.
        const bool counted = countedFrom >= 0 && t - countedFrom >= 0.2 && t - overFrom >= 2.0;
        if (g && (counted || t - overFrom >= 30.0)) {
            SaveFrame(dir + "/gameover.png");
            auto* rt = engine::ui::RectOf(g->scoreText->gameObject());
            const json rect = ScreenRect(g->scoreText->gameObject());
            facts["gameover"] = {
                {"score", ScreenRect(g->scoreText->gameObject())},
                {"scoreShown", g->scoreText->text()},
                {"scoreBooked", FormatN0(gm.judge.Score())},
                // The digits' width on the screen: the text's own width in the canvas's scale.
                {"inkWidth", g->scoreText->preferredWidth() * float(rect["w"]) / rt->rect().width},
                {"again", ScreenRect(g->btnAgain.Get())},
                {"home", ScreenRect(g->closeBtn.Get())}};
            std::ofstream(dir + "/facts.json") << facts.dump(1);
            engine::App::Quit();
        }
    };
    return GameFlow(o).Run();
}

}  // namespace

TEST(WindowRun, ThreadedTheReviveOfferAndTheGameOverScoreAreDrawnUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_RESULTS_WINDOW_CHILD"))
        std::_Exit(ResultsChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (songs)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_RESULTS_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the results were never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    ASSERT_TRUE(f.contains("revive")) << "no revive offer before the results";
    auto revive = LoadFrame(child, "revive.png");
    auto over = LoadFrame(child, "gameover.png");

    // The revive offer: the coin button is the yellow of its picture, the video button green,
    // both set off from the panel behind them, and big enough to tap.
    const json& r = f["revive"];
    // A second or so of the countdown is gone (no tap took any), shown as a whole number.
    EXPECT_GT(float(r["timeLeft"]), 2.5f);
    EXPECT_LT(float(r["timeLeft"]), 4.2f);
    EXPECT_EQ(r["timeText"], FormatF0(double(r["timeLeft"])));
    auto inside = [](const json& rect, float fx, float fy) {
        return std::pair<float, float>{float(rect["x"]) + float(rect["w"]) * fx,
                                       float(rect["y"]) + float(rect["h"]) * fy};
    };
    // Near the top edge of each button, clear of its icon and label.
    const auto [cx, cy] = inside(r["coin"], 0.5f, 0.12f);
    const auto [vx, vy] = inside(r["video"], 0.5f, 0.12f);
    const Px coin = Mean(*revive, cx, cy, 2), video = Mean(*revive, vx, vy, 2);
    const Px panel = Mean(*revive, cx, float(r["coin"]["y"]) - 14.0f, 2);
    EXPECT_TRUE(coin.r > 200 && coin.g > 150 && coin.r > coin.b + 80)
        << "yellow: " << coin.r << "," << coin.g << "," << coin.b;
    EXPECT_GT(video.g, video.r + 40) << "green: " << video.r << "," << video.g << "," << video.b;
    EXPECT_GT(Distance(coin, panel), 120) << "the button stands out from the panel";
    for (const char* b : {"coin", "video"}) EXPECT_GE(float(r[b]["h"]), 44.0f) << b;

    // The game-over screen: the booked score in gold digits, centred in its line, as wide as
    // the text it shows (nothing cut), and nothing gold beside it.
    const json& g = f["gameover"];
    EXPECT_EQ(g["scoreShown"], g["scoreBooked"]);
    const json& sr = g["score"];
    const float y = float(sr["y"]) + float(sr["h"]) / 2, x0 = sr["x"], w = sr["w"];
    int left = -1, right = -1;
    for (int x = int(x0); x < int(x0 + w); ++x) {
        bool ink = false;
        for (int dy = -12; dy <= 12 && !ink; dy += 2) ink = Gold(At(*over, float(x), y + dy));
        if (ink) {
            if (left < 0) left = x;
            right = x;
        }
    }
    ASSERT_GE(left, 0) << "no gold digits in the score line";
    const float ink = float(right - left + 1), want = g["inkWidth"];
    EXPECT_NEAR(ink, want, want * 0.2f + 4.0f) << "the digits span the text's width";
    EXPECT_NEAR((left + right) / 2.0f, x0 + w / 2, 10.0f) << "centred";
    for (const char* b : {"again", "home"}) {
        ASSERT_FALSE(g[b].is_null()) << b;
        EXPECT_GE(float(g[b]["h"]), 44.0f) << b;
    }
}

TEST(WindowRun, ThreadedMenusAreDrawnWithCoverProgressAndStarsUnderXvfb) {
    if (const char* dir = std::getenv("TAVORIX_MENUS_WINDOW_CHILD")) std::_Exit(MenusChild(dir));
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (covers, song list)";
    if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed: the window test needs Xvfb";
    const XvfbChild child("TAVORIX_MENUS_WINDOW_CHILD");
    if (!child.started()) GTEST_SKIP() << child.Describe();
    ASSERT_TRUE(child.succeeded()) << child.Describe();
    ASSERT_TRUE(child.Has("facts.json")) << "the three frames were never reached";
    std::ifstream in(child.dir() / "facts.json");
    const json f = json::parse(in);
    auto main = LoadFrame(child, "main.png");
    auto item = LoadFrame(child, "item.png");
    auto grade = LoadFrame(child, "grade.png");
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

    // A played row shows its best score inside the row, below its stars, left of its buttons.
    const json& p = m["played"];
    ASSERT_TRUE(p["bestShown"].get<bool>());
    EXPECT_EQ(p["bestText"], "Best: 12,345");
    const float bestTop = p["best"]["y"], bestBottom = bestTop + float(p["best"]["h"]);
    EXPECT_GE(bestTop, float(p["stars"]["y"]) + float(p["stars"]["h"]) - 1.0f);
    EXPECT_LE(bestBottom, float(p["row"]["y"]) + float(p["row"]["h"]));
    EXPECT_LE(float(p["best"]["x"]) + float(p["best"]["w"]), float(p["fav"]["x"]));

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
