// The title screen against the real game server on 127.0.0.1: opening it merges the server's
// newer save into the device, signing in there pays once and uploads the device's save to the
// new account, and a server that is down leaves the screen working (start still starts, and it
// cancels the download jobs under way).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/closed_port.h"
#include "data/aes_utils.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/player_keys.h"
#include "data/save_data.h"
#include "download/download_mgr.h"
#include "engine/core/scene.h"
#include "engine/file_utils.h"
#include "engine/input/input.h"
#include "engine/net/web_request.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_script.h"
#include "events/loom.h"
#include "services/sdk_manager.h"
#include "player/player_local_data.h"
#include "player/save_manager.h"
#include "servers/server_support.h"
#include "services/fb_manager.h"
#include "services/kit_http.h"
#include "services/sandbox_social.h"
#include "ui/login_panel.h"
#include "player/sound_player.h"
#include "ui/tip_panel.h"
#include "ui/ui_manager.h"
#include "ui_test_support.h"

namespace {

using engine::GameObject;
using engine::Prefs;
using engine::ui::UIScript;
using nlohmann::json;
using tavorix::PlayerLocalData;
using tavorix::SaveData;
using tavorix::SaveManager;
using tavorix::UIType;
using Keys = tavorix::PlayerPrefsKeys;

constexpr const char* kTitle = "Canvas/LoginPanel/";

namespace fs = std::filesystem;

constexpr const char* kKey = "login-sync-test-key-0123456789ab";

// A song list row of a free normal level.
json ListRow(int levelID, const std::string& name) {
    return json::array({levelID, name, "Band", "normal", "star", 0, "", 100, "", "Easy", "120", 0,
                        90000, "normal", "0", "0", ""});
}

// A port on 127.0.0.1 that takes connections and never answers.
class SilentPort {
public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The panel manager on the source tree's layouts (no built content is needed: the thread
// sanitizer's build makes none), a fresh player in a temporary data folder, and the title scene
// going on to an empty game scene with a stand-in main view.
class LoginSyncThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Input::Clear();
        engine::ui::EventSystem::Reset();
        engine::Screen::SetSize(540, 960);
        engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        engine::Settings::Override("serverBaseUrl", "\"" + tavorix_test::ClosedUrl() + "\"");
        // The source tree's layouts and sprites beside a song list of two songs of our own.
        const fs::path res = res_.Path();
        for (const char* folder : {"UIPanel", "UI"})
            fs::copy(fs::path(TAVORIX_SOURCE_DIR) / "resources" / folder, res / folder,
                     fs::copy_options::recursive);
        engine::Settings::Override("dataFileKey", "\"" + std::string(kKey) + "\"");
        engine::Settings::Override("dataFileIv", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]");
        VintrelTools::AESUtils::ResetIvSource();
        servers_test::WriteFile(res / "GameData/PathWeight.json",
                                R"([["Easy", 5, 3, 1, 0, "0.1"]])");
        const json rows = json::array({ListRow(1001, "One"), ListRow(1002, "Two")});
        servers_test::WriteFile(res / "GameData/SongList_v2.txt",
                                VintrelTools::AESUtils::AESEncrypt(rows.dump(), kKey));
        engine::SetResourceRoot(res.string());
        engine::SetDataDir(data_.Path().string());
        tavorix::GameConfig::ResetPersistentPaths();
        Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        PlayerLocalData::SetAcceptProctol(1);
        PlayerLocalData::SetIsFirstPlay(false);
        tavorix::UIManager::ResetPanelClasses();
        tavorix::UIManager::RegisterPanelClass<tavorix::GenericPanel>(UIType::MAIN);
        tavorix::SoundPlayer::Install(&sounds_);
        mgr = tavorix::UIManager::CreateWithCanvas();
        engine::SceneManager::Register("GameScene", [](engine::Scene&) {});
        tavorix::RegisterLoginScene("GameScene");
        VintrelTools::SandboxSocial::Reset();
    }
    void TearDown() override {
        // The download workers end here, not in the static destructors at exit.
        tavorix::DownloadMgr::Instance().Shutdown();
        VintrelTools::KitHttp::WaitIdle();
        VintrelTools::SandboxSocial::Reset();
        engine::World::Reset();
        tavorix::SoundPlayer::Install(nullptr);
        tavorix::UIManager::ResetPanelClasses();
        Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        engine::Settings::ClearOverrides();
        VintrelTools::AESUtils::ResetIvSource();
        engine::SetDataDir("");
        engine::SetResourceRoot("");
        tavorix::GameConfig::ResetPersistentPaths();
        if (server_) server_->Stop();
    }
    static void Run(double seconds) {
        const int n = int(seconds * 60.0 + 0.5);
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(1.0 / 60);
    }
    static void Tap(const std::string& path) {
        UIScript::Click(path);
        Run(0.05);
    }
    void StartServer() {
        server_ = std::make_unique<servers_test::ServerProcess>(
            servers_test::ServerBinary("tavorix-game-server"),
            std::vector<std::string>{"--data-dir", (tmp_.Path() / "gs").string()},
            tmp_.Path() / "server.log");
        ASSERT_GT(server_->Port(), 0) << server_->Log();
        PointAt(server_->Port());
    }
    static void PointAt(int port) {
        // The base address alone: the save sync and the sandbox sign-in (at the game server's
        // "identity/") both follow it.
        engine::Settings::Override("gameServerBaseUrl",
                                   "\"http://127.0.0.1:" + std::to_string(port) + "/\"");
    }
    // The service kit's social sign-in, as the game starts it before the title scene.
    static void StartKit() {
        tavorix::Loom::Initialize();
        VintrelTools::SDKManager::SetSingletonTypes<VintrelTools::FBManager>();
        GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
        Run(0.05);
    }
    static void SignedInAs(const std::string& id, const std::string& name) {
        Prefs::SetString(Keys::facebookIsLoggedIn, "true");
        Prefs::SetString(Keys::facebookID, id);
        Prefs::SetString(Keys::facebookName, name);
    }
    static void OpenTitle() {
        engine::SceneManager::LoadScene(tavorix::kLoginSceneName);
        Run(0.05);
    }
    // Frames (with the kit's worker and the server given real time) until done() holds.
    static bool FramesUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!done() && std::chrono::steady_clock::now() < end) {
            Run(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    int Port() const { return server_->Port(); }
    std::string MakeAccount(const std::string& openid) {
        const auto r = servers_test::Post(Port(), "/third", "openid=" + openid + "&user_name=X");
        return json::parse(r.body)["data"]["user"]["user_id"].get<std::string>();
    }
    std::string ServerPerData(const std::string& id) {
        const std::string q = engine::net::UrlEncode(id);
        const auto r = servers_test::Get(Port(), "/user/msg?user_id=" + q + "&aim_user_id=" + q);
        const json j = json::parse(r.body, nullptr, false);
        return j.is_object() ? j["data"]["per_data"].get<std::string>() : "?";
    }
    std::string Tip() const {
        auto* tip = mgr->GetPanel<tavorix::TipPanel>(UIType::TIP);
        return tip && tip->gameObject()->activeSelf() && tip->tipText ? tip->tipText->text() : "";
    }

    tavorix::UIManager* mgr = nullptr;
    servers_test::TempDir tmp_, data_, res_;
    std::unique_ptr<servers_test::ServerProcess> server_;
    uitest::SoundLog sounds_;
};

TEST_F(LoginSyncThreaded, OpeningTheTitleMergesTheServersNewerSaveIntoTheDevice) {
    StartServer();
    const std::string account = MakeAccount("fb-7");
    // The account's save from another device: a newer version, more coins, a theme and a
    // best result this device lacks.
    SaveData other;
    other.version = 9;
    other.person.userId = "fb-7";
    other.person.coin = 777;
    other.person.star = 3;
    other.themeList = {5};
    other.songList = {{1002, 3, 12345, true, false}};
    const auto up = servers_test::Post(
        Port(), "/userupdate",
        "user_id=" + account + "&per_data=" +
            engine::net::UrlEncode(VintrelTools::ZipUtils::CompressString(other.ToJson().dump())));
    ASSERT_EQ(up.status, 200) << up.body;

    SignedInAs("fb-7", "Mira");
    PlayerLocalData::SetCoin(50);
    ASSERT_FALSE(PlayerLocalData::GetThemeUnlock(5));
    OpenTitle();
    SaveManager* sm = SaveManager::Instance();
    ASSERT_TRUE(FramesUntil([&] { return sm->finishedSteps > 0; }));
    // The account was found again from the social id, and the newer copy merged.
    EXPECT_EQ(Prefs::GetString(Keys::playerUserId), account);
    EXPECT_EQ(PlayerLocalData::Coin(), 777);
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(5));
    EXPECT_EQ(PlayerLocalData::GetSaveVersion(), 10);
    const auto level = tavorix::DataManager::Instance()->GetLevelDataByLevelID(1002);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->LevelStar(), 3);
    EXPECT_EQ(level->LevelScore(), 12345);
    // The merged record goes back up, newer than both copies.
    const SaveData server =
        SaveData::Parse(VintrelTools::ZipUtils::DecompressString(ServerPerData(account)));
    EXPECT_EQ(server.version, 10);
    EXPECT_EQ(server.person.coin, 777);
}

