/*
 * Drives the daily challenge screen: it shows the day's song, the ladder of five day steps, the
 * next unclaimed achievement and the play button. RefreshUI fetches the song into curSong first,
 * and the other refresh methods then read it. Three stars on curSong switch the play area from the
 * normal level to the endless one. Rewards go through Ledger grants with ids, and downloads and
 * ads answer later through a Ref that may have become empty. Listening to the preview and the
 * background music take turns: starting one posts PayBgm false, StopMusic posts PayBgm true.
 */
#include "ui/challenge_panel.h"

#include <filesystem>

#include "data/challenge_manager.h"
#include "data/game_config.h"
#include "data/task_manager.h"
#include "download/download_mgr.h"
#include "download/file_tool.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/net/miss_cache.h"
#include "engine/paths.h"
#include "engine/resources.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "ui/menu_links.h"
#include "ui/rank_panel.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace tavorix {

namespace fs = std::filesystem;
using engine::GameObject;
using engine::Vec3;
using engine::Vec4;
using engine::ui::Image;
using engine::ui::Text;

namespace {
// Where the marker stands while no step of the ladder has been completed.
const Vec3 kSignStart(-277.0f, 146.0f, 0.0f);

// A null sprite, or one measuring 8 on either side, counts as no picture, so a real cover must not
// be 8 wide or 8 high.
bool Placeholder(const engine::ui::SpritePtr& s) {
    return !s || s->width == 8 || s->height == 8;
}
}  // namespace

// The paths must match the panel's widget tree. Node names count from 1 while the arrays count
// from 0, so step1 fills index 0.
void ChanllengePanel::OnCreate() {
    curSongPic = FindWidget<Image>("frame/song/curSongPic");
    listenIcon = FindWidget<Image>("frame/song/btnListenPlay/icon");
    curSongNameText = FindWidget<Text>("frame/song/curSongNameText");
    curSongArtistText = FindWidget<Text>("frame/song/curSongArtistText");
    btnPlay = FindWidget<Image>("frame/btnPlay");
    playText = FindWidget<Text>("frame/btnPlay/Text");
    normalSkeleton = FindWidget("frame/mode/normalSkeleton");
    endlessSkeleton = FindWidget("frame/mode/endlessSkeleton");
    gradeText = FindWidget<Text>("frame/mode/gradeText");
    for (int j = 0; j < 3; ++j)
        gradeObj[j] = FindWidget<Image>("frame/mode/grade" + std::to_string(j + 1));
    signIcon = FindWidget("frame/ladder/signIcon");
    yellowDayTip = FindWidget("frame/ladder/yellowDayTip");
    for (int i = 0; i < 5; ++i) {
        const std::string step = "frame/ladder/step" + std::to_string(i + 1);
        ladderGray[i] = FindWidget(step + "/gray");
        dayValueText[i] = FindWidget<Text>(step + "/badge/dayValueText");
        // This is the step's root object, not a text; DaysRefresh uses its position to place the
        // tip and the marker.
        dayText[i] = FindWidget(step);
    }
    tickText = FindWidget<Text>("frame/top/tickText");
    noteText = FindWidget<Text>("frame/top/noteText");
    achieveText = FindWidget<Text>("frame/achieve/achieveText");
    getNoteText = FindWidget<Text>("frame/achieve/getNoteText");
    getTickText = FindWidget<Text>("frame/achieve/getTickText");
    ticketIcon = FindWidget("frame/achieve/ticketIcon");
    getCoinText = FindWidget<Text>("frame/achieve/getCoinText");
    getAchiImage = FindWidget<Image>("frame/achieve/btnGet");
    compeletIcon = FindWidget("frame/achieve/compeletIcon");
    videoTouch = FindWidget("frame/videoTouch");
    audioSoure = gameObject()->AddComponent<engine::AudioSource>();
    audioSoure->SetLoop(false);
    BindAction("PlayBtnClick", [this] { PlayBtnClick(); });
    BindAction("PlayListenMusic", [this] { PlayListenMusic(); });
    BindAction("AchieveBtnClick", [this] { AchieveBtnClick(); });
    BindAction("VideoBtnClick", [this] { VideoBtnClick(); });
    BindAction("BtnRankClick", [this] { BtnRankClick(); });
    BindAction("CloseClick", [this] { CloseClick(); });
    BindAction("HideVideoTicket", [this] { ShowVideoTicket(false); });
}

