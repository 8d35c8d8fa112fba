// The game from one run to the next, headless: the built-in songs, the first run, the revive
// offer declined on its panel, the game-over screen left for home and the next song set up, the
// round wrapping, and the options that pick the song and the looks. Then the game played from its
// menus: a song downloaded from the content server, played and shown on its row, and a run that
// is revived once and fails at its second death.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "common/closed_port.h"
#include "data/game_config.h"
#include "download/download_mgr.h"
#include "engine/audio/audio_source.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/run_looks.h"
#include "gameplay/run_support.h"
#include "servers/server_support.h"
#include "ui/down_load_panel.h"
#include "ui/game_over_panel.h"
#include "ui/loop_scroll_content.h"
#include "ui/main_view.h"
#include "ui/number_format.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

// The names the content build marked as built in, in song-list order. The daily songs stand in
// the daily song list, which the challenge reads, not in the song list.
std::vector<std::string> ManifestBuiltIns() {
    std::ifstream in(std::string(TAVORIX_TEST_BUILD_DIR) + "/content-plain/manifest.json");
    std::vector<std::string> names;
    if (!in) return names;
    const nlohmann::json manifest = nlohmann::json::parse(in);
    for (const auto& s : manifest["songs"])
        if (s.value("builtIn", false) && !s.value("daily", false))
            names.push_back(s["name"].get<std::string>());
    return names;
}

std::vector<std::string> Names(const std::vector<SongDataPtr>& songs) {
    std::vector<std::string> names;
    for (const auto& s : songs) names.push_back(s->SongName);
    return names;
}

class GameFlowTest : public RunTest {
protected:
    // Runs the flow headless until stop() holds (checked after every frame) or the frame budget
    // runs out; returns whether stop() held.
    bool RunFlow(GameFlowOptions o, const std::function<bool(GameFlow&, GameManager&)>& stop,
                 int64_t frames = 30000) {
        o.app.headless = true;
        o.app.frames = frames;
        bool stopped = false;
        GameFlow* self = nullptr;
        auto watch = o.observe;
        o.observe = [&](GameManager& gm) {
            if (watch) watch(gm);
            if (!stopped && stop(*self, gm)) {
                stopped = true;
                engine::App::Quit();
            }
        };
        GameFlow flow(std::move(o));
        self = &flow;
        EXPECT_EQ(flow.Run(), 0);
        return stopped;
    }
};

TEST_F(GameFlowTest, BuiltInSongsAreTheFirstLevelsOfSongsWithAudioAndLevelInTheResourceTree) {
    const std::vector<std::string> expected = ManifestBuiltIns();
    ASSERT_GE(expected.size(), 3u) << "the content build ships a few built-in songs";
    const std::vector<SongDataPtr> songs = GameFlow::BuiltInSongs();
    EXPECT_EQ(Names(songs), expected);
    for (const auto& s : songs) {
        // The first row of each song in the list is its normal level.
        EXPECT_EQ(s->Difficulty, SongDifficulty::Normal) << s->SongName;
    }

    // A tree where one song's audio is missing: that song is not built in any more.
    ScratchDir tree;
    const std::string res = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources";
    fs::create_directory_symlink(res + "/GameData", tree.path() + "/GameData");
    fs::create_directory_symlink(res + "/Level", tree.path() + "/Level");
    fs::create_directory(tree.path() + "/Musics");
    const std::string dropped = expected[1];
    for (const auto& e : fs::directory_iterator(res + "/Musics"))
        if (e.path().stem().string() != dropped)
            fs::create_symlink(e.path(), tree.path() + "/Musics/" + e.path().filename().string());
    engine::SetResourceRoot(tree.path());
    engine::World::Reset();  // the data manager reads the song list again, from this tree
    std::vector<std::string> without = expected;
    without.erase(without.begin() + 1);
    EXPECT_EQ(Names(GameFlow::BuiltInSongs()), without);
}

