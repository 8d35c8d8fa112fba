/*
 * Opens a panel and passes it a song, and answers whether the network is there, through the
 * MenuLinks hook when one is set.
 */
#include "ui/menu_links.h"

#include "engine/log.h"
#include "engine/net/reachability.h"
#include "ui/ui_manager.h"

namespace tavorix {

void MenuLinks::Reset() {
    online = nullptr;
    collectCoins = nullptr;
}

UIBase* ShowSongPanel(UIType type, bool animation, const SongDataPtr& song) {
    UIBase* p = UIManager::Instance()->ShowPanel(type, animation);
    // A cast across to the panel's second base class; it also gives null when ShowPanel returned
    // none, which ends in the log line.
    if (auto* s = dynamic_cast<SongPanel*>(p))
        s->InitSong(song);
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
