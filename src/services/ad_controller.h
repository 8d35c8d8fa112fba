#pragma once
// The ad façade the screens call: picks the source of a rewarded or interstitial request (the
// primary network, the video network, or the house ad when neither has one), tells the caller
// which source served it, and reports rewarded outcomes to analytics.
//
//   AdController::Instance()->_ShowRewardAd(
//       [](bool ok, AdType from) { if (ok) tavorix::Loom::QueueOnMainThread(GiveCoins); },
//       "video_get_coin_main", "");
//   AdController::Instance()->_ShowInterstitialAd([](bool, AdType) { NextSong(); });
//
// A rewarded request whose source cannot show may stay unanswered (as the phone SDKs do):
// callers keep their own state and stay usable without an answer. With ads off (--ads off)
// rewarded requests are granted at once without an ad and interstitials answer false.
#include <functional>
#include <string>

#include "services/singleton.h"

namespace VintrelTools {

enum class AdType { Admob = 0, LumoAd = 1, OurAd = 2 };

class AdController : public Singleton<AdController> {
public:
    static AdController* Instance() { return GetInstance(); }

    std::function<void(bool, AdType)> actionRewardFun;
    std::function<void(bool, AdType)> actionInterFun;
    std::string EventKey1, EventKey2;

    void Init() override;

    void _ShowRewardAd(std::function<void(bool, AdType)> action, const std::string& msg,
                       const std::string& msg2 = "");
    void _ShowInterstitialAd(std::function<void(bool, AdType)> action);

    // --ads off for people who just want to play.
    static inline bool adsOff = false;

private:
    void SendEvent(const std::string& name);
    void showOurRewardedAds();
    void showLumoRewardedAd();
};

}  // namespace VintrelTools
