/*
 * Runs the home screen: the tabbed song list, the card with the next song and its preview music,
 * the player's counters, the red dots and the buttons that lead to other panels. OnCreate looks up
 * the widgets, binds button actions by name and subscribes to the main scene buses; RefreshUI
 * later re-reads what play may have changed, and Update does the work of each frame, desktop keys
 * included. Counters and dots are read from the player data and the managers at refresh time,
 * while the view itself holds the tab, the focused row, the next song and one audio source.
 * Avatar, audio and video callbacks hold an engine::Ref and check it before touching the view.
 */
#include "ui/main_view.h"

#include <cmath>
#include <filesystem>

#include "data/battle_manager.h"
#include "data/challenge_manager.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/task_manager.h"
#include "download/file_tool.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/resources.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "music/own_music_service.h"
#include "player/player_local_data.h"
#include "player/sound_player.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/fb_manager.h"
#include "services/our_game_analysis.h"
#include "services/promo_manager.h"
#include "ui/grade_panel.h"
#include "ui/loop_scroll_content.h"
#include "ui/menu_links.h"
#include "ui/panel_support.h"
#include "ui/set_panel.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::ui::Image;
using engine::ui::RectOf;
using engine::ui::Text;
namespace fs = std::filesystem;

namespace {

Text* TextAt(const UIBase& p, const std::string& path) {
    return p.FindWidget<Text>(path);
}

// No sprite, or one with a side of exactly 8 pixels, counts as no picture. ShowCover deletes the
// cover file on this answer, so widening the test also widens what gets removed from disk.
bool Placeholder(const engine::ui::SpritePtr& s) {
    return !s || s->width == 8 || s->height == 8;
}

}  // namespace

