// The save file and its sync with the game server: the real client against the real server on
// 127.0.0.1, and against small fake servers for the faults a real one does not make on request.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "data/date_time.h"
#include "data/aes_utils.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/player_keys.h"
#include "data/save_data.h"
#include "engine/core/world.h"
#include "engine/net/backoff.h"
#include "common/small_disk.h"
#include "engine/file_utils.h"
#include "engine/file_writes.h"
#include "engine/net/web_request.h"
#include "engine/paths.h"
#include "engine/settings.h"
#include "player/http_sever.h"
#include "player/player_test_support.h"
#include "player/save_manager.h"
#include "servers/server_support.h"

using engine::Prefs;
using nlohmann::json;
using tavorix::DataManager;
using tavorix::HttpSever;
using tavorix::PlayerLocalData;
using tavorix::SaveData;
using tavorix::SaveManager;
using tavorix::SongSaveData;
using Keys = tavorix::PlayerPrefsKeys;
using VintrelTools::ZipUtils;

namespace {

// The fixture encrypts the song list with this value and also puts it in the dataFileKey setting,
// so the game code can read the file that SetUp writes. The two uses must stay the same.
const std::string kKey = "player-save-sync-key-0123456789a";

// The columns of a row are known by position alone, so their order must not change. Only the five
// parameters differ between rows, and the difficulty is written in two columns.
json ListRow(int levelID, const std::string& name, const std::string& difficulty,
             const std::string& unlockType, int unlockNum) {
    return json::array({levelID, name, "Band", difficulty, unlockType, unlockNum, "", 100, "",
                        "Easy", "120", 0, 90000, difficulty, "0", "0", ""});
}

// The stream is a temporary that closes at the end of its statement, so the whole text is on disk
// when this returns. Binary mode keeps packed and encrypted bytes unchanged.
void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives a save the form it has in per_data: JSON text, then compressed. ServerSave undoes the same
// two steps in reverse.
std::string Packed(const SaveData& d) {
    return ZipUtils::CompressString(d.ToJson().dump());
}

// A device: a preference store, a song list of three songs (1001 free, 2001 its hard level,
// 1002 bought with coins) and a data folder, pointed at a game server.
class SaveSyncTest : public testutil::PlayerTest {
protected:
    // The order matters. The base empties the preference store first, so firstEnterGame has to be
    // set after it and before InitData loads the record. The key and IV settings come before the
    // song list is encrypted.
    void SetUp() override {
        PlayerTest::SetUp();
        engine::World::Reset();
        Prefs::SetInt(Keys::firstEnterGame, 1);
        PlayerLocalData::InitData();
        engine::Settings::Override("dataFileKey", "\"" + kKey + "\"");
        engine::Settings::Override("dataFileIv", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]");
        // Port 1 on the loopback address keeps content requests on this machine. The game server's
        // address is set later, through PointAt.
        engine::Settings::Override("contentServerUrl", "\"http://127.0.0.1:1/\"");
        VintrelTools::AESUtils::ResetIvSource();
        engine::SetResourceRoot(res / "");
        engine::SetDataDir(data / "");
        tavorix::GameConfig::ResetPersistentPaths();
        WriteFile(res / "GameData/PathWeight.json", R"([["Easy", 5, 3, 1, 0, "0.1"]])");
        // 1001 and 2001 share the name "One" and differ in difficulty. 1002 has the unlock type
        // "coin" with the number 200, so it stays out of a fresh device's save.
        const auto rows = json::array({
            ListRow(1001, "One", "normal", "star", 0),
            ListRow(2001, "One", "hard", "clearHard", 0),
            ListRow(1002, "Two", "normal", "coin", 200),
        });
        // AESEncrypt is given the key but no IV, so the IV override and ResetIvSource above must
        // already have run.
        WriteFile(res / "GameData/SongList_v2.txt",
                  VintrelTools::AESUtils::AESEncrypt(rows.dump(), kKey));
    }
    // The world goes first, while the settings and folders its managers were using are still in
    // place. The base clears the store and the record last.
    void TearDown() override {
        engine::World::Reset();
        engine::Settings::ClearOverrides();
        VintrelTools::AESUtils::ResetIvSource();
        engine::SetResourceRoot("");
        engine::SetDataDir("");
        tavorix::GameConfig::ResetPersistentPaths();
        PlayerTest::TearDown();
    }