TEST_F(GameFlowTest, AFailedRunDeclinesTheReviveLeavesTheGameOverAndSetsUpTheNextSong) {
    const std::vector<std::string> songs = Names(GameFlow::BuiltInSongs());
    ASSERT_GE(songs.size(), 2u);
    GameFlowOptions o;
    o.bot = BotMode::Parse("miss-at:4");
    o.sceneIndex = 3;
    o.gameOverHold = 0.5;
    std::vector<RunResult> over;
    o.onRunOver = [&](const RunResult& r) { over.push_back(r); };
    bool reviveShown = false;
    double gameOverFrom = -1.0, nextAt = -1.0;
    std::string firstSong;
    o.observe = [&](GameManager& gm) {
        UIManager* ui = UIManager::Instance();
        if (firstSong.empty() && gm.CurrentSong()) firstSong = gm.CurrentSong()->SongName;
        reviveShown = reviveShown || ui->IsActive(UIType::REVIVE);
        if (gameOverFrom < 0 && ui->IsActive(UIType::GAMEOVER))
            gameOverFrom = engine::Time::unscaledTimeAsDouble();
    };
    const bool stopped = RunFlow(o, [&](GameFlow& flow, GameManager&) {
        if (flow.runsStarted() < 2) return false;
        if (nextAt < 0) nextAt = engine::Time::unscaledTimeAsDouble();
        // The next run is set up and waits for its first drag (the bot gives it a few frames).
        return engine::Time::unscaledTimeAsDouble() - nextAt > 0.1;
    });
    ASSERT_TRUE(stopped) << "the flow never set up a second run";

    EXPECT_EQ(firstSong, songs[0]) << "the game opens on the first built-in song";
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].ended, "failed");
    EXPECT_EQ(over[0].song, songs[0]);
    EXPECT_GE(over[0].landings, 3) << "the bot missed about the fourth landing";
    EXPECT_LT(over[0].landings, 10);
    EXPECT_EQ(over[0].reviveOffers, 1);
    EXPECT_TRUE(reviveShown) << "the offer was made before it was declined";
    EXPECT_GE(nextAt - gameOverFrom, 0.5 - 1e-6) << "the game-over screen stays up a moment";

    GameManager* gm = GameManager::Instance();
    ASSERT_NE(gm, nullptr);
    ASSERT_TRUE(gm->CurrentSong());
    EXPECT_EQ(gm->CurrentSong()->SongName, songs[1]);
    EXPECT_EQ(gm->runOver, GameManager::RunOver::None);
    EXPECT_EQ(gm->CurrentSceneIndex(), 3);
    EXPECT_TRUE(gm->gameCanvas->activeSelf()) << "the new run shows its interface";
    EXPECT_NE(gm->currentClip, nullptr) << "the new song's audio is loaded";
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::GAMEOVER));
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::REVIVE));
    EXPECT_FALSE(PlayerLocalData::IsFirstPlay()) << "cleared on leaving the first game over";
}

TEST_F(GameFlowTest, AFinishedRunOfTheLastBuiltInSongWrapsToTheFirst) {
    const std::vector<std::string> songs = Names(GameFlow::BuiltInSongs());
    ASSERT_GE(songs.size(), 2u);
    GameFlowOptions o;
    o.songName = songs.back();
    o.bot = BotMode::Parse("perfect");
    o.gameOverHold = 0.2;
    std::vector<RunResult> over;
    o.onRunOver = [&](const RunResult& r) { over.push_back(r); };
    // The whole song, then the results until their coin-video meter lets the bot go home.
    const bool stopped = RunFlow(
        o, [&](GameFlow& flow, GameManager&) { return flow.runsStarted() == 2; }, 40000);
    ASSERT_TRUE(stopped);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].song, songs.back());
    EXPECT_EQ(over[0].ended, "finished");
    EXPECT_EQ(over[0].plain, 0);
    EXPECT_TRUE(over[0].IsFullCombo);
    ASSERT_TRUE(GameManager::Instance()->CurrentSong());
    EXPECT_EQ(GameManager::Instance()->CurrentSong()->SongName, songs.front());
}

TEST_F(GameFlowTest, TheFirstRunIsTheLevelOrSongAskedForAndTheForcedBallIsSelected) {
    const std::vector<SongDataPtr> songs = GameFlow::BuiltInSongs();
    ASSERT_GE(songs.size(), 3u);
    struct Case {
        std::string song;
        int levelId;
        std::string want;
    } cases[] = {
        {songs[2]->SongName, 0, songs[2]->SongName},
        {"", songs[1]->LevelID, songs[1]->SongName},
    };
    for (const Case& c : cases) {
        GameFlowOptions o;
        o.songName = c.song;
        o.levelId = c.levelId;
        o.ballSkin = 1010;
        std::string got;
        int skin = 0;
        RunFlow(
            o,
            [&](GameFlow&, GameManager& gm) {
                if (!gm.CurrentSong()) return false;
                got = gm.CurrentSong()->SongName;
                skin = gm.ballSkinId;
                return true;
            },
            10);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(skin, 1010);
        EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), std::vector<int>{1010});
    }
}

