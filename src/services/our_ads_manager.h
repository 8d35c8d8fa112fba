#pragma once
// House ads: the maker's own promotional video, shown when no network ad is there, under daily
// caps kept in the preference store. AdsPanel (services/ads_panel.h) plays it.
//
//   OurAdsManager::CreateWithPanel();             // the scene that holds the house-ad player
//   OurAdsManager::Instance()->ShowRewardedAd([](bool watched) { ... });
//
// Caps: at most three house videos watched to the end a day, and after the first of the day
// none starts in the same minute as, or the minute after, the previous start; the same rules
// for interstitials (which ad removal turns off). Counts roll over at the first request of a
// new day. A manager made on first use without a panel answers every request with false.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/object.h"
#include "events/managers.h"

namespace VintrelTools {

class AdsPanel;

class OurAdsManager : public tavorix::SelfCreatingManager<OurAdsManager> {
public:
    static constexpr const char* kName = "OurAdsManager";
    static constexpr const char* dailyWatchOurAdsCountKey = "DailyWatchOurAdsCount";
    static constexpr const char* lastDailyWatchOurAdsTimeKey = "LastDailyWatchOurAdsTime";
    static constexpr const char* dailyInterstitialOurAdsCountKey = "DailyInterstitialOurAdsCount";
    static constexpr const char* lastDailyInterstitialOurAdsTimeKey =
        "LastDailyInterstitialOurAdsTime";
    static constexpr const char* loadingTip = "The AD is loading!";

    engine::Ref<AdsPanel> adsPanel;
    int dailyWatchCount = 0;
    std::string lastDailyWatchOurAdsTime = "0";
    int dailyInterstitialCount = 0;
    std::string lastDailyInterstitialOurAdsTime = "0";

    // The manager on a persistent object with the house-ad player on its own overlay canvas.
    static OurAdsManager* CreateWithPanel();

    void ShowRewardedAd(std::function<void(bool)> callback);
    void ShowInterstitial(std::function<void(bool)> callback);
    void UpdateDailyWatchOurAdsCount();
    void UpdateDailyInterstitialOurAdsCount();
    // The local time as yyyyMMddHHmm.
    static int64_t GetCurrentTime();
    bool IsAdShowing() const;

    // Tests set the clock (a yyyyMMddHHmm stamp); unset, the local clock answers.
    static inline std::function<int64_t()> clock;

protected:
    void OnManagerAwake() override;

private:
    // Day reset and the two refusal rules; true when a show may start.
    static bool MayShow(int& count, const std::string& last, const char* countKey, int64_t now);
};

}  // namespace VintrelTools
