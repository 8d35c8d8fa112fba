/*
 * Shows the result of a finished run and books it: best score, stars, tasks, coins and the
 * own-song board. RefreshUI is the entry; it fetches the run from resultSource, lets InitData book
 * and display it, then sets up the buttons and the video meter from the values InitData stored.
 * Three members guard the flow: opening_ numbers each fresh showing so delayed callbacks of an
 * earlier one can tell they are stale, booked_ stops a second booking, and leaving_ blocks further
 * taps once a way out is chosen. Ad answers are queued to the main thread and recheck this state
 * before paying.
 */
#include "ui/game_over_panel.h"

#include <algorithm>
#include <cctype>

#include "data/challenge_manager.h"
#include "data/data_manager.h"
#include "data/date_time.h"
#include "data/game_config.h"
#include "data/music_name.h"
#include "data/task_manager.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/tween/tween.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "music/own_board.h"
#include "player/audio_manager.h"
#include "player/player_local_data.h"
#include "player/sound_player.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/fb_manager.h"
#include "services/interstitial_pacing.h"
#include "services/our_ads_manager.h"
#include "services/our_game_analysis.h"
#include "services/promo_manager.h"
#include "ui/menu_links.h"
#include "ui/number_format.h"
#include "ui/panel_support.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec3;
using engine::ui::Image;
using engine::ui::Text;

