#pragma once
// One row of the song list, and the recommended-song card of the game-over screen: the song's
// cover, name, badge, stars or crowns with the best score under them, favourite and leaderboard
// buttons and a music preview. Its play button decides what a tap does: open the song
// preparation screen, ask for energy, or unlock the song by stars, coins or a rewarded video.
//
// The item layout ("UIPanel/Items/SongItem") names it as a component; the list binds it:
//   item->GetComponent<tavorix::SongItem>()->InitData(song, rowIndex);
//
// The cover is the built-in "Pictures/<song id>", else "<data>/pictures/<song id>.png", else it
// is fetched from the song's ImgUrl through the downloader (the bar under the name shows how
// far). A song being prepared for play shows its download in the same bar
// (SetSongDownloadProgress, called by the preparation screen).
//
// Rows of the "My music" tab: an own song shows its artist under its title, its cover from the
// data folder, a remove button in place of the favourite one and its best runs on this device
// in place of the leaderboard; it plays without energy. The import row opens the import screen,
// and a file being analysed shows its bar and how far it is.
#include <functional>
#include <memory>
#include <string>

#include "data/song_data.h"
#include "download/download_mgr.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace tavorix {

class MainView;
class SongListView;

// The four looks of a row and its play button (index of bgTypeSp, btnTypeSp, unlockTypeSp).
enum class SongLockLook { Star = 0, Coin = 1, Video = 2, Unlocked = 3 };

class SongItem : public engine::Component {
public:
    // The catalogue sprites of each image set, in the index order the game uses.
    static constexpr const char* gradeSp[4] = {"icon_star_empty", "icon_star", "icon_crown_gray",
                                               "icon_crown"};
    static constexpr const char* favSp[2] = {"icon_heart_empty", "icon_heart"};
    static constexpr const char* tipSp[2] = {"badge_hot", "badge_new"};
    static constexpr const char* modeSp[2] = {"icon_mode_normal", "icon_mode_endless"};
    static constexpr const char* listenBtnSp[2] = {"icon_play", "icon_stop"};
    static constexpr const char* bgTypeSp[4] = {"row_bg_star", "row_bg_coin", "row_bg_video",
                                                "row_bg_unlocked"};
    static constexpr const char* btnTypeSp[4] = {"btn_yellow", "btn_orange", "btn_purple",
                                                 "btn_green"};
    static constexpr const char* unlockTypeSp[4] = {"icon_star", "icon_coin", "icon_video",
                                                    "icon_play"};
    static constexpr const char* deSongPic = "cover_default";
    // The star count on the yellow star-unlock button: dark brown, to read on the yellow.
    static inline const engine::Vec4 kStarValueColour{0.33f, 0.18f, 0.0f, 1.0f};

    SongDataPtr curSong;
    int idx = 0;
    SongListView* songView = nullptr;  // may be unset (the game-over card)
    MainView* mainView = nullptr;      // may be unset
    engine::Ref<engine::AudioSource> audioSoure;
    bool isPlay = false;

    // Widgets (found by name under the item at creation).
    engine::Ref<engine::GameObject> songItemNode, adItemNode;
    engine::Ref<engine::ui::Image> songPic, jiaoBiao, imMode, imBg;
    engine::Ref<engine::ui::Image> gradeObj[3];
    engine::Ref<engine::ui::Text> songNameText, textSinger;
    // The best score of the level the stars are of, under them (hidden until there is one, and
    // while the download bar takes its place).
    engine::Ref<engine::ui::Text> textBest;
    engine::Ref<engine::GameObject> favBtn, rankBtn, btnPlay, unlockStarNode, btnListenPlay;
    engine::Ref<engine::GameObject> favSkeleton, downloadBar, removeBtn;
    // The row's menu ("menuBtn" opens "menu"): practice the song, or choose one of its levels.
    engine::Ref<engine::GameObject> menuBtn, menuNode;
    engine::Ref<engine::ui::Image> downloadFill;

    void InitData(const SongDataPtr& data, int index);
    void PlayBtnRefresh();
    void RefreshData() { PlayBtnRefresh(); }
    void BtnPlayClick();
    void BtnFavClick();
    void BtnRankClick();
    void BtnRemoveClick();
    void MenuClick();      // opens or closes the row's menu
    void PracticeClick();  // the practice panel for the song's first level
    void LevelsClick();    // the grade panel with the song's levels
    void PlayMusic();
    void StopMusic();

    // The song's first level (the one its lock and stars are read from), or the song itself.
    static SongDataPtr FirstLevel(const SongDataPtr& song);
    // The level a tap plays: the endless level once the first has three stars (when it exists).
    static SongDataPtr LevelToPlay(const SongDataPtr& song);
    // The look of a level's lock for this player.
    static SongLockLook LockLook(const SongData& level, bool& otherType);
    // Looks a play button ("Button_play" of the grade rows, btnPlay here) for a level.
    static void RefreshPlayButton(engine::GameObject* button, const SongData& level);
    // A tap on a locked level: a star lock tells (when starToast), a coin lock buys or sends to
    // the coin shop, a video lock asks for a rewarded video. onUnlocked runs after an unlock
    // (for a video: later, on the main thread).
    static void TapLocked(const SongDataPtr& level, bool starToast, bool fromGameOver,
                          std::function<void()> onUnlocked);

    // The preparation screen reports a song's audio download here; items of that song show it.
    // fraction < 0 clears it.
    static void SetSongDownloadProgress(const std::string& songName, float fraction);
    static float SongDownloadProgress(const std::string& songName);  // -1 when none
    // Every download was called off (the downloader cleared): no row shows one any more.
    static void ClearSongDownloadProgress();

    // The cover shown now (a file picture, a built-in one, or the default).
    engine::ui::SpritePtr cover() const;
    // The cover download under way, if any.
    const DownloadUnitPtr& coverDownload() const { return coverUnit_; }

    void Awake() override;
    void Update() override;
    void OnDisable() override;

private:
    void LoadCover();
    void ShowFileCover(const std::string& path, bool deleteBad);
    void Bind(const std::string& path, std::function<void()> fn);
    // An own song's row sets its lines closer to make room for the artist; other rows get the
    // layout's places back (items are used again for other tabs).
    void LayOwn(bool own);
    void RefreshPlaceholder();
    struct Place {
        engine::GameObject* go = nullptr;
        engine::Vec2 pos;
        int fontSize = 0;
    };
    std::vector<Place> places_;
    bool laidOwn_ = false;
    float importProgress_ = -2.0f;
    engine::ui::SpritePtr delectSp;
    DownloadUnitPtr coverUnit_;
    float coverProgress_ = -1.0f;
    int32_t bestScore_ = 0;
    double previewLeft_ = 0.0;
    uint64_t coverToken_ = 0;
    int nameFontSize_ = 30;
};

}  // namespace tavorix