// A comma goes in wherever the number of digits still to come is a multiple of three, except
// before the first digit. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving
// 1,234,567. The sign is taken off first and put back at the end, so it never counts as a digit:
// -123 stays -123.
std::string MainView::FormatN0(long long v) {
    const bool neg = v < 0;
    std::string digits = std::to_string(neg ? -v : v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return neg ? "-" + out : out;
}

// Returns the sprite of the battle button first and that of its inner image second. Below
// battleStars these are entries 1 and 3 of onlineBtnSp, from battleStars on entries 0 and 2;
// BattleBtnClick tests the same limit, so the look and the lock agree.
std::pair<const char*, const char*> MainView::BattleLooks(int stars) {
    return stars < battleStars ? std::pair{onlineBtnSp[1], onlineBtnSp[3]}
                               : std::pair{onlineBtnSp[0], onlineBtnSp[2]};
}

// Order matters here: the list view is set up and the audio source added before ShowSongList fills
// the list, and the event listeners come after the first fill.
void MainView::OnCreate() {
    RegisterMenuWidgets();
    curSongPic = FindWidget<Image>("frame/card/curSongPic");
    curSongNameText = TextAt(*this, "frame/card/curSongNameText");
    lifeText = TextAt(*this, "frame/figures/life/Text");
    timeText = TextAt(*this, "frame/figures/life/timeText");
    coinText = TextAt(*this, "frame/figures/coin/Text");
    ticketText = TextAt(*this, "frame/figures/ticket/Text");
    starText = TextAt(*this, "frame/figures/star/Text");
    videoAddCoinText = TextAt(*this, "frame/buttom/btnCoinVideo/Text");
    coinObj = FindWidget("frame/figures/coin/icon");
    avatar = FindWidget("frame/topBar/btnAvatar");
    onlineBtn = FindWidget("frame/buttom/btnBattle");
    newSP = FindWidget("frame/tabs/tabNew/red");
    taskRedSP = FindWidget("frame/buttom/btnTask/red");
    dailyRedSP = FindWidget("frame/buttom/btnDaily/red");
    shopRedSP = FindWidget("frame/buttom/btnShop/red");
    moreGameRed = FindWidget("frame/buttom/btnMore/red");
    scrollView = FindWidget("frame/scrollView");
    buttom = FindWidget("frame/buttom");
    // The order of these paths is the tab numbering: ShowSongList(i) lights songListBtn[i] and
    // passes the same i to the list's ReloadData, so a tab moved here has to move there too.
    const char* tabs[tabCount] = {"frame/tabs/tabNew", "frame/tabs/tabAll", "frame/tabs/tabHot",
                                  "frame/tabs/tabFav", "frame/tabs/tabMine"};
    for (int i = 0; i < tabCount; ++i) songListBtn[i] = FindWidget(tabs[i]);
    if (GameObject* content = FindWidget("frame/scrollView/viewport/content")) {
        // The template, the row height and the back pointer are set before the first ReloadData,
        // which ShowSongList calls further down.
        songListView = content->AddComponent<SongListView>();
        songListView->itemTemplate = "UIPanel/Items/SongItem";
        songListView->itemSizeDelta = Vec2(0.0f, 176.0f);
        songListView->mainView = this;
    }
    audioSoure = gameObject()->AddComponent<engine::AudioSource>();
    // Looping covers both uses of this source, the preview of the next song and the menu music.
    audioSoure->SetLoop(true);
    // Kept for the whole life of the view: RefreshNextSong falls back to it and compares the
    // current clip with it to tell menu music from a song preview.
    bgmClip = engine::AudioClip::Load("Sounds/mainBGM");

    // The first argument is the name under which the action is bound, so renaming a method leaves
    // the binding intact while changing the string does not.
    BindAction("PlayGameBtnClick", [this] { PlayGameBtnClick(); });
    BindAction("NewSongBtnClick", [this] { NewSongBtnClick(); });
    BindAction("AllSongBtnClick", [this] { AllSongBtnClick(); });
    BindAction("HotSongBtnClick", [this] { HotSongBtnClick(); });
    BindAction("FavSongBtnClick", [this] { FavSongBtnClick(); });
    BindAction("MyMusicBtnClick", [this] { MyMusicBtnClick(); });
    BindAction("LifeBtnClick", [this] { LifeBtnClick(); });
    BindAction("CoinBtnClick", [this] { CoinBtnClick(); });
    BindAction("MoreGameBtnClick", [this] { MoreGameBtnClick(); });
    BindAction("SetBtnClick", [this] { SetBtnClick(); });
    BindAction("CoinVideoBtnClick", [this] { CoinVideoBtnClick(); });
    BindAction("ShopBtnClick", [this] { ShopBtnClick(); });
    BindAction("TaskBtnClick", [this] { TaskBtnClick(); });
    BindAction("BattleBtnClick", [this] { BattleBtnClick(); });
    BindAction("DailySongBtnClick", [this] { DailySongBtnClick(); });
    BindAction("AvatarBtnClick", [this] { AvatarBtnClick(); });
    BindAction("VipBtnClick", [this] { VipBtnClick(); });

    // Once, at creation. (The list area is stretched between the card and the bottom bar in
    // the layout, so a screen taller than the reference gives the list the extra room.)
    if (PlayerLocalData::IsVIP() && starText)
        starText->SetColor(engine::Vec4(1.0f, 164.0f / 255.0f, 29.0f / 255.0f, 1.0f));
    RefreshDataText();
    RefreshAvatar();
    if (auto* fb = VintrelTools::FBManager::GetInstance()) {
        // The picture downloads after the sign-in: the view follows it (after whoever listened
        // before).
        engine::Ref<MainView> self(this);
        // The handler found here is captured and called first, so views created one after another
        // form a chain. A link whose view is gone still passes the call on and skips its own part.
        fb->refreshAvatar = [self, before = fb->refreshAvatar] {
            if (before) before();
            if (MainView* m = self.Get()) m->RefreshAvatar();
        };
    }
    // Must run before isInit is set: the requested tab equals curSongType here, and ShowSongList
    // returns early for the current tab once isInit is true.
    ShowSongList(curSongType);
    isInit = true;
    if (videoAddCoinText) videoAddCoinText->SetText("+" + std::to_string(videoCoin));

    MainSceneBus::Instance().AddListener(MainSceneEvent::RefreshCoinLife, this,
                                         [this](engine::Component*) { RefreshDataText(); });
    MainSceneBus::Instance().AddListener(
        MainSceneEvent::DailyRedRefresh, this, [this](engine::Component*) {
            if (dailyRedSP) dailyRedSP->SetActive(ChallengeManager::Instance()->HaveGetReward());
        });
    MainSceneBus::Instance().AddListener(
        MainSceneEvent::TaskRedRefresh, this, [this](engine::Component*) {
            // The task event refreshes the "more games" badge as well, which has no listener of
            // its own here.
            if (taskRedSP) taskRedSP->SetActive(TaskManager::Instance()->GetCanReward());
            RefreshMoreGameRed();
        });
    // The flag picks the direction: true resumes or starts the current clip, false pauses it.
    MainSceneBoolBus::Instance().AddListener(MainSceneEvent::PayBgm, this,
                                             [this](engine::Component*, bool play) {
                                                 if (play)
                                                     PlayMusic();
                                                 else
                                                     StopMusic();
                                             });
    MainSceneBus::Instance().AddListener(
        MainSceneEvent::BgmVolume, this, [this](engine::Component*) {
            if (audioSoure) audioSoure->SetVolume(PlayerLocalData::BgmVolume());
        });
    MainSceneBus::Instance().AddListener(MainSceneEvent::MainShow, this,
                                         [this](engine::Component*) { PlayShow(); });
    // The box opens once the view is up (below), so it is drawn over the view, not under it
    // (a box under the view would wait there and show over the run the view starts).
    dailyDue_ = PlayerLocalData::CanShowDaily();
    audioSoure->SetVolume(PlayerLocalData::BgmVolume());
}

// Falls back to defaultAvatar when there is no manager, nobody is signed in or the picture has not
// arrived, so a later call after signing out also takes the old picture away.
void MainView::RefreshAvatar() {
    GameObject* icon = avatar ? avatar->Find("icon") : nullptr;
    auto* img = icon ? icon->GetComponent<engine::ui::Image>() : nullptr;
    if (!img) return;
    auto* fb = VintrelTools::FBManager::GetInstance();
    engine::ui::SpritePtr picture = fb && fb->IsLoggedIn() ? fb->GetAvatarSp() : nullptr;
    if (picture)
        img->SetSprite(picture);
    else
        img->SetSprite(defaultAvatar);
}

// Can be called repeatedly: each step sets a widget from current data instead of adjusting what it
// showed before, and the daily box is asked for once, because dailyDue_ is cleared before the
// check.
void MainView::RefreshUI() {
    PlayShow();
    RefreshAvatar();
    if (dailyDue_) {
        dailyDue_ = false;
        // Still due: the view is being shown now, the box goes on top of it.
        if (PlayerLocalData::CanShowDaily()) UIManager::Instance()->ShowPanel(UIType::DAILY, true);
    }
    if (auto* admob = VintrelTools::AdmobManager::GetInstance()) admob->ShowBanner();
    RefreshDataText();
    RefreshNextSong();
    if (songListView) songListView->RefreshItems();
    // The dot compares the number of new songs with the number stored when the tab was last opened
    // with the dot showing. Any difference lights it, a shorter list included: 12 stored and 10
    // now shows the dot.
    if (newSP)
        newSP->SetActive(int(DataManager::Instance()->GetNewSongList().size()) !=
                         PlayerLocalData::GetNewSongNum());
    if (onlineBtn) {
        auto [btn, inner] = BattleLooks(PlayerLocalData::PlayerStar());
        if (auto* img = onlineBtn->GetComponent<Image>()) img->SetSprite(btn);
        if (GameObject* in = onlineBtn->Find("Image"))
            if (auto* img = in->GetComponent<Image>()) img->SetSprite(inner);
    }
    if (taskRedSP) taskRedSP->SetActive(TaskManager::Instance()->GetCanReward());
    if (dailyRedSP) dailyRedSP->SetActive(ChallengeManager::Instance()->HaveGetReward());
    if (shopRedSP) shopRedSP->SetActive(PlayerLocalData::ShowShopRed());
    RefreshMoreGameRed();
}

// A missing manager counts as zero new apps and hides the badge. The number is written only when
// the badge is shown, so a hidden badge may still hold an old one.
void MainView::RefreshMoreGameRed() {
    if (!moreGameRed) return;
    auto* promo = VintrelTools::PromoManager::GetInstance();
    const int n = promo ? promo->GetNewAppNum() : 0;
    moreGameRed->SetActive(n > 0);
    if (n > 0)
        if (GameObject* t = moreGameRed->Find("Text"))
            if (auto* text = t->GetComponent<Text>()) text->SetText(std::to_string(n));
}

// Lives read "Max" while unlimited, otherwise for example "3/5". The 5 is plain text and nothing
// clamps the first number, so 7 lives would show as "7/5". Update builds the same string to detect
// a change, so both places must keep the same format.
void MainView::RefreshDataText() {
    // The counters grow with play: a long one takes a smaller font rather than a second line.
    SetFittedText(lifeText.Get(), PlayerLocalData::IsUnlimited()
                                      ? "Max"
                                      : std::to_string(PlayerLocalData::Power()) + "/5");
    SetFittedText(coinText.Get(), FormatN0(PlayerLocalData::Coin()));
    SetFittedText(starText.Get(), FormatN0(PlayerLocalData::PlayerStar()));
    SetFittedText(ticketText.Get(), FormatN0(PlayerLocalData::Ticket()));
}

// Tries the picture shipped with the game, then the one in the pictures folder, then the default
// cover. A shipped picture that is found but gives no sprite falls through to the folder. The song
// must not be null; RefreshNextSong checks that before calling.
void MainView::ShowCover(const SongDataPtr& song) {
    if (!curSongPic) return;
    const std::string id = std::to_string(song->SongID);
    if (auto builtIn = engine::Resources::Find("Pictures/" + id, {".png", ".jpg"}))
        if (auto s = VintrelTools::FileTool::GetSprite2dFromFile(*builtIn)) {
            curSongPic->SetSprite(s);
            return;
        }
    const std::string path = GameConfig::picturesPatch() + id + ".png";
    // With the error code the file calls report trouble instead of throwing; a path that cannot be
    // examined counts as missing and gets the default cover.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        curSongPic->SetSprite(SongItem::deSongPic);
        return;
    }
    engine::ui::SpritePtr s = VintrelTools::FileTool::GetSprite2dFromFile(path);
    if (Placeholder(s)) {
        // Removing the file means the next call finds nothing at this path and takes the default
        // cover directly, unless a new file has been put there by then.
        fs::remove(path, ec);
        engine::LogErrorF("song cover ", path, " is no picture; removed");
        curSongPic->SetSprite(SongItem::deSongPic);
        return;
    }
    // Reached only for a cover read from the pictures folder; shipped and default covers leave
    // delectSp as it was.
    delectSp = s;
    curSongPic->SetSprite(s);
}