namespace {

// Tells two layout mistakes apart: a missing object gives null, which callers treat as an optional
// widget that is absent, while an object that exists without the expected component throws a
// LayoutError naming the key.
template <class T>
T* Typed(GameObject* go, const std::string& key) {
    if (!go) return nullptr;
    T* t = go->GetComponent<T>();
    if (!t)
        throw engine::ui::LayoutError("GameOverPanel: '" + key +
                                      "' is not the right kind of widget");
    return t;
}

// Unlike Typed, a missing parent, path or component all give null here, so rows may leave out
// parts; callers must check the pointer or pass it to a helper such as SetTextOf.
Text* ChildText(GameObject* parent, const std::string& path) {
    GameObject* g = parent ? parent->Find(path) : nullptr;
    return g ? g->GetComponent<Text>() : nullptr;
}

Image* ChildImage(GameObject* parent, const std::string& path) {
    GameObject* g = parent ? parent->Find(path) : nullptr;
    return g ? g->GetComponent<Image>() : nullptr;
}

// The cast to unsigned char is needed because std::toupper is undefined for negative char values,
// which bytes outside ASCII can be. Only the first byte is changed and an empty string comes back
// as it was.
std::string Capitalised(std::string s) {
    if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// A null song matches no difficulty, so callers need no null check of their own before asking.
bool Is(const SongDataPtr& s, const char* difficulty) {
    return s && s->Difficulty == difficulty;
}

// The fill of an image as a tween target.
engine::TweenPtr DOFill(Image* img, float to, float seconds) {
    // Both lambdas keep the raw image pointer and use it on every step, so img must not be null;
    // the callers test their bar before they call.
    return engine::DOFloat([img] { return img->fillAmount(); },
                           [img](float v) { img->SetFillAmount(v); }, to, seconds, img, img);
}

// The grey, lit, star and crown pictures of the result icons.
constexpr const char* starsSp[4] = {"icon_star_gray", "icon_crown_gray", "icon_star", "icon_crown"};

}  // namespace

void GameOverPanel::OnCreate() {
    // Ad answers reach the panel through the main-thread queue.
    Loom::Initialize();
    // The lambda joins lookup and type check: `required` goes to PanelObject, and Typed then turns
    // an object without a Text into a LayoutError. Optional members may stay null, which is why
    // later code reaches them through null-tolerant helpers.
    auto text = [this](const char* key, bool required) {
        return Typed<Text>(PanelObject(key, required), key);
    };
    songNameText = text("songNameText", true);
    songDiffText = text("songDiffText", false);
    scoreText = text("scoreText", true);
    scoreBestText = text("scoreBestText", true);
    addCoinText = text("addCoinText", false);
    coinText = text("coinText", false);
    videoCoinText = text("videoCoinText", false);
    videoProText = text("videoProText", false);
    newScoreSp = PanelObject("newScoreObj", false);  // the new-best badge
    coinObj = PanelObject("coinObj", false);
    ranking = PanelObject("ranking", false);
    themeTip = PanelObject("themeTip", false);
    songItem = PanelObject("songItem", false);
    adItem = PanelObject("adItem", false);
    btnPlay = PanelObject("btnPlay", true);
    btnAgain = PanelObject("btnAgain", true);
    btnHome = PanelObject("btnHome", true);
    btnCoinUnlock = PanelObject("btnCoinUnlock", true);
    btnVideoUnlock = PanelObject("btnVideoUnlock", true);
    closeBtn = PanelObject("closeBtn", false);
    imgNode = PanelObject("imgNode", false);
    imgVideoNode = PanelObject("imgVideoNode", false);
    videoBox = PanelObject("videoBox", false);
    videoBtn = PanelObject("videoBtn", false);
    thanksText = PanelObject("thanksText", false);
    videoProgress = Typed<Image>(PanelObject("videoProgress", false), "videoProgress");
    // Each entry is the path of one result icon with a "gray" and a "lit" child. Both lists get an
    // entry per icon even when a child image is missing (a null one), so the same index means the
    // same icon in starGrayObjs and starImgObjs. An entry that is no string or leads nowhere stops
    // the creation with a LayoutError.
    if (const nlohmann::json* stars = PanelField("stars"); stars && stars->is_array()) {
        for (const auto& path : *stars) {
            if (!path.is_string()) throw engine::ui::LayoutError("GameOverPanel: bad 'stars'");
            GameObject* icon = gameObject()->Find(path.get<std::string>());
            if (!icon)
                throw engine::ui::LayoutError("GameOverPanel: no star icon at " +
                                              path.get<std::string>());
            starGrayObjs.emplace_back(ChildImage(icon, "gray"));
            starImgObjs.emplace_back(ChildImage(icon, "lit"));
        }
    }
    BindAction("GameAgain", [this] { GameAgain(); });
    BindAction("GamePlayNext", [this] { GamePlayNext(); });
    BindAction("CloseClick", [this] { CloseClick(); });
    BindAction("CoinVideoBtnClick", [this] { CoinVideoBtnClick(); });
    BindAction("VideoUnlock", [this] { VideoUnlock(); });
    BindAction("CoinUnlock", [this] { CoinUnlock(); });
    BindAction("NoThanks", [this] { NoThanks(); });
    BindAction("BtnRankClick", [this] { BtnRankClick(); });
    BindAction("NextSongClick", [this] { NextSongClick(); });
    // Both listeners are registered under `this`, the key OnDestroy removes them by.
    MainSceneBus::Instance().AddListener(MainSceneEvent::RefreshCoinLife, this,
                                         [this](engine::Component*) { RefreshCoin(); });
    // isGetVideoCoin means that the player has just had a video, or that another sender asked for
    // the same treatment: GameAgain, NextSongClick, GamePlayNext and CloseClick skip their
    // interstitial while it is set. RefreshUI clears it for every new run.
    MainSceneBoolBus::Instance().AddListener(
        MainSceneEvent::OverShowBottom, this,
        [this](engine::Component*, bool v) { isGetVideoCoin = v; });
}

// The buses are singletons that outlive the panel and their handlers capture `this`, so leaving
// them registered would let a later event call into a destroyed panel.
void GameOverPanel::OnDestroy() {
    MainSceneBus::Instance().RemoveListener(this);
    MainSceneBoolBus::Instance().RemoveListener(this);
}

void GameOverPanel::RefreshCoin() {
    SetFittedText(coinText.Get(), FormatN0(PlayerLocalData::Coin()));
}

// The order here matters: reset the flags and widgets, fetch the run, book it through InitData,
// and only then choose buttons and meter, since those read the star count InitData has stored.
// OnHide sets leaving_, so the showing after a hide passes the early return and counts as a new
// run.
void GameOverPanel::RefreshUI() {
    // Shown again while this run's results are up: they are booked already.
    if (booked_ && !leaving_) return;
    // Callbacks started by Invoke or an ad remember this number as `asked` and do nothing when it
    // has moved on, so a slow one cannot alter the next run's screen.
    ++opening_;
    booked_ = false;
    leaving_ = false;
    isGetVideoCoin = false;
    SetActiveOf(closeBtn.Get(), false);
    SetActiveOf(themeTip.Get(), false);
    SetActiveOf(newScoreSp.Get(), false);
    referralSong.reset();
    AudioManager::Instance()->PlayBGM();
    SetStarIcons(false, 0);

    results_ = resultSource ? resultSource() : RunResult{};
    // Without a song there is nothing to book or replay, so only the home and close buttons are
    // left. booked_ stays false, and the next showing asks resultSource again. Everything below
    // may rely on curSong being set.
    if (!results_.CurrentSong) {
        engine::LogError("game over: no results of a run to show");
        curSong.reset();
        SetActiveOf(btnPlay.Get(), false);
        SetActiveOf(btnAgain.Get(), false);
        SetActiveOf(btnCoinUnlock.Get(), false);
        SetActiveOf(btnVideoUnlock.Get(), false);
        SetActiveOf(btnHome.Get(), true);
        SetActiveOf(closeBtn.Get(), true);
        return;
    }
    InitData(results_);
    booked_ = true;
    VintrelTools::InterstitialPacing::RunFinished();
    BtnRefresh();
    CheckGameOverVideo(results_);

    // An own song is never the trial song, whatever its title.
    const std::string name = curSong->isOwnSong ? std::string() : curSong->SongName;
    // At most one of the two prompts comes up, the trial theme first. The rating waits 1.2 s and
    // is dropped if the player has started to leave or another run is showing by then.
    if (PlayerLocalData::CanShowTrialTheme(name)) {
        UIManager::Instance()->ShowPanel(UIType::TRIAL, true);
    } else if (!PlayerLocalData::IsFirstPlay() && PlayerLocalData::CanShowRate()) {
        const int asked = opening_;
        Invoke(
            [this, asked] {
                if (opening_ == asked && !leaving_) ShowRate();
            },
            1.2f);
    }
    // Cleared only after the rating check above; clearing it earlier would let the rating prompt
    // appear after the very first run.
    if (PlayerLocalData::IsFirstPlay()) PlayerLocalData::SetIsFirstPlay(false);

    if (VintrelTools::AdmobManager* admob = VintrelTools::AdmobManager::GetInstance()) {
        // The banner needs a screen taller than 16:9. A 1080 x 2340 screen gives 2.167 against
        // 1.778 and shows it; 1080 x 1920 gives exactly 16:9 and hides it. The 1e-3 margin keeps
        // float rounding from pushing an exact 16:9 screen over the limit.
        const float ratio = float(engine::Screen::height()) / float(engine::Screen::width());
        if (ratio > 1280.0f / 720.0f + 1e-3f)
            admob->ShowBanner();
        else
            admob->HideBanner();
    }
    // Picks the crown or star pictures for this run; an endless run without a crown still shows
    // stars. Passing 0 lit is right because InitData's timers switch the icons on later, the first
    // after 0.9 s.
    SetStarIcons(results_.Crown > 0 && Is(curSong, SongDifficulty::Endless), 0);
}

// starsSp holds the grey pair at 0 and 1 and the lit pair at 2 and 3, with the crown second in
// each, so crowns select 1 and 3. Icons with an index below `lit` are shown lit, the others only
// grey.
void GameOverPanel::SetStarIcons(bool crowns, int lit) {
    for (size_t i = 0; i < starGrayObjs.size(); ++i) {
        if (Image* g = starGrayObjs[i].Get()) g->SetSprite(starsSp[crowns ? 1 : 0]);
        if (Image* l = starImgObjs.size() > i ? starImgObjs[i].Get() : nullptr) {
            l->SetSprite(starsSp[crowns ? 3 : 2]);
            l->gameObject()->SetActive(int(i) < lit);
        }
    }
}

// Writes the run into the stored progress as well as onto the screen, so it must run once per run;
// RefreshUI's booked_ check sees to that. r.CurrentSong must not be null. Old values such as the
// best score and stored stars are read before they are replaced, because both the display and the
// rewards depend on the difference.
void GameOverPanel::InitData(const RunResult& r) {
    curSong = r.CurrentSong;
    // The id keys the coin reward further down. A run that brings no id gets a fresh serial, so
    // its reward cannot collide with that of another run.
    runId_ = r.RunId.empty() ? Ledger::NewSerial() : r.RunId;
    SongData& song = *curSong;
    const bool endless = Is(curSong, SongDifficulty::Endless);
    int stars = r.Star;
    // For an endless level the number counts crowns once there is at least one: 2 crowns with 3
    // stars give 2, while no crown with 3 stars gives 3 star icons to light.
    if (endless) stars = r.Crown > 0 ? r.Crown : std::min(r.Star, 3);
    starsEarned = stars;

    SetTextOf(addCoinText.Get(), "+ " + std::to_string(r.ExtraCoinNum));
    SetTextOf(videoCoinText.Get(), "+" + std::to_string(videoCoin));
    SetTextOf(songNameText.Get(), song.SongName);
    SetTextOf(songDiffText.Get(), Capitalised(song.Difficulty));
    SetTextOf(scoreBestText.Get(), "Best: " + FormatN0(song.LevelScore()));
    SetTextOf(scoreText.Get(), "0");
    ScoreAction(r.Score, 0);

    // The lit icons come in one by one with their sounds.
    static constexpr const char* starSounds[3] = {MusicName::star_01, MusicName::star_02,
                                                  MusicName::star_03};
    static constexpr float starDelays[3] = {0.9f, 1.2f, 1.8f};
    // There are three sounds and three delays, so the count is capped at 3 before it is used as an
    // index. With 2 stars, icons 0 and 1 appear after 0.9 s and 1.2 s.
    const int lit = std::min(stars, 3);
    for (int k = 0; k < lit; ++k)
        Invoke(
            [this, k] {
                SoundPlayer::Play(starSounds[k]);
                if (size_t(k) < starImgObjs.size())
                    if (Image* l = starImgObjs[size_t(k)].Get()) {
                        l->gameObject()->SetActive(true);
                        engine::Transform& tr = l->gameObject()->transform();
                        tr.SetLocalScale(Vec3(1.6f));
                        engine::DOScale(tr, 1.0f, 0.25f)->SetEase(engine::Ease::OutBack);
                    }
            },
            starDelays[k]);

    // The old best is already on the screen at this point; the new one is stored at once but shown
    // with the badge a second later, so the player sees it being beaten. An equal score is no new
    // best.
    if (r.Score > song.LevelScore()) {
        song.SetLevelScore(r.Score);
        const int best = r.Score;
        Invoke(
            [this, best] {
                SetTextOf(scoreBestText.Get(), "Best: " + FormatN0(best));
                if (GameObject* badge = newScoreSp.Get()) {
                    badge->SetActive(true);
                    badge->transform().SetLocalScale(Vec3(0.2f));
                    engine::DOScale(badge->transform(), 1.0f, 0.35f)
                        ->SetEase(engine::Ease::OutBack);
                }
            },
            1.0f);
    }

    const int stored = song.LevelStar();
    // Stars, star tasks and the daily reward are given for improvement only. Repeating a level
    // with the same or a lower result skips the whole block, though its coins and its own-board
    // entry are still booked below.
    if (stars > stored) {
        const bool daily = song.isDailySong;
        // The daily challenge asks for all three crowns on its endless level. CompleteToday may
        // answer with 0, in which case nothing was paid.
        if (endless && daily && r.Crown > 2) {
            const int paid = ChallengeManager::Instance()->CompleteToday();
            if (paid > 0) engine::LogInfoF("daily challenge completed: ", paid, " notes");
        }
        // Own songs keep their stars to themselves: the star total opens the built-in songs and
        // scenes, which importing any file may not buy.
        if (Is(curSong, SongDifficulty::Normal) && !daily && !song.isOwnSong) {
            // Only the gain is added: going from 1 stored star to 3 adds 2, so replaying a level
            // cannot raise the total beyond what its best result is worth.
            Ledger::AddStars(stars - stored);
            const int first = GameConfig::themeStarID[0];
            const float fill =
                float(PlayerLocalData::PlayerStar() + PlayerLocalData::GetThemeStarVideo(first)) /
                float(GameConfig::themeStarValue[0]);
            ShowThemeTip(r.Star, fill);
        }
        TaskManager* tasks = TaskManager::Instance();
        tasks->AddCompValueByType(TaskType::SCORE, r.Score);
        // Counts the first time a level reaches three. For an endless level, three together with
        // r.Crown >= 1 can only mean three crowns, so one or two crowns, or three stars without a
        // crown, do not advance the crown task.
        if (stars == 3 && stored <= 2) {
            if (!endless)
                tasks->AddCompValueByType(TaskType::STAR, 1);
            else if (r.Crown >= 1)
                tasks->AddCompValueByType(TaskType::CROWN, 1);
        }
        // An endless level's stored value counts crowns, so a run without one stores 0 even when
        // it lit three star icons. Storing the 3 would make a later run with one or two crowns
        // look like no improvement.
        song.SetLevelStar(endless && r.Crown <= 0 ? 0 : stars);
    }

    // The run's coins are paid once for the run, however often its results are shown.
    if (r.ExtraCoinNum > 0)
        Ledger::Grant(Ledger::RunRewardId(runId_, "coins"), Currency::Coin, r.ExtraCoinNum);
    RefreshCoin();

    // Place 0 means the run has no place on the board and is drawn as "-". The place must be known
    // before RefreshRank below, which passes own songs on to RefreshOwnRank. Stars are recorded
    // for normal runs and crowns for endless ones, with the other field left at 0.
    ownPlace = 0;
    if (song.isOwnSong)
        ownPlace = music::OwnBoard(engine::DataDir())
                       .Book(song.contentHash,
                             music::OwnRun{song.Difficulty, r.Score, endless ? 0 : stars,
                                           endless ? r.Crown : 0, Clock::Now().ToText()});

    // The suggestion is kept in nextSong_ so that the row drawn now and a later tap on it mean the
    // same song, whatever happens to the playing index in between.
    nextSong_ = PlayerLocalData::GetNextPlaySongData(PlayerLocalData::GetPlayingSongIdx());
    RefreshNextSongRow();
    RefreshRank();
    // Has to follow RefreshRank: that sets item4 active again, and a visible ad row must hide it
    // afterwards.
    RefreshAdItem(false);
}

// `show` puts the row up, while false only refreshes one that is already visible and otherwise
// keeps it hidden. With no promo service, no apps to promote or no AdItem component the row goes
// away, and the leaderboard's last row is left as it is.
void GameOverPanel::RefreshAdItem(bool show) {
    GameObject* row = adItem.Get();
    if (!row) return;
    auto* promo = VintrelTools::PromoManager::GetInstance();
    auto* item = row->GetComponent<VintrelTools::AdItem>();
    // The row takes the place of the leaderboard excerpt's last row, which it hides while it is
    // shown (the excerpt sets its rows afresh at every opening).
    GameObject* last = ranking.Get() ? ranking.Get()->Find("item4") : nullptr;
    if (!promo || promo->appList.empty() || !item || !(show || row->activeSelf())) {
        row->SetActive(false);
        return;
    }
    row->SetActive(true);
    SetActiveOf(last, false);
    item->RereshData();
}

// Counts up by calling itself every 0.01 s, with `num` as the value reached so far and ScoreStep
// giving the size of each step. Once the next step would pass the score, the exact score is
// written and the text gives a short bounce, so the display never overshoots. A score of 0 or less
// goes straight to that end.
void GameOverPanel::ScoreAction(int score, int num) {
    Text* text = scoreText.Get();
    if (!text) return;
    // Added in 64 bits so that a step beyond a score near the int limit cannot overflow; the value
    // is cast back to int only after it is known not to exceed the score.
    const int64_t next = int64_t(num) + ScoreStep(score);
    if (next > score || score <= 0) {
        text->SetText(FormatN0(score));
        engine::Transform& tr = text->gameObject()->transform();
        auto seq = engine::Sequence::Create();
        seq->Append(engine::DOScale(tr, 1.1f, 0.1f)->SetEase(engine::Ease::OutBack))
            ->Append(engine::DOScale(tr, 1.0f, 0.1f));
        seq->SetLink(text);
        return;
    }
    text->SetText(FormatN0(next));
    const int asked = opening_;
    Invoke(
        [this, score, next, asked] {
            if (opening_ == asked) ScoreAction(score, int(next));
        },
        0.01f);
}

// Slides a banner in from above with the progress towards the next star theme, and unlocks that
// theme when the stars suffice. The grant is made before the animation starts, so closing the
// panel halfway costs the player nothing. The sequence is linked to the tip.
void GameOverPanel::ShowThemeTip(int runStars, float startFill) {
    GameObject* tip = themeTip.Get();
    if (!tip) return;
    GameObject* parent = gameObject()->transform().parent()
                             ? gameObject()->transform().parent()->gameObject()
                             : gameObject();
    float h = 640.0f;
    // h is half the parent's height, or 640 without a RectTransform. A parent 1280 high gives 640:
    // the tip is parked at y = 740, above the top edge at 640, and slides down to 540.
    if (auto* rt = parent->GetComponent<engine::ui::RectTransform>()) h = rt->rect().height * 0.5f;
    tip->SetActive(true);
    tip->transform().SetLocalPosition(Vec3(0.0f, h + 100.0f, 0.0f));

    int target = -1;
    // Stops at the first star theme still locked, so one call grants one theme at most. If both
    // are owned, target stays -1 and the tip remains parked out of view.
    for (int i = 0; i < 2 && target < 0; ++i)
        if (!PlayerLocalData::GetThemeUnlock(GameConfig::themeStarID[size_t(i)])) target = i;
    Image* bar = ChildImage(tip, "Image_bg/Image_progress");
    if (bar) bar->SetFillAmount(std::clamp(startFill, 0.0f, 1.0f));
    if (target < 0) return;
    const int id = GameConfig::themeStarID[size_t(target)];
    // Stars earned through videos for this theme count on top of the player's total, so `have` can
    // exceed `need`; the fill further down is therefore capped at 1.
    const int have = PlayerLocalData::PlayerStar() + PlayerLocalData::GetThemeStarVideo(id);
    const int need = GameConfig::themeStarValue[size_t(target)];
    if (Image* pic = ChildImage(tip, "Imagepic"))
        pic->SetSprite(target == 0 ? "icon_star" : "icon_crown");
    SetTextOf(ChildText(tip, "Text_tip"), "Collect " + std::to_string(need) + " stars to unlock");
    SetTextOf(ChildText(tip, "Image_bg/Text_value"),
              std::to_string(have) + "/" + std::to_string(need));
    bool complete = false;
    if (have >= need) {
        if (target == 1 && bar) bar->SetFillAmount(0.0f);
        Ledger::GrantItem(Ledger::UnlockId(OwnedItem::Theme, id), OwnedItem::Theme, id);
        PlayerLocalData::SetSelectTheme(id, true);
        complete = true;
    }
    GameObject* done = tip->Find("complete");
    SetActiveOf(done, false);
    engine::Transform& tr = tip->transform();
    auto seq = engine::Sequence::Create();
    // The wait grows with the stars so that the tip follows the icons: 3 stars wait 2 s. It then
    // slides in over 0.5 s while the bar fills for 1 s, stays for 3 s and slides out again.
    seq->AppendInterval(0.5f * float(runStars) + 0.5f);
    seq->Append(engine::DOLocalMove(tr, Vec3(0.0f, h - 100.0f, 0.0f), 0.5f));
    if (bar) seq->Join(DOFill(bar, std::min(1.0f, float(have) / float(need)), 1.0f));
    if (complete && done)
        seq->AppendCallback([done] {
            done->SetActive(true);
            done->transform().SetLocalScale(Vec3(0.3f));
            engine::DOScale(done->transform(), 1.0f, 0.3f)->SetEase(engine::Ease::OutBack);
        });
    seq->AppendInterval(3.0f);
    seq->Append(engine::DOLocalMove(tr, Vec3(0.0f, h + 100.0f, 0.0f), 0.5f));
    seq->SetLink(tip);
}

// Own songs are ranked against the player's earlier runs, kept per file content and difficulty.
// The list is read after InitData has booked the current run, so that run can appear in the rows
// too. Row item0 always shows the current run, at the place in ownPlace.
void GameOverPanel::RefreshOwnRank() {
    GameObject* rows = ranking.Get();
    if (!rows) return;
    const std::vector<music::OwnRun> runs =
        music::OwnBoard(engine::DataDir()).Runs(curSong->contentHash, curSong->Difficulty);
    static constexpr const char* medals[3] = {"icon_medal_1", "icon_medal_2", "icon_medal_3"};
    auto fill = [&](GameObject* row, int position, const std::string& name, int score) {
        Image* img = ChildImage(row, "Image_rank");
        Text* num = ChildText(row, "Text_rank");
        // Places 1 to 3 show a medal instead of a number. The lower bound matters: an unplaced run
        // has position 0, and medals[position - 1] would then read before the array.
        const bool hasMedal = position >= 1 && position <= 3;
        if (img) {
            img->gameObject()->SetActive(hasMedal);
            if (hasMedal) img->SetSprite(medals[position - 1]);
        }
        if (num) {
            num->gameObject()->SetActive(!hasMedal);
            num->SetText(position == 0 ? "-" : std::to_string(position));
        }
        SetTextOf(ChildText(row, "Text_name"), name);
        SetFittedText(ChildText(row, "Text_score"), FormatN0(score) + " pts");
    };
    if (GameObject* row = rows->Find("item0")) fill(row, ownPlace, "This run", results_.Score);
    for (int i = 1; i <= 4; ++i) {
        GameObject* row = rows->Find("item" + std::to_string(i));
        if (!row) continue;
        const bool has = size_t(i) <= runs.size();
        row->SetActive(has);
        if (!has) continue;
        const music::OwnRun& run = runs[size_t(i - 1)];
        // Keeps the part of the time text before the first space. Without a space, find gives npos
        // and substr returns the whole text.
        fill(row, i, "You, " + run.at.substr(0, run.at.find(' ')), run.score);
    }
}

void GameOverPanel::RefreshRank() {
    if (curSong->isOwnSong) {
        RefreshOwnRank();
        return;
    }
    RankManager* rm = RankManager::Instance();
    rm->RandomListData(35000, 65000, curSong->SongID);
    myData = RankData{};
    myData.score = curSong->LevelScore();
    myData.Person.userId = GameConfig::myLocalId;
    VintrelTools::FBManager* fb = VintrelTools::FBManager::GetInstance();
    // signedIn includes the null check of fb, so the code guarded by it may use fb directly. A
    // login whose name is still empty counts as signed out and shows "You".
    const bool signedIn = fb && fb->IsLoggedIn() && !fb->GetUserInfo().name.empty();
    myData.Person.name = signedIn ? fb->GetUserInfo().name : "You";
    // Adds the player's entry only when the list has none yet. If the index is still negative
    // afterwards, the row below shows "99+" instead of a place.
    if (rm->MyRankIndex() < 0) rm->AddMyRank(myData);
    GameObject* rows = ranking.Get();
    if (!rows) return;
    static constexpr const char* medals[3] = {"icon_medal_1", "icon_medal_2", "icon_medal_3"};
    auto medal = [&](GameObject* row, int position) {
        Image* img = ChildImage(row, "Image_rank");
        Text* num = ChildText(row, "Text_rank");
        const bool hasMedal = position >= 1 && position <= 3;
        if (img) {
            img->gameObject()->SetActive(hasMedal);
            if (hasMedal) img->SetSprite(medals[position - 1]);
        }
        if (num) num->gameObject()->SetActive(!hasMedal);
        return num;
    };
    const std::vector<RankData>& list = rm->RankDataList();
    if (GameObject* row = rows->Find("item0")) {
        SetTextOf(ChildText(row, "Text_name"), myData.Person.name);
        SetFittedText(ChildText(row, "Text_score"), FormatN0(myData.score) + " pts");
        if (Image* avatar = ChildImage(row, "Image_avatar"))
            if (signedIn)
                if (auto sp = fb->GetAvatarSp()) avatar->SetSprite(sp);
        const int index = rm->MyRankIndex();
        // The index starts at 0, so index 2 is place 3: the player's own row then passes 0 to
        // medal() and shows the number "3", while places 1 and 2 show their medals.
        const int position = index < 0 ? 0 : index + 1;
        // The player's own row shows medals for the first two places only.
        Text* num = medal(row, position <= 2 ? position : 0);
        SetTextOf(num, position == 0 ? "99+" : std::to_string(position));
    }
    for (int i = 1; i <= 4; ++i) {
        GameObject* row = rows->Find("item" + std::to_string(i));
        if (!row) continue;
        const bool has = size_t(i) < list.size();
        row->SetActive(has);
        if (!has) continue;
        const RankData& d = list[size_t(i)];
        Text* num = medal(row, i <= 3 ? i : 0);
        SetTextOf(num, std::to_string(i));
        SetFittedText(ChildText(row, "Text_score"), FormatN0(d.score) + " pts");
        SetTextOf(ChildText(row, "Text_name"), d.Person.name);
    }
}

// Picks the main action: a daily song offers only the way home, a normal level with three stars
// offers the endless level of the same song (play, or unlock by coins or video), and anything else
// offers a replay. It reads the stored star count, so it must run after InitData; the run that
// earns the third star then offers the endless level at once.
void GameOverPanel::BtnRefresh() {
    for (GameObject* b :
         {btnPlay.Get(), btnAgain.Get(), btnHome.Get(), btnCoinUnlock.Get(), btnVideoUnlock.Get()})
        SetActiveOf(b, false);
    if (curSong->isDailySong) {
        SetActiveOf(btnHome.Get(), true);
        return;
    }
    SongDataPtr endless;
    if (Is(curSong, SongDifficulty::Normal) && curSong->LevelStar() >= 3)
        for (const SongDataPtr& s : DataManager::Instance()->GetLevelListBySongID(curSong->SongID))
            if (Is(s, SongDifficulty::Endless)) {
                endless = s;
                break;
            }
    if (!endless) {
        SetActiveOf(btnAgain.Get(), true);
        return;
    }
    // Remembered for GamePlayNext, CoinUnlock and VideoUnlock, which do nothing while it is null.
    referralSong = endless;
    for (GameObject* b : {btnPlay.Get(), btnCoinUnlock.Get(), btnVideoUnlock.Get()})
        SetTextOf(ChildText(b, "Text_mode"), modeStrs[2]);
    if (PlayerLocalData::IsSongUnlock(*endless)) {
        SetActiveOf(btnPlay.Get(), true);
        if (Image* icon = ChildImage(btnPlay.Get(), "Image_icon"))
            icon->SetSprite("icon_mode_endless");
    } else if (endless->UnlockType == SongUnlockType::Coin) {
        SetActiveOf(btnCoinUnlock.Get(), true);
        SetTextOf(ChildText(btnCoinUnlock.Get(), "Text_value"), FormatN0(endless->UnlockNum));
    } else if (endless->UnlockType == SongUnlockType::Video) {
        SetActiveOf(btnVideoUnlock.Get(), true);
    }
}

// Fills a meter that is stored across runs and, when full, offers a video for coins. Three stars
// add 0.25 and each endless crown another 0.25: a normal three-star run moves it from 0.5 to 0.75,
// and three crowns with three stars fill it from empty. A run that adds nothing goes straight to
// the close button.
void GameOverPanel::CheckGameOverVideo(const RunResult& r) {
    float gain = 0.0f;
    if (Is(curSong, SongDifficulty::Endless) && r.Crown > 0) gain += 0.25f * float(r.Crown);
    if (r.Star > 2) gain += 0.25f;
    auto showClose = [this] {
        SetActiveOf(imgVideoNode.Get(), false);
        SetActiveOf(imgNode.Get(), true);
        SetActiveOf(closeBtn.Get(), true);
    };
    if (gain <= 0.0f) {
        showClose();
        return;
    }
    const float p = PlayerLocalData::GetGameOverVideoPro();
    SetActiveOf(imgVideoNode.Get(), true);
    if (videoProgress) videoProgress->SetFillAmount(p);
    SetTextOf(videoProText.Get(), FormatP0(p));
    SetActiveOf(videoBtn.Get(), false);
    SetActiveOf(thanksText.Get(), false);
    SetActiveOf(imgNode.Get(), false);
    for (GameObject* g : {imgVideoNode.Get(), videoBox.Get()})
        if (g) {
            g->transform().SetLocalScale(Vec3(0.0f));
            engine::DOScale(g->transform(), 1.0f, 0.1f);
        }
    Image* bar = videoProgress.Get();
    const int asked = opening_;
    // The small tolerance lets a sum that rounding left just under 1 count as full. Exactly 1 is
    // then stored, because CoinVideoBtnClick refuses to pay while the stored value is below 1.
    if (p + gain >= 1.0f - 1e-4f) {
        PlayerLocalData::SetGameOverVideoPro(1.0f);
        auto full = [this] {
            SetActiveOf(videoBtn.Get(), true);
            SetTextOf(videoProText.Get(), FormatP0(1.0));
            if (GameObject* t = thanksText.Get()) {
                // "No, thanks" grows in slowly, so the video is seen first.
                t->SetActive(true);
                t->transform().SetLocalScale(Vec3(0.0f));
                engine::DOScale(t->transform(), 1.0f, 4.0f);
            }
        };
        // Without a bar in the layout there is no tween to wait for, so the final state is set
        // directly; otherwise the video button would never appear.
        if (bar)
            DOFill(bar, 1.0f, 0.5f)->OnComplete(full);
        else
            full();
        return;
    }
    const float now = p + gain;
    // Stored before the animation, so a player who leaves while the bar is moving keeps the gain.
    // The box then stays 2 s after the fill, shrinks for 0.2 s, and showClose brings up the close
    // button.
    PlayerLocalData::SetGameOverVideoPro(now);
    auto shown = [this, now, asked, showClose] {
        SetTextOf(videoProText.Get(), FormatP0(now));
        Invoke(
            [this, asked, showClose] {
                if (opening_ != asked) return;
                if (GameObject* box = videoBox.Get())
                    engine::DOScale(box->transform(), 0.0f, 0.2f)->OnComplete(showClose);
                else
                    showClose();
            },
            2.0f);
    };
    if (bar)
        DOFill(bar, now, 0.5f)->OnComplete(shown);
    else
        shown();
}

// Empties the meter and brings up the ordinary buttons. The paid path in CoinVideoBtnClick ends
// here as well, so the meter starts again from 0 whether the video was watched or declined.
void GameOverPanel::NoThanks() {
    PlayerLocalData::SetGameOverVideoPro(0.0f);
    SetActiveOf(imgVideoNode.Get(), false);
    SetActiveOf(imgNode.Get(), true);
    SetActiveOf(closeBtn.Get(), true);
}

void GameOverPanel::CoinVideoBtnClick() {
    VintrelTools::AdController* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogError("coin video: the ad service is not running");
        return;
    }
    engine::Ref<GameOverPanel> self(this);
    const int asked = opening_;
    // The reward id is made at the tap and travels with the request, so every answer to this one
    // request carries the same id to the ledger.
    const std::string grant =
        Ledger::VideoRewardId("video_get_coin_gameover", Ledger::NextRequest());
    ads->_ShowRewardAd(
        [self, asked, grant](bool success, VintrelTools::AdType) {
            if (!success) return;
            // The ad's answer is handled on the main thread, where widgets and player data may be
            // touched. The panel may be gone by then, hence the Ref instead of `this`.
            Loom::QueueOnMainThread([self, asked, grant] {
                GameOverPanel* p = self.Get();
                // The meter is spent once: a second answer, or one for an earlier screen, pays
                // nothing.
                if (!p || p->opening_ != asked || PlayerLocalData::GetGameOverVideoPro() < 1.0f)
                    return;
                // Nothing is shown or counted unless the ledger says Paid. The meter is emptied by
                // NoThanks only after that, so a refused grant leaves the offer standing.
                if (Ledger::Grant(grant, Currency::Coin, videoCoin) != LedgerAnswer::Paid) return;
                p->isGetVideoCoin = true;
                p->RefreshCoin();
                if (GameObject* target = p->coinObj.Get(); target && MenuLinks::collectCoins) {
                    GameObject* root = p->gameObject();
                    MenuLinks::collectCoins(
                        root, engine::Vec3(0.0f),
                        root->transform().InverseTransformPoint(target->transform().position()),
                        target);
                }
                UIManager::Instance()->ShowTip("Got " + std::to_string(videoCoin) + " coins.",
                                               1.5f);
                p->NoThanks();
                TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                p->RefreshAdItem(true);
            });
        },
        "video_get_coin_gameover", "");
}

