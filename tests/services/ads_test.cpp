// The ad façade and its three sources: which one serves a request, what the caller hears, what
// analytics is told, and the primary network's price tiers.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/random.h"
#include "services/sdk_manager.h"
#include "kit_test_support.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/ads_panel.h"
#include "services/lumo_ad_manager.h"
#include "services/our_ads_manager.h"
#include "services/sandbox_ad_overlay.h"

using namespace VintrelTools;

namespace {

// One call of an ad callback. Tests look at the number of answers as well as their content,
// because a request may be answered late or not at all.
struct Answer {
    bool ok;
    AdType from;
};

// SandboxAds::config has to be set before StartKit, since the first loads run there and take their
// outcome from it. Time moves on when a test calls Run, so a check made without a Run in between
// sees what happened at once.
class AdsTest : public kittest::KitFixture {
protected:
    // Starts the kit with the networks as configured and lets the first loads settle.
    void StartKit() {
        SDKManager::SetSingletonTypes<AdController, LumoAdManager, AdmobManager>();
        engine::GameObject::Create("SDKManager")->AddComponent<SDKManager>();
        // The house source gets an 8 second clip, the length that tests have to outlast before the
        // video counts as watched.
        house = OurAdsManager::CreateWithPanel();
        house->adsPanel = AdsPanel::Create(kittest::TestClip(8.0));
        // Half a second for the first loads to finish or fail; the tests check for ready or empty
        // networks right after this.
        Run(0.5);
    }
    // Without a second key the analytics events carry "default" in its place, as in
    // "video_get_energy|default". The callback stores into the fixture, so an answer that comes
    // during a later Run is recorded too.
    void Reward(const std::string& key, const std::string& key2 = "") {
        AdController::Instance()->_ShowRewardAd(
            [this](bool ok, AdType from) {
                answers.push_back({ok, from});
            },
            key, key2);
    }
    // Plays the overlay of a network ad to its end and closes it.
    void WatchOverlay() {
        ASSERT_NE(SandboxAds::CurrentOverlay(), nullptr);
        // The extra 0.2 seconds carry the ad past its full length, so closing it counts as
        // watched. The wait after closing leaves time for the answer and for the next load.
        Run(SandboxAds::config.showSeconds + 0.2);
        SandboxAds::CurrentOverlay()->Close();
        Run(0.5);
    }
    AdsPanel* Panel() { return house->adsPanel.Get(); }

    // Null until StartKit has run, so Panel() must not be called before it.
    OurAdsManager* house = nullptr;
    std::vector<Answer> answers;
};

TEST_F(AdsTest, PrimaryRewardedAdServesWhileTheVideoNetworkIsLoading) {
    // One fill chance for each price tier, from HIGH to LOW: 1 fills, 0 does not, and a value in
    // between is left to a draw.
    SandboxAds::config.admobFill = {1, 1, 1};
    SandboxAds::config.lumoNeverAnswers = true;  // always loading: no coin flip
    StartKit();
    ASSERT_TRUE(AdmobManager::GetInstance()->IsAdRewardReceive());
    ASSERT_TRUE(LumoAdManager::GetInstance()->isCachingReward);

    Reward("video_unlock_song", "1003");
    WatchOverlay();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].from, AdType::Admob);
    // An event is written as its name and the two keys joined by '|'. Given the name alone,
    // CountEvent counts it whatever the keys are.
    EXPECT_EQ(CountEvent("AdMobRewardAdShowComplete|video_unlock_song|1003"), 1u);
    EXPECT_EQ(CountEvent("AdMobRewardAdShowFail"), 0u);
    EXPECT_FALSE(Panel()->IsVisible());
    // A fresh rewarded ad is loaded for the next request.
    EXPECT_TRUE(AdmobManager::GetInstance()->IsAdRewardReceive());
}