// Picks the next song from the playing index, shows its cover and name, then chooses what plays. A
// clip that already belongs to the same song is kept; otherwise the order is the shipped audio,
// the song's audio file on disk, the menu music. Without a next song, card and sound stay as they
// are.
void MainView::RefreshNextSong() {
    nextSongData = PlayerLocalData::GetNextPlaySongDataMain(PlayerLocalData::GetPlayingSongIdx());
    if (!nextSongData) return;
    ShowCover(nextSongData);
    if (curSongNameText) {
        curSongNameText->SetText(nextSongData->SongName);
        // Starts again from 36 each time, since the previous name may have shrunk the font. It
        // drops one point at a time until the wrapped text fits the height of its box or reaches
        // 18; a name still too tall at 18 is left at that size.
        curSongNameText->fontSize = 36;
        const auto room = curSongNameText->rectTransform()->size();
        while (curSongNameText->fontSize > 18 &&
               curSongNameText->PreferredHeightAt(room.x) > room.y)
            --curSongNameText->fontSize;
    }
    // Preview music: the song's own audio, or the menu music.
    if (lastSongData && lastSongData->SongName != nextSongData->SongName && audioSoure->clip() &&
        audioSoure->clip() != bgmClip)
        audioSoure->SetClip(nullptr);
    // The menu music is dropped even when the song is unchanged, so a song whose audio has been
    // downloaded since the last refresh gets its preview now.
    if (audioSoure->clip() == bgmClip) audioSoure->SetClip(nullptr);
    if (!audioSoure->clip()) {
        if (auto c = engine::AudioClip::Load("Musics/" + nextSongData->SongName))
            audioSoure->SetClip(c);
    }
    // Set before the disk load below, which leaves the method early; the next refresh needs it to
    // tell whether the clip belongs to another song.
    lastSongData = nextSongData;
    if (!audioSoure->clip()) {
        const std::string file = GameConfig::songAudioPatch(nextSongData->SongName);
        std::error_code ec;
        if (fs::exists(file, ec)) {
            // The load finishes later, perhaps after the view is gone, hence the Ref. The callback
            // starts playback itself, which is why the method returns here without Play; a load
            // that yields no clip ends in the menu music.
            engine::Ref<MainView> self(this);
            StartRoutine(VintrelTools::FileTool::GetAudioClipFromPatch(
                file, [self](std::shared_ptr<engine::AudioClip> clip) {
                    MainView* v = self.Get();
                    if (!v) return;
                    v->audioSoure->SetClip(clip ? clip : v->bgmClip);
                    v->audioSoure->Play();
                }));
            return;
        }
        audioSoure->SetClip(bgmClip);
    }
    if (audioSoure->clip()) audioSoure->Play();
}