// Returns true when the run may not start, and has then already shown the tip and opened the
// energy shop; callers just return. They ask before setting leaving_, so the buttons still work
// when the player comes back from the shop.
bool GameOverPanel::LackOfEnergy() {
    if (PlayerLocalData::Power() > 0 || PlayerLocalData::IsUnlimited()) return false;
    if (curSong && curSong->isOwnSong) return false;  // own songs cost no energy
    UIManager::Instance()->ShowTip("Lack of energy.", 1.5f);
    UIManager::Instance()->ShowPanel(UIType::LIFESHOP, true);
    return true;
}

// An interstitial may come between the tap and the new run. When AdMob has one loaded, it is
// requested and the run restarts without waiting for its answer. Otherwise the in-house ad is
// shown with the music paused, and the restart waits for its callback. Neither is shown after a
// video.
void GameOverPanel::GameAgain() {
    if (leaving_) return;
    SoundPlayer::Play(MusicName::btn);
    if (LackOfEnergy()) return;
    leaving_ = true;
    VintrelTools::AdmobManager* admob = VintrelTools::AdmobManager::GetInstance();
    const bool loaded = admob && admob->IsLoadInterstitial();
    if (!loaded) {
        if (isGetVideoCoin) {
            Restart();
            return;
        }
        AudioManager::Instance()->PauseBGM();
        engine::Ref<GameOverPanel> self(this);
        VintrelTools::OurAdsManager::Instance()->ShowInterstitial([self](bool) {
            Loom::QueueOnMainThread([self] {
                // The music is resumed before the panel is looked up, so it comes back even if the
                // panel was destroyed during the ad.
                AudioManager::Instance()->PlayBGM();
                if (GameOverPanel* p = self.Get()) p->Restart();
            });
        });
        return;
    }
    if (!isGetVideoCoin)
        if (VintrelTools::AdController* ads = VintrelTools::AdController::Instance())
            ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
    Restart();
}

