#pragma once
// How the menus open a screen on a song (the song preparation, the match screen, a song's
// board): ShowSongPanel shows the panel and hands it the song through SongPanel.
//
//   ShowSongPanel(UIType::DOWNLOAD, true, song);
//
// A panel that takes no song is logged as an error; it still opens.
#include <functional>

#include "data/song_data.h"
#include "engine/core/game_object.h"
#include "ui/ui_base.h"

namespace tavorix {

// A screen that opens on one song.
class SongPanel {
public:
    virtual ~SongPanel() = default;
    virtual void InitSong(const SongDataPtr& song) = 0;
};

struct MenuLinks {
    // The coin fly of the shops, which the run's effects draw (the game's links fill it in):
    // positions in parent's space; target bounces as the coins arrive.
    static inline std::function<void(engine::GameObject*, const engine::Vec3&, const engine::Vec3&,
                                     engine::GameObject*)>
        collectCoins;
    // Whether the network is reachable (tests decide it; default: the engine's reachability).
    static inline std::function<bool()> online;

    static void Reset();
};

// ShowPanel(type) and then the panel's InitSong, with a log line when it takes no song.
UIBase* ShowSongPanel(UIType type, bool animation, const SongDataPtr& song);
bool NetworkReachable();

}  // namespace tavorix