// Gives the first endless level listed for the day's song, or null when there is none; callers
// then stay with curSong.
SongDataPtr ChanllengePanel::EndlessLevel() const {
    if (!curSong) return nullptr;
    for (const auto& l : ChallengeManager::Instance()->GetLevelListBySongID(curSong->SongID))
        if (l && l->Difficulty == SongDifficulty::Endless) return l;
    return nullptr;
}

// Unlike EndlessLevel, this falls back to curSong when the list holds no normal level, so null
// comes back just when there is no song.
SongDataPtr ChanllengePanel::NormalLevel() const {
    if (!curSong) return nullptr;
    for (const auto& l : ChallengeManager::Instance()->GetLevelListBySongID(curSong->SongID))
        if (l && l->Difficulty == SongDifficulty::Normal) return l;
    return curSong;
}

void ChanllengePanel::RefreshUI() {
    if (GameObject* c = compeletIcon.Get()) c->SetActive(false);
    if (getCoinText) getCoinText->gameObject()->SetActive(true);
    achieveIdx = 0;
    ShowVideoTicket(false);
    // Must come before the refreshes below: SongRefresh, AchieveRefresh and ItemRefresh all work
    // from curSong and accept null.
    curSong = ChallengeManager::Instance()->GetTodaySong();
    RefreshPlayerTexts();
    DaysRefresh();
    SongRefresh();
    AchieveRefresh();
    ItemRefresh();
    StopMusic();
}

void ChanllengePanel::RefreshPlayerTexts() {
    if (tickText) tickText->SetText(std::to_string(PlayerLocalData::Ticket()));
    if (noteText) noteText->SetText(std::to_string(PlayerLocalData::Note()));
}

// Shows the covers and badges of the steps still ahead and places the tip and the marker. The day
// count is read together with whether today's challenge is done, because the same count means a
// different last completed step in each case.
void ChanllengePanel::DaysRefresh() {
    todayNum = ChallengeManager::GetAcieveHaveCompleteDays();
    const bool done = ChallengeManager::AcieveHaveComplete();
    for (int i = 1; i <= 5; ++i) {
        if (dayValueText[i - 1])
            dayValueText[i - 1]->SetText("x" +
                                         std::to_string(ChallengeManager::GetTodayAwardValue(i)));
        bool show = true;
        // Steps before today's lose their cover, and today's keeps it until the challenge is done.
        // With todayNum 3 and not done, steps 1 and 2 are hidden and 3 to 5 shown; once done, step
        // 3 is hidden too.
        if (i - 1 < todayNum) show = i == todayNum && !done;
        GameObject* badge =
            dayValueText[i - 1] ? dayValueText[i - 1]->gameObject()->parent() : nullptr;
        if (badge) badge->SetActive(show);
        if (GameObject* g = ladderGray[i - 1].Get()) g->SetActive(show);
    }
    // Keeps the index within 0 to 4: a todayNum of 0 gives 0, 3 gives 2, and 7 gives 4.
    const int tipAt = todayNum <= 0 ? 0 : std::min(todayNum, 5) - 1;
    if (yellowDayTip && dayText[tipAt])
        yellowDayTip->transform().SetLocalPosition(dayText[tipAt]->transform().localPosition());
    if (!signIcon) return;
    if (todayNum <= 0) {
        signIcon->transform().SetLocalPosition(kSignStart);
        return;
    }
    // Index of the last completed step. With todayNum 3 it is 1 (step 2) before today's challenge
    // is done and 2 (step 3) after. On an unfinished first day it would be -1, which the next test
    // sends to the start position.
    const int k = done ? todayNum - 1 : todayNum - 2;
    if ((!done && todayNum < 2) || k < 0 || k >= 5 || !ladderGray[k]) {
        signIcon->transform().SetLocalPosition(kSignStart);
        return;
    }
    // The grey cover sits on its step; the marker stands on top of that step.
    GameObject* step = dayText[k].Get();
    auto* rt = engine::ui::RectOf(ladderGray[k].Get());
    // Half the cover's height plus 45 lifts the marker above the step: a cover 100 high puts it 95
    // above the step's position. Without a rect the height counts as 0.
    const float h = rt ? rt->sizeDelta().y : 0.0f;
    const Vec3 base = step ? step->transform().localPosition() : Vec3(0.0f);
    signIcon->transform().SetLocalPosition(base + Vec3(2.0f, h * 0.5f + 45.0f, 0.0f));
}

