// The rank panel's World tab against a board server of the test's own: the top runs of the level
// shown and the signed-in player's world place, the level followed as the player steps through
// the song's levels, the Local board back as it was, and a plain word when the server is not
// there.
#include <gtest/gtest.h>

#include <atomic>
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/closed_port.h"
#include "data/data_manager.h"
#include "data/rank_manager.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "engine/ui/graphic.h"
#include "menu_test_support.h"
#include "events/loom.h"
#include "services/fb_manager.h"
#include "services/sdk_manager.h"
#include "ui/menu_links.h"
#include "ui/rank_panel.h"

using namespace tavorix;
using engine::GameObject;
using engine::ui::Text;
using engine::ui::UIScript;
using nlohmann::json;

namespace {

const std::string kRank = "UIManager/RankPanel/frame/";
const std::string kMe = "0123456789abcdef0123456789abcdef";

class RankWorldThreaded : public uitest::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        if (IsSkipped()) return;
        srv_.set_keep_alive_max_count(1);
        srv_.Get(R"(/scores/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Held while the test looks at the tab before its answer (at most 5 s).
            for (int i = 0; i < 2500 && hold_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mu_);
            asked_.push_back(req.matches[1].str() + "?" + req.get_param_value("around"));
            json rows = json::array();
            for (int i = 0; i < 12; ++i)
                rows.push_back({{"rank", i + 1},
                                {"name", "W" + std::to_string(i + 1)},
                                {"score", 20000 - 1000 * i},
                                {"star", 3},
                                {"crown", 0}});
            rows[3]["me"] = true;
            rows[3]["name"] = "Ann";
            res.set_content(json{{"level_id", std::stoi(req.matches[1].str())},
                                 {"players", 12},
                                 {"rows", rows},
                                 {"player", rows[3]},
                                 {"around", json::array({rows[3]})}}
                                .dump(),
                            "application/json");
        });
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine::Settings::Override("gameServerUrl",
                                   "\"http://127.0.0.1:" + std::to_string(port_) + "/\"");
        engine::Prefs::SetString(VintrelTools::FBManager::loggedInKey, "true");
        engine::Prefs::SetString(VintrelTools::FBManager::idKey, "fb-1");
        engine::Prefs::SetString(VintrelTools::FBManager::nameKey, "Ann");
        PlayerLocalData::SetUserId(kMe);
        // The service kit's social sign-in, as the game starts it.
        Loom::Initialize();
        VintrelTools::SDKManager::SetSingletonTypes<VintrelTools::FBManager>();
        GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
        Run(0.05);
    }
    void TearDown() override {
        srv_.stop();
        if (thread_.joinable()) thread_.join();
        engine::Settings::ClearOverrides();
        MenuFixture::TearDown();
    }
    static std::string TextOf(const std::string& path) {
        GameObject* g = UIScript::Find(path);
        auto* t = g ? g->GetComponent<Text>() : nullptr;
        return t ? t->text() : "<none>";
    }
    static bool Shown(const std::string& path) {
        GameObject* g = UIScript::Find(path);
        return g && g->activeInHierarchy();
    }
    static std::vector<std::string> RowNames() {
        std::vector<std::string> names;
        GameObject* content = UIScript::Find(kRank + "scrollView/viewport/content");
        for (size_t i = 0; content && i < content->childCount(); ++i) {
            GameObject* row = content->GetChild(i);
            if (!row->activeSelf()) continue;
            if (auto* item = row->GetComponent<RankItem>())
                if (item->textName) names.push_back(item->textName->text());
        }
        return names;
    }
    // Frames until the World tab has its answer (the status says loading until then).
    static bool Answered() {
        for (int i = 0; i < 2000; ++i) {
            Run(1.0 / 60);
            if (TextOf(kRank + "worldStatus") != RankPanel::kWorldLoading ||
                !Shown(kRank + "worldStatus"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::vector<std::string> Asked() {
        std::lock_guard lock(mu_);
        return asked_;
    }

    httplib::Server srv_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mu_;
    std::vector<std::string> asked_;
    std::atomic<bool> hold_{false};
};

TEST_F(RankWorldThreaded, TheWorldTabShowsTheTopRunsAndThePlayersPlaceAndFollowsTheLevel) {
    SongDataPtr song = FindSong([](const SongData&) { return true; });
    ASSERT_NE(song, nullptr);
    const auto levels = DataManager::Instance()->GetLevelListBySongID(song->SongID);
    auto* p = dynamic_cast<RankPanel*>(ShowSongPanel(UIType::RANK, true, song));
    ASSERT_NE(p, nullptr);
    Run(0.5);
    const std::vector<std::string> local = RowNames();
    ASSERT_FALSE(local.empty());

    hold_ = true;  // the server answers once the loading text has been seen
    Tap(kRank + "tabs/worldBtn");
    EXPECT_EQ(TextOf(kRank + "worldStatus"), RankPanel::kWorldLoading);
    hold_ = false;
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(Shown(kRank + "worldStatus"));
    const std::vector<std::string> world = RowNames();
    ASSERT_GE(world.size(), 4u);
    EXPECT_EQ(world[0], "W1");
    EXPECT_EQ(world[3], "Ann");
    // The panel opens on the endless board: that level's board, asked around the player.
    int endless = 0;
    for (const auto& l : levels)
        if (l->Difficulty == SongDifficulty::Endless) endless = l->LevelID;
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0], std::to_string(endless) + "?" + kMe);
    // The bottom line: the world place, not the generated board's.
    EXPECT_EQ(TextOf(kRank + "myRankNode/myRankText"), "4");
    EXPECT_EQ(TextOf(kRank + "myRankNode/myScoreText"), "17,000 pts");

    // A step to the next level asks that level's board.
    Tap(kRank + "modeBar/btnRight");
    ASSERT_TRUE(Answered());
    ASSERT_EQ(Asked().size(), 2u);
    EXPECT_EQ(Asked()[1], std::to_string(p->curSong->LevelID) + "?" + kMe);

    // Back on Local: the generated board of that level, no request.
    Tap(kRank + "tabs/localBtn");
    EXPECT_FALSE(Shown(kRank + "worldStatus"));
    EXPECT_NE(RowNames(), world);
    EXPECT_EQ(Asked().size(), 2u);
}

TEST_F(RankWorldThreaded, OfflineTheWorldTabSaysSoAndTheLocalBoardStays) {
    engine::Settings::Override("gameServerUrl", "\"" + tavorix_test::ClosedUrl() + "\"");
    SongDataPtr song = FindSong([](const SongData&) { return true; });
    ASSERT_NE(song, nullptr);
    ShowSongPanel(UIType::RANK, true, song);
    Run(0.5);
    const std::vector<std::string> local = RowNames();
    Tap(kRank + "tabs/worldBtn");
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(Shown(kRank + "worldStatus"));
    EXPECT_EQ(TextOf(kRank + "worldStatus"), RankPanel::kWorldOffline);
    EXPECT_TRUE(RowNames().empty());
    EXPECT_EQ(TextOf(kRank + "myRankNode/myScoreText"), "Not listed");
    Tap(kRank + "tabs/localBtn");
    EXPECT_EQ(RowNames(), local);
    EXPECT_FALSE(Shown(kRank + "worldStatus"));
}

}  // namespace
