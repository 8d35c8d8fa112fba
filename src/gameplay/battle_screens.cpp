/*
 * Connects the battle's screens to the ads and the run. It registers three panels, then fills
 * their static hooks with functions that look up the managers when called, so registration can
 * come before those managers exist.
 */
#include "gameplay/battle_screens.h"

#include "ui/down_load_panel.h"
#include "gameplay/game_manager.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "ui/battle_end_panel.h"
#include "ui/match_panel.h"
#include "ui/menu_links.h"
#include "ui/ui_manager.h"

namespace tavorix {

void RegisterBattleScreens() {
    DownLoadPanel::Register();
    MatchPanel::Register();
    BattleEndPanel::Register();
    // The kit's managers exist only once its root has started them (not in tools and tests).
    MatchPanel::showBanner = [] {
        if (auto* ads = VintrelTools::AdmobManager::GetInstance()) ads->ShowBanner();
    };
    BattleEndPanel::hideBanner = [] {
        if (auto* ads = VintrelTools::AdmobManager::GetInstance()) ads->HideBanner();
    };
    BattleEndPanel::showInterstitial = [] {
        // The callback is empty because nothing here depends on how the ad ended.
        if (auto* ads = VintrelTools::AdController::Instance())
            ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
    };
    // Takes the figures at the moment of the call; without a GameManager the result keeps its
    // defaults.
    BattleEndPanel::resultSource = [] {
        BattleRunResult r;
        if (GameManager* gm = GameManager::Instance()) {
            r.CurrentSong = gm->CurrentSong();
            r.Score = gm->Score();
            r.ExtraCoinNum = gm->ExtraCoinNum();
        }
        return r;
    };
}

}  // namespace tavorix