// With deleteBad an unreadable file is removed, so that a later SongRefresh finds no cached file
// and can download it again. Either way the default picture is shown instead.
void ChanllengePanel::ShowCoverFile(const std::string& path, bool deleteBad) {
    engine::ui::SpritePtr s = VintrelTools::FileTool::GetSprite2dFromFile(path);
    if (Placeholder(s)) {
        if (deleteBad) {
            // The error code overload keeps a failed removal from throwing.
            std::error_code ec;
            fs::remove(path, ec);
            engine::LogErrorF("challenge cover ", path, " is no picture; removed");
        }
        if (curSongPic) curSongPic->SetSprite(deSongPic);
        return;
    }
    delectSp = s;
    if (curSongPic) curSongPic->SetSprite(s);
}

// Looks for the cover in three places in turn: the built-in pictures, the file downloaded earlier,
// then the network. The default picture stays up while a download runs.
void ChanllengePanel::SongRefresh() {
    // Undoes the turn Update gave the cover during a preview, so the picture starts upright.
    if (curSongPic) curSongPic->transform().SetLocalRotation(engine::Quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (!curSong) {
        if (curSongPic) curSongPic->SetSprite(deSongPic);
        return;
    }
    const std::string id = std::to_string(curSong->SongID);
    bool shown = false;
    if (auto builtIn = engine::Resources::Find("Pictures/" + id, {".png", ".jpg"}))
        if (auto s = VintrelTools::FileTool::GetSprite2dFromFile(*builtIn); !Placeholder(s)) {
            if (curSongPic) curSongPic->SetSprite(s);
            shown = true;
        }
    const std::string path = GameConfig::picturesPatch() + id + ".png";
    std::error_code ec;
    if (!shown && fs::exists(path, ec)) {
        ShowCoverFile(path, true);
    } else if (!shown) {
        if (curSongPic) curSongPic->SetSprite(deSongPic);
        const std::string url =
            curSong->ImgUrl.empty() ? std::string() : ResolveContentUrl(curSong->ImgUrl);
        // A cover that failed lately waits out its pause before it is asked for again.
        if (!url.empty() && engine::net::PictureMisses().MayAsk(url)) {
            auto unit = std::make_shared<DownloadUnit>(id, url, path);
            // One try per request; the pause kept in PictureMisses spaces out further requests.
            unit->maxTries = 1;
            // The download can finish after the panel is gone, so the callback holds a Ref and
            // checks it instead of capturing this.
            engine::Ref<ChanllengePanel> self(this);
            const int32_t songId = curSong->SongID;
            unit->completeFun = [self, path, songId, url](DownloadUnit&) {
                // Recorded before the panel is checked, so the address loses its failure record
                // even when nobody is left to show the picture.
                engine::net::PictureMisses().Succeeded(url);
                ChanllengePanel* p = self.Get();
                std::error_code e;
                // The day's song may have changed during the download; without comparing ids the
                // old song's cover would land on the new one.
                if (p && p->curSong && p->curSong->SongID == songId && fs::exists(path, e))
                    p->ShowCoverFile(path, false);
            };
            unit->errorFun = [url](DownloadUnit& u, const std::string& msg) {
                if (engine::net::PictureMisses().Failed(url))
                    engine::LogErrorF("challenge cover ", u.name, " not downloaded: ", msg,
                                      " (asked again after a pause that grows while it fails)");
            };
            DownloadMgr::Instance().DownloadAsync(unit);
        }
    }
    if (curSongNameText) curSongNameText->SetText(curSong->SongName);
    if (curSongArtistText) curSongArtistText->SetText(curSong->Artist);
}

// Picks the achievement to offer: 1 is three stars on the normal level, 2 is three crowns on the
// endless one, 0 means both found levels are claimed or there is no song. The first unclaimed
// match wins, so the order of the level list decides which comes first.
void ChanllengePanel::AchieveRefresh() {
    achieveIdx = 0;
    achieveLevel = nullptr;
    if (curSong) {
        for (const auto& l : ChallengeManager::Instance()->GetLevelListBySongID(curSong->SongID)) {
            if (!l) continue;
            if (l->Difficulty == SongDifficulty::Normal &&
                !ChallengeManager::AcieveHaveGet(ChallengeManager::achieveThreeStars)) {
                achieveIdx = 1;
            } else if (l->Difficulty == SongDifficulty::Endless &&
                       !ChallengeManager::AcieveHaveGet(ChallengeManager::achieveThreeCrowns)) {
                achieveIdx = 2;
            }
            if (achieveIdx != 0) {
                achieveLevel = l;
                break;
            }
        }
    }
    // Being offered is not being earned: the level also needs at least 3 stars before the button
    // takes its claimable sprite, index 0.
    const bool claimable = achieveLevel && achieveLevel->LevelStar() > 2;
    // The amounts in these labels are written by hand and must agree with what AchieveBtnClick
    // grants: 2 notes here, 1 ticket and 1 note for the stars.
    if (achieveIdx == 2) {
        if (ticketIcon) ticketIcon->SetActive(false);
        if (getTickText) getTickText->gameObject()->SetActive(false);
        if (getNoteText) getNoteText->SetText("+2");
        if (achieveText) achieveText->SetText("Got 3 crowns(2/2)");
    } else if (achieveIdx == 1) {
        if (ticketIcon) ticketIcon->SetActive(true);
        if (getTickText) {
            getTickText->gameObject()->SetActive(true);
            getTickText->SetText("+1");
        }
        if (getNoteText) getNoteText->SetText("+1");
        if (achieveText) achieveText->SetText("Got 3 stars (1/2)");
    }
    if (achieveIdx != 0) {
        if (getAchiImage) getAchiImage->SetSprite(getAchiBtnSp[claimable ? 0 : 1]);
        // Takes back the completed look, since AchieveBtnClick calls this method without going
        // through RefreshUI.
        if (GameObject* c = compeletIcon.Get()) c->SetActive(false);
        if (getCoinText) getCoinText->gameObject()->SetActive(true);
        return;
    }
    if (achieveText) achieveText->SetText("Completed");
    if (getAchiImage) getAchiImage->SetSprite(getAchiBtnSp[1]);
    if (GameObject* c = compeletIcon.Get()) c->SetActive(true);
    if (getCoinText) getCoinText->gameObject()->SetActive(false);
}

// Sets the mode, the three marks and the play button. With 3 stars on curSong and 1 on its endless
// level, the endless look is used with one mark earned and two grey.
void ChanllengePanel::ItemRefresh() {
    if (!curSong) return;
    const bool endless = curSong->LevelStar() > 2;
    if (gradeText) {
        gradeText->SetText(endless ? "Endless" : "Normal");
        gradeText->SetColor(endless ? Vec4(207.0f / 255, 33.0f / 255, 254.0f / 255, 1.0f)
                                    : Vec4(0.0f, 151.0f / 255, 254.0f / 255, 1.0f));
    }
    if (GameObject* e = endlessSkeleton.Get()) e->SetActive(endless);
    if (GameObject* n = normalSkeleton.Get()) n->SetActive(!endless);
    int s = curSong->LevelStar();
    // Marks count the endless level's own result; if the song has no endless level, curSong's
    // stars stay.
    if (endless)
        if (SongDataPtr e = EndlessLevel()) s = e->LevelStar();
    const int kind = endless ? 1 : 0;
    for (int j = 0; j < 3; ++j) {
        Image* img = gradeObj[j].Get();
        if (!img) continue;
        img->gameObject()->SetActive(true);
        const bool earned = j < s;
        img->SetSprite(earned ? gradeSp[kind] : gradeSpGray[kind]);
        // Earned and grey marks share one size in the sprite catalogue, so they share a scale.
        img->transform().SetLocalScale(Vec3(markScale, markScale, 1.0f));
        img->SetNativeSize();
    }
    if (btnPlay) btnPlay->SetSprite(btnTypeSp[kind]);
    if (playText) playText->SetText(endless ? "Play Endless" : "Play");
}

namespace {

// An achievement of the day's song is paid once for the day the song came round.
std::string AchieveGrantId(int achievement, const char* what) {
    // The last part keeps the ticket and the note of one achievement apart; with a shared id the
    // ledger would take the second grant for a repeat of the first.
    return "challenge:" + Ledger::DayText(ChallengeManager::GetDailySongTime()) + ":" +
           std::to_string(achievement) + ":" + what;
}

}  // namespace

// Pays the achievement AchieveRefresh last chose. The stars and the claimed flag are checked again
// here, because the button stays clickable while its sprite shows it is not claimable.
void ChanllengePanel::AchieveBtnClick() {
    if (achieveIdx == 2) {
        SongDataPtr e = EndlessLevel();
        if (!e || e->LevelStar() < 3 ||
            ChallengeManager::AcieveHaveGet(ChallengeManager::achieveThreeCrowns))
            return;
        SoundPlayer::Play("getgold");
        // Granted before the claimed flag is saved: if the game stops in between, the achievement
        // can be claimed again, and the same id keeps it from paying twice.
        Ledger::Grant(AchieveGrantId(ChallengeManager::achieveThreeCrowns, "note"), Currency::Note,
                      2);
        ChallengeManager::SaveAcieveHaveGet(ChallengeManager::achieveThreeCrowns, true);
    } else if (achieveIdx == 1) {
        if (!curSong || curSong->LevelStar() < 3 ||
            ChallengeManager::AcieveHaveGet(ChallengeManager::achieveThreeStars))
            return;
        SoundPlayer::Play("getgold");
        Ledger::Grant(AchieveGrantId(ChallengeManager::achieveThreeStars, "ticket"),
                      Currency::Ticket, 1);
        Ledger::Grant(AchieveGrantId(ChallengeManager::achieveThreeStars, "note"), Currency::Note,
                      1);
        ChallengeManager::SaveAcieveHaveGet(ChallengeManager::achieveThreeStars, true);
    } else {
        SoundPlayer::Play("tap");
        return;
    }
    RefreshPlayerTexts();
    // Moves the offer on to the next unclaimed achievement or to the completed look.
    AchieveRefresh();
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
}

// Needs at least one ticket but does not take it here. Without one, the player is offered the
// video that pays a ticket.
void ChanllengePanel::PlayBtnClick() {
    if (PlayerLocalData::Ticket() <= 0) {
        UIManager::Instance()->ShowTip("Lack of ticket", 1.5f);
        ShowVideoTicket(true);
        return;
    }
    if (!curSong) return;
    SongDataPtr level = curSong;
    // The same rule as in ItemRefresh, so the level that starts matches the button's text.
    if (curSong->LevelStar() > 2)
        if (SongDataPtr e = EndlessLevel()) level = e;
    SoundPlayer::Play("tap");
    StopMusic();
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::CHALLENGE, false);
    ui->HidePanel(UIType::MAIN, false);
    ShowSongPanel(UIType::DOWNLOAD, false, level);
}

