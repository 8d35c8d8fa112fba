// The coin shop, the energy shop and the VIP offer, driven through the pointer the way a player
// drives them, against the sandbox store (its confirmation's Buy and Cancel) and the sandbox ad
// network (a rewarded video closed early or watched to its end).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "data/data_manager.h"
#include "data/task_manager.h"
#include "engine/core/game_object.h"
#include "engine/prefs.h"
#include "engine/ui/graphic.h"
#include "events/loom.h"
#include "services/sdk_manager.h"
#include "menu_test_support.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/iap_store.h"
#include "services/kit_host.h"
#include "services/lumo_ad_manager.h"
#include "services/our_game_analysis.h"
#include "services/sandbox_ad_overlay.h"
#include "services/sandbox_ads.h"
#include "ui/coin_shop.h"
#include "ui/life_shop.h"
#include "ui/song_item.h"
#include "ui/vip_panel.h"

using namespace tavorix;
using engine::GameObject;
using engine::ui::Image;
using engine::ui::Text;
using engine::ui::UIScript;
using VintrelTools::IAPStore;
using VintrelTools::SandboxAds;

namespace {

// The view prefixes end in a slash so that a test can append a child path to them. kTip is already
// the whole path of the toast's text, and kConfirm starts at StoreConfirm because the store's
// dialog does not hang under UIManager.
const char* kMain = "UIManager/MainView/frame/";
const char* kCoin = "UIManager/CoinShopPanel/frame/";
const char* kLife = "UIManager/LifeShopPanel/frame/";
const char* kVip = "UIManager/VIPPanel/frame/";
const char* kConfirm = "StoreConfirm/StoreConfirm/frame/";
const char* kTip = "UIManager/TipPanel/frame/tipText";

// A missing object or a missing Text gives a placeholder that names the path, so a failed
// comparison prints where the lookup went wrong instead of dereferencing null.
std::string TextOf(const std::string& path) {
    GameObject* g = UIScript::Find(path);
    auto* t = g ? g->GetComponent<Text>() : nullptr;
    return t ? t->text() : "<no text at " + path + ">";
}

// An object that cannot be found counts as hidden, as does one whose parent is inactive.
// EXPECT_FALSE(Shown(path)) therefore also passes for a misspelt path, so when a path changes,
// keep a check that expects it to be shown.
bool Shown(const std::string& path) {
    GameObject* g = UIScript::Find(path);
    return g && g->activeInHierarchy();
}

// An Image that carries no sprite gives the same placeholder as a path without an Image.
std::string SpriteOf(const std::string& path) {
    GameObject* g = UIScript::Find(path);
    auto* img = g ? g->GetComponent<Image>() : nullptr;
    return img && img->sprite() ? img->sprite()->name : "<no image at " + path + ">";
}

// Progress of the first VIDEO entry in the daily list. Tests read it before and after a video and
// compare the difference, so the starting value does not matter.
int VideoTask() {
    for (const TaskData& t : TaskManager::Instance()->DailyTaskList())
        if (t.taskType == TaskType::VIDEO) return t.completeValue;
    // ADD_FAILURE is used because the fatal macros need a function returning void. The test goes
    // on with -1 but is already marked as failed.
    ADD_FAILURE() << "no daily video task";
    return -1;
}

// Fixture that puts a started store, the sandbox ad networks and the event log under the menu
// world. The ad settings and services it touches are static and outlive a test, which is why both
// SetUp and TearDown reset them.
class Shops : public uitest::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // looked for here before building on a half-made world.
        if (HasFatalFailure()) return;
        // The primary network fills every request and the video network never answers, so
        // every rewarded video is the primary network's overlay.
        SandboxAds::Reset();
        SandboxAds::config.admobFill = {1, 1, 1};
        SandboxAds::config.lumoNeverAnswers = true;
        // Well below the Run(0.5) that ends SetUp, so the first loads have time to finish before a
        // test asks for an ad.
        SandboxAds::config.loadDelaySeconds = 0.05;
        // Video() depends on this length: its early close comes after 1.0 s, which must stay below
        // it, and its full run lasts 3.0 + 0.2 = 3.2 s.
        SandboxAds::config.showSeconds = 3.0;
        // The interstitial test waits 1.2 s before it closes the overlay, so a larger value here
        // needs a longer wait there.
        SandboxAds::config.interCloseAfterSeconds = 1.0;
        VintrelTools::AdController::adsOff = false;
        VintrelTools::KitHost::Reset();
        // The lambda reads the player's record at each call, so a purchase made in the middle of a
        // test changes the answer without assigning it again.
        VintrelTools::KitHost::isRemoveAd = [] { return PlayerLocalData::IsRemoveAd(); };
        VintrelTools::OurGameAnalysis::Reset();
        VintrelTools::OurGameAnalysis::Init("TavorixColor", false);
        IAPStore::Reset();
        IAPStore::Initialize();
        Loom::Initialize();
        VintrelTools::SDKManager::SetSingletonTypes<
            VintrelTools::AdController, VintrelTools::LumoAdManager, VintrelTools::AdmobManager>();
        // The component is created last, once the ad settings, the host callback, the store and
        // the list of singleton types are all in place.
        GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
        Run(0.5);  // the first loads
        PlayerLocalData::SetIsFirstPlay(false);
    }
    void TearDown() override {
        Run(0.5);
        IAPStore::Reset();
        MenuFixture::TearDown();
        SandboxAds::Reset();
        VintrelTools::KitHost::Reset();
        VintrelTools::OurGameAnalysis::Reset();
    }

    // A fresh world and player for the next case of a table.
    void Fresh() {
        // The fixture's own hooks are run by hand in the middle of a test. Power, coins and owned
        // products must be set after this call, not before it, and panel or object pointers taken
        // earlier must be looked up again.
        TearDown();
        SetUp();
    }
    // Opens a shop the way the player does: from the main view.
    void Open(const std::string& mainButton) {
        ShowMain();
        Tap(std::string(kMain) + mainButton);
        Run(0.5);
    }
    // Taps a store button and answers its confirmation.
    void Purchase(const std::string& button, bool buy) {
        Tap(button);
        // A fatal assertion in a helper ends only the helper. The calling test carries on, marked
        // as failed, and its later expectations will probably fail too.
        ASSERT_NE(IAPStore::CurrentConfirm(), nullptr) << button << " opened no confirmation";
        Tap(std::string(kConfirm) + (buy ? "btnBuy" : "btnCancel"));
        Run(0.2);
    }
    // Taps a video button and closes the ad it opens, early or once it has run out.
    void Video(const std::string& button, bool toTheEnd) {
        Tap(button);
        ASSERT_NE(SandboxAds::CurrentOverlay(), nullptr) << button << " showed no video";
        // Watched to the end means 3.2 s of a 3.0 s video, closed early means 1.0 s of it. The ad
        // is closed by the same call in both cases, so the time watched is the only difference.
        Run(toTheEnd ? SandboxAds::config.showSeconds + 0.2 : 1.0);
        SandboxAds::CurrentOverlay()->Close();
        Run(0.3);
    }
    // The log holds one JSON object per line. Each comparison adds 0 or 1, a line without an
    // "event" field compares as an empty name, and a log that cannot be opened counts as 0.
    size_t Events(const std::string& name) const {
        std::ifstream in(dataDir() + "/" + VintrelTools::OurGameAnalysis::fileName);
        size_t n = 0;
        std::string line;
        while (std::getline(in, line)) n += nlohmann::json::parse(line).value("event", "") == name;
        return n;
    }
    // A hidden toast reads as an empty string, so expecting "" means that no toast is on screen.
    std::string Tip() const { return Shown(kTip) ? TextOf(kTip) : ""; }
    // A borrowed pointer that the ad manager still owns. It can be null, so fetch it anew for each
    // check rather than keeping it across a Run.
    static VintrelTools::SandboxAd* Banner() {
        return VintrelTools::AdmobManager::GetInstance()->bannerView.get();
    }
};

