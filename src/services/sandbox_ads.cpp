/*
 * Simulates two ad networks with delays and random draws: ad objects that carry their own state
 * and callbacks, and placements tracked by id in file-wide sets. A load decides through Fills at
 * once whether it succeeds, and AfterDelay delivers that decision later on the main thread. Show
 * on either side uses up the loaded ad and opens a SandboxAdOverlay; the shared currentOverlay
 * keeps a second one from opening over it. Answers hold weak pointers, so an owner that is gone
 * hears nothing. On the video side, Initialize must have completed before a Load can fill.
 */
#include "services/sandbox_ads.h"

#include <map>
#include <set>
#include <sstream>

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/settings.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "events/loom.h"
#include "services/overlay_canvas.h"
#include "services/sandbox_ad_overlay.h"

namespace VintrelTools {

namespace {

// Shared by both networks. The Ref reads as null once the overlay is destroyed, so closing an ad
// needs no reset here.
engine::Ref<SandboxAdOverlay> currentOverlay;
// Ids with an ad waiting. Show takes the id out again, so another showing needs another load.
std::set<std::string> readyPlacements;
std::set<std::string> loadingPlacements;

const char* FormatName(SandboxAdFormat f) {
    switch (f) {
        case SandboxAdFormat::Banner:
            return "banner";
        case SandboxAdFormat::Interstitial:
            return "interstitial";
        case SandboxAdFormat::Rewarded:
            return "rewarded";
    }
    return "?";
}

const char* TierName(int tier) {
    return tier == 0 ? "high" : tier == 1 ? "mid" : "low";
}

// Runs action after the configured load delay, on the main thread.
void AfterDelay(std::function<void()> action) {
    // A delay of zero or less still goes through the main-thread queue instead of running action
    // here.
    const double d = SandboxAds::config.loadDelaySeconds;
    if (d > 0)
        tavorix::Loom::QueueOnMainThread(std::move(action), float(d));
    else
        tavorix::Loom::QueueOnMainThread(std::move(action));
}

}  // namespace

// Certain outcomes return before a number is drawn, so rates of 0 and 1 are fixed and leave the
// stream where it was. In between, a rate of 0.85 fills on a draw of 0.80 and not on one of 0.90.
bool SandboxAds::Fills(double rate) {
    if (config.adsOff) return false;
    if (rate >= 1.0) return true;
    if (rate <= 0.0) return false;
    return double(Draws().Value()) < rate;
}

engine::RandomStream& SandboxAds::Draws() {
    // Built on first use, so the session seed is read then, and Reset() does not rewind the
    // stream. The XOR makes its seed differ from the session's own.
    static engine::RandomStream draws(engine::Random::SessionSeed() ^ 0xAD5A4D80C0FFEEull);
    return draws;
}

void SandboxAds::Configure() {
    if (!engine::Settings::IsLoaded()) return;
    try {
        if (engine::Settings::Has("adsAdmobFillRates")) {
            const std::string rates = engine::Settings::GetString("adsAdmobFillRates");
            std::stringstream s(rates);
            std::string part;
            // A short list changes only the leading tiers: "0.5,0.7" leaves the third rate as it
            // was. Anything after the third number is ignored.
            for (size_t i = 0; i < 3 && std::getline(s, part, ','); ++i) {
                try {
                    // std::stod throws invalid_argument for text and out_of_range for a number too
                    // large; both are logic_errors and end up as the one message below.
                    config.admobFill[i] = std::stod(part);
                } catch (const std::logic_error&) {
                    throw std::invalid_argument("\"adsAdmobFillRates\" \"" + rates +
                                                "\" is not three numbers 0 to 1");
                }
            }
        }
        if (engine::Settings::Has("adsLumoFillRate"))
            config.lumoFill = engine::Settings::GetDouble("adsLumoFillRate");
        if (engine::Settings::Has("adsLoadDelaySeconds"))
            config.loadDelaySeconds = engine::Settings::GetDouble("adsLoadDelaySeconds");
        if (engine::Settings::Has("adsShowSeconds"))
            config.showSeconds = engine::Settings::GetDouble("adsShowSeconds");
    } catch (const std::exception& e) {
        engine::LogErrorF("sandbox ad settings: ", e.what(), "; keeping the defaults");
    }
}

void SandboxAds::Reset() {
    config = SandboxAdConfig{};
    videoInit = false;
    loadsStarted = 0;
    readyPlacements.clear();
    loadingPlacements.clear();
    // Destroyed directly and not through Close(), so a reset runs no onClosed and earns no reward.
    if (auto* o = currentOverlay.Get()) engine::Destroy(o->gameObject());
    currentOverlay.Reset();
}

SandboxAdOverlay* SandboxAds::CurrentOverlay() {
    return currentOverlay.Get();
}

std::shared_ptr<SandboxAd> SandboxAds::CreateAd(SandboxAdFormat format, const std::string& unitId,
                                                int tier) {
    return std::make_shared<SandboxAd>(format, unitId, tier);
}

SandboxAd::~SandboxAd() {
    // The canvas is a scene object that does not die with this one; without this the strip would
    // outlive its ad.
    if (auto* b = banner_.Get()) engine::Destroy(b);
}

void SandboxAd::Load() {
    // A second Load while one is pending is dropped, so there is one answer for each accepted
    // request.
    if (destroyed_ || loading_) return;
    loading_ = true;
    loaded_ = false;
    ++SandboxAds::loadsStarted;
    // With ads off a load stays pending for good, so nothing retries it.
    if (SandboxAds::config.admobNeverAnswers || SandboxAds::config.adsOff) return;
    // Drawn now and not when the answer is due, so a later change of config leaves this load
    // alone. The tier is clamped to the array: 5 reads entry 2, -1 reads entry 0.
    const bool fills = SandboxAds::Fills(SandboxAds::config.admobFill[size_t(tier < 0   ? 0
                                                                             : tier > 2 ? 2
                                                                                        : tier)]);
    // This needs an object owned by a shared_ptr, as CreateAd makes it; otherwise weak is empty
    // and the answer is lost.
    std::weak_ptr<SandboxAd> weak = weak_from_this();
    AfterDelay([weak, fills] {
        auto self = weak.lock();
        if (!self || self->destroyed_) return;
        // State is settled before the callbacks run, so a handler may call Show() or Load() right
        // away.
        self->loading_ = false;
        self->loaded_ = fills;
        if (fills) {
            if (self->onLoaded) self->onLoaded();
        } else if (self->onFailedToLoad) {
            self->onFailedToLoad("No fill");
        }
    });
}

bool SandboxAd::Show() {
    // These two cases return false silently; the refusals below also report through
    // onFailedToShow.
    if (destroyed_ || format == SandboxAdFormat::Banner) return false;
    if (!loaded_ || shown_ || SandboxAds::CurrentOverlay()) {
        if (onFailedToShow) onFailedToShow(loaded_ ? "An ad is already showing" : "Ad not loaded");
        return false;
    }
    // Never cleared again, so one object shows at most one ad and the next showing needs a new
    // object.
    shown_ = true;
    loaded_ = false;
    if (onOpening) onOpening();
    std::weak_ptr<SandboxAd> weak = weak_from_this();
    const bool rewarded = format == SandboxAdFormat::Rewarded;
    currentOverlay = SandboxAdOverlay::Open(
        std::string("Sandbox ") + FormatName(format) + " ad, " + TierName(tier) + " tier", rewarded,
        SandboxAds::config.showSeconds, SandboxAds::config.interCloseAfterSeconds,
        [weak, rewarded](bool watched) {
            auto self = weak.lock();
            if (!self || self->destroyed_) return;
            // The reward goes out before onClosed, so a close handler can already tell whether it
            // was earned.
            if (rewarded && watched && self->onUserEarnedReward) self->onUserEarnedReward();
            if (self->onClosed) self->onClosed();
        });
    return true;
}

void SandboxAd::ShowBanner() {
    if (destroyed_ || format != SandboxAdFormat::Banner || !loaded_) return;
    // The canvas is built once and then only switched on and off. If the layout fails to load, the
    // empty canvas is kept and the layout is not tried again.
    if (!banner_) {
        engine::GameObject* canvas = CreateOverlayCanvas("SandboxBanner", 800);
        try {
            engine::GameObject* root = engine::ui::LoadLayout("UIPanel/AdBanner", canvas);
            if (auto* t = root->Find("text"))
                if (auto* text = t->GetComponent<engine::ui::Text>())
                    text->SetText(std::string("Sandbox banner, ") + TierName(tier) + " tier");
        } catch (const std::exception& e) {
            engine::LogErrorF("sandbox banner: ", e.what());
        }
        banner_ = canvas;
    }
    banner_->SetActive(true);
}

void SandboxAd::HideBanner() {
    if (auto* b = banner_.Get()) b->SetActive(false);
}

bool SandboxAd::BannerVisible() const {
    auto* b = banner_.Get();
    return b && b->activeSelf();
}

void SandboxAd::Destroy() {
    // A queued load answer and an open overlay's callback both test this flag, so neither calls
    // back afterwards. An overlay already open stays until it is closed.
    destroyed_ = true;
    loaded_ = false;
    if (auto* b = banner_.Get()) engine::Destroy(b);
    banner_.Reset();
}

// ---- The video network ------------------------------------------------------------------------

void SandboxAds::Initialize(const std::string& gameId, bool testMode,
                            std::weak_ptr<SandboxVideoListener> listener) {
    engine::LogInfoF("video network starts for game ", gameId, testMode ? " (test mode)" : "");
    AfterDelay([listener] {
        auto l = listener.lock();
        // With the listener gone videoInit stays as it was, so the network does not become
        // initialized unheard.
        if (!l) return;
        if (config.adsOff) {
            l->OnInitializationFailed("INTERNAL_ERROR", "ads are off");
            return;
        }
        videoInit = true;
        l->OnInitializationComplete();
    });
}

bool SandboxAds::IsReady(const std::string& placementId) {
    return readyPlacements.count(placementId) != 0;
}

void SandboxAds::Load(const std::string& placementId,
                      std::weak_ptr<SandboxVideoListener> listener) {
    ++loadsStarted;
    loadingPlacements.insert(placementId);
    if (config.lumoNeverAnswers) return;
    // Decided at the call: a load started before initialization completes gets no fill, even if it
    // completes during the delay.
    const bool fills = videoInit && Fills(config.lumoFill);
    AfterDelay([placementId, listener, fills] {
        loadingPlacements.erase(placementId);
        // Readiness belongs to the id, so it is recorded even when the listener has gone.
        if (fills) readyPlacements.insert(placementId);
        auto l = listener.lock();
        if (!l) return;
        if (fills)
            l->OnAdLoaded(placementId);
        else
            l->OnAdFailedToLoad(placementId, "NO_FILL", "no ad for this placement now");
    });
}

void SandboxAds::Show(const std::string& placementId, bool rewarded,
                      std::weak_ptr<SandboxVideoListener> listener) {
    auto l = listener.lock();
    if (!IsReady(placementId) || CurrentOverlay()) {
        if (l) l->OnShowFailure(placementId, "NOT_READY", "no ad ready for this placement");
        return;
    }
    // Used up before OnShowStart, so a listener may start the next load of the same placement from
    // there.
    readyPlacements.erase(placementId);
    if (l) l->OnShowStart(placementId);
    currentOverlay = SandboxAdOverlay::Open(
        "Sandbox video network, " + placementId, rewarded, config.showSeconds,
        config.interCloseAfterSeconds, [placementId, listener, rewarded](bool watched) {
            // Without a reward any close counts as completed; a rewarded ad closed after 3 of its
            // 8 seconds gives "SKIPPED".
            if (auto l2 = listener.lock())
                l2->OnShowComplete(placementId, !rewarded || watched ? "COMPLETED" : "SKIPPED");
        });
}

}  // namespace VintrelTools