TEST_F(LoginSyncThreaded, SigningInOnTheTitlePaysOnceAndUploadsTheDevicesSaveToTheNewAccount) {
    StartServer();
    StartKit();
    PlayerLocalData::SetCoin(20);
    OpenTitle();
    ASSERT_TRUE(UIScript::Find(std::string(kTitle) + "btnFacebook")->activeInHierarchy());
    Run(0.2);  // the save manager's first frame writes this run's save
    SaveManager* sm = SaveManager::Instance();
    EXPECT_EQ(sm->finishedSteps, 0);  // nobody signed in yet: nothing to sync
    // Two taps before the first answer start two logins; the reward is paid once.
    UIScript::Click(std::string(kTitle) + "btnFacebook");
    Tap(std::string(kTitle) + "btnFacebook");
    ASSERT_TRUE(FramesUntil([&] { return sm->finishedSteps > 0; }));
    for (int i = 0; i < 60; ++i) {  // the second login's answer too
        Run(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(PlayerLocalData::Coin(), 120);
    EXPECT_EQ(Tip(), "Got 100 coins.");
    EXPECT_FALSE(UIScript::Find(std::string(kTitle) + "btnFacebook")->activeInHierarchy());
    const std::string account = Prefs::GetString(Keys::playerUserId);
    ASSERT_FALSE(account.empty());
    // The account is the signed-in player's, and it holds the device's save as it stands.
    const std::string socialId = VintrelTools::FBManager::GetInstance()->GetUserInfo().userId;
    ASSERT_FALSE(socialId.empty());
    EXPECT_EQ(MakeAccount(socialId), account);
    const SaveData server =
        SaveData::Parse(VintrelTools::ZipUtils::DecompressString(ServerPerData(account)));
    EXPECT_EQ(server, SaveData::Parse(sm->LoadGameDataFromJson()));
    EXPECT_EQ(server.version, 1);
    // A second launch of the title does not sign in or pay again.
    OpenTitle();
    Run(0.2);
    EXPECT_FALSE(UIScript::Find(std::string(kTitle) + "btnFacebook")->activeInHierarchy());
    EXPECT_EQ(PlayerLocalData::Coin(), 120);
}

TEST_F(LoginSyncThreaded, AServerThatIsDownLeavesTheTitleWorkingAndStartCancelsTheDownloads) {
    PointAt(tavorix_test::ClosedPort());
    SignedInAs("fb-8", "Kai");
    Prefs::SetString(Keys::playerUserId, "acc-8");
    PlayerLocalData::SetCoin(30);
    // A song list refresh the start scene left under way, on a server that never answers.
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    auto job = std::make_shared<tavorix::DownloadUnit>(
        "songlist", "http://127.0.0.1:" + std::to_string(silent.port()) + "/list",
        (data_.Path() / "GameData/list.txt").string());
    tavorix::DownloadMgr::Instance().DownloadAsync(job);

    OpenTitle();
    SaveManager* sm = SaveManager::Instance();
    ASSERT_TRUE(FramesUntil([&] { return sm->finishedSteps > 0; }));  // the read failed
    EXPECT_EQ(PlayerLocalData::Coin(), 30);
    EXPECT_FALSE(job->isDelete);
    Tap(std::string(kTitle) + "btnStart");
    EXPECT_TRUE(job->isDelete);  // cancelled, not delivered: the server has said nothing
    Run(0.3);
    EXPECT_EQ(engine::SceneManager::ActiveScene()->name(), "GameScene");
    EXPECT_TRUE(mgr->IsActive(UIType::MAIN));
}

}  // namespace