void ChanllengePanel::ShowVideoTicket(bool on) {
    if (GameObject* v = videoTouch.Get()) v->SetActive(on);
}

void ChanllengePanel::VideoBtnClick() {
    SoundPlayer::Play("tap");
    auto* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogError("no ad controller: the ticket video is not offered");
        return;
    }
    engine::Ref<ChanllengePanel> self(this);
    // One id per click, made before the ad starts and copied into the callback, so repeated
    // answers to this request carry the same id.
    const std::string grant = Ledger::VideoRewardId(ticketPlacement, Ledger::NextRequest());
    ads->_ShowRewardAd(
        [self, grant](bool ok, VintrelTools::AdType) {
            // The ad's answer may arrive on another thread, while the grant and the widgets belong
            // on the main one.
            Loom::QueueOnMainThread([self, ok, grant] {
                ChanllengePanel* p = self.Get();
                // A network that answers twice pays one ticket.
                if (ok && Ledger::Grant(grant, Currency::Ticket, 1) == LedgerAnswer::Paid) {
                    TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                    UIManager::Instance()->ShowTip("Got 1 ticket.", 1.5f);
                }
                // The ticket is paid even if the panel has gone; just the widgets need it. The
                // offer closes after a failed ad too.
                if (p) {
                    p->RefreshPlayerTexts();
                    p->ShowVideoTicket(false);
                }
            });
        },
        ticketPlacement, "");
}