    void PointAt(int port) {
        engine::Settings::Override("gameServerUrl",
                                   "\"http://127.0.0.1:" + std::to_string(port) + "/\"");
    }
    // Writes the sign-in state to the store only; no request is made here. The tests call it
    // before NewRun, so the new managers find it.
    static void SignIn(const std::string& id, const std::string& name) {
        Prefs::SetString(Keys::facebookIsLoggedIn, "true");
        Prefs::SetString(Keys::facebookID, id);
        Prefs::SetString(Keys::facebookName, name);
    }
    // A new run of the game: the managers are made again and the save manager's first frame
    // writes this run's save.
    static SaveManager* NewRun() {
        // Pointers to the managers of the previous run are no longer valid after this, so a test
        // takes the returned pointer again. The preferences are kept, as they would be on a real
        // device.
        engine::World::Reset();
        SaveManager* sm = SaveManager::Instance();
        // This frame also raises the save version by one: an empty store gives version 1, and a
        // stored 4 gives 5.
        engine::World::Get().Frame(1.0 / 60);
        return sm;
    }
    // Starts the sync and runs frames until it has handled its last answer.
    static void Sync(SaveManager* sm) {
        // Read before the sync starts, so a step that finishes inside GetGameDataFromHttp itself
        // is still counted.
        const int before = sm->finishedSteps;
        sm->GetGameDataFromHttp();
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(FramesUntil([&] { return sm->finishedSteps > before; }));
    }
    static bool FramesUntil(const std::function<bool()>& done) {
        // Real time, not the test's standing clock, sets the limit, so a sync that never finishes
        // fails after 40 seconds instead of hanging.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!done() && std::chrono::steady_clock::now() < end) {
            // Each turn gives the game a sixtieth of a second but sleeps only about a millisecond,
            // so game time can run faster than real time.
            engine::World::Get().Frame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more after the loop, so a condition met in the last frame before the limit
        // still counts.
        return done();
    }
    // Reads the packed file in the data folder, not the loaded record.
    static SaveData DeviceSave() {
        return SaveData::Parse(SaveManager::Instance()->LoadGameDataFromJson());
    }
    // The result points into d.songList, so d must outlive it and callers keep the save in a local
    // variable. A missing id gives null, which the tests use to show that a song is locked.
    static const SongSaveData* Entry(const SaveData& d, int id) {
        for (const auto& e : d.songList)
            if (e.id == id) return &e;
        return nullptr;
    }

    testutil::TempDir res, data;
};

// ---- Against the real game server ------------------------------------------------------------

class SaveSyncThreadedServer : public SaveSyncTest {
protected:
    void SetUp() override {
        SaveSyncTest::SetUp();
        // The server keeps its data under this test's own temporary folder, so accounts made by
        // one test are unknown to the next.
        server_ = std::make_unique<servers_test::ServerProcess>(
            servers_test::ServerBinary("tavorix-game-server"),
            std::vector<std::string>{"--data-dir", (tmp_.Path() / "gs").string()},
            tmp_.Path() / "server.log");
        // The client can be pointed at the server only once its port is known. If the start
        // failed, the server's log becomes the failure message.
        ASSERT_GT(server_->Port(), 0) << server_->Log();
        PointAt(server_->Port());
    }
    void TearDown() override {
        // The client's managers are dropped while the server is still running, and the server is
        // stopped after them. The check for null covers a SetUp that ended before the server was
        // made.
        SaveSyncTest::TearDown();
        if (server_) server_->Stop();
    }
    int Port() const { return server_->Port(); }
    // Asks for the account's own record, so the same id is sent twice. Parsing is set not to
    // throw: an answer that is not a JSON object gives "?".
    std::string ServerPerData(const std::string& id) {
        const std::string q = engine::net::UrlEncode(id);
        const auto r = servers_test::Get(Port(), "/user/msg?user_id=" + q + "&aim_user_id=" + q);
        const json j = json::parse(r.body, nullptr, false);
        return j.is_object() ? j["data"]["per_data"].get<std::string>() : "?";
    }
    SaveData ServerSave(const std::string& id) {
        return SaveData::Parse(ZipUtils::DecompressString(ServerPerData(id)));
    }
    // Creates the account directly on the server and returns the id the server chose. Tests store
    // that id in playerUserId so the device starts with a known account.
    std::string MakeAccount(const std::string& openid) {
        const auto r = servers_test::Post(Port(), "/third", "openid=" + openid + "&user_name=X");
        return json::parse(r.body)["data"]["user"]["user_id"].get<std::string>();
    }
    // The packed text is URL-encoded because "&", "=" and "+" have meanings of their own in a form
    // body.
    void Upload(const std::string& id, const SaveData& d) {
        const auto r =
            servers_test::Post(Port(), "/userupdate",
                               "user_id=" + id + "&per_data=" + engine::net::UrlEncode(Packed(d)));
        ASSERT_EQ(r.status, 200) << r.body;
    }

