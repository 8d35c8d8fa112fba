/*
 * Keeps one rewarded and one interstitial video in stock and shows them on request. Init reads the
 * identifiers and starts the network through a listener; the network's answers come back through
 * that listener and move two flags per placement, "caching" (load under way) and "finish" (ready).
 * Both flags false means empty, and only then does a request start a load. Showing a video empties
 * its slot and asks for the next one at once.
 */
#include "services/lumo_ad_manager.h"

#include "engine/log.h"
#include "engine/settings.h"
#include "services/kit_host.h"

namespace VintrelTools {

namespace {

// Stands between the network and the manager, so that an answer arriving after the manager is gone
// is dropped. Each call looks the manager up again through the Ref instead of keeping a raw
// pointer.
class Forwarder : public SandboxVideoListener {
public:
    explicit Forwarder(LumoAdManager* m) : m_(m) {}
    void OnInitializationComplete() override {
        if (auto* m = m_.Get()) m->OnInitializationComplete();
    }
    void OnInitializationFailed(const std::string& e, const std::string& msg) override {
        if (auto* m = m_.Get()) m->OnInitializationFailed(e, msg);
    }
    void OnAdLoaded(const std::string& p) override {
        if (auto* m = m_.Get()) m->OnAdLoaded(p);
    }
    void OnAdFailedToLoad(const std::string& p, const std::string& e,
                          const std::string& msg) override {
        if (auto* m = m_.Get()) m->OnAdFailedToLoad(p, e, msg);
    }
    void OnShowFailure(const std::string& p, const std::string& e,
                       const std::string& msg) override {
        if (auto* m = m_.Get()) m->OnShowFailure(p, e, msg);
    }
    void OnShowStart(const std::string& p) override {
        if (auto* m = m_.Get()) m->OnShowStart(p);
    }
    void OnShowClick(const std::string& p) override {
        if (auto* m = m_.Get()) m->OnShowClick(p);
    }
    void OnShowComplete(const std::string& p, const std::string& s) override {
        if (auto* m = m_.Get()) m->OnShowComplete(p, s);
    }

private:
    engine::Ref<LumoAdManager> m_;
};

}  // namespace

LumoAdID LumoAdID::FromSettings() {
    LumoAdID id;
    // Each lookup catches its own error, so one bad setting falls back alone and the other
    // identifiers are still read.
    auto get = [](const char* key, const char* fallback) {
        try {
            if (engine::Settings::IsLoaded()) return engine::Settings::GetString(key, fallback);
        } catch (const engine::SettingsError& e) {
            engine::LogErrorF("video network identifiers: ", e.what());
        }
        return std::string(fallback);
    };
    // One setting fills both platform fields, so the Android and iOS values are equal here.
    id.lumoAdAndroidGameId = id.lumoAdIosGameId = get("lumoGameId", "sandbox-lumo-game");
    id.lumoAdInterstitialAndroid = id.lumoAdInterstitialiOS =
        get("lumoInterstitialId", "Interstitial_Android");
    id.lumoAdRewardedAndroid = id.lumoAdRewardediOS = get("lumoRewardedId", "Rewarded_Android");
    return id;
}

// Does nothing once a start has been asked for. When the network is not supported isInit stays
// false, so a later call tries again.
void LumoAdManager::Init() {
    if (isInit) return;
    const LumoAdID ids = LumoAdID::FromSettings();
    gameID = ids.lumoAdAndroidGameId;
    RewardedAdID = ids.lumoAdRewardedAndroid;
    InterstitialID = ids.lumoAdInterstitialAndroid;
    if (SandboxAds::IsSupported()) {
        // The listener must be stored in the member first: the network keeps only a weak
        // reference, so this one keeps the forwarder alive.
        listener_ = std::make_shared<Forwarder>(this);
        SandboxAds::Initialize(gameID, false, listener_);
        // Says only that the start was requested; loading waits for OnInitializationComplete.
        isInit = true;
    }
}

void LumoAdManager::Release() {
    listener_.reset();
}

void LumoAdManager::OnInitializationComplete() {
    engine::LogInfo("video network started");
    RequestRewardedAd(RewardedAdID);
    RequestInterstitial(InterstitialID);
}

void LumoAdManager::OnInitializationFailed(const std::string& error, const std::string& message) {
    engine::LogErrorF("video network failed to start: ", error, " ", message);
}

// Leaves at once while a video is loading or ready, so repeated calls do not start a second load.
// The flags belong to the rewarded slot and not to the type passed in, and OnAdLoaded compares
// against RewardedAdID, so callers pass that identifier.
void LumoAdManager::RequestRewardedAd(const std::string& type) {
    if (isCachingReward || isCacheRewardFinish) return;
    isCacheRewardFinish = false;
    // Set before Load, so that an answer given during the call itself is not overwritten
    // afterwards.
    isCachingReward = true;
    SandboxAds::Load(type, listener_);
}

void LumoAdManager::RequestInterstitial(const std::string& type) {
    if (isCachingInterstitial || isCacheInterstitialFinish) return;
    isCacheInterstitialFinish = false;
    isCachingInterstitial = true;
    SandboxAds::Load(type, listener_);
}

// Turns "caching" into "finish" for the matching slot. A placement that is neither of the two is
// logged and changes no flag.
void LumoAdManager::OnAdLoaded(const std::string& placementId) {
    engine::LogInfoF("video network loaded ", placementId);
    if (placementId == RewardedAdID) {
        isCacheRewardFinish = true;
        isCachingReward = false;
    } else if (placementId == InterstitialID) {
        isCacheInterstitialFinish = true;
        isCachingInterstitial = false;
    }
}

// Empties the slot without retrying here; the next request or show call finds both flags false and
// loads again.
void LumoAdManager::OnAdFailedToLoad(const std::string& placementId, const std::string& error,
                                     const std::string& message) {
    engine::LogErrorF("video network failed to load ", placementId, ": ", error, " ", message);
    if (placementId == RewardedAdID) {
        isCacheRewardFinish = false;
        isCachingReward = false;
    } else if (placementId == InterstitialID) {
        isCacheInterstitialFinish = false;
        isCachingInterstitial = false;
    }
}

void LumoAdManager::ShowRewardedAd(std::function<void(bool)> callback) {
    engine::LogInfoF("video network rewarded: loading ", isCachingReward, ", ready ",
                     isCacheRewardFinish);
    // A video still loading is also handed to Show. Clearing both flags afterwards lets the
    // request below pass its guard: ready (false, true) becomes (false, false), then (true, false)
    // as the next load starts. With an empty slot only the load happens.
    if (isCachingReward || isCacheRewardFinish) {
        ShowVideoRewardFun = std::move(callback);
        SandboxAds::Show(RewardedAdID, true, listener_);
        isCachingReward = false;
        isCacheRewardFinish = false;
    }
    RequestRewardedAd(RewardedAdID);
}

void LumoAdManager::ShowInterstitialAd() {
    // Once ads are removed, this call neither shows an interstitial nor loads another.
    if (KitHost::IsRemoveAd()) return;
    if (isCachingInterstitial || isCacheInterstitialFinish) {
        SandboxAds::Show(InterstitialID, false, listener_);
        isCachingInterstitial = false;
        isCacheInterstitialFinish = false;
    }
    RequestInterstitial(InterstitialID);
}

void LumoAdManager::OnShowFailure(const std::string& placementId, const std::string& error,
                                  const std::string& message) {
    engine::LogErrorF("video network could not show ", placementId, ": ", error, " ", message);
}

void LumoAdManager::OnShowStart(const std::string& placementId) {
    engine::LogInfoF("video network shows ", placementId);
}

void LumoAdManager::OnShowClick(const std::string& placementId) {
    engine::LogInfoF("video network ad tapped: ", placementId);
}

// Pays the reward only for the rewarded placement ending in "COMPLETED". The slot is refilled
// however the show ended.
void LumoAdManager::OnShowComplete(const std::string& placementId, const std::string& state) {
    engine::LogInfoF("video network show of ", placementId, " ended: ", state);
    if (ShowVideoRewardFun && placementId == RewardedAdID && state == "COMPLETED") {
        // The callback is moved out and the member cleared before the call, so a callback that
        // asks for another video can store its own without it being wiped.
        auto fn = std::move(ShowVideoRewardFun);
        ShowVideoRewardFun = nullptr;
        fn(true);
    }
    if (placementId == RewardedAdID) {
        isCacheRewardFinish = false;
        isCachingReward = false;
        RequestRewardedAd(RewardedAdID);
    } else if (placementId == InterstitialID) {
        isCacheInterstitialFinish = false;
        isCachingInterstitial = false;
        RequestInterstitial(InterstitialID);
    }
}

}  // namespace VintrelTools