// Choosing the current tab again does nothing once the view is set up, so the list keeps its
// scroll position. Use the list's Refill to update the rows of the tab already shown.
void MainView::ShowSongList(int tab) {
    if (tab == curSongType && isInit) return;
    curSongType = tab;
    // Noted before the list is loaded, so Update does not see the same revision as news and fill
    // the list a second time in the next frame.
    if (tab == myMusicTab) ownRevision_ = music::OwnMusicService::Instance().Revision();
    for (int i = 0; i < tabCount; ++i)
        if (songListBtn[i])
            if (auto* img = songListBtn[i]->GetComponent<Image>()) {
                engine::Vec4 c = img->color();
                // Unselected tabs are dimmed rather than deactivated, so they stay on screen and
                // keep their colour.
                c.a = i == tab ? 1.0f : 0.12f;
                img->SetColor(c);
            }
    // The focus is a row number in the old list and would point at an unrelated song in the new
    // one.
    focusRow = -1;
    if (songListView) songListView->ReloadData(tab);
}

void MainView::MyMusicBtnClick() {
    SoundPlayer::Play("tap");
    ShowSongList(myMusicTab);
}

// Pauses rather than stops, so PlayMusic can go on from the same position.
void MainView::StopMusic() {
    if (audioSoure && audioSoure->isPlaying()) audioSoure->Pause();
}

