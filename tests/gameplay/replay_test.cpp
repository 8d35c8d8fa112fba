// Replays: a recorded run played back ends as it was recorded (results, landings, and the
// recording of the playback itself, byte for byte), from the autoplay run and from the game's own
// flow; the "Replays/" folder keeps the newest fifty; a damaged, hostile or foreign file is
// refused with a message that says what is wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/small_disk.h"
#include "data/data_manager.h"
#include "data/player_keys.h"
#include "engine/file_writes.h"
#include "engine/prefs.h"
#include "engine/resources.h"
#include "gameplay/game_flow.h"
#include "gameplay/replay.h"
#include "gameplay/run_support.h"

namespace tavorix::testing {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> ReplayFiles(const std::string& dataDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataDir + "/Replays", ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplayTest : public RunTest {
protected:
    static void ExpectRefused(const Replay& r, const std::string& message) {
        try {
            PlayReplay(r);
            ADD_FAILURE() << "played";
        } catch (const ReplayError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // Plays the replay file back and checks it ends as recorded, and that the playback records
    // the very same file.
    void ExpectReplaysExactly(const std::string& text, const std::string& recordedResult) {
        const Replay replay = Replay::Parse(text);
        Replay again;
        ReplayPlayOptions po;
        po.rerecord = &again;
        const ReplayOutcome out = PlayReplay(replay, po);
        EXPECT_TRUE(out.matches) << out.mismatch;
        EXPECT_EQ(out.result.ToJson(), recordedResult);
        EXPECT_EQ(out.landings, replay.landings);
        EXPECT_EQ(again.ToJson(), text);
    }
};

TEST_F(ReplayTest, AHumanBotsRunIsSavedAndReplaysByteForByte) {
    // Two runs: the human bot on a normal level, and an endless one missing its tenth landing,
    // revived, and stopped in its second pass (revive answers and passes are in the recording).
    struct Case {
        int level;
        const char* bot;
        bool revive;
        int maxPasses;
    };
    for (const Case c :
         {Case{kNormalLevel, "human", false, 0}, Case{kEndlessLevel, "miss-at:10", true, 2}}) {
        SCOPED_TRACE(std::string(c.bot) + " on level " + std::to_string(c.level));
        fs::remove_all(data.path() + "/Replays");
        SimulationOptions o;
        o.levelId = c.level;
        o.bot = BotMode::Parse(c.bot);
        o.seed = 23;
        o.revive = c.revive;
        o.maxPasses = c.maxPasses;
        o.saveReplay = true;
        const RunResult r = RunSimulation(o);
        if (c.revive) {
            ASSERT_EQ(r.revives, 1);
            ASSERT_EQ(r.endlessPasses, 2);
        }
        ASSERT_GT(r.landings, 40);

        const std::vector<std::string> files = ReplayFiles(data.path());
        ASSERT_EQ(files, std::vector<std::string>{"run-000001.json"});
        const std::string text = ReadAll(data.path() + "/Replays/" + files[0]);
        const Replay replay = Replay::Parse(text);
        EXPECT_EQ(replay.result.ToJson(), r.ToJson()) << "the recording holds the run's results";
        EXPECT_EQ(int(replay.landings.size()), r.landings);
        EXPECT_EQ(replay.revives.size(), c.revive ? 1u : 0u);
        ExpectReplaysExactly(text, r.ToJson());
    }
}

TEST_F(ReplayTest, ARunOfTheGameFlowReplaysAfterTheRunsBeforeIt) {
    // The second run of a session starts from a clock, a generator and a scene that the first
    // run left behind; its replay, played in a fresh world, must still end the same way.
    std::vector<Replay> replays;
    std::vector<RunResult> results;
    GameFlowOptions o;
    o.bot = BotMode::Parse("human");
    o.seed = 4;
    o.gameOverHold = 0.5;
    o.app.headless = true;
    o.app.frames = 40000;
    o.onReplay = [&](const Replay& r) {
        replays.push_back(r);
        if (replays.size() == 2) engine::App::Quit();
    };
    o.onRunOver = [&](const RunResult& r) { results.push_back(r); };
    GameFlow flow(o);
    ASSERT_EQ(flow.Run(), 0);
    ASSERT_EQ(replays.size(), 2u);
    ASSERT_EQ(ReplayFiles(data.path()).size(), 2u);
    EXPECT_GT(replays[1].clock.time, 10.0) << "the second run starts late in the session";
    EXPECT_NE(replays[1].levelId, replays[0].levelId);
    const std::string text = ReadAll(data.path() + "/Replays/run-000002.json");
    ASSERT_EQ(text, replays[1].ToJson());
    EXPECT_EQ(replays[1].result.ToJson(), results[1].ToJson());
    ExpectReplaysExactly(text, results[1].ToJson());
}

TEST_F(ReplayTest, RunsSetUpByTheSongPanelsEventAndByRestartAreRecordedAndReplay) {
    // No game flow and no autoplay run: the song panel posts GamePlay, the player plays (the bot's
    // drags), restarts from the pause panel half way, plays the restarted run to its end and
    // goes home. Both runs are in "Replays/" and each replays to the end it had.
    PlayerLocalData::SetIsFirstPlay(false);
    engine::SceneManager::LoadScene(kGameSceneName);
    SongDataPtr song = Song(kNormalLevel);
    ASSERT_NE(song, nullptr);
    GamePlayEventBus::Instance().PostNotification(
        MainSceneEvent::GamePlay, nullptr, GamePlayEventPayload(song, LoadSongClip(*song), 3));
    GameManager* gm = GameManager::Instance();
    ASSERT_NE(gm, nullptr);
    AutoplayBot bot(BotMode::Parse("human"), 9);
    auto play = [&](int frames) {
        for (int i = 0; i < frames && gm->runOver == GameManager::RunOver::None; ++i) {
            Frame();
            bot.AfterFrame();
        }
    };
    play(900);
    ASSERT_TRUE(gm->IsPlay());
    const int firstLandings = gm->judge.landings;
    ASSERT_GT(firstLandings, 5);
    // The finger goes up, the run is paused and the pause panel's restart button pressed (the
    // pause comes between frames, so the recording ends with the frame before it).
    engine::Input::PushPointerUp(0, float(engine::Screen::width()) * 0.5f,
                                 float(engine::Screen::height()) * 0.78f);
    Frame();
    gm->GamePause();
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, nullptr);
    AutoplayBot again(BotMode::Parse("human"), 10);  // a fresh aim for the new track
    for (int i = 0; i < 20000 && gm->runOver == GameManager::RunOver::None; ++i) {
        Frame();
        again.AfterFrame();
    }
    ASSERT_NE(gm->runOver, GameManager::RunOver::None)
        << "the restarted run never ended: playing " << gm->IsPlay() << ", landings "
        << gm->judge.landings;
    for (int i = 0; i < 30; ++i) Frame();  // the game-over screen up a moment
    GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, nullptr);

    const std::vector<std::string> files = ReplayFiles(data.path());
    ASSERT_EQ(files, (std::vector<std::string>{"run-000001.json", "run-000002.json"}));
    const std::string first = ReadAll(data.path() + "/Replays/run-000001.json");
    const std::string second = ReadAll(data.path() + "/Replays/run-000002.json");
    const Replay r1 = Replay::Parse(first), r2 = Replay::Parse(second);
    EXPECT_EQ(r1.result.ended, "restart");
    EXPECT_EQ(r1.result.landings, firstLandings);
    EXPECT_EQ(r1.sceneIndex, 3);
    EXPECT_EQ(r2.result.ended,
              gm->runOver == GameManager::RunOver::Finished ? "finished" : "failed");
    EXPECT_EQ(r2.result.landings, gm->judge.landings);
    EXPECT_EQ(r2.result.Score, gm->judge.Score());
    EXPECT_GT(r2.clock.time, r1.clock.time) << "the restarted run starts where the first left";
    ExpectReplaysExactly(first, r1.result.ToJson());
    ExpectReplaysExactly(second, r2.result.ToJson());
}

TEST_F(ReplayTest, AFocusLossPausesTheBotsRunItsFingerStaysOnTheScreenAndTheRunReplays) {
    PlayerLocalData::SetIsFirstPlay(false);
    engine::SceneManager::LoadScene(kGameSceneName);
    SongDataPtr song = Song(kNormalLevel);
    ASSERT_NE(song, nullptr);
    GamePlayEventBus::Instance().PostNotification(
        MainSceneEvent::GamePlay, nullptr, GamePlayEventPayload(song, LoadSongClip(*song), 3));
    GameManager* gm = GameManager::Instance();
    ASSERT_NE(gm, nullptr);
    AutoplayBot bot(BotMode::Parse("perfect"), 9);
    const float w = float(engine::Screen::width()), h = float(engine::Screen::height());
    auto play = [&](int frames) {
        for (int i = 0; i < frames && gm->runOver == GameManager::RunOver::None; ++i) {
            Frame();
            bot.AfterFrame();
            const engine::Vec2 p = engine::Input::mousePosition();
            ASSERT_TRUE(p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h)
                << "the bot's finger at " << p.x << ", " << p.y;
        }
    };
    play(600);
    ASSERT_TRUE(gm->IsPlay());
    const int before = gm->judge.landings;
    engine::Input::PushFocus(false);
    play(1);
    EXPECT_FALSE(gm->IsPlay()) << "a focus loss pauses the run";
    engine::Input::PushFocus(true);
    play(1);
    play(20000);
    ASSERT_EQ(gm->runOver, GameManager::RunOver::Finished) << "the bot resumed and finished";
    EXPECT_GT(gm->judge.landings, before);
    for (int i = 0; i < 30; ++i) Frame();
    GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, nullptr);
    const std::vector<std::string> files = ReplayFiles(data.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string text = ReadAll(data.path() + "/Replays/" + files[0]);
    EXPECT_NE(text.find("\"focus\""), std::string::npos);
    ExpectReplaysExactly(text, Replay::Parse(text).result.ToJson());
}

TEST_F(ReplayTest, FramesOfEveryLengthReplayExactly) {
    // A windowed run's frames follow the music and the machine: no two alike. Give a recorded
    // run such frames, play it to learn how that run ends, and its own recording must replay.
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("human");
    o.seed = 5;
    Replay recorded;
    o.onReplay = [&](const Replay& r) { recorded = r; };
    RunSimulation(o);
    Replay jittered = recorded;
    jittered.frameTimes.clear();
    const double lengths[] = {1.0 / 60, 0.0, 1.0 / 144, 0.031, 1.0 / 120, 0.0095, 0.052};
    for (int64_t i = 0; i < recorded.FrameCount(); ++i)
        jittered.frameTimes.emplace_back(lengths[(i * 7 + i / 5) % 7], 1);
    Replay played;
    ReplayPlayOptions po;
    po.rerecord = &played;
    PlayReplay(jittered, po);
    ASSERT_GE(played.result.landings, 5);
    ExpectReplaysExactly(played.ToJson(), played.result.ToJson());
}

TEST_F(ReplayTest, TheReplayFolderKeepsTheNewestFiftyAndLeavesOtherFilesAlone) {
    Replay r;
    r.gameVersion = GameVersion();
    fs::create_directories(data.path() + "/Replays");
    std::ofstream(data.path() + "/Replays/notes.txt") << "mine";
    std::ofstream(data.path() + "/Replays/run-12.json") << "not ours: too few digits";
    for (int i = 0; i < 53; ++i) ASSERT_TRUE(SaveReplay(r).has_value());
    const std::vector<std::string> files = ReplayFiles(data.path());
    ASSERT_EQ(files.size(), 52u);
    EXPECT_EQ(files.front(), "notes.txt");
    EXPECT_EQ(files[1], "run-000004.json");
    EXPECT_EQ(files[50], "run-000053.json");
    EXPECT_EQ(files.back(), "run-12.json");
}

TEST_F(ReplayTest, AReplayOntoAFullDiskWaitsUnderItsNumberAndTheOldOnesStay) {
    test_common::SmallDisk disk(data.path() + "/Replays", 256 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    engine::FileWrites::Clear();
    Replay r;
    r.gameVersion = GameVersion();
    ASSERT_TRUE(SaveReplay(r, 2).has_value());
    ASSERT_TRUE(SaveReplay(r, 2).has_value());
    const std::string first = ReadAll(data.path() + "/Replays/run-000001.json");
    disk.Fill();
    // Two runs while the disk is full: neither is lost, neither takes the other's number, and
    // no old replay is removed to keep the newest two.
    Replay third = r, fourth = r;
    third.levelId = 3;
    fourth.levelId = 4;
    EXPECT_EQ(SaveReplay(third, 2), std::nullopt);
    EXPECT_EQ(SaveReplay(fourth, 2), std::nullopt);
    EXPECT_EQ(ReplayFiles(data.path()),
              (std::vector<std::string>{".filler", "run-000001.json", "run-000002.json"}));
    EXPECT_EQ(ReadAll(data.path() + "/Replays/run-000001.json"), first);
    EXPECT_EQ(engine::FileWrites::Problem(), "the disk is full");

    disk.Unfill();
    EXPECT_TRUE(engine::FileWrites::RetryWritesNow());
    EXPECT_EQ(ReadAll(data.path() + "/Replays/run-000003.json"), third.ToJson());
    EXPECT_EQ(ReadAll(data.path() + "/Replays/run-000004.json"), fourth.ToJson());
    EXPECT_EQ(SaveReplay(r, 2), data.path() + "/Replays/run-000005.json");
    EXPECT_EQ(ReplayFiles(data.path()),
              (std::vector<std::string>{"run-000004.json", "run-000005.json"}));
}

TEST_F(ReplayTest, ADamagedHostileOrForeignReplayIsRefusedWithAClearMessage) {
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("human");
    o.seed = 3;
    o.maxFrames = 400;  // a short recording is enough to break
    Replay good;
    o.onReplay = [&](const Replay& r) { good = r; };
    RunSimulation(o);
    ASSERT_FALSE(good.inputs.empty());
    const nlohmann::json base = nlohmann::json::parse(good.ToJson());
    EXPECT_NO_THROW(Replay::Parse(base.dump()));

    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"another version", [](auto& j) { j["gameVersion"] = "0.0.9"; },
         "recorded by Tavorix Hop 0.0.9, and this is"},
        {"not a replay",
         [](auto& j) {
             j = nlohmann::json::array({1, 2});
         },
         "not a replay"},
        {"a newer format", [](auto& j) { j["formatVersion"] = 7; }, "replay format 7"},
        {"a field missing", [](auto& j) { j.erase("clock"); }, "\"clock\" is missing"},
        {"a negative frame time", [](auto& j) { j["frameTimes"][0][0] = -0.5; }, "a frame time"},
        {"no frames", [](auto& j) { j["frameTimes"] = nlohmann::json::array(); }, "no frames"},
        {"billions of frames", [](auto& j) { j["frameTimes"][0][1] = int64_t(1) << 40; },
         "a frame count"},
        {"an input after the last frame", [](auto& j) { j["inputs"][0][0] = 1000000; },
         "an input's frame"},
        {"inputs going back",
         [](auto& j) {
             j["inputs"][0][0] = 300;
             j["inputs"][1][0] = 2;
         },
         "must not go back"},
        {"an unknown key",
         [](auto& j) {
             j["inputs"].push_back({j["inputs"].back()[0], "key", "LaunchMissiles", true, 1.0});
         },
         "unknown key \"LaunchMissiles\""},
        {"a pointer far off", [](auto& j) { j["inputs"][0][4] = 1e300; }, "a pointer x"},
        {"a text for a number", [](auto& j) { j["level"] = "1001; rm -rf"; },
         "\"level\" must be a whole number"},
        {"a generator of zeros",
         [](auto& j) {
             j["rng"] = {"0000000000000000", "0000000000000000", "0000000000000000",
                         "0000000000000000"};
         },
         "all zeros"},
        {"a short generator", [](auto& j) { j["rng"][1] = "12"; }, "16 hex digits"},
        {"a huge song name", [](auto& j) { j["song"] = std::string(5000, 'x'); },
         "\"song\" is longer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json j = base;
        c.change(j);
        try {
            Replay::Parse(j.dump(), "bad.json");
            ADD_FAILURE() << "accepted";
        } catch (const ReplayError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("bad.json: ", 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(Replay::Parse(base.dump().substr(0, 300)), ReplayError) << "cut short";
    EXPECT_THROW(LoadReplayFile(data.path()), ReplayError) << "a folder";
    EXPECT_THROW(LoadReplayFile(data.path() + "/none.json"), ReplayError);

    // Well formed, but naming what this game does not have: refused before anything plays.
    Replay noLevel = good;
    noLevel.levelId = 999999;
    EXPECT_THROW(PlayReplay(noLevel), ReplayError);
    Replay renamed = good;
    renamed.song = "Another Song";
    EXPECT_THROW(PlayReplay(renamed), ReplayError);
    Replay noTheme = good;
    noTheme.sceneIndex = 99;
    EXPECT_THROW(PlayReplay(noTheme), ReplayError);
    // A level of the song list whose level file this folder does not have (a song that lives on
    // the content server only): refused, not played into a mismatch.
    SongDataPtr remote;
    for (const SongDataPtr& s : DataManager::Instance()->GetAllSongList("normal"))
        if (!engine::Resources::LoadText("Level/" + s->SongName + "-hard")) {
            remote = s;
            break;
        }
    ASSERT_TRUE(remote);
    Replay noFile = good;
    noFile.levelId = remote->LevelID;
    noFile.song = remote->SongName;
    ExpectRefused(noFile, "has no level file here");
    // Millions of frames for a level of a few minutes: refused before a frame is played.
    Replay endless = good;
    endless.frameTimes.emplace_back(1.0 / 60, 3'000'000);
    ExpectRefused(endless, "takes at most");
}

TEST_F(ReplayTest, FramesRecordedPastTheRunsEndAreNotPlayed) {
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("human");
    o.seed = 4;
    Replay whole;
    o.onReplay = [&](const Replay& r) { whole = r; };
    const std::string ended = RunSimulation(o).ended;
    ASSERT_TRUE(ended == "finished" || ended == "failed") << ended;
    Replay padded = whole;
    padded.frameTimes.emplace_back(1.0 / 60, 50'000);
    const ReplayOutcome out = PlayReplay(padded);
    EXPECT_FALSE(out.matches);
    EXPECT_NE(out.mismatch.find("the run was over by frame"), std::string::npos) << out.mismatch;
    EXPECT_LE(out.framesPlayed, whole.FrameCount() + 2400);
    // The run itself came out as recorded; only the frames played after its end differ.
    RunResult result = out.result;
    EXPECT_LE(result.frames, whole.result.frames + 2400);
    result.frames = whole.result.frames;
    EXPECT_EQ(result.ToJson(), whole.result.ToJson());
}

TEST_F(ReplayTest, PlaybackRunsOnARecordOfItsOwnAndLeavesThePlayersFileAsItWas) {
    // The player's record in a real file, played at a sensitivity of 0.2.
    const std::string db = data.path() + "/prefs.db";
    engine::Prefs::Open(db);
    struct CloseStore {
        ~CloseStore() { engine::Prefs::Close(); }
    } closeStore;
    PlayerLocalData::UnloadData();
    PlayerLocalData::InitData();
    PlayerLocalData::SetSensitivity(0.2f);
    Replay recorded;
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("human");
    o.seed = 5;
    o.onReplay = [&](const Replay& r) { recorded = r; };
    ASSERT_EQ(RunSimulation(o).ended, "finished");
    ASSERT_GT(recorded.result.Score, 0);

    // Since then the player has turned the sensitivity up, and the level's best is wiped.
    PlayerLocalData::SetSensitivity(0.9f);
    Song(kNormalLevel)->SetLevelScore(0);
    const int coins = PlayerLocalData::Coin();

    const ReplayOutcome out = PlayReplay(recorded);
    EXPECT_TRUE(out.matches) << out.mismatch << " (played at the replay's own sensitivity)";
    // The results screen booked the run into the replay's record, never the player's.
    EXPECT_FLOAT_EQ(PlayerLocalData::Sensitivity(), 0.9f);
    EXPECT_EQ(PlayerLocalData::Coin(), coins);
    EXPECT_EQ(Song(kNormalLevel)->LevelScore(), 0);
    engine::Prefs::Close();
    engine::Prefs::Open(db);
    EXPECT_FLOAT_EQ(engine::Prefs::GetFloat(PlayerPrefsKeys::playerSensitivity), 0.9f);
    EXPECT_EQ(engine::Prefs::GetInt(SongData::LevelScoreKey(kNormalLevel), -1), 0);
}

TEST_F(ReplayTest, TheToolPrintsTheReplayedResultAndRefusesAnotherVersion) {
    SimulationOptions o;
    o.levelId = kNormalLevel;
    o.bot = BotMode::Parse("human");
    o.seed = 8;
    o.saveReplay = true;
    const RunResult r = RunSimulation(o);
    const std::string file = data.path() + "/Replays/run-000001.json";
    ASSERT_TRUE(fs::exists(file));
    const std::string res = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources";
    const std::string tool = std::string("'") + TAVORIX_TOOL_BIN + "' --config '" +
                             TAVORIX_SOURCE_DIR + "/config/tavorix.json' --resource-root '" + res +
                             "' --data-dir '" + data.path() + "/tool' replay ";
    const CommandResult ok = RunCommand(tool + "'" + file + "'", data.path());
    ASSERT_EQ(ok.exitCode, 0) << ReadAll(data.path() + "/stderr.txt");
    const auto j = nlohmann::ordered_json::parse(ok.out);
    EXPECT_EQ(j["matches"], true);
    EXPECT_EQ(j["result"].dump(), r.ToJson());

    nlohmann::json other = nlohmann::json::parse(ReadAll(file));
    other["gameVersion"] = "9.9.9";
    std::ofstream(data.path() + "/other.json") << other.dump();
    const CommandResult refused =
        RunCommand(tool + "'" + data.path() + "/other.json'", data.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(ReadAll(data.path() + "/stderr.txt")
                  .find("recorded by Tavorix Hop 9.9.9, and this is " + std::string(GameVersion())),
              std::string::npos);
}

}  // namespace
}  // namespace tavorix::testing