    servers_test::TempDir tmp_;
    std::unique_ptr<servers_test::ServerProcess> server_;
};

TEST_F(SaveSyncThreadedServer, FirstSignInMakesTheAccountAndTheEmptyServerCopyGetsTheDevicesSave) {
    SignIn("fb-1001", "Ann & Bo");
    PlayerLocalData::SetCoin(50);
    Prefs::SetInt(Keys::LevelStar(1001), 2);
    Prefs::SetInt(Keys::LevelScore(1001), 900);
    SaveManager* sm = NewRun();
    EXPECT_TRUE(std::filesystem::exists(data / "SavaData/data.json"));
    EXPECT_EQ(DeviceSave().version, 1);
    Sync(sm);

    EXPECT_EQ(sm->userId.size(), 32u);
    EXPECT_EQ(Prefs::GetString(Keys::playerUserId), sm->userId);
    const SaveData up = ServerSave(sm->userId);
    EXPECT_EQ(up, DeviceSave());
    EXPECT_EQ(up.person.coin, 50);
    EXPECT_EQ(up.person.name, "Ann & Bo");
    ASSERT_NE(Entry(up, 1001), nullptr);
    EXPECT_EQ(Entry(up, 1001)->score, 900);
    EXPECT_NE(Entry(up, 2001), nullptr);  // clearHard rows are open
    EXPECT_EQ(Entry(up, 1002), nullptr);  // not bought

    // The account is kept: a later run signs in no more and reads straight away; with nothing
    // new it sends nothing, and a change is sent.
    const std::string id = sm->userId;
    sm = NewRun();
    EXPECT_EQ(sm->userId, id);
    Sync(sm);
    EXPECT_EQ(ServerSave(id), up);
    PlayerLocalData::AddCoin(5);
    Sync(sm);
    EXPECT_EQ(ServerSave(id).person.coin, 55);
    EXPECT_GT(ServerSave(id).version, up.version);
}

TEST_F(SaveSyncThreadedServer, ASecondDeviceMergesTheServersHigherVersionAndKeepsItsBetterValues) {
    const std::string id = MakeAccount("fb-2002");
    SaveData other;
    other.version = 7;
    other.person.coin = 500;
    other.person.star = 40;
    other.person.power = 3;
    other.person.isRemoveAd = true;
    other.themeList = {4};
    other.songList = {{1001, 3, 5000, true, true},
                      {1002, 1, 100, true, false},
                      {9999, 2, 77, true, true}};  // 9999: a level this song list lacks
    Upload(id, other);

    SignIn("fb-2002", "Ann");
    Prefs::SetString(Keys::playerUserId, id);
    PlayerLocalData::SetCoin(900);
    PlayerLocalData::SetPower(10);
    PlayerLocalData::SetIsVIP(true);
    PlayerLocalData::SetThemeUnlock(3, true);
    Prefs::SetInt(Keys::LevelScore(1001), 9000);
    Prefs::SetInt(Keys::LevelStar(1001), 1);
    SaveManager* sm = NewRun();
    Sync(sm);

    EXPECT_EQ(PlayerLocalData::Coin(), 900);
    EXPECT_EQ(PlayerLocalData::PlayerStar(), 40);
    EXPECT_EQ(PlayerLocalData::Power(), 10);
    EXPECT_TRUE(PlayerLocalData::IsVIP());
    EXPECT_TRUE(PlayerLocalData::IsRemoveAd());
    EXPECT_FALSE(PlayerLocalData::IsUnlimited());
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(3));
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(4));
    EXPECT_EQ(PlayerLocalData::GetSaveVersion(), 8);  // newer than both copies, and uploaded
    auto one = DataManager::Instance()->GetLevelDataByLevelID(1001);
    EXPECT_EQ(one->LevelScore(), 9000);
    EXPECT_EQ(one->LevelStar(), 3);
    EXPECT_TRUE(one->IsFavorite());
    EXPECT_EQ(Prefs::GetInt(Keys::UnlockSong(1002)), 1);
    EXPECT_EQ(Prefs::GetInt(Keys::LevelStar(9999)), 2);
    // The merged state goes up at once, the unknown level's entry still in it.
    const SaveData up = ServerSave(id);
    EXPECT_EQ(up.version, 8);
    EXPECT_EQ(up.person.coin, 900);
    for (int32_t theme : {3, 4})
        EXPECT_NE(std::find(up.themeList.begin(), up.themeList.end(), theme), up.themeList.end())
            << theme;
    ASSERT_NE(Entry(up, 1002), nullptr);
    ASSERT_NE(Entry(up, 9999), nullptr);
    EXPECT_EQ(*Entry(up, 9999), (SongSaveData{9999, 2, 77, true, true}));
}

