#pragma once
// The leaderboard of one song (RANK), one level at a time, with left and right buttons through
// the song's levels. The rows are RankManager's generated board; a signed-in player's own row
// (userId "8888") joins it and a fixed line at the bottom shows the player's place, otherwise
// that line is a sign-in prompt that pays 100 coins.
//
//   ShowSongPanel(UIType::RANK, true, song);     // opens on the "endless" board
#include <string>

#include "data/rank_manager.h"
#include "data/song_data.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "ui/loop_scroll_content.h"
#include "ui/menu_links.h"
#include "ui/ui_base.h"

namespace tavorix {

// One row of the board ("UIPanel/Items/RankItem").
class RankItem : public engine::Component, public ListRowWidget {
public:
    static constexpr const char* imRankSp[3] = {"icon_medal_1", "icon_medal_2", "icon_medal_3"};

    engine::Ref<engine::ui::Image> avatar, imRank;
    engine::Ref<engine::ui::Text> textName, textScore, textRank;
    int index = -1;

    void Awake() override;
    void BindRow(int row) override;
    void InitData(const RankData& data, int row);
};

class RankPanel : public UIBase, public SongPanel {
public:
    static constexpr int signInCoins = 100;
    static constexpr const char* imRankSp[3] = {"icon_medal_1", "icon_medal_2", "icon_medal_3"};

    engine::Ref<engine::GameObject> myRankNode, facebookNode, musicIcon, scrollView, buttom;
    engine::Ref<engine::ui::Button> btnLeft, btnRight;
    engine::Ref<engine::ui::Text> songNameText, myRankText, myNameText, myScoreText, modeText;
    engine::Ref<engine::ui::Image> myImageRank, myImageAvatar;
    RankListView* rankListView = nullptr;
    SongDataPtr curSong;
    int curRankType = 0;
    RankData myData;

    void InitData(const SongDataPtr& song);
    void InitSong(const SongDataPtr& song) override { InitData(song); }
    void ShowRankList(const std::string& diff);
    void RefreshMyRank();
    // 0 left, 1 right.
    void NextRankClick(int type);
    void FacebookTouch();
    void RefreshFbLogin();
    void RefreshUI() override;
    void CloseClick() override;

    // The level a difficulty step shows: the last two of n levels trade places.
    static int LevelIndexOfStep(int step, int n);
    // "12,345 pts".
    static std::string Points(int32_t score);
    static bool SignedIn();

protected:
    void OnCreate() override;
};

}  // namespace tavorix
