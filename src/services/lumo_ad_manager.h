#pragma once
// The engine maker's video-ad network: one interstitial and one rewarded placement, loaded once
// the network has started and refilled after every show. Behind it stands our sandbox network.
//
// A kit singleton (SDKManager creates it); main thread only.
#include <functional>
#include <memory>
#include <string>

#include "services/singleton.h"
#include "services/sandbox_ads.h"

namespace VintrelTools {

// The network's identifiers; settings of the maker's account ("lumoGameId",
// "lumoInterstitialId", "lumoRewardedId"). The desktop build plays the Android values.
struct LumoAdID {
    std::string lumoAdIosGameId, lumoAdAndroidGameId;
    std::string lumoAdInterstitialiOS, lumoAdRewardediOS;
    std::string lumoAdInterstitialAndroid, lumoAdRewardedAndroid;
    static LumoAdID FromSettings();
};

class LumoAdManager : public Singleton<LumoAdManager> {
public:
    std::string gameID, InterstitialID, RewardedAdID;
    bool isInit = false;
    bool isCacheRewardFinish = false, isCacheInterstitialFinish = false;
    bool isCachingReward = false, isCachingInterstitial = false;
    std::function<void(bool)> ShowVideoRewardFun;

    void Init() override;
    void Release() override;

    void RequestRewardedAd(const std::string& type);
    void RequestInterstitial(const std::string& type);
    void ShowRewardedAd(std::function<void(bool)> callback);
    void ShowInterstitialAd();

    // The network's listener callbacks.
    void OnInitializationComplete();
    void OnInitializationFailed(const std::string& error, const std::string& message);
    void OnAdLoaded(const std::string& placementId);
    void OnAdFailedToLoad(const std::string& placementId, const std::string& error,
                          const std::string& message);
    void OnShowFailure(const std::string& placementId, const std::string& error,
                       const std::string& message);
    void OnShowStart(const std::string& placementId);
    void OnShowClick(const std::string& placementId);
    void OnShowComplete(const std::string& placementId, const std::string& state);

private:
    // The network holds its listeners weakly; this forwards to the manager while it lives.
    std::shared_ptr<SandboxVideoListener> listener_;
};

}  // namespace VintrelTools
