// The game from one run to the next, headless: the built-in songs, the first run, the revive
// offer declined on its panel, the game-over screen left for home and the next song set up, the
// round wrapping, and the options that pick the song and the looks.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "delivery/download/download_mgr.h"
#include "engine/audio/audio_source.h"
#include "engine/core/time.h"
#include "engine/resources.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/run_support.h"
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
    std::vector<SimulationResult> over;
    o.onRunOver = [&](const SimulationResult& r) { over.push_back(r); };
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
    std::vector<SimulationResult> over;
    o.onRunOver = [&](const SimulationResult& r) { over.push_back(r); };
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
            EXPECT_NO_THROW(GameFlow::CheckLooks(l.theme, l.ball)) << l.theme << " " << l.ball;
        else
            EXPECT_THROW(GameFlow::CheckLooks(l.theme, l.ball), std::invalid_argument)
                << l.theme << " " << l.ball;
    }
}

}  // namespace
}  // namespace tavorix::testing

namespace tavorix::testing {
namespace {

TEST_F(GameFlowTest, FromTheMenusATappedSongIsPreparedPlayedAndTheMainViewComesBack) {
    GameFlowOptions o;
    o.menus = true;
    o.bot = BotMode::Parse("miss-at:12");
    o.sceneIndex = 2;
    o.gameOverHold = 0.3;
    o.onStart = [] { PlayerLocalData::SetDailyTime(Clock::Now()); };  // no daily box
    std::vector<SimulationResult> over;
    o.onRunOver = [&](const SimulationResult& r) { over.push_back(r); };
    const std::string row = "UIManager/MainView/frame/scrollView/viewport/content/SongItem0";
    std::string tapped;
    bool mainFirst = false, downloadSeen = false;
    double mainFrom = -1.0;
    const bool stopped = RunFlow(o, [&](GameFlow&, GameManager& gm) {
        UIManager* ui = UIManager::Instance();
        const double t = engine::Time::unscaledTimeAsDouble();
        if (tapped.empty()) {
            if (!ui->IsActive(UIType::MAIN)) return false;
            mainFirst = mainFirst || gm.runOver == GameManager::RunOver::None;
            if (mainFrom < 0) mainFrom = t;
            if (t - mainFrom < 1.0) return false;  // the rows slide in
            auto* item = engine::ui::UIScript::Require(row)->GetComponent<SongItem>();
            tapped = item->curSong->SongName;
            engine::ui::UIScript::Click(row + "/songItemNode/btnPlay");
            return false;
        }
        downloadSeen = downloadSeen || ui->IsActive(UIType::DOWNLOAD);
        // Over, and back on the main view.
        return !over.empty() && ui->IsActive(UIType::MAIN);
    });
    ASSERT_TRUE(stopped) << "the main view did not come back after the run";
    EXPECT_TRUE(mainFirst) << "the game opened on the main view";
    EXPECT_TRUE(downloadSeen) << "the tap went through the song preparation";
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].song, tapped);
    EXPECT_EQ(over[0].ended, "failed");
    EXPECT_GT(over[0].Score, 0);
    EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::GAMEOVER));
    DownloadMgr::Instance().ClearAllDownloads();  // the rows' cover requests
}

}  // namespace
}  // namespace tavorix::testing