// Reuses the loaded game scene through GameSceneEvent::Restart instead of going through the
// preparation panel, so the energy is charged here. Own songs cost none and pass an empty name for
// the trial theme, as in RefreshUI.
void GameOverPanel::Restart() {
    const bool own = curSong && curSong->isOwnSong;
    if (!own) Ledger::Spend(Currency::Power, 1, "run again");  // NotEnough at 0: played all the same
    if (curSong) PlayerLocalData::DeUseTrialTheme(own ? std::string() : curSong->SongName);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, this);
    UIManager::Instance()->HideAllPanel(false);
}

// The lock shown is that of the song's first level, the same one NextSongClick tests, so the row
// and the tap agree. A lock that is neither coin nor video is described in stars. It is also
// called after an unlock, which turns the lock icon into the play icon.
void GameOverPanel::RefreshNextSongRow() {
    GameObject* item = songItem.Get();
    if (!item) return;
    const SongDataPtr& next = nextSong_;
    item->SetActive(bool(next));
    if (!next) return;
    SetTextOf(ChildText(item, "Text_name"), next->SongName);
    const SongDataPtr first = SongItem::FirstLevel(next);
    const bool unlocked = PlayerLocalData::IsSongUnlock(*first);
    std::string info = Capitalised(next->Difficulty);
    const char* icon = "icon_play";
    if (!unlocked && first->UnlockType == SongUnlockType::Coin) {
        info += " - " + FormatN0(first->UnlockNum) + " coins";
        icon = "icon_coin";
    } else if (!unlocked && first->UnlockType == SongUnlockType::Video) {
        info += " - watch a video";
        icon = "icon_video";
    } else if (!unlocked) {
        info += " - " + FormatN0(first->UnlockNum) + " stars";
        icon = "icon_lock";
    }
    SetTextOf(ChildText(item, "Text_info"), info);
    if (GameObject* go = item->Find("go"))
        if (auto* img = go->GetComponent<engine::ui::Image>()) img->SetSprite(std::string(icon));
}