TEST_F(AdsTest, PrimaryRewardedAdClosedEarlyEarnsNothing) {
    SandboxAds::config.admobFill = {1, 1, 1};
    SandboxAds::config.lumoNeverAnswers = true;
    StartKit();
    Reward("video_get_coin_main");
    ASSERT_NE(SandboxAds::CurrentOverlay(), nullptr);
    // One second in, before the ad has run its length. The primary network still answers on
    // closing, with false; the video network in the same situation gives no answer.
    Run(1.0);
    SandboxAds::CurrentOverlay()->Close();
    Run(0.5);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(CountEvent("AdMobRewardAdShowComplete"), 0u);
}

TEST_F(AdsTest, EmptyPrimaryFallsToTheVideoNetwork) {
    SandboxAds::config.admobFill = {0, 0, 0};
    SandboxAds::config.lumoFill = 1;
    StartKit();
    // Both conditions matter: the video network has an ad ready, and the primary is no longer
    // loading, so it counts as empty and its failure is reported below.
    ASSERT_TRUE(LumoAdManager::GetInstance()->isCacheRewardFinish);
    ASSERT_FALSE(AdmobManager::GetInstance()->isCachingReward);  // the chain stopped at LOW

    Reward("video_get_energy");
    EXPECT_FALSE(Panel()->IsVisible());  // the video network has an ad: no house video
    WatchOverlay();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].from, AdType::LumoAd);
    EXPECT_EQ(CountEvent("AdMobRewardAdShowFail|video_get_energy|default"), 1u);
    EXPECT_EQ(CountEvent("LumoAdRewardAdShowComplete|video_get_energy|default"), 1u);
    EXPECT_EQ(CountEvent("LumoAd RewardAd Show Fail"), 0u);
}

// A skipped ad of the video network leaves the callback uncalled, so a caller cannot rely on
// hearing back from each request.
TEST_F(AdsTest, VideoNetworkAdSkippedAnswersNothing) {
    SandboxAds::config.admobFill = {0, 0, 0};
    SandboxAds::config.lumoFill = 1;
    StartKit();
    Reward("video_revive");
    Run(0.5);
    SandboxAds::CurrentOverlay()->Close();
    Run(0.5);
    // Checked after half a second of further running, so a late answer would show up here.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(CountEvent("LumoAdRewardAdShowComplete"), 0u);
}

TEST_F(AdsTest, BothNetworksEmptyPlaysTheHouseVideoWhichAloneAnswers) {
    SandboxAds::config.admobFill = {0, 0, 0};
    SandboxAds::config.lumoFill = 0;
    StartKit();
    // Taken after StartKit, so the first loads do not count and a rise must come from the request
    // itself.
    const int loadsBefore = SandboxAds::loadsStarted;
    Reward("video_get_ticket");
    EXPECT_TRUE(Panel()->IsVisible());
    EXPECT_EQ(SandboxAds::CurrentOverlay(), nullptr);
    EXPECT_GT(SandboxAds::loadsStarted, loadsBefore);  // the video network loads again
    EXPECT_EQ(CountEvent("AdMobRewardAdShowFail|video_get_ticket|default"), 1u);
    EXPECT_EQ(CountEvent("LumoAd RewardAd Show Fail|video_get_ticket|default"), 1u);

    // Just past the 8 second clip. The house video answers once it is closed, so the answer is
    // looked for after CloseBtn.
    Run(8.2);
    Panel()->CloseBtn();
    Run(1.0);
    // A single answer, from the house source: the two networks that failed on the way reported to
    // analytics but did not call back with false.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].from, AdType::OurAd);
    EXPECT_EQ(CountEvent("OurAdsRewardAdShowComplete|video_get_ticket|default"), 1u);
    EXPECT_EQ(house->dailyWatchCount, 1);
}

// Differs from the case above in one setting: the video network is still loading instead of empty.
// The request then goes past the primary without reporting a failure for it, and the video network
// reports its own.
TEST_F(AdsTest, VideoNetworkLoadingSendsNoPrimaryFailure) {
    SandboxAds::config.admobFill = {0, 0, 0};
    SandboxAds::config.lumoNeverAnswers = true;
    StartKit();
    Reward("video_get_coin_shop");
    EXPECT_TRUE(Panel()->IsVisible());
    EXPECT_EQ(CountEvent("AdMobRewardAdShowFail"), 0u);
    EXPECT_EQ(CountEvent("LumoAd RewardAd Show Fail"), 1u);
}

