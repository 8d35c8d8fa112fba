// The sandbox store, the analytics file and the platform tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "engine/app/app.h"
#include "engine/startup.h"
#include "engine/ui/widgets.h"
#include "kit_test_support.h"
#include "services/iap_store.h"
#include "services/kit_host.h"
#include "services/kit_http.h"
#include "services/our_game_analysis.h"
#include "services/platform_tool.h"
#include "web_test_server.h"

using namespace VintrelTools;

namespace {

using StoreTest = kittest::KitFixture;

struct Outcome {
    std::vector<std::string> bought;
    std::vector<PurchaseFailureReason> failed;
    IAPStore::Success ok() {
        return [this](const Product& p) { bought.push_back(p.id); };
    }
    IAPStore::Failure fail() {
        return [this](const Product&, PurchaseFailureReason r) { failed.push_back(r); };
    }
};

TEST_F(StoreTest, PurchaseCancelAndRestore) {
    IAPStore::Initialize();
    Outcome o;
    // Cancelled: nothing owned, the caller hears why.
    IAPStore::Purchase("remove_ad", o.ok(), o.fail());
    ASSERT_NE(IAPStore::CurrentConfirm(), nullptr);
    IAPStore::CurrentConfirm()->Cancel();
    EXPECT_TRUE(o.bought.empty());
    ASSERT_EQ(o.failed, std::vector<PurchaseFailureReason>{PurchaseFailureReason::UserCancelled});
    EXPECT_FALSE(IAPStore::IsOwned("remove_ad"));
    EXPECT_TRUE(IAPStore::Restore().empty());

    // Bought: owned in the preference store, and a second purchase is a duplicate.
    IAPStore::Purchase("remove_ad", o.ok(), o.fail());
    IAPStore::CurrentConfirm()->Buy();
    EXPECT_EQ(o.bought, std::vector<std::string>{"remove_ad"});
    EXPECT_TRUE(IAPStore::IsOwned("remove_ad"));
    EXPECT_EQ(engine::Prefs::GetInt("IAPOwnedremove_ad"), 1);
    IAPStore::Purchase("remove_ad", o.ok(), o.fail());
    EXPECT_EQ(IAPStore::CurrentConfirm(), nullptr);
    EXPECT_EQ(o.failed.back(), PurchaseFailureReason::DuplicateTransaction);
    EXPECT_EQ(o.bought.size(), 1u);

    // Coin packs are bought again and again and never owned.
    IAPStore::Purchase("buy_coin_800", o.ok(), o.fail());
    IAPStore::CurrentConfirm()->Buy();
    IAPStore::Purchase("buy_coin_800", o.ok(), o.fail());
    IAPStore::CurrentConfirm()->Buy();
    EXPECT_EQ(o.bought.size(), 3u);
    EXPECT_FALSE(IAPStore::IsOwned("buy_coin_800"));

    // A later launch restores what was owned.
    IAPStore::Reset();
    IAPStore::Initialize();
    IAPStore::Purchase("buy_theme_5", o.ok(), o.fail());
    IAPStore::CurrentConfirm()->Buy();
    EXPECT_EQ(IAPStore::Restore(), (std::vector<std::string>{"remove_ad", "buy_theme_5"}));
}

TEST_F(StoreTest, PurchasesThatCannotStartGrantNothing) {
    Outcome o;
    IAPStore::Purchase("remove_ad", o.ok(), o.fail());  // the store is not started
    IAPStore::Initialize();
    IAPStore::Purchase("buy_the_moon", o.ok(), o.fail());
    IAPStore::Purchase("buy_vip", o.ok(), o.fail());
    IAPStore::Purchase("buy_energy", o.ok(), o.fail());  // one at a time
    EXPECT_EQ(o.failed,
              (std::vector<PurchaseFailureReason>{PurchaseFailureReason::PurchasingUnavailable,
                                                  PurchaseFailureReason::ProductUnavailable,
                                                  PurchaseFailureReason::ExistingPurchasePending}));
    // The confirmation's Buy button buys.
    auto* confirm = IAPStore::CurrentConfirm();
    ASSERT_NE(confirm, nullptr);
    Run(0.1);
    auto* buy = confirm->gameObject()->Find("StoreConfirm/frame/btnBuy");
    ASSERT_NE(buy, nullptr);
    buy->GetComponent<engine::ui::Button>()->onClick.Invoke();
    EXPECT_EQ(o.bought, std::vector<std::string>{"buy_vip"});
    EXPECT_FALSE(IAPStore::IsOwned("buy_energy"));
}

using AnalyticsTest = kittest::KitFixture;

TEST_F(AnalyticsTest, EventsAreJsonLinesInTheDataFolder) {
    OurGameAnalysis::Event("moregame");
    OurGameAnalysis::Event("favorite", "1003");
    OurGameAnalysis::Event("down_mp3_fail", "1003 msg:HTTP 404", "x\xff\"y");
    const auto events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "moregame");
    EXPECT_EQ(events[1], "favorite|1003|default");
    // Bad UTF-8 from outside input is replaced, the quote escaped, the line still JSON.
    EXPECT_EQ(events[2], "down_mp3_fail|1003 msg:HTTP 404|x\xEF\xBF\xBD\"y");
    std::ifstream in(dataDir / "analytics.jsonl");
    std::string line;
    std::getline(in, line);
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["app"], "TavorixColor");
    EXPECT_EQ(j["time"].get<std::string>().size(), 19u);
}