bool MainView::MusicPlaying() {
    return audioSoure && audioSoure->isPlaying();
}

// Does nothing while music is playing or when there is no clip. A paused source continues where it
// was; one that is not paused is started with Play.
void MainView::PlayMusic() {
    if (!audioSoure || audioSoure->isPlaying() || !audioSoure->clip()) return;
    if (audioSoure->isPaused())
        audioSoure->UnPause();
    else
        audioSoure->Play();
}

void MainView::OnHide(bool animation) {
    UIBase::OnHide(animation);
    if (songListView) songListView->StopAllItemListen();
    StopMusic();
}

// Slides the bottom bar in from 160 units below its place. The end height is set to 0 instead of
// being read from the bar, because after PlayHide, or in the middle of a slide, the bar stands
// lower. Earlier tweens are killed first so two of them don't move the bar at once; SetTarget(rt)
// is what lets Kill(rt) find them.
void MainView::PlayShow() {
    if (!buttom) return;
    auto* rt = RectOf(buttom.Get());
    engine::Tweens::Kill(rt);
    Vec2 at = rt->anchoredPosition();
    at.y = 0.0f;
    rt->SetAnchoredPosition(Vec2(at.x, -160.0f));
    engine::ui::DOAnchorPos(*rt, at, 0.3f)
        ->SetEase(engine::Ease::OutBack)
        ->SetTarget(rt)
        ->SetLink(this);
}

