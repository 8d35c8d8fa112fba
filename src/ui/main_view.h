#pragma once
// The menu's home screen (MAIN): the player's energy with its refill countdown, coins, tickets
// and stars; a card for the recommended song with its cover and a preview of its music; the
// song list with its five tabs (new, all, hot, favourites, the player's own music); and the buttons
// into every other menu screen. A tap on the card or a song opens the song preparation screen.
//
//   UIManager::RegisterPanelClass<MainView>(UIType::MAIN);   // RegisterMenuPanels() does it
//   UIManager::Instance()->ShowPanel(UIType::MAIN, false);
//
// On the desktop the mouse wheel scrolls the list under the pointer, Escape is the back key
// (the panel manager's) and Enter plays the song in focus: the recommended one, or the row the
// arrow keys moved to.
#include <memory>
#include <string>

#include "data/song_data.h"
#include "engine/audio/audio_source.h"
#include "engine/ui/graphic.h"
#include "ui/ui_base.h"

namespace engine {
class AudioClip;
}

namespace tavorix {

class SongListView;
class SongItem;

class MainView : public UIBase {
public:
    static constexpr int videoCoin = 80;
    static constexpr float bannerEvery = 45.0f;  // s
    static constexpr int battleStars = 30;
    // The four battle button looks: button open, button locked, inner open, inner locked.
    static constexpr const char* onlineBtnSp[4] = {"btn_round_orange", "btn_round_gray",
                                                   "icon_battle", "icon_lock"};

    int curSongType = 1;
    bool isInit = false;
    SongDataPtr nextSongData, lastSongData;
    engine::Ref<engine::AudioSource> audioSoure;
    std::shared_ptr<engine::AudioClip> bgmClip;
    float adBannerTime = 0.0f;
    // The row Enter plays (-1: the recommended song); the arrow keys move it.
    int focusRow = -1;

private:
    bool dailyDue_ = false;
    uint64_t ownRevision_ = 0;  // of the own music the "My music" tab shows

public:

    SongListView* songListView = nullptr;
    static constexpr int tabCount = 5;
    static constexpr int myMusicTab = 4;
    engine::Ref<engine::GameObject> songListBtn[tabCount];
    engine::Ref<engine::ui::Image> curSongPic;
    engine::Ref<engine::ui::Text> curSongNameText, lifeText, coinText, starText, ticketText,
        timeText, videoAddCoinText;
    engine::Ref<engine::GameObject> onlineBtn, newSP, taskRedSP, dailyRedSP, shopRedSP, moreGameRed,
        coinObj, scrollView, buttom, avatar;

    // Button actions.
    void PlayGameBtnClick();
    void NewSongBtnClick();
    void AllSongBtnClick() { ShowSongList(1); }
    void HotSongBtnClick() { ShowSongList(2); }
    void FavSongBtnClick() { ShowSongList(3); }
    void MyMusicBtnClick();
    void LifeBtnClick();
    void CoinBtnClick();
    void MoreGameBtnClick();
    void SetBtnClick();
    void CoinVideoBtnClick();
    // The coins of a reward fly from the view's middle into the coin counter.
    void FlyCoinsToCounter();
    void ShopBtnClick();
    void TaskBtnClick();
    void BattleBtnClick();
    void DailySongBtnClick();
    void AvatarBtnClick();
    void VipBtnClick();

    void RefreshDataText();
    // The avatar button shows the signed-in player's picture (the social sign-in's), else the
    // default figure. At creation, at every show and when the picture arrives.
    void RefreshAvatar();
    static constexpr const char* defaultAvatar = "icon_avatar";
    void RefreshNextSong();
    void ShowSongList(int tab);
    void StopMusic();
    void PlayMusic();
    bool MusicPlaying();
    void RefreshMoreGameRed();

    // Enter: plays the focused row's song, or the recommended one.
    void PlayFocused();

    void RefreshUI() override;
    void OnHide(bool animation) override;
    void Update() override;

    // "N0": digit groups of three, no decimals.
    static std::string FormatN0(long long value);
    // The battle button's looks for a star count: (button sprite, inner sprite).
    static std::pair<const char*, const char*> BattleLooks(int stars);

protected:
    void OnCreate() override;

private:
    void ShowCover(const SongDataPtr& song);
    void HandleDesktopKeys();
    void PlayShow();
    void PlayHide();
    engine::ui::SpritePtr delectSp;
};

// The song item's layout component ("components": [{"type": "SongItem"}]). Idempotent.
void RegisterMenuWidgets();
// The menu panel classes of this library (main view, grade panel; the panel manager also makes
// them by default) and the widgets.
void RegisterMenuPanels();

}  // namespace tavorix
