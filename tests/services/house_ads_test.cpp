// House ads: the daily caps across minutes and days, and the player's skip, close, countdown and
// back-key rules.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/video/video_player.h"
#include "kit_test_support.h"
#include "services/ad_controller.h"
#include "services/ads_panel.h"
#include "services/our_ads_manager.h"

using namespace VintrelTools;

namespace {

// House ads without the networks. Tests talk to the manager directly and move `now`, a stamp
// ending in hours and minutes, to cross the daily limits. Run advances the video but leaves this
// stamp alone.
class HouseAdsTest : public kittest::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        now = 202612251030;
        // Reads the member on each call, so changing `now` takes effect at once.
        OurAdsManager::clock = [this] { return now; };
        house = OurAdsManager::CreateWithPanel();
        house->adsPanel = AdsPanel::Create(kittest::TestClip(8.0));
    }
    void TearDown() override {
        // The lambda holds a pointer to this test object and must not outlive it.
        OurAdsManager::clock = nullptr;
        KitFixture::TearDown();
    }
    AdsPanel* Panel() { return house->adsPanel.Get(); }
    // Starts a house video; "refused", or plays it to the end card and closes it ("watched").
    std::string Video() {
        // Empty means no answer yet, which differs from an answer of false.
        std::optional<bool> answer;
        house->ShowRewardedAd([&](bool ok) { answer = ok; });
        // A refusal calls back before ShowRewardedAd returns; a video that starts leaves this
        // empty.
        if (answer) return *answer ? "answered true at once" : "refused";
        Run(8.2);
        Panel()->CloseBtn();
        return answer && *answer ? "watched" : "not watched";
    }

    int64_t now = 0;
    OurAdsManager* house = nullptr;
};

TEST_F(HouseAdsTest, DailyVideoCapsAcrossMinutesAndDays) {
    struct Step {
        int64_t at;
        const char* expect;
    };
    // The wait counts from the last video played, not the last request: the refusal at 1031 does
    // not push back the one at 1032. Videos at 1030, 1032 and 1040 make three, so 1050 is refused
    // although ten minutes have passed.
    const Step steps[] = {
        {202612251030, "watched"},  // the first of the day always plays
        {202612251030, "refused"},  // same minute
        {202612251031, "refused"},  // the minute after
        {202612251032, "watched"},  // two minutes on
        {202612251040, "watched"},
        {202612251050, "refused"},  // three watched to the end today
        {202612252359, "refused"},
        {202612260000, "watched"},  // the next day's first request resets the count
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        now = s.at;
        EXPECT_EQ(Video(), s.expect);
    }
    // Not 4: the new day set the count back before its first video was added.
    EXPECT_EQ(house->dailyWatchCount, 1);
    EXPECT_EQ(engine::Prefs::GetInt("DailyWatchOurAdsCount"), 1);
    EXPECT_EQ(engine::Prefs::GetString("LastDailyWatchOurAdsTime"), "202612260000");
    // Each refusal toasted.
    EXPECT_EQ(tips.size(), 4u);
    for (auto& t : tips) EXPECT_EQ(t, "The AD is loading!");
}

TEST_F(HouseAdsTest, CountsAreReadBackAtCreation) {
    // Stored before the new manager is created, since it reads the values at that point. The stamp
    // is 30 minutes old, so the later refusal is due to the count of three.
    engine::Prefs::SetInt("DailyWatchOurAdsCount", 3);
    engine::Prefs::SetString("LastDailyWatchOurAdsTime", "202612251000");
    engine::Prefs::SetString("LastDailyInterstitialOurAdsTime", "not a stamp");
    // Drops the manager made in SetUp; the old `house` pointer is replaced below.
    engine::World::Reset();
    tavorix::Loom::Initialize();
    house = OurAdsManager::CreateWithPanel();
    house->adsPanel = AdsPanel::Create(kittest::TestClip(8.0));
    EXPECT_EQ(house->dailyWatchCount, 3);
    EXPECT_EQ(Video(), "refused");
    // A damaged stamp counts as never: the interstitial plays.
    bool shown = false;
    house->ShowInterstitial([&](bool) {});
    shown = Panel()->IsVisible();
    EXPECT_TRUE(shown);
}

TEST_F(HouseAdsTest, GiveUpAnswersFalseAndIsNotCounted) {
    std::optional<bool> answer;
    house->ShowRewardedAd([&](bool ok) { answer = ok; });
    // The skip button and banner appear after 5 seconds.
    Run(5.2);
    ASSERT_TRUE(Panel()->skipBtn->activeSelf());
    ASSERT_TRUE(Panel()->banner->activeSelf());
    Panel()->SkipBtn();
    EXPECT_TRUE(Panel()->pause);
    EXPECT_TRUE(Panel()->tip->activeSelf());
    // Remembered to show that a further second of frames does not move the video.
    const double t = Panel()->video->time();
    Run(1.0);
    EXPECT_DOUBLE_EQ(Panel()->video->time(), t);  // halted behind the card
    Panel()->GiveUpBtn();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    // Giving up does not use up one of the day's three videos.
    EXPECT_EQ(house->dailyWatchCount, 0);
    EXPECT_FALSE(Panel()->IsVisible());
}