// Two data folders under one account, synced in turns with equal and crossed versions: every
// coin either of them earned or spent is in both balances at the end.
TEST_F(SaveSyncThreadedServer, TwoDevicesUnderOneAccountLoseNoCoinWhateverTheVersions) {
    testutil::TempDir folderA, folderB;
    auto device = [&](testutil::TempDir& folder) {
        engine::World::Reset();
        Prefs::Close();
        Prefs::Open(folder / "prefs.db");
        engine::SetDataDir(folder / "");
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        SignIn("fb-4004", "Ann");
        return NewRun();
    };
    SaveManager* a = device(folderA);
    PlayerLocalData::SetCoin(500);
    Sync(a);
    const std::string id = a->userId;
    ASSERT_FALSE(id.empty());

    SaveManager* b = device(folderB);
    Sync(b);
    EXPECT_EQ(PlayerLocalData::Coin(), 500);  // B took A's coins once
    PlayerLocalData::AddCoin(400);
    Sync(b);

    a = device(folderA);  // A's version now equals or crosses B's
    PlayerLocalData::AddCoin(100);
    PlayerLocalData::AddCoin(-50);
    Sync(a);
    EXPECT_EQ(PlayerLocalData::Coin(), 950);
    b = device(folderB);
    Sync(b);
    EXPECT_EQ(PlayerLocalData::Coin(), 950);
    EXPECT_EQ(ServerSave(id).person.coin, 950);
    // A reinstall (a fresh folder) restores the account's 950 on top of its own start.
    testutil::TempDir folderC;
    SaveManager* c = device(folderC);
    Sync(c);
    EXPECT_EQ(PlayerLocalData::Coin(), 950);
    Prefs::Close();
}

