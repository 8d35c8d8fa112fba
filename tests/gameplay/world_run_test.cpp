// Runs reach the world boards' queue as the player ends them: a signed-in player's run that is
// over is queued once, with the hash of the level file it was played on and its recording; a run
// left by Restart, a run of nobody signed in and the simulations are not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/player_keys.h"
#include "engine/file_utils.h"
#include "gameplay/autoplay.h"
#include "gameplay/replay.h"
#include "gameplay/run_support.h"
#include "player/world_scores.h"

namespace tavorix::testing {
namespace {

std::vector<fs::path> Queued(const std::string& dataDir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(dataDir) / WorldScores::kFolder, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    return files;
}

class WorldRunTest : public RunTest {
protected:
    // The player's run of the level from the song panel: half played and restarted, then
    // played to its end and left for the menu.
    GameManager* PlayWithARestart() {
        PlayerLocalData::SetIsFirstPlay(false);
        engine::SceneManager::LoadScene(kGameSceneName);
        SongDataPtr song = Song(kNormalLevel);
        GamePlayEventBus::Instance().PostNotification(
            MainSceneEvent::GamePlay, nullptr, GamePlayEventPayload(song, LoadSongClip(*song), 3));
        GameManager* gm = GameManager::Instance();
        AutoplayBot bot(BotMode::Parse("human"), 9);
        for (int i = 0; i < 600; ++i) {
            Frame();
            bot.AfterFrame();
        }
        gm->GamePause();
        GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, nullptr);
        AutoplayBot again(BotMode::Parse("human"), 10);
        for (int i = 0; i < 20000 && gm->runOver == GameManager::RunOver::None; ++i) {
            Frame();
            again.AfterFrame();
        }
        for (int i = 0; i < 30; ++i) Frame();
        GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, nullptr);
        return gm;
    }
};

TEST_F(WorldRunTest, ASignedInPlayersRunThatIsOverIsQueuedOnceWithItsLevelFile) {
    engine::Prefs::SetString(PlayerPrefsKeys::facebookIsLoggedIn, "true");
    engine::Prefs::SetString(PlayerPrefsKeys::facebookID, "fb-9");
    PlayerLocalData::SetUserId("0123456789abcdef0123456789abcdef");
    GameManager* gm = PlayWithARestart();
    ASSERT_NE(gm->runOver, GameManager::RunOver::None);

    const auto files = Queued(data.path());
    ASSERT_EQ(files.size(), 1u) << "the restarted run is not over, the second one is";
    const auto j = nlohmann::json::parse(VintrelTools::ResourceIOTool::ReadStringByFile(files[0]));
    EXPECT_EQ(j["score"], gm->judge.Score());
    EXPECT_EQ(j["level_id"], kNormalLevel);
    EXPECT_EQ(j["user_id"], "0123456789abcdef0123456789abcdef");
    const Replay sent =
        Replay::Parse(VintrelTools::ZipUtils::DecompressString(j["replay"].get<std::string>()));
    EXPECT_EQ(sent.result.Score, gm->judge.Score());
    EXPECT_NE(sent.result.ended, "restart");
    // The level file's hash as any machine computes it from the file.
    const std::string level = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources/Level/" +
                              Song(kNormalLevel)->SongName + "-hard.json";
    const CommandResult sum = RunCommand("sha256sum '" + level + "'", data.path());
    EXPECT_EQ(j["level_hash"], sum.out.substr(0, 64));

    // The bot's simulations go nowhere.
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("human");
    o.seed = 4;
    RunSimulation(o);
    EXPECT_EQ(Queued(data.path()).size(), 1u);
}

TEST_F(WorldRunTest, NobodySignedInQueuesNothing) {
    PlayWithARestart();
    EXPECT_TRUE(Queued(data.path()).empty());
}

}  // namespace
}  // namespace tavorix::testing
