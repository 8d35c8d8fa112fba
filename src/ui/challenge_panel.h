#pragma once
// The daily challenge screen (CHALLENGE): today's song with its cover, name and artist and a
// preview, the five-day streak ladder with each day's note reward, the song's two achievements
// (three stars on the normal level, three crowns on the endless level) and their payout, a
// rewarded video for a ticket, the song's leaderboard, and the play button, which hands the
// normal level (the endless one once the normal has three stars) to the song preparation panel.
// The ticket itself is taken when the run starts. The rules are ChallengeManager's.
//
//   UIManager::Instance()->ShowPanel(UIType::CHALLENGE, true);   // rebuilt at every opening
#include <memory>
#include <string>

#include "data/song_data.h"
#include "engine/audio/audio_source.h"
#include "engine/ui/graphic.h"
#include "ui/ui_base.h"

namespace tavorix {

class ChanllengePanel : public UIBase {
public:
    static constexpr const char* listenBtnSp[2] = {"icon_play", "icon_stop"};
    static constexpr const char* gradeSp[2] = {"icon_star", "icon_crown"};
    static constexpr const char* gradeSpGray[2] = {"icon_star_gray", "icon_crown_gray"};
    static constexpr const char* btnTypeSp[2] = {"btn_green", "btn_purple"};
    static constexpr const char* getAchiBtnSp[2] = {"btn_yellow", "btn_gray"};
    static constexpr const char* deSongPic = "cover_default";
    static constexpr const char* ticketPlacement = "video_get_ticket";
    static constexpr float markScale = 0.55f;

    engine::Ref<engine::ui::Image> curSongPic, listenIcon, btnPlay, getAchiImage;
    engine::Ref<engine::GameObject> normalSkeleton, endlessSkeleton, compeletIcon, signIcon,
        videoTouch, ticketIcon, yellowDayTip;
    engine::Ref<engine::GameObject> ladderGray[5];
    engine::Ref<engine::ui::Text> dayValueText[5];
    engine::Ref<engine::GameObject> dayText[5];
    engine::Ref<engine::ui::Text> tickText, noteText, getTickText, getNoteText, curSongNameText,
        curSongArtistText, achieveText, getCoinText, gradeText, playText;
    engine::Ref<engine::ui::Image> gradeObj[3];
    engine::AudioSource* audioSoure = nullptr;

    SongDataPtr curSong;
    SongDataPtr achieveLevel;  // the level the achievement on show is about
    int achieveIdx = 0;
    int todayNum = 0;
    bool isPlay = false;
    engine::RoutineId listenct = 0;
    engine::ui::SpritePtr delectSp;

    void RefreshUI() override;
    void KeyBackAction() override;
    // Back leaves for the main view, as the close button does.
    bool BackClose() override {
        CloseClick();
        return true;
    }
    void PlayBtnClick();
    void PlayListenMusic();
    void AchieveBtnClick();
    void VideoBtnClick();
    void BtnRankClick();
    void CloseClick() override;
    void ShowVideoTicket(bool on);
    void StopMusic();
    void Update() override;

    // The song's endless and normal levels (null when it has none).
    SongDataPtr EndlessLevel() const;
    SongDataPtr NormalLevel() const;

protected:
    void OnCreate() override;

private:
    void RefreshPlayerTexts();
    void DaysRefresh();
    void SongRefresh();
    void AchieveRefresh();
    void ItemRefresh();
    void ShowCoverFile(const std::string& path, bool deleteBad);
};

}  // namespace tavorix
