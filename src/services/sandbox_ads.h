#pragma once
// Our own ad network in place of the phone SDKs: the primary network's ad objects (banner,
// interstitial, rewarded, each created for one ad unit and one price tier) and the video
// network's placements. A load answers after a configurable delay and fills with a configurable
// rate per tier, so no-fill, load failure and every fall-back of the ad façade happen in play and
// in tests. A shown ad is a full-screen overlay of ours (SandboxAdOverlay): a picture, a
// countdown, a close button; a rewarded ad earns its reward only when watched to the end.
//
//   SandboxAds::config.admobFill = {1.0, 1.0, 1.0};     // tests pick the behaviour
//   auto ad = SandboxAds::CreateAd(SandboxAdFormat::Rewarded, "unit-hi", 0);
//   ad->onLoaded = [] { ... };
//   ad->Load();
//
// Answers arrive on the main thread through the main-thread queue, as the real SDK's are
// re-queued by the game. An ad object that was destroyed (or replaced) never calls back.
// Settings read by Configure(): "adsAdmobFillRates" ("hi,mid,low" fractions), "adsLumoFillRate",
// "adsLoadDelaySeconds", "adsShowSeconds". With ads off nothing fills.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/random.h"

namespace engine {
class GameObject;
}

namespace VintrelTools {

enum class SandboxAdFormat { Banner, Interstitial, Rewarded };

struct SandboxAdConfig {
    std::array<double, 3> admobFill{0.6, 0.8, 0.95};  // HIGH, MID, LOW
    double lumoFill = 0.85;
    double loadDelaySeconds = 1.0;
    double showSeconds = 8.0;             // length of a shown ad
    double interCloseAfterSeconds = 5.0;  // an interstitial's close button appears then
    bool admobNeverAnswers = false;       // loads never report back (a network that hangs)
    bool lumoNeverAnswers = false;
    bool lumoSupported = true;
    bool adsOff = false;  // --ads off: nothing fills, nothing shows
};

class SandboxAdOverlay;

// One ad object of the primary network.
class SandboxAd : public std::enable_shared_from_this<SandboxAd> {
public:
    SandboxAd(SandboxAdFormat format, std::string unitId, int tier)
        : format(format), unitId(std::move(unitId)), tier(tier) {}
    ~SandboxAd();

    const SandboxAdFormat format;
    const std::string unitId;
    const int tier;  // 0 HIGH, 1 MID, 2 LOW

    void Load();
    bool IsLoaded() const { return loaded_; }
    // Interstitial and rewarded: opens the overlay (false, with onFailedToShow, when not loaded).
    bool Show();
    // Banners: the strip at the bottom of the screen.
    void ShowBanner();
    void HideBanner();
    bool BannerVisible() const;
    void Destroy();
    bool destroyed() const { return destroyed_; }

    std::function<void()> onLoaded;
    std::function<void(const std::string& error)> onFailedToLoad;
    std::function<void()> onOpening;
    std::function<void(const std::string& error)> onFailedToShow;
    std::function<void()> onUserEarnedReward;
    std::function<void()> onClosed;

private:
    bool loaded_ = false, loading_ = false, destroyed_ = false, shown_ = false;
    engine::Ref<engine::GameObject> banner_;
};

// The video network: a listener-style interface, as the engine maker's SDK has.
class SandboxVideoListener {
public:
    virtual ~SandboxVideoListener() = default;
    virtual void OnInitializationComplete() {}
    virtual void OnInitializationFailed(const std::string& /*error*/,
                                        const std::string& /*message*/) {}
    virtual void OnAdLoaded(const std::string& /*placementId*/) {}
    virtual void OnAdFailedToLoad(const std::string& /*placementId*/, const std::string& /*error*/,
                                  const std::string& /*message*/) {}
    virtual void OnShowFailure(const std::string& /*placementId*/, const std::string& /*error*/,
                               const std::string& /*message*/) {}
    virtual void OnShowStart(const std::string& /*placementId*/) {}
    virtual void OnShowClick(const std::string& /*placementId*/) {}
    // state: "COMPLETED", "SKIPPED" or "UNKNOWN"
    virtual void OnShowComplete(const std::string& /*placementId*/, const std::string& /*state*/) {}
};

class SandboxAds {
public:
    // The banner strip's height in the overlay canvas's units (720 wide), as UIPanel/AdBanner
    // draws it.
    static constexpr float bannerHeight = 110.0f;
    static inline SandboxAdConfig config;
    // Reads the settings into config (keeps what a setting does not name).
    static void Configure();
    static void Reset();
    // The kit's own numbers (fills, which network shows): ad answers come on the network's
    // timing, and drawn from the game's generator they would change the track of a run under
    // way, so that its replay would play another run. Seeded from the session's seed.
    static engine::RandomStream& Draws();

    static std::shared_ptr<SandboxAd> CreateAd(SandboxAdFormat format, const std::string& unitId,
                                               int tier);

    // The video network.
    static bool IsSupported() { return config.lumoSupported; }
    static void Initialize(const std::string& gameId, bool testMode,
                           std::weak_ptr<SandboxVideoListener> listener);
    static bool IsInitialized() { return videoInit; }
    static void Load(const std::string& placementId, std::weak_ptr<SandboxVideoListener> listener);
    // A rewarded placement's ad completes only when watched to the end ("SKIPPED" otherwise).
    static void Show(const std::string& placementId, bool rewarded,
                     std::weak_ptr<SandboxVideoListener> listener);
    static bool IsReady(const std::string& placementId);

    // The overlay on screen, if any (tests press its buttons).
    static SandboxAdOverlay* CurrentOverlay();
    // Loads started so far (tests count them).
    static inline int loadsStarted = 0;

private:
    friend class SandboxAd;
    static bool Fills(double rate);
    static inline bool videoInit = false;
};

}  // namespace VintrelTools