TEST_F(AdsTest, AllSourcesEmptyAnswersFalseAtOnceWithTheToast) {
    SandboxAds::config.admobFill = {0, 0, 0};
    SandboxAds::config.lumoFill = 0;
    StartKit();
    // Three house videos already watched today.
    OurAdsManager::clock = [] { return int64_t(202612251030); };
    // The stored count holds for the day of the last watch, so the clock is pinned shortly after
    // that time; on another day the three videos would not stand in the way.
    house->dailyWatchCount = 3;
    house->lastDailyWatchOurAdsTime = "202612251020";
    Reward("video_get_coin_daily");
    // No Run comes between the request and this check, which is what proves that the answer is
    // given at once.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].from, AdType::OurAd);
    EXPECT_FALSE(Panel()->IsVisible());
    EXPECT_EQ(tips, std::vector<std::string>{"The AD is loading!"});
    EXPECT_EQ(CountEvent("OurAdsRewardAdShowFail|video_get_coin_daily|default"), 1u);
    // The clock is static and would otherwise stay pinned for the tests that follow.
    OurAdsManager::clock = nullptr;
}

// With the primary ready and the video network neither loading nor ready, a random choice decides
// which branch a request takes. The branch is told by its traces: an overlay means the primary,
// one more primary failure event means the video branch.
TEST_F(AdsTest, CoinFlipSplitsRequestsWhenBothNetworksAreIdle) {
    SandboxAds::config.admobFill = {1, 1, 1};
    SandboxAds::config.lumoFill = 0;  // idle after its failed load, nothing ready
    StartKit();
    int primary = 0, videoBranch = 0;
    for (int i = 0; i < 40; ++i) {
        // Checked again in each round, because the choice is random in this state alone; a reload
        // that had not finished would decide the branch by itself.
        ASSERT_TRUE(AdmobManager::GetInstance()->IsAdRewardReceive());
        ASSERT_FALSE(LumoAdManager::GetInstance()->isCachingReward);
        // Events pile up over the rounds, so the count before the request is needed to see that
        // exactly one was added.
        const size_t fails = CountEvent("AdMobRewardAdShowFail");
        Reward("video_trial_theme");
        if (SandboxAds::CurrentOverlay()) {
            ++primary;
            SandboxAds::CurrentOverlay()->Close();
        } else {
            ASSERT_EQ(CountEvent("AdMobRewardAdShowFail"), fails + 1);
            ++videoBranch;
            Panel()->CloseBtn();  // the house video answers; close it at once
        }
        Run(0.5);  // reloads
    }
    // A fair coin gives about 20 of each in 40 rounds, with a spread of roughly 3.2. Asking for at
    // least 9 lies more than three spreads below that, so chance will rarely fail the test, while
    // a choice stuck on one side will.
    EXPECT_GT(primary, 8);
    EXPECT_GT(videoBranch, 8);
}

TEST_F(AdsTest, PrimaryTiersFallFromHighToLowAndStop) {
    // The first two tiers fail and LOW fills, so the chain must end at tier 2 with its loading
    // flag lowered. Rewarded ad, interstitial and banner each go through their own chain.
    SandboxAds::config.admobFill = {0, 0, 1};
    SandboxAds::config.lumoNeverAnswers = true;
    StartKit();
    auto* admob = AdmobManager::GetInstance();
    for (auto* ad : {&admob->rewardedAd, &admob->interstitial, &admob->bannerView}) {
        ASSERT_TRUE(*ad);
        EXPECT_EQ((*ad)->tier, 2);
        EXPECT_TRUE((*ad)->IsLoaded());
    }
    EXPECT_EQ(admob->curRewardType, AdmobManager::RewardType::LOW);
    EXPECT_FALSE(admob->isCachingReward);
    EXPECT_FALSE(admob->isCachingInter);
    EXPECT_FALSE(admob->isCachingBanner);
    EXPECT_EQ(admob->rewardedAd->unitId, admob->ids.rewardId_low);

    // A chain that fails at every tier stops, and the next request starts again at HIGH.
    SandboxAds::config.admobFill = {0, 0, 0};
    admob->RequestRewardedAd(AdmobManager::RewardType::HIGH);
    // Raised by hand, so that finding it false after the Run proves the last failure in the chain
    // lowered it.
    admob->isCachingReward = true;
    Run(0.5);
    EXPECT_FALSE(admob->isCachingReward);
    EXPECT_FALSE(admob->rewardedAd->IsLoaded());
    SandboxAds::config.admobFill = {1, 1, 1};
    // The question has an effect: it answers no and also starts a new load. Nothing else asks for
    // one before the ad at tier 0 turns up half a second later.
    EXPECT_FALSE(admob->IsAdRewardReceive());
    Run(0.5);
    EXPECT_EQ(admob->rewardedAd->tier, 0);
    EXPECT_TRUE(admob->IsAdRewardReceive());
}

