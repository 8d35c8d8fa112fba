#pragma once
// The results of a single-player run: books best score, stars or crowns, coins, tasks, the
// star-theme progress and the daily challenge into the player record, counts the score up,
// lights the stars (or crowns), shows a five-row leaderboard excerpt, a recommended song, the
// coin-video meter and the buttons that lead on: play again, the endless level (or its unlock),
// home. Interstitials show on the exits unless a rewarded video was just watched here.
//
// The run opens it (UIManager::ShowPanel(UIType::GAMEOVER, true)) and tells it where the run's
// results come from once, at scene set-up (the run sits above the screens):
//   GameOverPanel::resultSource = [] { return GameManager::Instance()->Result(); };
//
// One opening books one run: the panel shown again while it is up, or a second tap on a button
// that leaves it, changes nothing.
#include <functional>
#include <string>
#include <vector>

#include "data/rank_manager.h"
#include "data/run_result.h"
#include "data/song_data.h"
#include "engine/ui/graphic.h"
#include "ui/ui_base.h"

namespace tavorix {

class GameOverPanel : public UIBase {
public:
    // The run's results (the game's links fill it in: the run stands above the screens).
    static inline std::function<RunResult()> resultSource;
    // Hands the next-run button's song to the game's flow (the game's links fill it in); when
    // unset or it answers false, the song preparation panel opens with the song.
    static inline std::function<bool(const SongDataPtr&)> playSong;
    static constexpr int videoCoin = 125;
    static inline const std::vector<std::string> modeStrs = {"Hard mode", "Expert mode",
                                                             "Endless mode"};

    SongDataPtr curSong;
    SongDataPtr referralSong;
    bool isGetVideoCoin = false;
    RankData myData;
    int starsEarned = 0;  // stars (or crowns) this run counts, after booking
    // An own song's run: its place among the player's best runs of the level (0: not kept).
    int ownPlace = 0;

    engine::Ref<engine::ui::Text> songNameText, songDiffText, scoreText, scoreBestText, addCoinText,
        coinText, videoCoinText, videoProText;
    engine::Ref<engine::GameObject> newScoreSp, coinObj, ranking, themeTip, songItem, adItem;
    engine::Ref<engine::GameObject> btnPlay, btnAgain, btnHome, btnCoinUnlock, btnVideoUnlock,
        closeBtn;
    engine::Ref<engine::GameObject> imgNode, imgVideoNode, videoBox, videoBtn, thanksText;
    engine::Ref<engine::ui::Image> videoProgress;
    std::vector<engine::Ref<engine::ui::Image>> starGrayObjs, starImgObjs;

    void RefreshUI() override;
    void OnHide(bool animation) override;
    // Back goes home, as the home button does, once the results are booked.
    bool BackClose() override;
    // Keys and a controller start on the next run's button that is shown.
    engine::GameObject* DefaultFocus() const override;
    void OnDestroy() override;

    void GameAgain();
    void GamePlayNext();
    // The next-song row: an open song is played as its row in the list plays it, a locked one
    // is unlocked there (coins or a video) or tells how.
    void NextSongClick();
    SongDataPtr nextSong() const { return nextSong_; }
    void CloseClick() override;  // home
    void GoToMain();
    void CoinVideoBtnClick();
    void VideoUnlock();
    void CoinUnlock();
    void NoThanks();
    // The promotion row: shown (show) or kept as it is, with the rotation's next app, while the
    // promotion list has apps; hidden otherwise.
    void RefreshAdItem(bool show);
    void BtnRankClick();
    void ShowRate();

    // The score text shows the count-up's value; steps of 1 below 100, else score / 100.
    static int ScoreStep(int score) { return score < 100 ? 1 : score / 100; }
    // Whether the results of this opening are booked (and a button has led away).
    bool booked() const { return booked_; }
    bool leaving() const { return leaving_; }

protected:
    void OnCreate() override;

private:
    void InitData(const RunResult& r);
    void ScoreAction(int score, int num);
    void ShowThemeTip(int runStars, float startFill);
    void RefreshRank();
    // An own song's excerpt: this run with its place, then the best runs of the level.
    void RefreshOwnRank();
    void BtnRefresh();
    void CheckGameOverVideo(const RunResult& r);
    void RefreshCoin();
    void SetStarIcons(bool crowns, int lit);
    void Restart();
    SongDataPtr nextSong_;
    void RefreshNextSongRow();
    bool LackOfEnergy();

    RunResult results_;
    std::string runId_;  // the run this opening books
    bool booked_ = false;   // this opening's run is booked
    bool leaving_ = false;  // a button has led away from this opening
    int opening_ = 0;
};

}  // namespace tavorix