TEST_F(AnalyticsTest, FileIsMovedAsideAtItsCap) {
    engine::Settings::Override("analyticsFileCapBytes", "1000");
    OurGameAnalysis::Init("TavorixColor", false);
    for (int i = 0; i < 30; ++i) OurGameAnalysis::Event("favorite", std::to_string(1000 + i));
    namespace fs = std::filesystem;
    const auto cur = fs::file_size(dataDir / "analytics.jsonl");
    const auto old = fs::file_size(dataDir / "analytics.1.jsonl");
    EXPECT_LE(cur, 1000u);
    EXPECT_LE(old, 1000u);
    EXPECT_GT(old, 800u);
    // The newest event is in the current file.
    const auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "favorite|1029|default");
}

using PlatformTest = kittest::KitFixture;

TEST_F(PlatformTest, StoreLinksAndAddresses) {
    engine::Settings::Override("storeUrl", "\"http://127.0.0.1:1/store/\"");
    PlatformTool::Application_link("app.vintrel.cue", "com.android.vending");
    // Hostile package names never reach an address.
    for (const char* bad : {"", "a b", "x&y=1", "../etc", "a\nb", "app;rm -rf"})
        PlatformTool::Application_link(bad, "com.android.vending");
    EXPECT_TRUE(PlatformTool::OpenURL("https://example.org/terms"));
    EXPECT_FALSE(PlatformTool::OpenURL("file:///etc/passwd"));
    EXPECT_FALSE(PlatformTool::OpenURL("javascript:alert(1)"));
    EXPECT_FALSE(PlatformTool::OpenURL("http://x/\n--help"));
    EXPECT_EQ(PlatformTool::OpenedAddresses(),
              (std::vector<std::string>{"http://127.0.0.1:1/store/details?id=app.vintrel.cue",
                                        "https://example.org/terms"}));
}

