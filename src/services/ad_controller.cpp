/*
 * Routes each ad request to one of the ad sources and passes the outcome back through the caller's
 * callback. A rewarded request stores its callback and two event keys in members, then looks at
 * the primary network, Lumo and the house ads; the helpers below read those members, so they must
 * be set first. An interstitial request passes the ads-off and pacing gates before it tries the
 * sources in the same order. Rewarded outcomes are also sent to analytics under the request's
 * keys.
 */
#include "services/ad_controller.h"

#include "engine/log.h"
#include "services/admob_manager.h"
#include "services/interstitial_pacing.h"
#include "services/kit_host.h"
#include "services/lumo_ad_manager.h"
#include "services/our_ads_manager.h"
#include "services/our_game_analysis.h"
#include "services/sandbox_ads.h"

namespace VintrelTools {

void AdController::Init() {
    SetInstance(this);
}

void AdController::SendEvent(const std::string& name) {
    if (EventKey2.empty())
        OurGameAnalysis::Event(name, EventKey1);
    else
        OurGameAnalysis::Event(name, EventKey1, EventKey2);
}

void AdController::_ShowRewardAd(std::function<void(bool, AdType)> action, const std::string& msg,
                                 const std::string& msg2) {
    actionRewardFun = std::move(action);
    EventKey1 = msg;
    EventKey2 = msg2;
    if (adsOff) {
        engine::LogInfoF("ads are off: ", msg, " granted without an ad");
        // Called through a copy, because the callback may ask for another ad at once and so
        // replace the member while it is still running.
        if (auto fn = actionRewardFun) fn(true, AdType::OurAd);
        return;
    }
    AdmobManager* admob = AdmobManager::GetInstance();
    LumoAdManager* lumo = LumoAdManager::GetInstance();

    bool flip = false;
    // The draw takes place when both networks could serve; a 1 then passes over the primary
    // network although its ad is ready. Otherwise flip stays false and the primary network keeps
    // its precedence.
    if (admob && admob->IsAdRewardReceive() && lumo && !lumo->isCachingReward)
        flip = SandboxAds::Draws().Range(0, 2) == 1;

    // Not a plain getter: with an ad that has not loaded, it also starts a new load unless one is
    // running, so asking here prepares a later request.
    const bool primaryReady = admob && admob->IsAdRewardReceive();
    if (!flip && primaryReady) {
        // Copied for the time the ad is on screen: a later request overwrites the members, and
        // this answer must still reach its own caller and be reported under its own keys.
        const std::string key1 = EventKey1, key2 = EventKey2;
        auto act = actionRewardFun;
        admob->ShowRewardedAd([this, act, key1, key2](bool success) {
            if (act) act(success, AdType::Admob);
            if (success) {
                if (key2.empty())
                    OurGameAnalysis::Event("AdMobRewardAdShowComplete", key1);
                else
                    OurGameAnalysis::Event("AdMobRewardAdShowComplete", key1, key2);
            }
        });
        return;
    }
    if (lumo && !lumo->isCachingReward) {
        if (!lumo->isCacheRewardFinish) showOurRewardedAds();
        SendEvent("AdMobRewardAdShowFail");
        showLumoRewardedAd();
        return;
    }
    showOurRewardedAds();
}

void AdController::showOurRewardedAds() {
    SendEvent("LumoAd RewardAd Show Fail");
    const std::string key1 = EventKey1, key2 = EventKey2;
    OurAdsManager::Instance()->ShowRewardedAd([this, key1, key2](bool success) {
        if (auto fn = actionRewardFun) fn(success, AdType::OurAd);
        const char* name = success ? "OurAdsRewardAdShowComplete" : "OurAdsRewardAdShowFail";
        if (key2.empty())
            OurGameAnalysis::Event(name, key1);
        else
            OurGameAnalysis::Event(name, key1, key2);
    });
}

void AdController::showLumoRewardedAd() {
    const std::string key1 = EventKey1, key2 = EventKey2;
    LumoAdManager::GetInstance()->ShowRewardedAd([this, key1, key2](bool success) {
        if (success) {
            if (key2.empty())
                OurGameAnalysis::Event("LumoAdRewardAdShowComplete", key1);
            else
                OurGameAnalysis::Event("LumoAdRewardAdShowComplete", key1, key2);
        }
        if (auto fn = actionRewardFun) fn(success, AdType::LumoAd);
    });
}

void AdController::_ShowInterstitialAd(std::function<void(bool, AdType)> action) {
    actionInterFun = std::move(action);
    // With the ads bought away no network shows one (some say "shown" all the same): the
    // answer is that none was.
    if (adsOff || KitHost::IsRemoveAd()) {
        if (auto fn = actionInterFun) fn(false, AdType::OurAd);
        return;
    }
    // The studio's pacing (services/interstitial_pacing.h): too early, or too soon after the
    // last one, is answered as no interstitial shown.
    if (!InterstitialPacing::MayShow()) {
        if (auto fn = actionInterFun) fn(false, AdType::OurAd);
        return;
    }
    AdmobManager* admob = AdmobManager::GetInstance();
    // As with rewarded ads, a "no" here also sets off a load, so the primary network may be ready
    // next time even though this request moves on.
    if (admob && admob->IsLoadInterstitial()) {
        admob->ShowInterstitial();
        InterstitialPacing::Shown();
        // Answered right after the show call, without waiting for the ad to close.
        if (auto fn = actionInterFun) fn(true, AdType::Admob);
        return;
    }
    LumoAdManager* lumo = LumoAdManager::GetInstance();
    if (lumo && !lumo->isCachingInterstitial && lumo->isCacheInterstitialFinish) {
        lumo->ShowInterstitialAd();
        InterstitialPacing::Shown();
        if (auto fn = actionInterFun) fn(true, AdType::LumoAd);
        return;
    }
    OurAdsManager::Instance()->ShowInterstitial([this](bool success) {
        if (auto fn = actionInterFun) fn(success, AdType::OurAd);
    });
}

}  // namespace VintrelTools