// A setting changed on one device and another changed later on the other both stand on both,
// whatever the versions: the later change of each key wins, and defaults never do.
TEST_F(SaveSyncThreadedServer, SettingsChangedOnTwoDevicesMeetByTheirLatestChange) {
    testutil::TempDir folderA, folderB;
    int64_t clock = 0;
    tavorix::Clock::SetNowProvider(
        [&] { return tavorix::DateTime::MinValue().AddSeconds(1'800'000'000 + clock); });
    auto device = [&](testutil::TempDir& folder) {
        engine::World::Reset();
        Prefs::Close();
        Prefs::Open(folder / "prefs.db");
        engine::SetDataDir(folder / "");
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        SignIn("fb-4005", "Ann");
        return NewRun();
    };
    SaveManager* a = device(folderA);
    clock = 10;
    PlayerLocalData::SetBgmVolume(0.25f);
    PlayerLocalData::SetVibration(70);
    Sync(a);
    SaveManager* b = device(folderB);  // a new device: its first-start values are no choice
    Sync(b);
    EXPECT_FLOAT_EQ(PlayerLocalData::BgmVolume(), 0.25f);
    EXPECT_EQ(PlayerLocalData::Vibration(), 70);
    clock = 20;
    PlayerLocalData::SetVibration(5);
    Sync(b);
    b = device(folderB);  // B's version is now ahead of A's
    Sync(b);
    a = device(folderA);
    clock = 30;
    PlayerLocalData::SetBgmVolume(0.75f);  // A changes the volume later, with the lower version
    Sync(a);
    EXPECT_EQ(PlayerLocalData::Vibration(), 5) << "B's later vibration";
    EXPECT_FLOAT_EQ(PlayerLocalData::BgmVolume(), 0.75f);
    b = device(folderB);
    Sync(b);
    EXPECT_FLOAT_EQ(PlayerLocalData::BgmVolume(), 0.75f) << "A's later volume";
    EXPECT_EQ(PlayerLocalData::Vibration(), 5);
    tavorix::Clock::SetNowProvider(nullptr);
    Prefs::Close();
}

// A database restored from an older backup no longer knows the stored account: the device signs
// in again (the same social id) and uploads, instead of failing every sync from then on.
TEST_F(SaveSyncThreadedServer, AnAccountTheServerForgotIsMadeAgainAndGetsTheSave) {
    SignIn("fb-5005", "Ann");
    Prefs::SetString(Keys::playerUserId, std::string(32, 'a'));  // unknown to this server
    PlayerLocalData::SetCoin(42);
    SaveManager* sm = NewRun();
    Sync(sm);
    ASSERT_EQ(sm->userId.size(), 32u);
    EXPECT_NE(sm->userId, std::string(32, 'a'));
    EXPECT_EQ(Prefs::GetString(Keys::playerUserId), sm->userId);
    EXPECT_EQ(ServerSave(sm->userId).person.coin, 42);
}

TEST_F(SaveSyncThreadedServer, ANameOverTheServersLimitIsShortenedOnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 60; ++i) name += "\xC3\xA9";  // 120 bytes
    name += "abcdefg\xE6\x97\xA5";                    // 130 bytes
    SignIn("fb-6006", name);
    SaveManager* sm = NewRun();
    Sync(sm);
    ASSERT_EQ(sm->userId.size(), 32u) << "the server refused the name";
    const std::string q = sm->userId;
    const auto r = servers_test::Get(Port(), "/user/msg?user_id=" + q + "&aim_user_id=" + q);
    EXPECT_EQ(json::parse(r.body)["data"]["user_name"], name.substr(0, 127));
}

// ---- Faults, from a fake server ---------------------------------------------------------------

class SaveSyncThreadedFaults : public SaveSyncTest {
protected:
    void SetUp() override {
        SaveSyncTest::SetUp();
        // The server's thread and the test meet only through the lock (a socket is no
        // ordering the thread sanitizer sees).
        srv_.Get("/user/msg", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mu_);
            ++asked_;
            seenUserId_ = req.get_param_value("user_id");
            res.status = status_;
            res.set_content(answer_, "application/json");
        });
        srv_.Post("/userupdate", [this](const httplib::Request&, httplib::Response& res) {
            ++uploads_;
            res.set_content(R"({"head":{"code":"200"},"data":{}})", "application/json");
        });
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PointAt(port_);
    }
    void TearDown() override {
        srv_.stop();
        if (thread_.joinable()) thread_.join();
        SaveSyncTest::TearDown();
    }
    httplib::Server srv_;
    std::thread thread_;
    int port_ = 0;
    void Answer(int status, const std::string& answer) {
        std::lock_guard<std::mutex> lock(mu_);
        status_ = status;
        answer_ = answer;
    }
    std::string SeenUserId() {
        std::lock_guard<std::mutex> lock(mu_);
        return seenUserId_;
    }
    std::mutex mu_;
    int status_ = 200;
    std::string answer_;
    std::string seenUserId_;
    std::atomic<int> uploads_{0};
    std::atomic<int> asked_{0};
};