TEST_F(PlatformTest, ALinkWithNoOpenerOrNoBrowserTellsThePlayerSo) {
    std::vector<std::string> tips;
    VintrelTools::KitHost::showTip = [&](const std::string& t, float) { tips.push_back(t); };
    PlatformTool::SetRecordOnly(false);
    struct Case {
        const char* opener;
        bool started;  // OpenURL's answer
        bool told;     // the toast, at once or once the opener has ended
    } cases[] = {
        {"tavorix-no-such-opener", false, true},  // no program of that name
        {"false", true, true},                    // it ran and opened nothing
        {"true", true, false},                    // it opened the address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        tips.clear();
        PlatformTool::SetOpener(c.opener);
        EXPECT_EQ(PlatformTool::OpenURL("https://example.org/terms"), c.started);
        // The opener's end reaches the main thread through the queue.
        for (int i = 0; i < 200 && tips.empty(); ++i) {
            Run(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (c.told) {
            ASSERT_EQ(tips.size(), 1u);
            EXPECT_EQ(tips[0], PlatformTool::noOpenerTip);
        } else {
            EXPECT_TRUE(tips.empty());
        }
    }
}

TEST_F(PlatformTest, InstalledAppsComeFromTheSetting) {
    engine::Settings::Override("installedApps", "\"app.vintrel.cue, app.vintrel.drift\"");
    EXPECT_TRUE(PlatformTool::InstalledApk("app.vintrel.cue"));
    EXPECT_TRUE(PlatformTool::InstalledApk("app.vintrel.drift"));
    EXPECT_FALSE(PlatformTool::InstalledApk("app.vintrel"));
    engine::App::ClearVibrations();
    PlatformTool::Vibrate(20);
    PlatformTool::Vibrate(0);
    EXPECT_EQ(engine::App::VibrationCount(), 1);
    EXPECT_EQ(engine::App::LastVibrationMs(), 20);
    engine::App::ClearVibrations();
}

}  // namespace

namespace {

// An event endpoint that keeps the batches it got; refuseFrom: the first batch it answers 503.
class AnalyticsThreadedTest : public kittest::KitFixture {
protected:
    void StartEndpoint(size_t refuseFrom = SIZE_MAX) {
        web.server.Post("/events",
                        [this, refuseFrom](const httplib::Request& req, httplib::Response& res) {
                            std::lock_guard<std::mutex> l(mu);
                            batches.push_back(nlohmann::json::parse(req.body));
                            res.status = batches.size() >= refuseFrom ? 503 : 200;
                        });
        web.Start();
        engine::Settings::Override("analyticsEventUrl", "\"" + web.Url("/events") + "\"");
        OurGameAnalysis::Init("TavorixColor", false);
    }
    std::mutex mu;
    std::vector<nlohmann::json> batches;
    kittest::WebServer web;
};

TEST_F(AnalyticsThreadedTest, FullBatchesArePostedToTheEventEndpoint) {
    StartEndpoint(2);  // the second batch is refused
    for (int i = 0; i < 45; ++i) OurGameAnalysis::Event("favorite", std::to_string(i));
    VintrelTools::KitHttp::WaitIdle();
    {
        std::lock_guard<std::mutex> l(mu);
        ASSERT_EQ(batches.size(), 2u);  // two full batches; five events still wait
        EXPECT_EQ(batches[0]["app"], "TavorixColor");
        ASSERT_EQ(batches[0]["events"].size(), 20u);
        EXPECT_EQ(batches[0]["events"][0]["label"], "0");
        EXPECT_EQ(batches[1]["events"][19]["label"], "39");
    }
    OurGameAnalysis::Flush();
    VintrelTools::KitHttp::WaitIdle();
    std::lock_guard<std::mutex> l(mu);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[2]["events"].size(), 5u);
    // The file keeps every event, whatever the server took.
    EXPECT_EQ(Events().size(), 45u);
}

TEST_F(AnalyticsThreadedTest, EventsOfTheLastSecondsReachFileAndServerAtQuit) {
    StartEndpoint();
    // A full batch goes out in play; the three after it are what the quit must not lose.
    for (int i = 0; i < 23; ++i) OurGameAnalysis::Event("favorite", std::to_string(i));
    engine::Shutdown();
    {
        // The full batch (from the worker) and the last three (posted by the quit itself), in
        // whichever order the two shutdown steps ran.
        std::lock_guard<std::mutex> l(mu);
        ASSERT_EQ(batches.size(), 2u);
        std::set<std::string> labels;
        for (auto& b : batches)
            for (auto& e : b["events"]) labels.insert(e["label"].get<std::string>());
        EXPECT_EQ(labels.size(), 23u);
        EXPECT_TRUE(labels.count("22"));
    }
    EXPECT_EQ(Events().size(), 23u);
    EXPECT_EQ(Events().back(), "favorite|22|default");
    // Nothing is sent twice by a later flush.
    OurGameAnalysis::Flush();
    VintrelTools::KitHttp::WaitIdle();
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(batches.size(), 2u);
}

}  // namespace
