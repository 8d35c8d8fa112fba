// The game's queue of runs for the world boards: a run is on disk before anything is sent, stays
// there through server faults, "429" and a restart of the game, goes out under its one id however
// often it is tried, is removed once the server takes it and set aside when refused; nobody signed
// in queues nothing. And the board's answer as the game reads it, hostile ones included.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "data/player_keys.h"
#include "engine/core/world.h"
#include "engine/file_utils.h"
#include "engine/net/backoff.h"
#include "engine/paths.h"
#include "engine/settings.h"
#include "player/world_scores.h"
#include "player_test_support.h"

namespace {

using namespace tavorix;
using nlohmann::json;
namespace fs = std::filesystem;
using Keys = PlayerPrefsKeys;

class WorldScoresThreaded : public testutil::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        engine::World::Reset();
        engine::SetDataDir(data.Path() + "/");
        engine::net::Backoff::SetClock([this] { return clock_.load(); });
        engine::net::Backoff::SeedJitter(3);
        srv_.Post("/scores", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            runIds_.push_back(req.get_param_value("run_id"));
            fields_ = req.params;
            const auto [status, code] = answers_.empty() ? std::pair{200, std::string("200")}
                                                         : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            res.status = status;
            res.set_content(json{{"head", {{"code", code}}}, {"data", json::object()}}.dump(),
                            "application/json");
        });
        srv_.set_keep_alive_max_count(1);  // each answer closes: the stop waits for no client
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine::Settings::Override("gameServerUrl",
                                   "\"http://127.0.0.1:" + std::to_string(port_) + "/\"");
    }
    void TearDown() override {
        srv_.stop();
        if (thread_.joinable()) thread_.join();
        engine::World::Reset();
        engine::net::Backoff::SetClock({});
        engine::Settings::ClearOverrides();
        engine::SetDataDir("");
        PlayerTest::TearDown();
    }
    static void SignIn() {
        engine::Prefs::SetString(Keys::facebookIsLoggedIn, "true");
        engine::Prefs::SetString(Keys::facebookID, "fb-7");
        PlayerLocalData::SetUserId("0123456789abcdef0123456789abcdef");
    }
    static WorldRun Run(int score) {
        return {1001, score, 3, 0, std::string(64, 'a'), R"({"format":"tavorix-replay"})"};
    }
    void Answer(int status, const std::string& code) {
        std::lock_guard lock(mu_);
        answers_.emplace_back(status, code);
    }
    size_t Posts() {
        std::lock_guard lock(mu_);
        return runIds_.size();
    }
    // Frames until the server has had `n` posts and the answer is handled.
    bool FramesUntilPosts(size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            engine::World::Get().Frame(1.0 / 60);
            if (Posts() >= n && !WorldScores::Instance()->Sending()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void Wait(double seconds) { clock_ = clock_.load() + seconds; }
    fs::path Folder() const { return fs::path(data.Path()) / WorldScores::kFolder; }
    size_t Refused() const {
        size_t n = 0;
        std::error_code ec;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(Folder() / "refused", ec))
            ++n;
        return n;
    }

    testutil::TempDir data;
    httplib::Server srv_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<double> clock_{1000.0};
    std::mutex mu_;
    std::deque<std::pair<int, std::string>> answers_;
    std::vector<std::string> runIds_;
    httplib::Params fields_;
};

