/*
 * Opens a panel and then hands it a song through the link that fits its type, and answers whether
 * the network can be reached. The links are static, so all the menus share them.
 */
#include "ui/menu_links.h"

#include "engine/log.h"
#include "engine/net/reachability.h"
#include "ui/rank_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

void MenuLinks::Reset() {
    downloadInit = nullptr;
    rankInit = nullptr;
    matchInit = nullptr;
    settingIsGameing = nullptr;
    gameOverGotVideoCoin = nullptr;
    online = nullptr;
    collectCoins = nullptr;
}

UIBase* ShowSongPanel(UIType type, bool animation, const SongDataPtr& song) {
    UIBase* p = UIManager::Instance()->ShowPanel(type, animation);
    // Types other than RANK and MATCH end on the download link.
    const auto& link = type == UIType::DOWNLOAD ? MenuLinks::downloadInit
                       : type == UIType::RANK   ? MenuLinks::rankInit
                       : type == UIType::MATCH  ? MenuLinks::matchInit
                                                : MenuLinks::downloadInit;
    if (link && p)
        link(p, song);
    else if (auto* rank = dynamic_cast<RankPanel*>(p))
        rank->InitData(song);  // the board lives in this library: no link needed
    else
        engine::LogErrorF("menus: no way to hand \"", song ? song->SongName : std::string(),
                          "\" to panel ", UIManager::Instance()->UInames[size_t(type)]);
    return p;
}

bool NetworkReachable() {
    if (MenuLinks::online) return MenuLinks::online();
    return engine::net::Reachability() != engine::net::NetworkReachability::NotReachable;
}

}  // namespace tavorix