// Works as a toggle: a second click during the preview stops it.
void ChanllengePanel::PlayListenMusic() {
    SoundPlayer::Play("tap");
    if (isPlay) {
        StopMusic();
        return;
    }
    if (!curSong) return;
    std::shared_ptr<engine::AudioClip> clip;
    // A song without a loadable clip is no reason to fail: the exception is logged, clip stays
    // null and the player gets a tip.
    try {
        clip = engine::AudioClip::Load("Songs/" + curSong->SongName);
    } catch (const std::exception& e) {
        engine::LogErrorF("challenge preview of ", curSong->SongName, ": ", e.what());
    }
    if (!clip) {
        UIManager::Instance()->ShowTip("No preview for this song.", 1.5f);
        return;
    }
    if (listenIcon) {
        listenIcon->SetSprite(listenBtnSp[1]);
    }
    isPlay = true;
    audioSoure->SetClip(clip);
    audioSoure->Play();
    // A timer left from an earlier preview would cut this one short.
    if (listenct) StopRoutine(listenct);
    listenct = Invoke(
        [this] {
            // Cleared first so that StopMusic does not try to stop the routine that is calling it.
            listenct = 0;
            if (isPlay) StopMusic();
        },
        float(clip->length()));
    MainSceneBoolBus::Instance().PostNotification(MainSceneEvent::PayBgm, this, false);
}