TEST_F(WorldScoresThreaded, ARunStaysQueuedThroughFaultsAndARestartAndGoesOutUnderOneId) {
    SignIn();
    const std::string id = WorldScores::Instance()->QueueRun(Run(13150));
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(WorldScores::Instance()->Pending(), 1u);  // on disk before anything is sent

    Answer(503, "");     // a server fault
    Answer(200, "429");  // too many
    ASSERT_TRUE(FramesUntilPosts(1));
    EXPECT_EQ(WorldScores::Instance()->Pending(), 1u);
    // Nothing more until the back-off is over.
    for (int i = 0; i < 30; ++i) engine::World::Get().Frame(1.0 / 60);
    EXPECT_EQ(Posts(), 1u);
    Wait(engine::net::Backoff::kCapSeconds);
    ASSERT_TRUE(FramesUntilPosts(2));
    EXPECT_EQ(WorldScores::Instance()->Pending(), 1u);

    // The game quits and starts again: the run is still there and goes out first.
    engine::World::Reset();
    WorldScores::Instance();  // as the game's start makes it
    ASSERT_TRUE(FramesUntilPosts(3));
    EXPECT_EQ(WorldScores::Instance()->Pending(), 0u);
    std::lock_guard lock(mu_);
    EXPECT_EQ(runIds_, std::vector<std::string>(3, id)) << "every try carries the run's one id";
    auto field = [&](const char* k) {
        auto it = fields_.find(k);
        return it == fields_.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(field("score"), "13150");
    EXPECT_EQ(field("level_id"), "1001");
    EXPECT_EQ(field("user_id"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(VintrelTools::ZipUtils::DecompressString(field("replay")),
              R"({"format":"tavorix-replay"})");
}

TEST_F(WorldScoresThreaded, RefusedAndDamagedRunsAreSetAsideAndNobodySignedInQueuesNothing) {
    EXPECT_EQ(WorldScores::Instance()->QueueRun(Run(10)), "") << "not signed in";
    EXPECT_EQ(WorldScores::Instance()->Pending(), 0u);
    SignIn();
    ASSERT_FALSE(WorldScores::Instance()->QueueRun(Run(20)).empty());
    Answer(200, "413");
    ASSERT_TRUE(FramesUntilPosts(1));
    EXPECT_EQ(WorldScores::Instance()->Pending(), 0u);
    EXPECT_EQ(Refused(), 1u);
    // A queued file someone cut short is set aside without a request; the next run goes on.
    VintrelTools::ResourceIOTool::WriteStringByFile((Folder() / "000000000000001-x.json").string(),
                                                    R"({"run_id":"x","user_id")");
    ASSERT_FALSE(WorldScores::Instance()->QueueRun(Run(30)).empty());
    ASSERT_TRUE(FramesUntilPosts(2));
    EXPECT_EQ(WorldScores::Instance()->Pending(), 0u);
    EXPECT_EQ(Refused(), 2u);
    EXPECT_EQ(Posts(), 2u);
}

TEST(WorldBoardAnswer, ReadsTheBoardAndRefusesAnswersThatAreNotOne) {
    const auto b = WorldBoard::Parse(R"({"level_id":1001,"players":7,"rows":[
        {"rank":1,"name":"Ann","score":500,"star":3,"crown":0},
        {"rank":2,"name":"Me","score":400,"star":2,"crown":0,"me":true}],
        "player":{"rank":2,"name":"Me","score":400,"star":2,"crown":0,"me":true},
        "around":[{"rank":2,"name":"Me","score":400,"star":2,"crown":0,"me":true}]})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->players, 7);
    ASSERT_EQ(b->rows.size(), 2u);
    EXPECT_TRUE(b->rows[1].me);
    ASSERT_TRUE(b->player);
    EXPECT_EQ(b->player->rank, 2);
    EXPECT_EQ(b->around.size(), 1u);
    // A long name is cut on a character, never inside one.
    std::string name(63, 'a');
    name += "\xc3\xa9\xc3\xa9";
    const auto cut = WorldBoard::Parse(
        json{{"rows", {{{"rank", 1}, {"name", name}, {"score", 1}, {"star", 0}, {"crown", 0}}}}}
            .dump());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rows[0].name, std::string(63, 'a'));
    for (const std::string& bad :
         {std::string("<html>"), std::string(R"({"rows":{}})"),
          std::string(R"({"rows":[{"rank":0,"name":"x","score":1,"star":0,"crown":0}]})"),
          std::string(R"({"rows":[{"rank":1,"name":5,"score":1,"star":0,"crown":0}]})"),
          std::string(R"({"rows":[{"rank":1,"name":"x","score":-1,"star":0,"crown":0}]})"),
          std::string(R"({"rows":[],"player":"me"})"),
          std::string(200000, '[') + std::string(200000, ']')})
        EXPECT_FALSE(WorldBoard::Parse(bad)) << bad.substr(0, 60);
}

}  // namespace