TEST_F(GameFlowTest, UnknownSongsAndLooksAreRefusedBeforeTheLoopStarts) {
    for (auto [song, level] : {std::pair<std::string, int>{"No Such Song", 0}, {"", 999999}}) {
        GameFlowOptions o;
        o.songName = song;
        o.levelId = level;
        GameFlow flow(o);
        try {
            flow.Run();
            ADD_FAILURE() << "a run of \"" << song << "\" / " << level << " was set up";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(level ? std::to_string(level) : song),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(flow.runsStarted(), 0);
    }
    struct Looks {
        int theme, ball;
        bool ok;
    } looks[] = {{0, 0, true},  {2, 1001, true},  {7, 1012, true},  {1, 0, false},
                 {8, 0, false}, {0, 1000, false}, {0, 1013, false}, {-3, 0, false}};
    for (const Looks& l : looks) {
        if (l.ok)
            EXPECT_NO_THROW(CheckLooks(l.theme, l.ball)) << l.theme << " " << l.ball;
        else
            EXPECT_THROW(CheckLooks(l.theme, l.ball), std::invalid_argument)
                << l.theme << " " << l.ball;
    }
}

}  // namespace
}  // namespace tavorix::testing

namespace tavorix::testing {
namespace {

// The game as a player meets it: the start scene, the main view, a song that only the content
// server has (the real one, on a free port of 127.0.0.1), downloaded, played by the bot through
// the pointer, the results, and the main view again with the song's row showing them.
class MenusFlowTest : public GameFlowTest {
protected:
    // The landing the bot misses in the downloaded song: past its first star tile (the 28th
    // landing in the shipped "Quiet Engines"), before its second.
    static constexpr int kMissAt = 40;
    void SetUp() override {
        if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (songs, server)";
        GameFlowTest::SetUp();
    }
    // The shipped settings with every address of the local content server pointing at ours,
    // and the game server's at a port where nothing answers (another game may use the default).
    void UseContentServer(int port) {
        std::ifstream in(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        nlohmann::json j = nlohmann::json::parse(in);
        const std::string ours = "http://127.0.0.1:" + std::to_string(port) + "/";
        for (auto& [key, value] : j.items()) {
            if (!value.is_string()) continue;
            std::string v = value.get<std::string>();
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"http://127.0.0.1:8765/", ours},
                  {"http://127.0.0.1:8766/", tavorix_test::ClosedUrl()}})
                if (v.rfind(from, 0) == 0) v = to + v.substr(from.size());
            value = v;
        }
        const std::string path = data.path() + "/settings.json";
        std::ofstream(path) << j.dump();
        engine::Settings::Load(path);
    }
};

// The scene path of an object, for the scripted pointer.
std::string PathOf(engine::GameObject* go) {
    std::string path;
    for (; go; go = go->parent()) path = go->name() + (path.empty() ? "" : "/" + path);
    return path;
}

SongItem* RowOf(MainView* main, const std::string& song) {
    for (SongItem* item : main->songListView->Items())
        if (item->gameObject()->activeSelf() && item->curSong && !item->curSong->isAd &&
            item->curSong->SongName == song)
            return item;
    return nullptr;
}

// Whether the row's play button lies wholly inside the list's visible area.
bool InView(MainView* main, SongItem* row) {
    auto* viewport = engine::ui::RectOf(main->songListView->gameObject()->parent());
    auto* button = engine::ui::RectOf(row->btnPlay.Get());
    if (!viewport || !button) return false;
    const auto v = viewport->ScreenBounds();
    const auto b = button->ScreenBounds();
    return b.y >= v.y && b.y + b.height <= v.y + v.height;
}

int GoldStars(const SongItem& row) {
    int n = 0;
    for (const auto& g : row.gradeObj)
        if (g && g->gameObject()->activeInHierarchy() && g->sprite() &&
            g->sprite()->name == SongItem::gradeSp[1])
            ++n;
    return n;
}

