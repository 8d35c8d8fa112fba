#pragma once
// What the service kit needs from the game above it. The kit sits below the player record and the
// panel manager, so the game hands it these few answers when it starts:
//
//   VintrelTools::KitHost::isRemoveAd = [] { return tavorix::PlayerLocalData::isRemoveAd; };
//   VintrelTools::KitHost::showTip = [](const std::string& t, float s) {
//       tavorix::UIManager::Instance()->ShowTip(t, s);
//   };
//
// Unset, ads count as not removed and a toast only goes to the log. Main thread only.
#include <functional>
#include <string>

namespace VintrelTools {

struct KitHost {
    static inline std::function<bool()> isRemoveAd;
    static inline std::function<void(const std::string& text, float seconds)> showTip;

    static bool IsRemoveAd() { return isRemoveAd ? isRemoveAd() : false; }
    static void ShowTip(const std::string& text, float seconds);
    static void Reset() {
        isRemoveAd = nullptr;
        showTip = nullptr;
    }
};

}  // namespace VintrelTools