TEST_F(SaveSyncThreadedFaults, BadAnswersChangeNothingAndOnlyADamagedCopyIsReplaced) {
    SaveData rich;
    rich.version = 50;
    rich.person.coin = 99999;
    const std::string richText = Packed(rich);
    struct Case {
        const char* what;
        int status;
        std::string answer;
        int uploads;
    };
    const Case cases[] = {
        {"code 500 with a save inside", 200,
         json{{"head", {{"code", "500"}}}, {"data", {{"per_data", richText}}}}.dump(), 0},
        {"code 500 as a number", 200,
         json{{"head", {{"code", 500}}}, {"data", {{"per_data", richText}}}}.dump(), 0},
        {"HTTP 500", 500,
         json{{"head", {{"code", "200"}}}, {"data", {{"per_data", richText}}}}.dump(), 0},
        {"garbage", 200, "<html>oops</html>", 0},
        {"no per_data", 200, R"({"head":{"code":"200"},"data":{}})", 0},
        {"per_data that does not unpack", 200,
         R"({"head":{"code":"200"},"data":{"per_data":"bm90IGd6aXA="}})", 1},
        {"a save without a version", 200,
         json{{"head", {{"code", 200}}},
              {"data", {{"per_data", ZipUtils::CompressString(R"({"person":{"coin":5}})")}}}}
             .dump(),
         1},
        // Hostile: an answer nested a million deep is not understood (and not built), and a
        // copy that inflates to 8 MB of nesting around a version is damaged, so it is replaced.
        {"an answer nested a million deep", 200,
         std::string(1'000'000, '[') + std::string(1'000'000, ']'), 0},
        {"a copy nested four million deep", 200,
         json{{"head", {{"code", 200}}},
              {"data",
               {{"per_data", ZipUtils::CompressString(R"({"version":60,"person":{"coin":7},"x":)" +
                                                      std::string((4 << 20) - 32, '[') +
                                                      std::string((4 << 20) - 32, ']') + "}")}}}}
             .dump(),
         1},
    };
    Prefs::SetString(Keys::playerUserId, "id with spaces&=");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.status, c.answer);
        uploads_ = 0;
        PlayerLocalData::SetCoin(10);
        SaveManager* sm = NewRun();
        Sync(sm);
        EXPECT_EQ(SeenUserId(), "id with spaces&=");
        EXPECT_EQ(PlayerLocalData::Coin(), 10);
        EXPECT_EQ(uploads_, c.uploads);
    }
}

TEST_F(SaveSyncThreadedFaults, AServerThatIsDownEndsTheSyncWithNothingChanged) {
    // The port was already given to the client, so its request goes to an address where nothing
    // listens any more. Sync returning shows that a failed request also counts as a finished step.
    srv_.stop();
    thread_.join();
    Prefs::SetString(Keys::playerUserId, "abc");
    PlayerLocalData::SetCoin(10);
    SaveManager* sm = NewRun();
    Sync(sm);
    EXPECT_EQ(PlayerLocalData::Coin(), 10);
    // Version 1 comes from the run's own first frame; the failed sync leaves it alone.
    EXPECT_EQ(PlayerLocalData::GetSaveVersion(), 1);
}

