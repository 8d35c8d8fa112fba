#pragma once
// How the menus hand a song to screens that live above them. The song preparation panel and the
// match screen are built on this library, so the menus cannot name their classes; the code that
// knows both (the game's start-up) fills these in once:
//
//   tavorix::MenuLinks::downloadInit = [](tavorix::UIBase* p, const tavorix::SongDataPtr& s) {
//       static_cast<tavorix::DownLoadPanel*>(p)->InitData(s);
//   };
//
// A link left empty is logged as an error when it is needed; the panel still opens.
#include <functional>

#include "data/song_data.h"
#include "engine/core/game_object.h"
#include "ui/ui_base.h"

namespace tavorix {

struct MenuLinks {
    // DownLoadPanel::InitData(song)
    static inline std::function<void(UIBase*, const SongDataPtr&)> downloadInit;
    // RankPanel::InitData(song)
    static inline std::function<void(UIBase*, const SongDataPtr&)> rankInit;
    // MatchPanel::curSong = level
    static inline std::function<void(UIBase*, const SongDataPtr&)> matchInit;
    // SettingPanel::SetIsGameing(value)
    static inline std::function<void(UIBase*, bool)> settingIsGameing;
    // GameOverPanel::isGetVideoCoin (the game-over screen has just paid a video coin reward)
    static inline std::function<bool()> gameOverGotVideoCoin;
    // CollectCoinsEff::CollectCoin(parent, start, end, target): the coin fly of the shops
    // (positions in parent's space; target bounces as the coins arrive).
    static inline std::function<void(engine::GameObject*, const engine::Vec3&, const engine::Vec3&,
                                     engine::GameObject*)>
        collectCoins;
    // Whether the network is reachable (tests decide it; default: the engine's reachability).
    static inline std::function<bool()> online;

    static void Reset();
};

// ShowPanel(type) and then the link, with a log line when the link is missing.
UIBase* ShowSongPanel(UIType type, bool animation, const SongDataPtr& song);
bool NetworkReachable();

}  // namespace tavorix
