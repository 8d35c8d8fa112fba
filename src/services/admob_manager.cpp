/*
 * Loads, shows and replaces the primary network's banner, interstitial and rewarded ad, which
 * SandboxAds creates. Each format loads in tiers: a request starts at HIGH, a failure handler
 * moves on to MID and then LOW, and an isCaching flag stays set meanwhile so that a second chain
 * cannot start. Closing an interstitial or rewarded ad starts loading the next one. The banner's
 * visibility follows from what the screens asked for, whether something covers it and whether ads
 * were bought away. A rewarded result is collected in isReward between opening and closing, then
 * handed to the stored callback.
 */
#include "services/admob_manager.h"

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "services/iap_store.h"
#include "services/kit_host.h"
#include "services/our_ads_manager.h"

namespace VintrelTools {

AdmobID AdmobID::FromSettings() {
    AdmobID id;
    // Falls back to the sandbox name both when the settings are not loaded and when reading one
    // throws, so start-up goes on with a usable identifier either way.
    auto get = [](const char* key, const char* fallback) {
        try {
            if (engine::Settings::IsLoaded()) return engine::Settings::GetString(key, fallback);
        } catch (const engine::SettingsError& e) {
            engine::LogErrorF("ad identifiers: ", e.what());
        }
        return std::string(fallback);
    };
    id.appId = get("admobAppId", "sandbox-app");
    const std::string banner = get("admobBannerId", "sandbox-banner");
    const std::string inter = get("admobInterstitialId", "sandbox-interstitial");
    const std::string reward = get("admobRewardedId", "sandbox-rewarded");
    // One configured name yields three unit ids: "sandbox-banner" becomes "sandbox-banner_hi",
    // "sandbox-banner_mid" and "sandbox-banner_low".
    id.bannerId_hi = banner + "_hi";
    id.bannerId_mid = banner + "_mid";
    id.bannerId_low = banner + "_low";
    id.interId_hi = inter + "_hi";
    id.interId_mid = inter + "_mid";
    id.interId_low = inter + "_low";
    id.rewardId_hi = reward + "_hi";
    id.rewardId_mid = reward + "_mid";
    id.rewardId_low = reward + "_low";
    return id;
}

const std::string& AdmobManager::UnitId(SandboxAdFormat f, int tier) const {
    switch (f) {
        case SandboxAdFormat::Banner:
            return tier == 0 ? ids.bannerId_hi : tier == 1 ? ids.bannerId_mid : ids.bannerId_low;
        case SandboxAdFormat::Interstitial:
            return tier == 0 ? ids.interId_hi : tier == 1 ? ids.interId_mid : ids.interId_low;
        case SandboxAdFormat::Rewarded:
            break;
    }
    return tier == 0 ? ids.rewardId_hi : tier == 1 ? ids.rewardId_mid : ids.rewardId_low;
}

void AdmobManager::Init() {
    if (isInit) return;
    isInit = true;
    ids = AdmobID::FromSettings();
    engine::LogInfoF("primary ad network starts for ", ids.appId);
    // Ads play silent: the game's music is what the player hears.
    appMuted = true;
    appVolume = 0.0f;
    RequestBanner();
    RequestInterstitial();
    // The flag is set here because the overload that takes a tier neither checks nor sets it; that
    // is left to whoever starts a chain.
    if (!isCachingReward) {
        isCachingReward = true;
        RequestRewardedAd(RewardType::HIGH);
    }
    // The view is null when ads were bought away, since RequestBanner then returns before creating
    // one.
    if (bannerView) bannerView->HideBanner();
}

void AdmobManager::Release() {
    for (auto* ad : {&bannerView, &interstitial, &rewardedAd})
        if (*ad) (*ad)->Destroy();
}

AdRequest AdmobManager::CreateAdRequest() const {
    return AdRequest{"game", "color_bg", "9B30FF"};
}

float AdmobManager::BannerWidth() const {
    // The desktop has no safe area and one pixel per point.
    return float(engine::Screen::width());
}

// ---- Banner -------------------------------------------------------------------------------------

void AdmobManager::RequestBanner() {
    // The flag covers the whole chain of tiers, not one load; it is cleared when a tier loads or
    // when LOW has failed too.
    if (isCachingBanner || KitHost::IsRemoveAd()) return;
    isCachingBanner = true;
    RequestBanner(BannerType::HIGH);
}

void AdmobManager::RequestBanner(BannerType type) {
    curBannerType = type;
    if (int(type) > int(BannerType::LOW)) return;
    if (bannerView) bannerView->Destroy();
    (void)BannerWidth();  // the sandbox strip spans the screen; the real SDK sizes from this
    bannerView = SandboxAds::CreateAd(SandboxAdFormat::Banner,
                                      UnitId(SandboxAdFormat::Banner, int(type)), int(type));
    // Handlers are attached before Load, so a result that arrives during the call is not lost.
    bannerView->onLoaded = [this] { HandleAdLoaded(); };
    bannerView->onFailedToLoad = [this](const std::string& e) { HandleAdFailedToLoad(e); };
    bannerView->onOpening = [this] { HandleAdOpened(); };
    bannerView->onClosed = [this] { HandleAdClosed(); };
    (void)CreateAdRequest();
    bannerView->Load();
}

void AdmobManager::HandleAdLoaded() {
    engine::LogInfo("banner loaded");
    isCachingBanner = false;
    // Ads may have been bought away while this banner was loading; HideBanner also withdraws the
    // screen's wish to show it.
    if (KitHost::IsRemoveAd()) HideBanner();
    // A fresh banner (the 45 s refresh) takes the old one's place on a screen that shows it.
    ApplyBanner();
}

void AdmobManager::HandleAdFailedToLoad(const std::string& error) {
    engine::LogErrorF("banner failed to load: ", error);
    // Steps down one tier per failure: HIGH fails, MID is tried, then LOW. After LOW the flag is
    // released, and the next RequestBanner begins at HIGH again.
    if (curBannerType == BannerType::HIGH)
        RequestBanner(BannerType::MID);
    else if (curBannerType == BannerType::MID)
        RequestBanner(BannerType::LOW);
    else
        isCachingBanner = false;
}

void AdmobManager::ShowBanner() {
    bannerWanted_ = !KitHost::IsRemoveAd();
    ApplyBanner();
}

void AdmobManager::HideBanner() {
    bannerWanted_ = false;
    ApplyBanner();
}

void AdmobManager::SetBannerCovered(bool covered) {
    if (covered == bannerCovered_) return;
    // Kept apart from bannerWanted_, so when the cover goes away the banner returns without the
    // screen asking for it again.
    bannerCovered_ = covered;
    ApplyBanner();
}

bool AdmobManager::BannerReserved() const {
    // Says whether a banner is due, not whether one is visible: it stays true while the banner is
    // covered or still loading. BannerShowing tells what is really on screen.
    return bannerWanted_ && !KitHost::IsRemoveAd() && !SandboxAds::config.adsOff;
}

bool AdmobManager::BannerShowing() const {
    return bannerView && bannerView->BannerVisible();
}

bool AdmobManager::FullScreenOverlayOpen() {
    if (SandboxAds::CurrentOverlay() || IAPStore::CurrentConfirm()) return true;
    auto* house = OurAdsManager::InstanceIfExists();
    return house && house->IsAdShowing();
}

void AdmobManager::ApplyBanner() {
    // With no view yet there is nothing to switch; the wish is remembered and HandleAdLoaded
    // applies it later. Call this after changing bannerWanted_ or bannerCovered_: wanted and
    // covered gives hidden, wanted and uncovered gives shown.
    if (!bannerView) return;
    if (BannerReserved() && !bannerCovered_)
        bannerView->ShowBanner();
    else
        bannerView->HideBanner();
}

// ---- Interstitial -------------------------------------------------------------------------------

void AdmobManager::RequestInterstitial() {
    if (isCachingInter || KitHost::IsRemoveAd()) return;
    isCachingInter = true;
    RequestInterstitial(InterType::HIGH);
}

void AdmobManager::RequestInterstitial(InterType type) {
    curInterType = type;
    if (interstitial) interstitial->Destroy();
    interstitial = SandboxAds::CreateAd(
        SandboxAdFormat::Interstitial, UnitId(SandboxAdFormat::Interstitial, int(type)), int(type));
    interstitial->onLoaded = [this] { HandleInterstitialLoaded(); };
    interstitial->onFailedToLoad = [this](const std::string& e) {
        HandleInterstitialFailedToLoad(e);
    };
    interstitial->onOpening = [this] { HandleInterstitialOpened(); };
    interstitial->onClosed = [this] { HandleInterstitialClosed(); };
    interstitial->Load();
}

void AdmobManager::HandleInterstitialLoaded() {
    engine::LogInfo("interstitial loaded");
    isCachingInter = false;
}

void AdmobManager::HandleInterstitialFailedToLoad(const std::string& error) {
    engine::LogErrorF("interstitial failed to load: ", error);
    if (curInterType == InterType::HIGH)
        RequestInterstitial(InterType::MID);
    else if (curInterType == InterType::MID)
        RequestInterstitial(InterType::LOW);
    else
        isCachingInter = false;
}

void AdmobManager::HandleInterstitialClosed() {
    // Cleared first, because RequestInterstitial returns at once while the flag is set and no
    // replacement would load.
    isCachingInter = false;
    RequestInterstitial();
}

bool AdmobManager::IsLoadInterstitial() {
    if (interstitial && interstitial->IsLoaded()) return true;
    RequestInterstitial();
    return false;
}

bool AdmobManager::ShowInterstitial() {
    // True is also the answer when ads were bought away or no ad object exists, so it does not
    // prove that something was shown. AdController asks IsLoadInterstitial beforehand.
    if (KitHost::IsRemoveAd() || !interstitial) return true;
    if (!interstitial->IsLoaded()) {
        engine::LogInfo("interstitial asked for before it loaded");
        RequestInterstitial();
        return false;
    }
    interstitial->Show();
    return true;
}

// ---- Rewarded -----------------------------------------------------------------------------------

void AdmobManager::RequestRewardedAd() {
    if (isCachingReward) return;
    isCachingReward = true;
    RequestRewardedAd(RewardType::HIGH);
}

void AdmobManager::RequestRewardedAd(RewardType type) {
    curRewardType = type;
    if (rewardedAd) {
        // The old ad must never reach us again.
        rewardedAd->onLoaded = nullptr;
        // A late callback from the replaced ad would act on the new one's state, for instance
        // clearing isCachingReward in the middle of its load or starting another tier.
        rewardedAd->onFailedToLoad = nullptr;
        rewardedAd->onOpening = nullptr;
        rewardedAd->onFailedToShow = nullptr;
        rewardedAd->onUserEarnedReward = nullptr;
        rewardedAd->onClosed = nullptr;
    }
    rewardedAd = SandboxAds::CreateAd(SandboxAdFormat::Rewarded,
                                      UnitId(SandboxAdFormat::Rewarded, int(type)), int(type));
    rewardedAd->onLoaded = [this] { HandleRewardedAdLoaded(); };
    rewardedAd->onFailedToLoad = [this](const std::string& e) { HandleRewardedAdFailedToLoad(e); };
    rewardedAd->onOpening = [this] { HandleRewardedAdOpening(); };
    rewardedAd->onFailedToShow = [this](const std::string& e) { HandleRewardedAdFailedToShow(e); };
    rewardedAd->onUserEarnedReward = [this] { HandleUserEarnedReward(); };
    rewardedAd->onClosed = [this] { HandleRewardedAdClosed(); };
    rewardedAd->Load();
}

void AdmobManager::HandleRewardedAdLoaded() {
    engine::LogInfo("rewarded ad loaded");
    isCachingReward = false;
}

void AdmobManager::HandleRewardedAdFailedToLoad(const std::string& error) {
    engine::LogErrorF("rewarded ad failed to load: ", error);
    if (curRewardType == RewardType::HIGH)
        RequestRewardedAd(RewardType::MID);
    else if (curRewardType == RewardType::MID)
        RequestRewardedAd(RewardType::LOW);
    else
        isCachingReward = false;
}

bool AdmobManager::IsAdRewardReceive() {
    if (!rewardedAd) return false;
    if (rewardedAd->IsLoaded()) return true;
    engine::LogInfo("rewarded ad asked for before it loaded");
    // Starts a load for the next request, unless a chain is already under way; the present caller
    // still gets false and has to look elsewhere.
    if (!isCachingReward) {
        isCachingReward = true;
        RequestRewardedAd(RewardType::HIGH);
    }
    return false;
}

bool AdmobManager::ShowRewardedAd(std::function<void(bool)> callback) {
    if (!rewardedAd) return false;
    // Stored before the show, since HandleRewardedAdClosed takes it from here. When this function
    // returns false, it has not called the callback.
    ShowVideoRewardFun = std::move(callback);
    if (rewardedAd->IsLoaded()) {
        rewardedAd->Show();
        return true;
    }
    engine::LogInfo("rewarded ad shown before it loaded; loading one");
    if (!isCachingReward) {
        isCachingReward = true;
        RequestRewardedAd(RewardType::HIGH);
    }
    return false;
}

void AdmobManager::HandleRewardedAdOpening() {
    // Reset at each opening, so a reward earned in an earlier ad cannot count for this one.
    isReward = false;
}

void AdmobManager::HandleUserEarnedReward() {
    isReward = true;
}

void AdmobManager::HandleRewardedAdClosed() {
    if (ShowVideoRewardFun) {
        // The SDK closes its screen first; the reward lands a moment later.
        Invoke(
            [this] {
                // Taken out and cleared before the call, so a callback that asks for another ad
                // can store its own without losing it. isReward is read now, not at closing: a
                // reward that lands 0.1 s after the close still counts, as the wait is 0.25 s.
                auto fn = std::move(ShowVideoRewardFun);
                ShowVideoRewardFun = nullptr;
                if (fn) fn(isReward);
            },
            0.25f);
    }
    // A closed ad is used up, so the next load starts at once instead of waiting for the delayed
    // answer. Loading leaves isReward alone, so that answer is not disturbed.
    isCachingReward = true;
    RequestRewardedAd(RewardType::HIGH);
}

}  // namespace VintrelTools