// A server that answers 503 is given a rest: calls within its back-off wait are answered as
// failures at once without a request, a call after the wait asks again, and an answer ends the
// rest. The back-off's clock is the test's.
TEST_F(SaveSyncThreadedFaults, AFailingServerIsRestedAndAnAnswerEndsTheRest) {
    double now = 100.0;
    engine::net::Backoff::SetClock([&now] { return now; });
    engine::net::Backoff::SeedJitter(11);
    HttpSever* http = HttpSever::Instance();
    auto ask = [&](bool* ok) {
        bool done = false;
        http->GetUserInfo("abc", [&](bool success, const std::string&) {
            done = true;
            *ok = success;
        });
        EXPECT_TRUE(FramesUntil([&] { return done; }));
    };
    bool ok = true;
    Answer(503, "busy");
    ask(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(asked_, 1);
    ASSERT_GT(http->ServerBackoff().WaitLeft(), 0.0);
    ask(&ok);  // resting: no request
    EXPECT_FALSE(ok);
    EXPECT_EQ(asked_, 1);
    now += engine::net::Backoff::kCapSeconds;
    Answer(200, R"({"head":{"code":"200"},"data":{}})");
    ask(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(asked_, 2);
    EXPECT_EQ(http->ServerBackoff().Failures(), 0);
    engine::net::Backoff::SetClock({});
}

// ---- Without a server ------------------------------------------------------------------------

TEST(HttpSeverCheckDataCode, OnlyAHeadCodeOf200Succeeds) {
    // The code may be a string or a whole number. 200.5 must not be cut down to 200, and a
    // matching object inside an array does not count.
    const std::pair<const char*, bool> cases[] = {
        {R"({"head":{"code":"200"}})", true},
        {R"({"head":{"code":200}})", true},
        {R"({"head":{"code":"500"}})", false},
        {R"({"head":{"code":200.5}})", false},
        {R"({"head":{}})", false},
        {R"({"head":"200"})", false},
        {R"([{"head":{"code":"200"}}])", false},
        {"not json", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(HttpSever::CheckDataCode(text), ok) << text;
}

TEST_F(SaveSyncTest, ASaveOntoAFullDiskKeepsTheStoredFileAndIsWrittenWhenSpaceReturns) {
    test_common::SmallDisk disk(data / "SavaData", 256 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    engine::FileWrites::Clear();
    const std::string file = data / "SavaData/data.json";
    auto onDisk = [&] {
        return SaveData::Parse(
            ZipUtils::DecompressString(VintrelTools::ResourceIOTool::ReadStringByFile(file)));
    };
    PlayerLocalData::SetCoin(50);
    NewRun();
    ASSERT_EQ(onDisk().version, 1);

    disk.Fill();
    PlayerLocalData::SetCoin(60);
    NewRun();
    EXPECT_EQ(engine::FileWrites::Problem(), "the disk is full");
    // The file is the last one written whole; the sync reads the run's own record.
    EXPECT_EQ(onDisk().version, 1);
    EXPECT_EQ(onDisk().person.coin, 50);
    EXPECT_EQ(DeviceSave().version, 2);
    EXPECT_EQ(DeviceSave().person.coin, 60);

    disk.Unfill();
    EXPECT_TRUE(engine::FileWrites::RetryWritesNow());
    EXPECT_EQ(onDisk().version, 2);
    EXPECT_EQ(onDisk().person.coin, 60);
    // Progress after that is kept as ever.
    PlayerLocalData::SetCoin(65);
    NewRun();
    EXPECT_EQ(onDisk().version, 3);
    EXPECT_EQ(onDisk().person.coin, 65);
    EXPECT_EQ(engine::FileWrites::Problem(), "");
}

TEST_F(SaveSyncTest, TheSaveFileIsPackedAndADamagedOneReadsAsEmpty) {
    SaveManager* sm = NewRun();
    const std::string packed = servers_test::ReadFile(data / "SavaData/data.json");
    const std::string text = ZipUtils::DecompressString(packed);
    EXPECT_EQ(SaveData::Parse(text).version, 1);
    // The keys stand in the record's own order.
    EXPECT_LT(text.find("\"isUpdate\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"version\""), text.find("\"person\""));
    EXPECT_LT(text.find("\"person\""), text.find("\"themeList\""));
    EXPECT_LT(text.find("\"themeList\""), text.find("\"songList\""));
    // The file is replaced under a running manager, so the next load has to read the disk again
    // and answer with empty text instead of throwing.
    WriteFile(data / "SavaData/data.json", "damaged!");
    EXPECT_EQ(sm->LoadGameDataFromJson(), "");
}

}  // namespace