TEST_F(MenusFlowTest,
       ThreadedASongOnlyOnTheContentServerIsDownloadedPlayedAndItsRowShowsTheResult) {
    servers_test::ServerProcess server(
        servers_test::ServerBinary("tavorix-content-server"),
        {"--root", std::string(TAVORIX_TEST_BUILD_DIR) + "/content-server", "--quiet"},
        data.path() + "/content-server.log");
    ASSERT_GT(server.Port(), 0);
    UseContentServer(server.Port());

    GameFlowOptions o;
    o.startScene = true;
    o.menus = true;
    // The bot misses well into the song, after its first star tile.
    o.bot = BotMode::Parse("miss-at:" + std::to_string(kMissAt));
    o.sceneIndex = 2;
    // Long enough for the score to count up and the new best to show before the bot goes home.
    o.gameOverHold = 3.0;
    o.onStart = [] { PlayerLocalData::SetDailyTime(Clock::Now()); };  // no daily box
    std::vector<RunResult> over;
    o.onRunOver = [&](const RunResult& r) { over.push_back(r); };

    enum class Step { Start, Scroll, Prepare, Play, Results, Home, Done } step = Step::Start;
    std::string song, shownScore, shownBest, rowBest;
    float panelProgressMax = 0.0f;
    bool preparedOnce = false;
    int rowStars = -1, storedBest = -1, storedStars = -1;
    double mainFrom = -1.0, lastWheel = -1.0;
    const bool stopped = RunFlow(
        o,
        [&](GameFlow&, GameManager& gm) {
            UIManager* ui = UIManager::Instance();
            const double t = engine::Time::unscaledTimeAsDouble();
            auto* main = ui->GetPanel<MainView>(UIType::MAIN);
            switch (step) {
                case Step::Start:
                    if (!ui->IsActive(UIType::MAIN) || !main) return false;
                    if (mainFrom < 0) mainFrom = t;
                    if (t - mainFrom < 1.0) return false;  // the rows slide in
                    // The first unlocked song of the full list that the game does not carry.
                    for (const auto& s : DataManager::Instance()->GetAllSongList("normal")) {
                        if (!s || s->isAd || s->isDailySong || DownLoadPanel::HasBuiltInAudio(*s))
                            continue;
                        bool other = false;
                        if (SongItem::LockLook(*SongItem::FirstLevel(s), other) ==
                            SongLockLook::Unlocked) {
                            song = s->SongName;
                            break;
                        }
                    }
                    if (song.empty()) {
                        ADD_FAILURE() << "no unlocked song is left to download";
                        return true;
                    }
                    EXPECT_FALSE(fs::exists(data.path() + "/" + song + ".mp3"));
                    {
                        // The wheel scrolls the list under the pointer.
                        const engine::Vec2 over =
                            engine::ui::UIScript::CenterOf(PathOf(main->scrollView.Get()));
                        engine::Input::PushPointerMove(0, over.x, over.y);
                    }
                    step = Step::Scroll;
                    return false;
                case Step::Scroll: {
                    SongItem* row = RowOf(main, song);
                    if (row && InView(main, row)) {
                        engine::ui::UIScript::Click(PathOf(row->btnPlay.Get()));
                        step = Step::Prepare;
                        return false;
                    }
                    if (t - lastWheel >= 0.1) {
                        engine::Input::PushScroll(-1.0f);  // towards the player: further down
                        lastWheel = t;
                    }
                    if (t - mainFrom > 30.0) {
                        ADD_FAILURE() << "the row of " << song << " never scrolled into view";
                        return true;
                    }
                    return false;
                }
                case Step::Prepare: {
                    if (auto* d = ui->GetPanel<DownLoadPanel>(UIType::DOWNLOAD);
                        d && ui->IsActive(UIType::DOWNLOAD)) {
                        preparedOnce = true;
                        panelProgressMax = std::max(panelProgressMax, d->progress);
                    }
                    if (gm.IsPlay()) step = Step::Play;
                    return false;
                }
                case Step::Play:
                    if (over.empty()) return false;
                    step = Step::Results;
                    [[fallthrough]];
                case Step::Results:
                    if (auto* g = ui->GetPanel<GameOverPanel>(UIType::GAMEOVER);
                        g && ui->IsActive(UIType::GAMEOVER)) {
                        // What the screen shows at its last frame before home.
                        shownScore = g->scoreText->text();
                        shownBest = g->scoreBestText->text();
                        return false;
                    }
                    // Home: the game-over screen has faded out (it stays up while it fades,
                    // with the main view already shown under it) and the main view is there.
                    if (!ui->IsActive(UIType::MAIN)) return false;
                    step = Step::Home;
                    mainFrom = t;
                    return false;
                case Step::Home: {
                    if (t - mainFrom < 1.0) return false;  // the view's show animation
                    SongItem* row = RowOf(main, song);
                    if (!row) {
                        ADD_FAILURE() << "the row of " << song << " is gone from the list";
                        return true;
                    }
                    rowStars = GoldStars(*row);
                    rowBest = row->textBest->gameObject()->activeInHierarchy()
                                  ? row->textBest->text()
                                  : "(hidden)";
                    storedBest = SongItem::FirstLevel(row->curSong)->LevelScore();
                    storedStars = SongItem::FirstLevel(row->curSong)->LevelStar();
                    step = Step::Done;
                    return true;
                }
                case Step::Done:
                    return true;
            }
            return true;
        },
        60000);
    DownloadMgr::Instance().Shutdown();  // the rows' cover requests end with the test
    ASSERT_TRUE(stopped) << "stopped before the main view came back (step " << int(step) << ")";
    ASSERT_EQ(step, Step::Done);

    // The download: the preparation screen's bar went to full, the song's rows show no download
    // any more, the file is the server's. (How the rows follow a download frame by frame is the
    // preparation tests' slow server's to show.)
    EXPECT_TRUE(preparedOnce);
    EXPECT_FLOAT_EQ(panelProgressMax, 1.0f);
    EXPECT_EQ(SongItem::SongDownloadProgress(song), -1.0f);
    const std::string served =
        std::string(TAVORIX_TEST_BUILD_DIR) + "/content-server/TavorixColor/music/" + song + ".mp3";
    ASSERT_TRUE(fs::exists(data.path() + "/" + song + ".mp3"));
    EXPECT_EQ(fs::file_size(data.path() + "/" + song + ".mp3"), fs::file_size(served));

    // The run, its results on the game-over screen, and the same on the row.
    ASSERT_EQ(over.size(), 1u);
    const RunResult& r = over[0];
    EXPECT_EQ(r.song, song);
    EXPECT_EQ(r.ended, "failed");
    EXPECT_EQ(r.reviveOffers, 1) << "offered, and declined by the bot";
    ASSERT_GT(r.Score, 0);
    ASSERT_GE(r.Star, 1) << "the bot missed before the first star tile";
    EXPECT_EQ(shownScore, FormatN0(r.Score)) << "the score counted up to the booked one";
    EXPECT_EQ(shownBest, "Best: " + FormatN0(r.Score));
    EXPECT_EQ(storedBest, r.Score);
    EXPECT_EQ(storedStars, r.Star);
    EXPECT_EQ(rowStars, r.Star);
    EXPECT_EQ(rowBest, "Best: " + FormatN0(r.Score));
}

