#pragma once
// The leaderboard of one song (RANK), one level at a time, with left and right buttons through
// the song's levels. The rows are RankManager's generated board; a signed-in player's own row
// (userId "8888") joins it and a fixed line at the bottom shows the player's place, otherwise
// that line is a sign-in prompt that pays 100 coins.
//
//   ShowSongPanel(UIType::RANK, true, song);     // opens on the "endless" board
//
// Two tabs: "Local" is that generated board (the one a player sees offline), "World" the game
// server's board of verified runs of the level shown (player/world_scores.h): its top runs, and
// the signed-in player's world place in the bottom line. Offline, the World tab says so and the
// Local tab stays as it was (rank_world_tab.cpp).
#include <string>

#include "data/rank_manager.h"
#include "data/song_data.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "player/world_scores.h"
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

    // ---- The World tab ----
    static constexpr const char* kWorldLoading = "Loading the world board...";
    static constexpr const char* kWorldOffline =
        "Offline: the world board needs the game server. The Local board works without it.";
    static constexpr const char* kWorldEmpty = "No verified runs on this level yet.";
    static constexpr const char* kWorldFailed = "The world board cannot be read right now.";
    engine::Ref<engine::ui::Image> localTab, worldTab;
    engine::Ref<engine::ui::Text> worldStatus;
    bool worldShown = false;
    std::string shownDifficulty;  // the board's difficulty step (the panel opens on "endless")
    int worldAsked = 0;  // the level whose board was asked for last; other answers are dropped
    void ShowLocalTab();
    void ShowWorldTab();
    // Shows the server's answer for the level on the World tab.
    void ShowWorldBoard(const WorldBoard& board);

protected:
    void OnCreate() override;

private:
    void FindWorldWidgets();
    void AskWorldBoard();
    void SetWorldStatus(const std::string& text);
    void ShowRows(std::vector<RankData> rows);
};

}  // namespace tavorix