// Starts from wherever the bar is, so it can interrupt PlayShow without a jump. The bar stays down
// until PlayShow runs again, through RefreshUI or the MainShow event.
void MainView::PlayHide() {
    if (!buttom) return;
    auto* rt = RectOf(buttom.Get());
    engine::Tweens::Kill(rt);
    engine::ui::DOAnchorPos(*rt, Vec2(rt->anchoredPosition().x, -160.0f), 0.25f)
        ->SetEase(engine::Ease::InBack)
        ->SetTarget(rt)
        ->SetLink(this);
}

// The check for lives comes before anything is hidden, so with none left the life shop opens over
// the home screen. This method takes no life itself. The playing index is moved to the chosen
// song, and the next RefreshNextSong counts on from there.
void MainView::PlayGameBtnClick() {
    if (!nextSongData) return;
    if (PlayerLocalData::Power() <= 0 && !PlayerLocalData::IsUnlimited()) {
        UIManager::Instance()->ShowPanel(UIType::LIFESHOP, true);
        return;
    }
    SoundPlayer::Play("tap");
    UIManager::Instance()->HidePanel(UIType::MAIN, false);
    ShowSongPanel(UIType::DOWNLOAD, true, nextSongData);
    PlayerLocalData::SetPlayingSongIdx(nextSongData->listIndex);
}

void MainView::NewSongBtnClick() {
    SoundPlayer::Play("tap");
    ShowSongList(0);
    // The count is stored only if the dot was showing; that makes it equal to the current number,
    // so RefreshUI keeps the dot off until the number changes.
    if (newSP && newSP->activeSelf()) {
        newSP->SetActive(false);
        PlayerLocalData::SetNewSongNum(int(DataManager::Instance()->GetNewSongList().size()));
    }
}

void MainView::LifeBtnClick() {
    SoundPlayer::Play("tap");
    UIManager::Instance()->ShowPanel(UIType::LIFESHOP, true);
}

void MainView::CoinBtnClick() {
    SoundPlayer::Play("tap");
    UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);
}

void MainView::MoreGameBtnClick() {
    SoundPlayer::Play("tap");
    VintrelTools::OurGameAnalysis::Event("moregame");
    UIManager::Instance()->ShowPanel(UIType::MOREGAME, true);
}

void MainView::SetBtnClick() {
    SoundPlayer::Play("tap");
    PlayHide();
    UIBase* p = UIManager::Instance()->ShowPanel(UIType::SETTING, true);
    // The cast gives null both for a missing panel and for one of another class, and the flag is
    // then left alone.
    if (auto* s = dynamic_cast<SetPanel*>(p)) s->SetIsGameing(false);
}

void MainView::CoinVideoBtnClick() {
    SoundPlayer::Play("tap");
    auto* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogError("no ad controller: the coin video is not offered");
        return;
    }
    engine::Ref<MainView> self(this);
    // The id is made once per press, outside the callback, so repeated answers to the same request
    // carry the same id and the ledger can recognise them. A new press gets a new id.
    const std::string grant = Ledger::VideoRewardId("video_get_coin_main", Ledger::NextRequest());
    ads->_ShowRewardAd(
        [self, grant](bool ok, VintrelTools::AdType) {
            if (!ok) return;
            // The ad's answer may come on another thread, while the ledger, the widgets and the
            // tip are handled on the main one.
            Loom::QueueOnMainThread([self, grant] {
                // A network that answers twice pays once.
                if (Ledger::Grant(grant, Currency::Coin, videoCoin) != LedgerAnswer::Paid) return;
                // The coins are already paid at this point. Only the counter and the flying coins
                // need the view; the tip and the video task go ahead even if it is gone.
                MainView* v = self.Get();
                if (v) {
                    v->RefreshDataText();
                    v->FlyCoinsToCounter();
                }
                UIManager::Instance()->ShowTip("Got " + std::to_string(videoCoin) + " coins.",
                                               1.5f);
                TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
            });
        },
        "video_get_coin_main", "");
}

// The coins fly from the origin of the view's root to the coin icon. The icon's world position is
// converted into the root's local space, because the coins are given the root as their parent
// object and both points must share one space.
void MainView::FlyCoinsToCounter() {
    GameObject* target = coinObj.Get();
    if (!MenuLinks::collectCoins || !target) return;
    GameObject* root = gameObject();
    MenuLinks::collectCoins(root, engine::Vec3(0.0f),
                            root->transform().InverseTransformPoint(target->transform().position()),
                            target);
}