// A locked song is handed to SongItem::TapLocked and the panel stays open; only the row is redrawn
// when that calls back. For an open one the playing index moves on before the level starts,
// because the following result screen works out its own suggestion from that index.
void GameOverPanel::NextSongClick() {
    if (leaving_ || !nextSong_) return;
    const SongDataPtr first = SongItem::FirstLevel(nextSong_);
    if (!PlayerLocalData::IsSongUnlock(*first)) {
        engine::Ref<GameOverPanel> self(this);
        SongItem::TapLocked(first, true, true, [self] {
            if (GameOverPanel* p = self.Get()) p->RefreshNextSongRow();
        });
        return;
    }
    if (LackOfEnergy()) return;
    SoundPlayer::Play(MusicName::btn);
    leaving_ = true;
    if (!isGetVideoCoin)
        if (VintrelTools::AdController* ads = VintrelTools::AdController::Instance())
            ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
    PlayerLocalData::SetPlayingSongIdx(nextSong_->listIndex);
    UIManager::Instance()->HidePanel(UIType::GAMEOVER, false);
    const SongDataPtr level = SongItem::LevelToPlay(nextSong_);
    // playSong may take over the start by returning true. If it is not set or declines, the
    // preparation panel is opened; GamePlayNext does the same.
    if (!(playSong && playSong(level))) ShowSongPanel(UIType::DOWNLOAD, true, level);
}