// A run that dies, is revived once with coins on the revive panel, dies again and fails: the
// second fall offers no revive and opens the game-over screen.
TEST_F(MenusFlowTest, ADeathRevivedOnceWithCoinsThenASecondDeathFailsTheRun) {
    GameFlowOptions o;
    o.bot = BotMode::Parse("miss-at:4,12");
    o.botRevive = GameFlowOptions::BotRevive::Coins;
    o.sceneIndex = 3;
    o.gameOverHold = 0.3;
    o.onStart = [] { PlayerLocalData::SetCoin(200); };
    std::vector<RunResult> over;
    o.onRunOver = [&](const RunResult& r) { over.push_back(r); };
    int revivesShown = 0, landingsAtRevive = -1;
    bool reviveUp = false;
    int coinsAfterRevive = -1;
    const bool stopped = RunFlow(o, [&](GameFlow&, GameManager& gm) {
        UIManager* ui = UIManager::Instance();
        const bool up = ui->IsActive(UIType::REVIVE);
        if (up && !reviveUp) {
            ++revivesShown;
            if (revivesShown == 1) landingsAtRevive = gm.judge.landings;
        }
        if (!up && reviveUp && coinsAfterRevive < 0) coinsAfterRevive = PlayerLocalData::Coin();
        reviveUp = up;
        return !over.empty();
    });
    ASSERT_TRUE(stopped) << "the run never ended";
    ASSERT_EQ(over.size(), 1u);
    const RunResult& r = over[0];
    EXPECT_EQ(r.ended, "failed");
    EXPECT_EQ(revivesShown, 1) << "one revive panel for the two deaths";
    EXPECT_EQ(r.reviveOffers, 1);
    EXPECT_GE(landingsAtRevive, 3);
    EXPECT_LT(landingsAtRevive, 8);
    EXPECT_GE(r.landings, 10) << "the revived run went on to the second miss";
    EXPECT_EQ(coinsAfterRevive, 200 - GameConfig::reviveCoin);
    EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::GAMEOVER));
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::REVIVE));
}

}  // namespace
}  // namespace tavorix::testing