// Also called when nothing is playing, as from RefreshUI; it then still resets the icon and posts
// PayBgm true.
void ChanllengePanel::StopMusic() {
    isPlay = false;
    if (listenct) {
        StopRoutine(listenct);
        listenct = 0;
    }
    if (audioSoure) audioSoure->Stop();
    if (listenIcon) {
        listenIcon->SetSprite(listenBtnSp[0]);
    }
    MainSceneBoolBus::Instance().PostNotification(MainSceneEvent::PayBgm, this, true);
}

// Turns the cover 30 degrees a second during a preview, a full turn in 12 seconds. Scaling by the
// frame time keeps that speed at any frame rate: a 0.02 s frame adds 0.6 degrees.
void ChanllengePanel::Update() {
    if (!isPlay || !curSongPic) return;
    engine::Transform& tr = curSongPic->transform();
    tr.SetLocalRotation(
        tr.localRotation() *
        glm::angleAxis(glm::radians(30.0f * engine::Time::deltaTime()), Vec3(0.0f, 0.0f, -1.0f)));
}

void ChanllengePanel::BtnRankClick() {
    SoundPlayer::Play("tap");
    auto* p = UIManager::Instance()->ShowPanel(UIType::RANK, true);
    // The cast gives null if no panel came back or it is of another type, and the song is then not
    // handed over.
    if (auto* r = dynamic_cast<RankPanel*>(p)) r->InitData(curSong);
}

// StopMusic comes first so that the preview ends and the background music is asked for before the
// main screen appears.
void ChanllengePanel::CloseClick() {
    StopMusic();
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::CHALLENGE, false);
    ui->ShowPanel(UIType::MAIN, true);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::DailyRedRefresh, this);
}

// Unlike CloseClick, this neither hides the panel nor shows MAIN itself; it ends the preview and
// sends the notifications.
void ChanllengePanel::KeyBackAction() {
    StopMusic();
    MainSceneBus::Instance().PostNotification(MainSceneEvent::DailyRedRefresh, this);
    MainSceneBoolBus::Instance().PostNotification(MainSceneEvent::PayBgm, this, true);
}

}  // namespace tavorix