// Starts the endless level offered by BtnRefresh, either from the play button or right after an
// unlock. The playing index is left alone, since the level belongs to the same song.
void GameOverPanel::GamePlayNext() {
    if (leaving_) return;
    if (LackOfEnergy()) return;
    if (!referralSong) return;
    leaving_ = true;
    if (!isGetVideoCoin)
        if (VintrelTools::AdController* ads = VintrelTools::AdController::Instance())
            ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
    UIManager::Instance()->HidePanel(UIType::GAMEOVER, false);
    if (!(playSong && playSong(referralSong))) ShowSongPanel(UIType::DOWNLOAD, true, referralSong);
}

void GameOverPanel::CoinUnlock() {
    if (leaving_ || !referralSong) return;
    const int level = referralSong->LevelID;
    // Price and item go to the ledger in one call, so there is no step between them where coins
    // are gone and the level is still locked. NotEnough leads to the coin shop; any other refusal
    // is only logged and leaves the screen unchanged.
    const LedgerAnswer paid =
        Ledger::BuyItem(Currency::Coin, referralSong->UnlockNum, OwnedItem::Song, level,
                        Ledger::UnlockId(OwnedItem::Song, level));
    if (paid == LedgerAnswer::NotEnough) {
        SoundPlayer::Play(MusicName::btn);
        UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);
        UIManager::Instance()->ShowTip("Lack of coin.", 1.5f);
        return;
    }
    if (paid != LedgerAnswer::Paid) {
        engine::LogInfoF("unlock of ", level, ": ", LedgerAnswerName(paid));
        return;
    }
    SoundPlayer::Play(MusicName::unlock);
    UIManager::Instance()->ShowTip("Unlock success!", 1.5f);
    RefreshCoin();
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
    VintrelTools::OurGameAnalysis::Event("coin_unlock_song", std::to_string(curSong->SongID));
    TaskManager::Instance()->AddCompValueByType(TaskType::UNLOCKSONG, 1);
    SongDataPtr keep = referralSong;
    // Redrawn before the start is tried: if GamePlayNext stops for lack of energy, the play button
    // has already replaced the unlock button. The song is put back afterwards so the start does
    // not depend on BtnRefresh finding it again.
    BtnRefresh();
    referralSong = keep;
    GamePlayNext();
}