// Both ways of closing answer true; they differ only in whether the daily count goes up.
TEST_F(HouseAdsTest, InterstitialCountsOnlyWhenClosedEarly) {
    for (bool early : {true, false}) {
        SCOPED_TRACE(early);
        // Keeps the second interstitial clear of the minimum wait after the first.
        now += 10;
        std::optional<bool> answer;
        const int before = house->dailyInterstitialCount;
        house->ShowInterstitial([&](bool ok) { answer = ok; });
        ASSERT_TRUE(Panel()->IsVisible());
        Run(4.8);
        EXPECT_FALSE(Panel()->closeBtn->activeSelf());
        // 4.8 + 0.5 = 5.3 seconds is after the close button appears but before the clip ends; 4.8
        // + 3.5 = 8.3 is past the end, where the end card shows.
        Run(early ? 0.5 : 3.5);
        ASSERT_TRUE(Panel()->closeBtn->activeSelf());
        if (!early) {
            EXPECT_TRUE(Panel()->endPic->activeSelf());
        }
        Panel()->CloseBtn();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(*answer);
        EXPECT_EQ(house->dailyInterstitialCount, before + (early ? 1 : 0));
    }
}

TEST_F(HouseAdsTest, WithAdsOffTheInterstitialIsAnsweredFalseAndNotShown) {
    // --ads off: the game-over screen's Again goes straight to the house interstitial when no
    // network one is loaded; it must not show either.
    AdController::adsOff = true;
    std::optional<bool> answer;
    house->ShowInterstitial([&](bool ok) { answer = ok; });
    AdController::adsOff = false;
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(Panel()->IsVisible());
    EXPECT_EQ(house->dailyInterstitialCount, 0);
}

TEST_F(HouseAdsTest, CountdownsShowWholeSecondsLeft) {
    house->ShowRewardedAd([](bool) {});
    // One second into the clip: 8 - 1 leaves 7 here, and 5 - 1 leaves 4 for the interstitial
    // below.
    Run(1.0);
    // The video's countdown is the clip's time left (8 s clip).
    EXPECT_EQ(Panel()->textTime->text(), "7s");
    Panel()->CloseBtn();  // the close button is hidden before the end, but a direct call closes
    now += 10;
    house->ShowInterstitial([](bool) {});
    Run(1.0);
    // The interstitial's countdown is the time left until its close button.
    EXPECT_EQ(Panel()->textTime->text(), "4s");
    EXPECT_EQ(Panel()->imageTime->color().w, 1.0f);
}

TEST_F(HouseAdsTest, BackKeyContinuesFromTheSkipCardAndClosesAtTheEndCard) {
    std::optional<bool> answer;
    house->ShowRewardedAd([&](bool ok) { answer = ok; });
    Run(5.2);
    Panel()->SkipBtn();
    engine::Input::PushKey(engine::Key::B);
    // A short run gives the panel a frame in which to see the key.
    Run(0.1);
    EXPECT_FALSE(Panel()->pause);
    EXPECT_FALSE(Panel()->tip->activeSelf());
    EXPECT_TRUE(Panel()->IsVisible());
    // The video has now played 5.2 + 0.1 + 3.2 = 8.5 seconds, past its end. No time ran while the
    // card was up, so the pause costs nothing.
    Run(3.2);
    ASSERT_TRUE(Panel()->endPic->activeSelf());
    ASSERT_TRUE(Panel()->closeBtn->activeSelf());
    // The same key now closes the panel, and the video counts as watched.
    engine::Input::PushKey(engine::Key::B);
    Run(0.1);
    EXPECT_FALSE(Panel()->IsVisible());
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(house->dailyWatchCount, 1);
}

TEST_F(HouseAdsTest, BannerLinkOpensTheStorePageAndIsReported) {
    // The value carries its own quotes inside the string. LinkApp appends "details?id=..." to this
    // base, so the base ends in a slash.
    engine::Settings::Override("storeUrl", "\"http://127.0.0.1:1/store/\"");
    house->ShowRewardedAd([](bool) {});
    Run(5.2);
    Panel()->LinkApp();
    ASSERT_EQ(PlatformTool::OpenedAddresses().size(), 1u);
    EXPECT_EQ(PlatformTool::OpenedAddresses()[0],
              "http://127.0.0.1:1/store/details?id=app.vintrel.cue");
    EXPECT_EQ(CountEvent("click_ourvideo"), 1u);
}

// With no panel to play on, both calls must still answer, and at once, or a caller would wait for
// good. The reset removes the panel made in SetUp.
TEST_F(HouseAdsTest, ManagerWithoutPanelAnswersFalse) {
    engine::World::Reset();
    tavorix::Loom::Initialize();
    std::optional<bool> video, inter;
    OurAdsManager::Instance()->ShowRewardedAd([&](bool ok) { video = ok; });
    OurAdsManager::Instance()->ShowInterstitial([&](bool ok) { inter = ok; });
    EXPECT_EQ(video, std::optional<bool>(false));
    EXPECT_EQ(inter, std::optional<bool>(false));
}

TEST_F(HouseAdsTest, ShippedClipPlaysInThePlayer) {
    // The content build's clip, when it is there.
    engine::SetResourceRoot(std::string(TAVORIX_TEST_BUILD_DIR) + "/resources");
    std::shared_ptr<engine::VideoClip> clip;
    try {
        clip = engine::VideoClip::Load(AdsPanel::clipPath);
    } catch (const engine::VideoError& e) {
        // A build without the content step skips this test instead of failing it.
        GTEST_SKIP() << e.what();
    }
    // Longer than the 5 seconds after which the skip and close buttons appear.
    EXPECT_GT(clip->length(), 5.0);
    auto first = clip->FrameAt(0.0), later = clip->FrameAt(clip->length() / 2);
    ASSERT_TRUE(first);
    ASSERT_TRUE(later);
    // Different pixels at the start and the middle show that decoding moves through the clip
    // instead of repeating one frame.
    EXPECT_NE(*first->pixels, *later->pixels);
}

}  // namespace