// Works through the table in one shop without a fresh world, so balances add up: 40 + 800 = 840,
// then 840 + 1760 = 2600, and the cancelled pack leaves 2600.
TEST_F(Shops, CoinPacksPayOnlyWhenTheStoreCompletesThePurchase) {
    struct Case {
        const char* what;
        const char* button;
        bool buy;
        int coins;
        const char* tip;
        const char* event;
    } cases[] = {
        {"first pack", "rowPack1/btnPack1", true, 800, "Got 800 coins.", "get_coin_600"},
        {"second pack", "rowPack2/btnPack2", true, 1760, "Got 1760 coins.", "get_coin_1320"},
        {"cancelled", "rowPack1/btnPack1", false, 0, "Payment failed!", nullptr},
    };
    // The coins fly into the shop's coin counter (the run's effect stands behind the link).
    std::vector<GameObject*> flights;
    // A recorder takes the place of the coin effect and keeps only the target of each flight,
    // which is enough to check where the coins are sent.
    MenuLinks::collectCoins = [&](GameObject*, const engine::Vec3&, const engine::Vec3&,
                                  GameObject* target) { flights.push_back(target); };
    PlayerLocalData::SetCoin(40);
    Open("figures/coin");
    ASSERT_TRUE(mgr->GetPanel<CoinShop>(UIType::COINSHOP)) << "the main view's coins open it";
    EXPECT_EQ(TextOf(std::string(kCoin) + "rowPack1/btnPack1/Text_value"), "$0.99")
        << "the price is the store's";
    int coins = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sound counter runs on through the whole test, so each case compares against the
        // count from just before its purchase.
        const size_t pays = sounds.Count("pay");
        Purchase(std::string(kCoin) + c.button, c.buy);
        coins += c.coins;
        EXPECT_EQ(PlayerLocalData::Coin(), coins);
        EXPECT_EQ(Tip(), c.tip);
        EXPECT_EQ(sounds.Count("pay"), pays + (c.buy ? 1 : 0));
        // The cancelled case has no event of its own. It uses the first pack's button, so the
        // count of get_coin_600 after the loop shows whether cancelling sent one.
        if (c.event) {
            EXPECT_EQ(Events(c.event), 1u);
        }
    }
    EXPECT_EQ(Events("get_coin_600"), 1u) << "the cancelled pack sent nothing";
    // Fatal, because the next line indexes the list. Two paid packs give two entries and the
    // cancelled one gives none.
    ASSERT_EQ(flights.size(), 2u) << "a flight per pack paid";
    EXPECT_EQ(flights[0], UIScript::Find(std::string(kCoin) + "coinBar/icon"));
    // 40 + 800 + 1760 = 2600, written with a thousands separator in both counters.
    EXPECT_EQ(TextOf(std::string(kCoin) + "coinBar/coinText"), "2,600");
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/coin/Text"), "2,600") << "the main view follows";
}

