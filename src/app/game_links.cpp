#include "app/game_links.h"

#include <string>

#include "gameplay/collect_coins_eff.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "gameplay/theme_screens.h"
#include "player/game_quality.h"
#include "player/player_local_data.h"
#include "services/kit_host.h"
#include "ui/battle_end_panel.h"
#include "ui/game_over_panel.h"
#include "ui/menu_links.h"
#include "ui/revive_panel.h"
#include "ui/theme_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

void LinkGame() {
    // ---- The service kit asks the game --------------------------------------------------------
    // Whether the player bought the ads away, and the game's toasts.
    VintrelTools::KitHost::isRemoveAd = [] { return PlayerLocalData::IsRemoveAd(); };
    VintrelTools::KitHost::showTip = [](const std::string& text, float seconds) {
        UIManager::Instance()->ShowTip(text, seconds);
    };

    // ---- The settings that act reach the run ------------------------------------------------
    // The quality setting switches the scenery's particles of the run's scene.
    GameQuality::sceneParticles = [](bool visible) {
        if (GameManager* gm = GameManager::Instance()) gm->SetSceneParticleVisible(visible);
    };

    // ---- The screens read the run ----------------------------------------------------------
    GameOverPanel::resultSource = [] {
        const GameManager* g = GameManager::Instance();
        return g ? g->Result() : RunResult{};
    };
    BattleEndPanel::resultSource = [] {
        const GameManager* g = GameManager::Instance();
        return g ? g->Result() : RunResult{};
    };
    // The revive offer's run.
    RevivePanel::runId = [] {
        const GameManager* g = GameManager::Instance();
        return g ? g->RunId() : std::string();
    };
    // The theme screen previews the run's scenes and balls.
    ThemePanel::looks = ThemeScreenLooks();
    // The shops' coin fly is one of the run's effects.
    MenuLinks::collectCoins = [](engine::GameObject* parent, const engine::Vec3& from,
                                 const engine::Vec3& to, engine::GameObject* target) {
        CollectCoinsEff::CollectCoin(parent, from, to, target);
    };

    // ---- The screens hand songs to the game's flow ------------------------------------------
    // The game-over screen's next run, once a flow has started (else the preparation panel).
    GameOverPanel::playSong = [](const SongDataPtr& song) {
        GameFlow* flow = GameFlow::Started();
        if (flow) flow->PlayNext(song);
        return flow != nullptr;
    };
}

}  // namespace tavorix