void GameOverPanel::VideoUnlock() {
    if (leaving_ || !referralSong) return;
    VintrelTools::AdController* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogError("unlock video: the ad service is not running");
        return;
    }
    engine::Ref<GameOverPanel> self(this);
    const int asked = opening_;
    ads->_ShowRewardAd(
        [self, asked](bool success, VintrelTools::AdType) {
            if (!success) return;
            Loom::QueueOnMainThread([self, asked] {
                GameOverPanel* p = self.Get();
                // All conditions are tested anew, since the player may have left, or another run
                // may be showing, by the time the video's answer arrives.
                if (!p || p->opening_ != asked || p->leaving_ || !p->referralSong) return;
                const int level = p->referralSong->LevelID;
                // Only a Paid answer counts towards the tasks and starts the level; the id names
                // the level, not the request, as in CoinUnlock.
                if (Ledger::GrantItem(Ledger::UnlockId(OwnedItem::Song, level), OwnedItem::Song,
                                      level) != LedgerAnswer::Paid)
                    return;
                TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                SoundPlayer::Play(MusicName::unlock);
                UIManager::Instance()->ShowTip("Unlock success!", 1.5f);
                TaskManager::Instance()->AddCompValueByType(TaskType::UNLOCKSONG, 1);
                SongDataPtr keep = p->referralSong;
                p->BtnRefresh();
                p->referralSong = keep;
                p->isGetVideoCoin = true;  // just watched a video: no interstitial on top
                p->GamePlayNext();
            });
        },
        "video_unlock_song", curSong ? std::to_string(curSong->SongID) : "");
}