TEST_F(AdsTest, InterstitialSources) {
    struct Case {
        std::array<double, 3> admob;
        double lumo;
        AdType expect;
    };
    for (const Case& c : {Case{{1, 1, 1}, 1, AdType::Admob}, Case{{0, 0, 0}, 1, AdType::LumoAd},
                          Case{{0, 0, 0}, 0, AdType::OurAd}}) {
        SCOPED_TRACE(int(c.expect));
        // Each case needs a fresh kit, so the fixture is taken down and set up by hand.
        // GoogleTest's own SetUp pairs with the first TearDown here, and its final TearDown with
        // the last SetUp.
        TearDown();
        SetUp();
        // The list belongs to this fixture and would keep the answers of the previous case.
        answers.clear();
        SandboxAds::config.admobFill = c.admob;
        SandboxAds::config.lumoFill = c.lumo;
        StartKit();
        AdController::Instance()->_ShowInterstitialAd([this](bool ok, AdType from) {
            answers.push_back({ok, from});
        });
        if (c.expect != AdType::OurAd) {
            // A network interstitial answers as it opens, not when it closes.
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_TRUE(answers[0].ok);
            EXPECT_EQ(answers[0].from, c.expect);
            EXPECT_NE(SandboxAds::CurrentOverlay(), nullptr);
        } else {
            EXPECT_TRUE(answers.empty());
            ASSERT_TRUE(Panel()->IsVisible());
            // The close button appears before the 8 second clip is over, so a house interstitial
            // can be left earlier than a rewarded video, and it answers as it is closed.
            Run(5.2);
            ASSERT_TRUE(Panel()->closeBtn->activeSelf());
            Panel()->CloseBtn();
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_TRUE(answers[0].ok);
            EXPECT_EQ(answers[0].from, AdType::OurAd);
            EXPECT_EQ(house->dailyInterstitialCount, 1);
        }
    }
}

TEST_F(AdsTest, RemovedAdsStopBannersAndInterstitialsButNotRewards) {
    // Set before StartKit, so that the first loads already leave out the banner and the
    // interstitial.
    removeAd = true;
    SandboxAds::config.admobFill = {1, 1, 1};
    SandboxAds::config.lumoFill = 1;
    StartKit();
    auto* admob = AdmobManager::GetInstance();
    EXPECT_FALSE(admob->bannerView);
    EXPECT_FALSE(admob->interstitial);
    admob->ShowBanner();
    admob->RequestBanner();
    EXPECT_FALSE(admob->bannerView);
    EXPECT_TRUE(admob->ShowInterstitial());  // "shown": nothing to show
    EXPECT_EQ(SandboxAds::CurrentOverlay(), nullptr);
    auto* lumo = LumoAdManager::GetInstance();
    // The ad is marked ready by hand; otherwise the missing overlay could be put down to there
    // being nothing to show.
    lumo->isCacheInterstitialFinish = true;
    lumo->ShowInterstitialAd();
    EXPECT_EQ(SandboxAds::CurrentOverlay(), nullptr);

    // Starts as true, so a false afterwards proves that the callback was called.
    bool houseAnswer = true;
    house->ShowInterstitial([&](bool ok) { houseAnswer = ok; });
    EXPECT_FALSE(houseAnswer);
    EXPECT_FALSE(Panel()->IsVisible());

    SandboxAds::config.lumoNeverAnswers = true;
    // Marks the video network as loading, which sends the reward to the primary without the random
    // choice.
    lumo->isCachingReward = true;
    Reward("video_get_coin_main");
    WatchOverlay();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
}

