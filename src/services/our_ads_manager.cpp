/*
 * Shows the house ads under daily limits. A request passes the refusal tests, stores its start
 * stamp and hands the callback to the panel; a refused one gets false at once. Starting a show
 * moves only the stamp: the count rises through the two UpdateDaily methods, which are called
 * separately. Counts and stamps sit in fields mirrored in the preference store, from which
 * OnManagerAwake loads them.
 */
#include "services/our_ads_manager.h"

#include <chrono>
#include <ctime>

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "services/ad_controller.h"
#include "services/ads_panel.h"
#include "services/interstitial_pacing.h"
#include "services/kit_host.h"
#include "services/overlay_canvas.h"

namespace VintrelTools {

namespace {

int64_t ParseStamp(const std::string& text) {
    try {
        size_t used = 0;
        const long long v = std::stoll(text, &used);
        // stoll stops at the first character that is no digit, so "12x" would pass as 12;
        // comparing the used length turns it into 0.
        return used == text.size() ? int64_t(v) : 0;
    } catch (const std::exception&) {
        return 0;  // a damaged stamp counts as never
    }
}

}  // namespace

OurAdsManager* OurAdsManager::CreateWithPanel() {
    engine::GameObject* go = engine::GameObject::Create(kName);
    auto* m = go->AddComponent<OurAdsManager>();
    m->adsPanel = AdsPanel::Create();
    return m;
}

void OurAdsManager::OnManagerAwake() {
    dailyWatchCount = engine::Prefs::GetInt(dailyWatchOurAdsCountKey, 0);
    lastDailyWatchOurAdsTime = engine::Prefs::GetString(lastDailyWatchOurAdsTimeKey, "0");
    dailyInterstitialCount = engine::Prefs::GetInt(dailyInterstitialOurAdsCountKey, 0);
    lastDailyInterstitialOurAdsTime =
        engine::Prefs::GetString(lastDailyInterstitialOurAdsTimeKey, "0");
}

int64_t OurAdsManager::GetCurrentTime() {
    if (clock) return clock();
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    // Each part gets its own decimal places, so 14:05 ends the stamp in 1405 and dividing by 10000
    // leaves the day. tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    return int64_t(tm.tm_year + 1900) * 100000000LL + int64_t(tm.tm_mon + 1) * 1000000LL +
           int64_t(tm.tm_mday) * 10000LL + int64_t(tm.tm_hour) * 100LL + int64_t(tm.tm_min);
}

// count refers to the caller's field, so a day reset reaches memory and store together. The stamp
// is left alone here; the caller moves it once a show really starts.
bool OurAdsManager::MayShow(int& count, const std::string& last, const char* countKey,
                            int64_t now) {
    const int64_t lastStamp = last == "0" ? 0 : ParseStamp(last);
    if (lastStamp == 0 || lastStamp / 10000 < now / 10000) {
        count = 0;
        engine::Prefs::SetInt(countKey, 0);
        return true;
    }
    const int64_t gap = now - lastStamp;
    // After a start stamped 1230, a request at 1231 has gap 1 and is refused once the count is 1.
    // At 1232 the gap is 2 and only a count of 3 or more refuses. While the count is 0, neither
    // rule applies.
    if (gap <= 1 && count >= 1) return false;
    if (gap > 1 && count >= 3) return false;
    return true;
}

// Unlike ShowInterstitial, this tests neither ad removal nor the pacing, and a refusal by the
// daily limits also shows the player a tip.
void OurAdsManager::ShowRewardedAd(std::function<void(bool)> callback) {
    const int64_t now = GetCurrentTime();
    if (!MayShow(dailyWatchCount, lastDailyWatchOurAdsTime, dailyWatchOurAdsCountKey, now)) {
        if (callback) callback(false);
        KitHost::ShowTip(loadingTip, 1.5f);
        return;
    }
    AdsPanel* panel = adsPanel.Get();
    if (!panel) {
        engine::LogError("house video asked for, but this scene has no house-ad player");
        if (callback) callback(false);
        return;
    }
    // Stored only after the panel is known to exist, so a request that cannot play leaves the
    // previous stamp in force.
    lastDailyWatchOurAdsTime = std::to_string(now);
    engine::Prefs::SetString(lastDailyWatchOurAdsTimeKey, lastDailyWatchOurAdsTime);
    panel->Show();
    panel->RefreshPanel(AdsPanel::AdType::VIDEO, std::move(callback));
}

void OurAdsManager::ShowInterstitial(std::function<void(bool)> callback) {
    // Bought away, or --ads off: callers that come straight here (the game-over screen's Again
    // when no network interstitial is loaded) must not get one either.
    if (KitHost::IsRemoveAd() || AdController::adsOff) {
        if (callback) callback(false);
        return;
    }
    // The studio's pacing (free first runs, a least gap) comes before the daily caps.
    if (!InterstitialPacing::MayShow()) {
        if (callback) callback(false);
        return;
    }
    const int64_t now = GetCurrentTime();
    if (!MayShow(dailyInterstitialCount, lastDailyInterstitialOurAdsTime,
                 dailyInterstitialOurAdsCountKey, now)) {
        if (callback) callback(false);
        return;
    }
    AdsPanel* panel = adsPanel.Get();
    if (!panel) {
        engine::LogError("house interstitial asked for, but this scene has no house-ad player");
        if (callback) callback(false);
        return;
    }
    lastDailyInterstitialOurAdsTime = std::to_string(GetCurrentTime());
    engine::Prefs::SetString(lastDailyInterstitialOurAdsTimeKey, lastDailyInterstitialOurAdsTime);
    // Reached only when no test has refused, so a turned-down request does not restart the pacing
    // gap.
    InterstitialPacing::Shown();
    panel->Show();
    panel->RefreshPanel(AdsPanel::AdType::INTER, std::move(callback));
}

void OurAdsManager::UpdateDailyWatchOurAdsCount() {
    ++dailyWatchCount;
    engine::Prefs::SetInt(dailyWatchOurAdsCountKey, dailyWatchCount);
}

void OurAdsManager::UpdateDailyInterstitialOurAdsCount() {
    ++dailyInterstitialCount;
    engine::Prefs::SetInt(dailyInterstitialOurAdsCountKey, dailyInterstitialCount);
}

bool OurAdsManager::IsAdShowing() const {
    auto* p = adsPanel.Get();
    return p && p->IsVisible();
}

}  // namespace VintrelTools