void MainView::ShopBtnClick() {
    if (shopRedSP && shopRedSP->activeSelf()) {
        // The flag is cleared in the player data as well as on the widget; otherwise RefreshUI
        // would light the dot again.
        PlayerLocalData::SetShowShopRed(false);
        shopRedSP->SetActive(false);
    }
    SoundPlayer::Play("tap");
    UIManager::Instance()->HidePanel(UIType::MAIN, false);
    UIManager::Instance()->ShowPanel(UIType::THEME_MAIN, true);
}

void MainView::TaskBtnClick() {
    SoundPlayer::Play("tap");
    UIManager::Instance()->ShowPanel(UIType::TASK, true);
}

void MainView::BattleBtnClick() {
    SoundPlayer::Play("tap");
    UIManager* ui = UIManager::Instance();
    // The conditions are tested in the order stars, lives, network, and only the first one that
    // fails is reported. Matching starts once all three hold, so a refused press leaves the home
    // screen up.
    if (PlayerLocalData::PlayerStar() < battleStars) {
        // The number in this text is written out and does not follow battleStars; change the two
        // together.
        ui->ShowTip("Get 30 stars to unlock!", 3.0f);
    } else if (PlayerLocalData::Power() <= 0 && !PlayerLocalData::IsUnlimited()) {
        ui->ShowPanel(UIType::LIFESHOP, true);
    } else if (!NetworkReachable()) {
        ui->ShowTip("Please check your network!", 4.0f);
    } else {
        ui->HidePanel(UIType::MAIN, false);
        BattleManager::Instance()->Match(false);
        ui->ShowPanel(UIType::MATCH, false);
    }
}

void MainView::DailySongBtnClick() {
    SoundPlayer::Play("tap");
    UIManager::Instance()->ShowPanel(UIType::CHALLENGE, true);
    // The home screen is not hidden here, so the item listening that OnHide would end has to be
    // stopped by hand.
    if (songListView) songListView->StopAllItemListen();
}

void MainView::AvatarBtnClick() {
    SoundPlayer::Play("tap");
}
void MainView::VipBtnClick() {
    SoundPlayer::Play("tap");
    // The crown on the home screen is the way to the VIP offer.
    UIManager::Instance()->ShowPanel(UIType::VIP, true);
}

// With a focused row, presses play on the widget that shows it. Widgets are recycled, so both the
// song and the row number must match and the widget must be active. If none matches, nothing
// happens, rather than a different song starting. Without a valid focus the next song on the card
// is played.
void MainView::PlayFocused() {
    if (focusRow >= 0 && songListView && size_t(focusRow) < songListView->songList.size()) {
        const SongDataPtr& s = songListView->songList[size_t(focusRow)];
        for (SongItem* it : songListView->Items())
            if (it->curSong == s && it->idx == focusRow && it->gameObject()->activeInHierarchy()) {
                it->BtnPlayClick();
                return;
            }
        return;
    }
    PlayGameBtnClick();
}

