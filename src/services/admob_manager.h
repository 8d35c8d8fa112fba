#pragma once
// The primary ad network: a banner, an interstitial and a rewarded ad, each loaded through three
// price tiers (HIGH first; a failed load falls to MID, then LOW, then the chain stops until the
// next request). Behind it stands our sandbox network (services/sandbox_ads.h).
//
//   AdmobManager::GetInstance()->ShowBanner();
//   if (AdmobManager::GetInstance()->IsLoadInterstitial()) ...ShowInterstitial();
//
// A kit singleton (SDKManager creates it); main thread only.
#include <functional>
#include <memory>
#include <string>

#include "services/singleton.h"
#include "services/sandbox_ads.h"

namespace VintrelTools {

// The primary network's ad units, one per format and tier; settings of the maker's account
// ("admobAppId", and "admobBannerId", "admobInterstitialId", "admobRewardedId" followed by
// "_hi", "_mid", "_low").
struct AdmobID {
    std::string appId;
    std::string bannerId_hi, bannerId_mid, bannerId_low;
    std::string interId_hi, interId_mid, interId_low;
    std::string rewardId_hi, rewardId_mid, rewardId_low;
    static AdmobID FromSettings();
};

// The request the sandbox network receives (keyword and extras, as the real SDK takes them).
struct AdRequest {
    std::string keyword;
    std::string extraKey, extraValue;
};

class AdmobManager : public Singleton<AdmobManager> {
public:
    enum class BannerType { HIGH = 0, MID = 1, LOW = 2 };
    enum class InterType { HIGH = 0, MID = 1, LOW = 2 };
    enum class RewardType { HIGH = 0, MID = 1, LOW = 2 };

    BannerType curBannerType = BannerType::HIGH;
    InterType curInterType = InterType::HIGH;
    RewardType curRewardType = RewardType::HIGH;
    bool isCachingBanner = false, isCachingInter = false, isCachingReward = false;
    std::function<void(bool)> ShowVideoRewardFun;
    std::shared_ptr<SandboxAd> bannerView, interstitial, rewardedAd;
    bool isInit = false;
    bool isReward = false;
    AdmobID ids;
    // The SDK's application sound, muted at start.
    bool appMuted = false;
    float appVolume = 1.0f;

    void Init() override;
    void Release() override;

    // The screen on top asks for the banner (or no longer wants it).
    void ShowBanner();
    void HideBanner();
    // Something is drawn over the banner's place (a dialog, a full-screen ad, the run): the strip
    // steps aside until it is uncovered, and comes back by itself when still wanted.
    void SetBannerCovered(bool covered);
    // A screen wants the banner and ads are on: the menus keep bannerHeight free at the bottom.
    bool BannerReserved() const;
    // The strip is on screen now.
    bool BannerShowing() const;
    // The strip's height in the menus' canvas units (720 wide).
    static constexpr float bannerHeight = SandboxAds::bannerHeight;
    // A full-screen overlay of the kit is open (a network ad, the house-ad player, the store's
    // confirmation): everything of the game below it is covered.
    static bool FullScreenOverlayOpen();
    void RequestBanner();
    void RequestInterstitial();
    void RequestRewardedAd();
    void RequestBanner(BannerType type);
    void RequestInterstitial(InterType type);
    void RequestRewardedAd(RewardType type);
    bool IsLoadInterstitial();
    bool ShowInterstitial();
    bool IsAdRewardReceive();
    bool ShowRewardedAd(std::function<void(bool)> callback);
    AdRequest CreateAdRequest() const;
    // The banner's width in points: the safe area's (or the screen's) width over the pixel scale.
    float BannerWidth() const;

    void HandleAdLoaded();
    void HandleAdFailedToLoad(const std::string& error);
    void HandleAdOpened() {}
    void HandleAdClosed() {}
    void HandleAdLeftApplication() {}
    void HandleInterstitialLoaded();
    void HandleInterstitialFailedToLoad(const std::string& error);
    void HandleInterstitialOpened() {}
    void HandleInterstitialClosed();
    void HandleInterstitialLeftApplication() {}
    void HandleRewardedAdLoaded();
    void HandleRewardedAdFailedToLoad(const std::string& error);
    void HandleRewardedAdOpening();
    void HandleRewardedAdFailedToShow(const std::string&) {}
    void HandleRewardedAdClosed();
    void HandleUserEarnedReward();

private:
    const std::string& UnitId(SandboxAdFormat f, int tier) const;
    void ApplyBanner();
    bool bannerWanted_ = false, bannerCovered_ = false;
};

}  // namespace VintrelTools