TEST_F(AdsTest, BannerShowsAndHides) {
    SandboxAds::config.admobFill = {1, 1, 1};
    StartKit();
    auto* admob = AdmobManager::GetInstance();
    ASSERT_TRUE(admob->bannerView);
    EXPECT_FALSE(admob->bannerView->BannerVisible());  // hidden at start
    admob->ShowBanner();
    EXPECT_TRUE(admob->bannerView->BannerVisible());
    admob->HideBanner();
    EXPECT_FALSE(admob->bannerView->BannerVisible());
    // Refreshing replaces the banner only when no load runs.
    auto old = admob->bannerView;
    // No load is running, so this request replaces the banner and starts one. The second request
    // finds that load under way and must leave the banner it belongs to in place.
    admob->RequestBanner();
    EXPECT_NE(admob->bannerView, old);
    EXPECT_TRUE(admob->isCachingBanner);
    auto loading = admob->bannerView;
    admob->RequestBanner();
    EXPECT_EQ(admob->bannerView, loading);
}

TEST_F(AdsTest, AdsOffGrantsRewardsWithoutAnAdAndSkipsInterstitials) {
    // Two switches: one for the façade that answers the requests, one for the sandbox networks,
    // whose banner object then exists but is not loaded.
    AdController::adsOff = true;
    SandboxAds::config.adsOff = true;
    StartKit();
    Reward("video_get_coin_main");
    AdController::Instance()->_ShowInterstitialAd([this](bool ok, AdType from) {
        answers.push_back({ok, from});
    });
    // Static, so it is put back before the first ASSERT: a failing one leaves the test there and
    // would keep ads off for later tests.
    AdController::adsOff = false;
    // The answers stand in the order of the calls, the reward first and the interstitial second.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_FALSE(answers[1].ok);
    EXPECT_EQ(SandboxAds::CurrentOverlay(), nullptr);
    EXPECT_FALSE(Panel()->IsVisible());
    EXPECT_FALSE(AdmobManager::GetInstance()->bannerView->IsLoaded());
}

TEST_F(AdsTest, ReleaseRunsInReverseOrderAtQuit) {
    StartKit();
    auto* root = SDKManager::RootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(SDKManager::ReleaseActionCount(), 3u);
    // Quitting is called directly, with no application loop to do it. Afterwards the rewarded ad
    // can still be reached through its manager, but is marked destroyed.
    root->GetComponent<SDKManager>()->OnApplicationQuit();
    EXPECT_TRUE(AdmobManager::GetInstance()->rewardedAd->destroyed());
}

}  // namespace

namespace {

// An ad network answers on its own timing, so its draws must leave the game's generator alone:
// the track of a run under way comes from it, and a replay of that run would play another run.
TEST_F(AdsTest, AdLoadsDrawFromTheKitsOwnNumbersNotTheGames) {
    // At one half the outcome of a load is open, so the networks have to draw numbers to settle
    // it.
    SandboxAds::config.admobFill = {0.5, 0.5, 0.5};
    SandboxAds::config.lumoFill = 0.5;
    engine::Random::Seed(77);
    // Saved before the kit starts, so draws made while it starts up are covered as well as those
    // of the reloads and the request.
    const engine::Random::State before = engine::Random::GetState();
    StartKit();
    Run(2.0);
    Reward("test");
    Run(1.0);
    // Guards the check below: if nothing had been loaded, the state would be unchanged without
    // proving anything.
    EXPECT_GT(SandboxAds::loadsStarted, 2) << "the networks loaded, drawing their fills";
    EXPECT_EQ(engine::Random::GetState(), before);
}

}  // namespace