void MainView::HandleDesktopKeys() {
    UIManager* ui = UIManager::Instance();
    // Keys belong to the panel on top: only the main view alone takes them.
    if (!ui->panelStack.empty() || ui->IsActive(UIType::DOWNLOAD) ||
        ui->IsActive(UIType::CHALLENGE))
        return;
    // Handled before the arrows, so Return and an arrow in the same frame act on the row focused
    // until then.
    if (engine::Input::GetKeyDown(engine::Key::Return)) PlayFocused();
    if (!songListView) return;
    const int n = int(songListView->songList.size());
    int move = 0;
    if (engine::Input::GetKeyDown(engine::Key::Down)) move = 1;
    if (engine::Input::GetKeyDown(engine::Key::Up)) move = -1;
    if (move == 0 || n == 0) return;
    // -1 means no row has the focus, and Return then plays the card's song. Down from -1 goes to
    // row 0, Up from row 0 goes back to -1, and Down on the last row stays there.
    focusRow = std::clamp(focusRow + move, -1, n - 1);
    // Promotion rows cannot be played, so the focus passes over them in the direction of the key:
    // with one at row 2, Down from row 1 lands on row 3.
    while (focusRow >= 0 && focusRow < n && songListView->songList[size_t(focusRow)]->isAd)
        focusRow = std::clamp(focusRow + move, -1, n - 1);
    if (focusRow >= 0) {
        // Keep the focused row in view.
        auto* rt = RectOf(songListView->gameObject());
        auto* sr = songListView->scrollRect();
        if (rt && sr && sr->viewport) {
            const float h = songListView->itemSizeDelta.y;
            const float viewH = sr->viewport->size().y;
            // The content's y is how far the list is scrolled, which puts the visible part between
            // y and y + viewH. With rows of 176, a viewport of 800 and y = 0, row 5 spans 880 to
            // 1056 and the list scrolls by 256, just enough to show its lower edge. A row already
            // in view causes no scrolling.
            const float y = rt->anchoredPosition().y;
            const float top = h * float(focusRow), bottom = top + h;
            if (top < y) songListView->ScrollBy(top - y);
            if (bottom > y + viewH) songListView->ScrollBy(bottom - y - viewH);
        }
    }
}

void MainView::Update() {
    const float dt = engine::Time::deltaTime();
    // The "My music" tab follows its imports: a file queued, started, added or refused, a song
    // removed.
    if (curSongType == myMusicTab && songListView) {
        // The revision is compared for inequality, so several changes between two frames lead to
        // one refill. Refill is used instead of ReloadData so the rows don't slide in again at
        // each import step.
        const uint64_t rev = music::OwnMusicService::Instance().Revision();
        if (rev != ownRevision_) {
            ownRevision_ = rev;
            songListView->Refill(myMusicTab);
        }
    }
    if (curSongPic) {
        auto& tr = curSongPic->gameObject()->transform();
        Vec3 e = tr.localEulerAngles();
        // 10 degrees per second whatever the frame rate, so a full turn of the cover takes 36
        // seconds.
        e.z -= 10.0f * dt;
        tr.SetLocalEulerAngles(e);
    }
    // The countdown to the next life is shown only below 5 lives and without unlimited play;
    // otherwise its object is switched off.
    if (PlayerLocalData::Power() <= 4 && !PlayerLocalData::IsUnlimited()) {
        if (timeText) {
            timeText->gameObject()->SetActive(true);
            timeText->SetText(PlayerLocalData::GetEnergyTimeStr());
        }
        // The countdown text changes as time passes but the number of lives rarely does, so the
        // counters are refitted only when the shown text no longer matches.
        if (lifeText && lifeText->text() != std::to_string(PlayerLocalData::Power()) + "/5")
            RefreshDataText();
    } else if (timeText) {
        timeText->gameObject()->SetActive(false);
    }
    adBannerTime += dt;
    if (adBannerTime >= bannerEvery) {
        // The timer starts from zero again even if no manager is there, so the next try comes
        // after another full interval.
        adBannerTime = 0.0f;
        if (auto* admob = VintrelTools::AdmobManager::GetInstance()) admob->RequestBanner();
    }
    HandleDesktopKeys();
}

// Makes the "SongItem" component name known to the layout loader. Both RegisterMenuPanels and
// OnCreate call this, so a second call has to be harmless, and the check on the first line makes
// it so.
void RegisterMenuWidgets() {
    if (engine::ui::IsLayoutComponentRegistered("SongItem")) return;
    engine::ui::RegisterLayoutComponent(
        "SongItem", [](GameObject* go, const nlohmann::json&, engine::ui::LayoutContext&) {
            return go->AddComponent<SongItem>();
        });
}

// Ties the panel types MAIN and GRADE to their classes, so it has to run before the UI manager is
// asked to create either of them.
void RegisterMenuPanels() {
    RegisterMenuWidgets();
    UIManager::RegisterPanelClass<MainView>(UIType::MAIN);
    UIManager::RegisterPanelClass<GradePanel>(UIType::GRADE);
}

}  // namespace tavorix