// Each row watches two videos in the same open shop, first cut short and then complete. Coins go
// 10, 10, 90 and energy goes 4, 4, 9, while the daily task moves only on the second video.
TEST_F(Shops, VideoCoinsAndVideoEnergyComeOnlyFromAVideoWatchedToTheEnd) {
    struct Case {
        const char* what;
        const char* mainButton;
        std::string video;
        const char* tip;
        std::function<int()> balance;
        int gain;
    } cases[] = {
        {"coins", "figures/coin", std::string(kCoin) + "rowVideo/btnVideo", "Got 80 coins.",
         [] { return PlayerLocalData::Coin(); }, 80},
        {"energy", "figures/life", std::string(kLife) + "rowVideo/btnVideo", "Got 5 energy.",
         [] { return PlayerLocalData::Power(); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        PlayerLocalData::SetPower(4);
        PlayerLocalData::SetCoin(10);
        Open(c.mainButton);
        // Both are read after the shop has opened, so only the videos can account for a
        // difference.
        const int before = c.balance(), tasks = VideoTask();
        Video(c.video, false);
        EXPECT_EQ(c.balance(), before) << "closed early";
        EXPECT_EQ(VideoTask(), tasks);
        // Only the reward toast is ruled out here; what an early close may show instead is left
        // open.
        EXPECT_NE(Tip(), c.tip);
        Video(c.video, true);
        EXPECT_EQ(c.balance(), before + c.gain);
        EXPECT_EQ(VideoTask(), tasks + 1);
        EXPECT_EQ(Tip(), c.tip);
    }
    // The world of the last row is still standing after the loop, so this check needs the energy
    // row to stay last. 4 + 5 = 9 shows that the gain is not cut down to the limit of 5.
    EXPECT_EQ(TextOf(std::string(kLife) + "lifeBar/lifeText"), "9/5") << "on top of the 4";
}

// The limit of 5 decides whether energy may be bought, not how much may be held: 4 is below it and
// becomes 9, while 5 and 7 are refused with nothing charged.
TEST_F(Shops, EnergyIsAddedOnTopUntilFullAndCoinsBuyItFromAHundred) {
    struct Case {
        const char* what;
        int power, coins;
        // In the tap below, 1 selects the coin button and any other value selects the video
        // button.
        int button;  // BuyClick(n)
        int wantPower, wantCoins;
        const char* wantTip;
        // Being short of coins leads to the coin shop without a toast, so that row expects an
        // empty tip together with wantsCoinShop.
        bool wantsCoinShop, wantsVideo;
    } cases[] = {
        {"coins at 4 energy", 4, 100, 1, 9, 0, "Got 5 energy.", false, false},
        {"99 coins are not enough", 4, 99, 1, 4, 99, "", true, false},
        {"full: no coins taken", 5, 500, 1, 5, 500, "Energy is full.", false, false},
        {"full: no video", 7, 0, 0, 7, 0, "Energy is full.", false, false},
        {"a video below 5", 0, 0, 0, 0, 0, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        PlayerLocalData::SetPower(c.power);
        PlayerLocalData::SetCoin(c.coins);
        Open("figures/life");
        Tap(std::string(kLife) + (c.button == 1 ? "rowCoin/btnCoin" : "rowVideo/btnVideo"));
        Run(0.3);
        EXPECT_EQ(PlayerLocalData::Power(), c.wantPower);
        EXPECT_EQ(PlayerLocalData::Coin(), c.wantCoins);
        EXPECT_EQ(Tip(), c.wantTip);
        EXPECT_EQ(mgr->IsActive(UIType::COINSHOP), c.wantsCoinShop);
        // Only 0.3 s of the 3 s video has passed, so its overlay is still up and the row rightly
        // expects no energy yet.
        EXPECT_EQ(SandboxAds::CurrentOverlay() != nullptr, c.wantsVideo);
        EXPECT_EQ(TextOf(std::string(kLife) + "lifeBar/lifeText"),
                  std::to_string(c.wantPower) + "/5");
        // Plain digits match the label only below 1000, because the counter groups thousands. A
        // row with 1000 coins or more would have to expect the comma.
        EXPECT_EQ(TextOf(std::string(kLife) + "coinBar/coinText"), std::to_string(c.wantCoins));
    }
}

TEST_F(Shops, TheCountdownHandsOutEnergyAndUnlimitedEnergyReadsMaxAndPlaysWithoutAny) {
    DateTime now = Clock::Now();
    // The provider reads the local variable by reference, so the clock stands still during Run and
    // moves only when the test assigns to now.
    Clock::SetNowProvider([&] { return now; });
    PlayerLocalData::SetPower(2);
    // The record starts at the current moment, so the countdown begins with a whole period, 03:00.
    PlayerLocalData::SetRecordEnergyTime(now);
    Open("figures/life");
    Run(0.1);
    EXPECT_TRUE(Shown(std::string(kLife) + "lifeBar/timeText"));
    EXPECT_EQ(TextOf(std::string(kLife) + "lifeBar/timeText"), "03:00");
    // One second more than the 180 s period makes exactly one energy due, 2 + 1 = 3. The countdown
    // is then expected at 03:00 again, not 02:59.
    now = now.AddSeconds(181);
    Run(0.1);
    EXPECT_EQ(TextOf(std::string(kLife) + "lifeBar/lifeText"), "3/5") << "the energy that came due";
    EXPECT_EQ(TextOf(std::string(kLife) + "lifeBar/timeText"), "03:00");

    const std::string btn = std::string(kLife) + "rowUnlimited/unlimitBtn";
    // Cancelling comes first, while nothing is owned, so the same button can be tried with both
    // answers.
    Purchase(btn, false);
    EXPECT_FALSE(PlayerLocalData::IsUnlimited());
    EXPECT_EQ(Tip(), "Payment failed!");
    Purchase(btn, true);
    EXPECT_TRUE(PlayerLocalData::IsUnlimited());
    EXPECT_EQ(Tip(), "Payment success!");
    EXPECT_EQ(Events("get_unlimited_energy"), 1u);
    Run(0.1);
    EXPECT_EQ(TextOf(std::string(kLife) + "lifeBar/lifeText"), "Max");
    EXPECT_FALSE(Shown(std::string(kLife) + "lifeBar/timeText"));
    EXPECT_EQ(SpriteOf(btn), "btn_gray");
    EXPECT_TRUE(Shown(btn + "/Select"));
    EXPECT_FALSE(Shown(btn + "/Text_value"));
    // The main view lies under the open shop and has to follow the purchase without being opened
    // again.
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/life/Text"), "Max");
    // A second success call (the store repeating itself) grants nothing more.
    const size_t pays = sounds.Count("pay");
    // The success handler is called directly, because an owned product would not get a second
    // confirmation through its button.
    mgr->GetPanel<LifeShop>(UIType::LIFESHOP)
        ->IAPUnlimitedSuccess(*IAPStore::GetProduct("buy_energy"));
    EXPECT_EQ(sounds.Count("pay"), pays);
    EXPECT_EQ(Events("get_unlimited_energy"), 1u);

    // With no energy left the card still plays.
    PlayerLocalData::SetPower(0);
    Tap(std::string(kLife) + "btnClose");
    Run(0.5);
    Tap(std::string(kMain) + "card/btnPlay");
    // Power is 0 at this point, so only the unlimited purchase can have let the song through.
    EXPECT_EQ(prepared.size(), 1u) << "the song went to its preparation, not to the energy shop";
    EXPECT_FALSE(mgr->IsActive(UIType::LIFESHOP));
    // The provider refers to a local variable, so it must be removed before the test returns. For
    // the same reason the body above uses only EXPECT checks: a fatal one would leave early and
    // skip this line.
    Clock::SetNowProvider(nullptr);
}

TEST_F(Shops, RemovedAdsHideTheBannerStopInterstitialsAndAreGrantedOnce) {
    ShowMain();
    ASSERT_NE(Banner(), nullptr);
    EXPECT_TRUE(Banner()->BannerVisible()) << "the main view shows the banner";
    // Before: an interstitial is shown.
    VintrelTools::AdController::Instance()->_ShowInterstitialAd(nullptr);
    // Proves that this setup does show interstitials, so that their absence after the purchase can
    // be put down to the ad removal.
    ASSERT_NE(SandboxAds::CurrentOverlay(), nullptr);
    Run(1.2);
    SandboxAds::CurrentOverlay()->Close();
    Run(0.5);

    Tap(std::string(kMain) + "figures/coin");
    Run(0.5);
    const std::string btn = std::string(kCoin) + "rowRemoveAd/removeadBtn";
    EXPECT_FALSE(Shown(btn + "/Select"));
    Purchase(btn, true);
    EXPECT_TRUE(PlayerLocalData::IsRemoveAd());
    EXPECT_EQ(Tip(), "Payment success!");
    EXPECT_EQ(Events("remove_ad"), 1u);
    EXPECT_FALSE(Banner()->BannerVisible());
    EXPECT_EQ(SpriteOf(btn), "btn_gray");
    EXPECT_TRUE(Shown(btn + "/Select"));
    EXPECT_FALSE(Shown(btn + "/Text_value"));

    // Bought again: the store's second success changes nothing; a tap on the owned button is
    // answered by the store as bought already, which restores and charges nothing.
    const size_t pays = sounds.Count("pay");
    mgr->GetPanel<CoinShop>(UIType::COINSHOP)
        ->IAPRemoveADSuccess(*IAPStore::GetProduct("remove_ad"));
    // A plain Tap, since Purchase() insists on a confirmation and an owned product opens none.
    Tap(btn);
    EXPECT_EQ(IAPStore::CurrentConfirm(), nullptr);
    EXPECT_EQ(Tip(), "Payment restore!");
    EXPECT_EQ(sounds.Count("pay"), pays);
    EXPECT_EQ(Events("remove_ad"), 1u);

    // After: no interstitial from any source, no banner when the main view comes back.
    Tap(std::string(kCoin) + "btnClose");
    Run(0.5);
    // The starting values are chosen so that silence cannot pass: with no callback, answers stays
    // 0 and shown stays true, and both expectations fail. A second callback would fail the count.
    int answers = 0;
    bool shown = true;
    VintrelTools::AdController::Instance()->_ShowInterstitialAd(
        [&](bool ok, VintrelTools::AdType) { ++answers, shown = ok; });
    Run(0.5);
    EXPECT_EQ(SandboxAds::CurrentOverlay(), nullptr);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(shown) << "no interstitial was shown, and the answer must say so";
    // Hiding and showing the view makes it go through its banner handling again, now with ads
    // removed.
    mgr->HidePanel(UIType::MAIN, false);
    mgr->ShowPanel(UIType::MAIN, false);
    Run(0.5);
    // Either outcome is accepted, a banner that no longer exists or one that exists but is hidden.
    EXPECT_FALSE(Banner() && Banner()->BannerVisible());
}

// Each product goes through two worlds. In the first, the same restore button is tapped with
// nothing owned, with the store stopped, and with the store started and the product owned. In the
// second, the owned product is bought again.
TEST_F(Shops, RestoreAndBoughtBeforeGiveBackOnlyWhatTheStoreOwns) {
    struct Case {
        const char* what;
        const char* mainButton;
        // These paths are relative to the frame, and ownedMark is the object that appears once the
        // product is owned.
        std::string frame, buyButton, ownedMark;
        const char* product;
        std::function<bool()> granted;
    } cases[] = {
        {"ad removal", "figures/coin", kCoin, "rowRemoveAd/removeadBtn",
         "rowRemoveAd/removeadBtn/Select", "remove_ad",
         [] { return PlayerLocalData::IsRemoveAd(); }},
        {"unlimited energy", "figures/life", kLife, "rowUnlimited/unlimitBtn",
         "rowUnlimited/unlimitBtn/Select", "buy_energy",
         [] { return PlayerLocalData::IsUnlimited(); }},
        {"VIP", "topBar/btnVip", kVip, "btnBuy", "btnHave", "buy_vip",
         [] { return PlayerLocalData::IsVIP() && PlayerLocalData::IsRemoveAd(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Open(c.mainButton);
        // Nothing owned, then the store not started: the toast, and nothing else.
        Tap(c.frame + "btnRestore");
        EXPECT_EQ(Tip(), "Payment restore!");
        EXPECT_FALSE(c.granted());
        IAPStore::Reset();
        // Ownership is recorded while the store is stopped, so the next tap shows that the record
        // alone grants nothing.
        engine::Prefs::SetInt(std::string(IAPStore::ownedKeyPrefix) + c.product, 1);
        Tap(c.frame + "btnRestore");
        EXPECT_FALSE(c.granted()) << "a store that has not started owns nothing yet";
        // Owned in the store (a new device, a fresh record): restore gives it back.
        IAPStore::Initialize();
        Tap(c.frame + "btnRestore");
        EXPECT_TRUE(c.granted());
        EXPECT_TRUE(Shown(c.frame + c.ownedMark));

        // The same owned product bought again: the store answers "bought before".
        Fresh();
        // Here the key is written after SetUp has already started the store, so the store has to
        // notice the ownership at the moment of the tap.
        engine::Prefs::SetInt(std::string(IAPStore::ownedKeyPrefix) + c.product, 1);
        Open(c.mainButton);
        Tap(c.frame + c.buyButton);
        EXPECT_EQ(IAPStore::CurrentConfirm(), nullptr);
        EXPECT_EQ(Tip(), "Payment restore!");
        EXPECT_TRUE(c.granted());
    }
    // "Bought before" for a coin pack is no ad removal.
    Fresh();
    Open("figures/coin");
    // The coin shop also sells the ad removal, for which a duplicate means a restore. The handler
    // for packs is given that same reason directly and must treat it as an ordinary failure.
    mgr->GetPanel<CoinShop>(UIType::COINSHOP)
        ->IAPCoinFail(*IAPStore::GetProduct("buy_coin_800"),
                      VintrelTools::PurchaseFailureReason::DuplicateTransaction);
    EXPECT_EQ(Tip(), "Payment failed!");
    EXPECT_FALSE(PlayerLocalData::IsRemoveAd());
}

TEST_F(Shops, VipRemovesAdsUnlocksEverySongAndTheVipScene) {
    SongDataPtr first;
    // Looks for a song whose first level is still locked and that is not an ad entry, so that its
    // unlocking later can only come from the VIP purchase.
    for (const auto& s : DataManager::Instance()->GetAllSongList("normal"))
        if (s && !s->isAd && !PlayerLocalData::IsSongUnlock(*SongItem::FirstLevel(s))) {
            first = SongItem::FirstLevel(s);
            break;
        }
    // Fatal, because the song is dereferenced after the purchase.
    ASSERT_NE(first, nullptr) << "the shipped list has a locked song";
    // The theme has to start locked, otherwise the check after the purchase would prove nothing.
    ASSERT_FALSE(PlayerLocalData::GetThemeUnlock(VIPPanel::vipTheme));
    Open("topBar/btnVip");
    ASSERT_TRUE(mgr->GetPanel<VIPPanel>(UIType::VIP)) << "the main view's crown opens it";
    EXPECT_TRUE(Shown(std::string(kVip) + "btnBuy"));
    EXPECT_FALSE(Shown(std::string(kVip) + "btnHave"));
    // The main view below keeps the banner's place; the strip steps aside for the dialog.
    EXPECT_TRUE(VintrelTools::AdmobManager::GetInstance()->BannerReserved());
    // Reserved and visible are separate states. With the dialog open the place is kept but the
    // strip is hidden; after the purchase the place is given up as well.
    EXPECT_FALSE(Banner()->BannerVisible());

    Purchase(std::string(kVip) + "btnBuy", false);
    EXPECT_FALSE(PlayerLocalData::IsVIP());
    EXPECT_EQ(Tip(), "Payment failed!");
    Purchase(std::string(kVip) + "btnBuy", true);
    EXPECT_TRUE(PlayerLocalData::IsVIP());
    EXPECT_TRUE(PlayerLocalData::IsRemoveAd());
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(VIPPanel::vipTheme));
    EXPECT_TRUE(PlayerLocalData::IsSongUnlock(*first));
    EXPECT_FALSE(VintrelTools::AdmobManager::GetInstance()->BannerReserved());
    EXPECT_FALSE(Banner()->BannerVisible());
    EXPECT_EQ(Events("vip"), 1u);
    EXPECT_GE(sounds.Count("pay"), 1u);
    EXPECT_FALSE(Shown(std::string(kVip) + "btnBuy"));
    EXPECT_TRUE(Shown(std::string(kVip) + "btnHave"));
}

}  // namespace

// A network or a store that answers twice, and a second tap on a price, pay once: each payment
// is booked under the id of what it pays for (the video's request, the purchase's transaction,
// the song bought).
TEST_F(Shops, ARepeatedAnswerOrASecondTapPaysOnce) {
    struct Case {
        const char* what;
        const char* mainButton;
        std::string video;
        std::function<int()> balance;
        int gain;
    } videos[] = {
        {"coin video", "figures/coin", std::string(kCoin) + "rowVideo/btnVideo",
         [] { return PlayerLocalData::Coin(); }, 80},
        {"energy video", "figures/life", std::string(kLife) + "rowVideo/btnVideo",
         [] { return PlayerLocalData::Power(); }, 5},
    };
    for (const Case& c : videos) {
        SCOPED_TRACE(c.what);
        Fresh();
        PlayerLocalData::SetPower(4);
        Open(c.mainButton);
        const int before = c.balance(), tasks = VideoTask();
        Video(c.video, true);
        ASSERT_EQ(c.balance(), before + c.gain);
        // The network says "watched" once more for the same request.
        auto* ads = VintrelTools::AdController::Instance();
        // The callback must still be held after the finished video, since the next line calls it
        // by hand to play the network's repeated answer.
        ASSERT_TRUE(ads && ads->actionRewardFun);
        ads->actionRewardFun(true, VintrelTools::AdType::Admob);
        Run(0.3);
        // The energy row stays at 4 + 5 = 9 rather than reaching 14, and the daily task counts the
        // video once.
        EXPECT_EQ(c.balance(), before + c.gain);
        EXPECT_EQ(VideoTask(), tasks + 1);
    }

    // The store delivers one purchase's success twice.
    Fresh();
    PlayerLocalData::SetCoin(0);
    Open("figures/coin");
    // The button's completion callback is called directly so that the test can choose the
    // transaction ids, which the confirmation dialog does not allow.
    auto* pack = UIScript::Find(std::string(kCoin) + "rowPack1/btnPack1")
                     ->GetComponent<VintrelTools::IAPButton>();
    ASSERT_TRUE(pack && pack->onPurchaseComplete);
    // A copy, so that changing the transaction leaves the store's own product untouched.
    VintrelTools::Product bought = *IAPStore::GetProduct("buy_coin_800");
    bought.transaction = "order-17";
    pack->onPurchaseComplete(bought);
    pack->onPurchaseComplete(bought);
    EXPECT_EQ(PlayerLocalData::Coin(), 800);
    bought.transaction = "order-18";  // a second purchase is a second pack
    pack->onPurchaseComplete(bought);
    EXPECT_EQ(PlayerLocalData::Coin(), 1600);
    // Through the confirmation the store numbers its purchases itself.
    Purchase(std::string(kCoin) + "rowPack1/btnPack1", true);
    Purchase(std::string(kCoin) + "rowPack1/btnPack1", true);
    // 1600 + 2 * 800 = 3200: the two purchases are alike in everything but the number the store
    // gives them, so both must pay.
    EXPECT_EQ(PlayerLocalData::Coin(), 3200);

    // A coin song tapped twice is bought once.
    SongDataPtr coinSong;
    for (const SongDataPtr& s : DataManager::Instance()->GetAllSongList("normal")) {
        const SongDataPtr first = SongItem::FirstLevel(s);
        // A price above zero is needed, because a second charge of 0 coins could not be seen in
        // the balance.
        if (first->UnlockType == SongUnlockType::Coin && first->UnlockNum > 0 &&
            !PlayerLocalData::IsSongUnlock(*first)) {
            coinSong = first;
            break;
        }
    }
    ASSERT_TRUE(coinSong) << "the song list has a coin song";
    // Twice the price, so that a second charge would be affordable and would show. With a price of
    // 300 the balance goes from 600 to 300; charged twice, it would end at 0.
    PlayerLocalData::SetCoin(coinSong->UnlockNum * 2);
    SongItem::TapLocked(coinSong, false, false, nullptr);
    SongItem::TapLocked(coinSong, false, false, nullptr);
    EXPECT_TRUE(PlayerLocalData::IsSongUnlock(*coinSong));
    EXPECT_EQ(PlayerLocalData::Coin(), coinSong->UnlockNum);
}