// leaving_ is set before anything else, so a second tap or the back key during the hide animation
// cannot ask for another ad or open the menu twice.
void GameOverPanel::CloseClick() {
    if (leaving_) return;
    leaving_ = true;
    if (!isGetVideoCoin)
        if (VintrelTools::AdController* ads = VintrelTools::AdController::Instance())
            ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
    UIManager::Instance()->HidePanel(UIType::GAMEOVER, true);
    GoToMain();
}

// The game scene is told to end before the menu appears. A daily song returns to the challenge
// panel it belongs to, other songs to the main menu. The two refresh events come last, so
// listeners added while that panel is being shown receive them too.
void GameOverPanel::GoToMain() {
    GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, this);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, this);
    const bool daily = curSong && curSong->isDailySong;
    UIManager::Instance()->ShowPanel(daily ? UIType::CHALLENGE : UIType::MAIN, true);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::TaskRedRefresh, this);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::DailyRedRefresh, this);
}

void GameOverPanel::BtnRankClick() {
    SoundPlayer::Play(MusicName::btn);
    ShowSongPanel(UIType::RANK, true, curSong);
}

void GameOverPanel::ShowRate() {
    UIBase* rate = UIManager::Instance()->ShowPanel(UIType::RATE, true);
    // The rating panel is shared with the exit dialog; SetIsExit(false) selects the use that does
    // not quit. The cast gives null when the panel is missing or of another type.
    if (auto* exit = dynamic_cast<ExitModePanel*>(rate)) exit->SetIsExit(false);
}

void GameOverPanel::OnHide(bool animation) {
    // Read before the base class hides the panel, so it tells whether the panel was up. Hiding one
    // that was already closed must not pause music that another screen is playing.
    const bool wasOpen = gameObject()->activeSelf();
    UIBase::OnHide(animation);
    if (wasOpen) AudioManager::Instance()->PauseBGM();
    // Also covers hides that did not come from a button of this panel: without it the next showing
    // would still count as the same booked run, and RefreshUI would return early.
    leaving_ = true;
}

// The order gives the priority: playing on comes before replaying, unlocking and going home.
// activeInHierarchy also rules out buttons whose parent is hidden, such as while the video box is
// shown; with none visible the result is null.
engine::GameObject* GameOverPanel::DefaultFocus() const {
    for (const auto& b : {btnPlay, btnAgain, btnCoinUnlock, btnVideoUnlock, btnHome})
        if (GameObject* g = b.Get(); g && g->activeInHierarchy()) return g;
    return nullptr;
}

// Back acts like the close button, but only while a booked run is on screen and no way out has
// been chosen. The answer is true in either case.
bool GameOverPanel::BackClose() {
    if (booked_ && !leaving_) CloseClick();
    return true;
}

}  // namespace tavorix
