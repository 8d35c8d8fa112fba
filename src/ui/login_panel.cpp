#include "ui/login_panel.h"

#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/music_name.h"
#include "download/download_mgr.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/render/animation_clip.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "player/save_manager.h"
#include "rules/ledger.h"
#include "services/admob_manager.h"
#include "services/fb_manager.h"
#include "player/audio_manager.h"
#include "ui/menu_links.h"
#include "ui/panel_support.h"
#include "ui/protocol_panel.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec3;

namespace {

constexpr float kLogoFrom = 0.2f;  // the logo's scale as the intro begins

// The title's figure: the logo pops in once ("animation"), then the ball keeps hopping
// ("animation2").
std::shared_ptr<engine::AnimationClip> TitleIntro() {
    auto c = std::make_shared<engine::AnimationClip>("animation", 0.8f, false);
    c->Add("logo", engine::AnimProperty::Scale,
           {{0.0f, Vec3(kLogoFrom)}, {0.5f, Vec3(1.12f)}, {0.8f, Vec3(1.0f)}},
           engine::KeyEase::Smooth);
    c->Add("ball", engine::AnimProperty::Scale,
           {{0.0f, Vec3(0.0f)}, {0.4f, Vec3(0.0f)}, {0.8f, Vec3(1.0f)}}, engine::KeyEase::Smooth);
    return c;
}

std::shared_ptr<engine::AnimationClip> TitleLoop() {
    auto c = std::make_shared<engine::AnimationClip>("animation2", 0.6f, true);
    // Squashed at mid-cycle: 1.15 wide and 0.88 high. The first and last keys are equal, so the
    // clip repeats without a jump.
    c->Add("ball", engine::AnimProperty::Scale,
           {{0.0f, Vec3(1.0f)}, {0.3f, Vec3(1.15f, 0.88f, 1.0f)}, {0.6f, Vec3(1.0f)}},
           engine::KeyEase::Smooth);
    c->Add("logo", engine::AnimProperty::Scale,
           {{0.0f, Vec3(1.0f)}, {0.3f, Vec3(1.03f)}, {0.6f, Vec3(1.0f)}}, engine::KeyEase::Smooth);
    return c;
}

void DropBy(GameObject* go, float dy) {
    if (!go) return;
    if (auto* rt = go->GetComponent<engine::ui::RectTransform>()) {
        engine::Vec2 p = rt->anchoredPosition();
        p.y -= dy;
        rt->SetAnchoredPosition(p);
    }
}

}  // namespace

// Takes the first entry that is neither null nor a promotion and returns its first level, or the
// song itself when it has no levels. Later songs are not tried.
SongDataPtr LoginPanel::FirstRunSong() {
    for (const SongDataPtr& s : DataManager::Instance()->GetAllSongList("normal")) {
        if (!s || s->isAd) continue;
        const auto& levels = DataManager::Instance()->GetLevelListBySongID(s->SongID);
        return levels.empty() ? s : levels.front();
    }
    return nullptr;
}

void LoginPanel::OnCreate() {
    startBtn = PanelObject("startBtn", true);
    facebookBtn = PanelObject("facebookBtn", true);
    appleBtn = PanelObject("appleBtn", true);
    if (GameObject* t = PanelObject("facebookCoinText", false))
        facebookCoinText = t->GetComponent<engine::ui::Text>();
    if (GameObject* fig = PanelObject("titleSkeleton", false)) {
        auto* s = fig->AddComponent<engine::SkeletonAnimation>();
        s->AddAnimationClip(TitleIntro());
        s->AddAnimationClip(TitleLoop());
        titleSkeleton = s;
    }
    BindAction("StartBtnClick", [this] { StartBtnClick(); });
    BindAction("FacebookTouch", [this] { FacebookTouch(); });
    BindAction("AppleLoginBtn", [this] { AppleLoginBtn(); });

    // In this order: answers of the kit and the server come back through the main-thread
    // queue, the save needs the player record, and the sync needs the save.
    Loom::Initialize();
    // The device's vibration goes through the platform tool, which needs no start. The game's
    // start has usually loaded the record already; loading it twice would only read it again.
    if (!PlayerLocalData::IsLoaded()) PlayerLocalData::InitData();
    SaveManager::Instance()->GetGameDataFromHttp();
}

void LoginPanel::Start() {
    // The platform sign-in exists on the maker's other platform only; the rest closes the gap.
    SetActiveOf(appleBtn.Get(), false);
    DropBy(facebookBtn.Get(), buttonDrop);
    DropBy(startBtn.Get(), buttonDrop);
    if (!nextScene.empty() && engine::SceneManager::IsRegistered(nextScene)) {
        asyScene = engine::SceneManager::LoadSceneAsync(nextScene);
        asyScene->allowSceneActivation = false;
    } else {
        engine::LogErrorF("title screen: no scene \"", nextScene, "\" to go on to");
    }
    AudioManager* audio = AudioManager::Instance();
    audio->SetBgmVolume(PlayerLocalData::BgmVolume());
    audio->PlayBGM();
    SetTextOf(facebookCoinText.Get(), "+" + std::to_string(GameConfig::facebookCoin));
    auto* fb = VintrelTools::FBManager::GetInstance();
    SetActiveOf(facebookBtn.Get(), !(fb && fb->IsLoggedIn()));
    if (titleSkeleton) {
        // Until the intro starts the figure holds its first pose (a small logo, no ball), so the
        // logo grows once instead of showing whole, snapping small and growing again.
        GameObject* figure = titleSkeleton->gameObject();
        if (GameObject* logo = figure->Find("logo")) logo->transform().SetLocalScale(Vec3(kLogoFrom));
        if (GameObject* ball = figure->Find("ball")) ball->transform().SetLocalScale(Vec3(0.0f));
        engine::Ref<engine::SkeletonAnimation> fig = titleSkeleton;
        Invoke(
            [fig] {
                if (engine::SkeletonAnimation* s = fig.Get()) {
                    s->SetAnimation("animation", false);
                    s->AddAnimation("animation2", true);
                }
            },
            titleClipDelay);
    }
    if (auto* ads = VintrelTools::AdmobManager::GetInstance()) ads->HideBanner();
}

void LoginPanel::StartBtnClick() {
    if (started_ || !asyScene) return;
    started_ = true;
    // What the start scene queued (song lists) gives way to what the game itself will fetch.
    DownloadMgr::Instance().ClearAllDownloads();
    SoundPlayer::Play(MusicName::btn);
    if (auto* b = startBtn->GetComponent<engine::ui::Button>()) b->SetInteractable(false);
    // Read once and captured by value, so the branch here and the one in the callback agree even
    // if the record changes during the load.
    const bool firstRun = PlayerLocalData::IsFirstPlay();
    UIManager* ui = UIManager::Instance();
    if (!firstRun) ui->ShowPanel(UIType::DOWNLOAD, false);
    // This screen is gone with its scene when the game scene is in: the rest belongs to the
    // panel manager.
    asyScene->completed = [firstRun] {
        UIManager* m = UIManager::Instance();
        if (firstRun) {
            // A first run ends at the download panel for its song; without a song it falls through
            // to the menus like a later run.
            if (SongDataPtr song = FirstRunSong()) {
                ShowSongPanel(UIType::DOWNLOAD, false, song);
                return;
            }
            engine::LogError("title screen: the song list is empty; the first run opens the menus");
        }
        m->HidePanel(UIType::DOWNLOAD, false);
        m->ShowPanel(UIType::MAIN, true);
        MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, nullptr);
    };
    // Must come after completed is set: releasing the load first could let it finish with no
    // callback in place.
    asyScene->allowSceneActivation = true;
}

void SocialSignInWithReward(std::function<void(bool)> done) {
    auto* fb = VintrelTools::FBManager::GetInstance();
    if (!fb) {
        engine::LogError("social sign-in: the service kit is not running");
        UIManager::Instance()->ShowTip(LoginPanel::loginFailedTip, 1.5f);
        if (done) done(false);
        return;
    }
    fb->Login([done](bool ok) {
        if (!ok) {
            UIManager::Instance()->ShowTip(LoginPanel::loginFailedTip, 1.5f);
            if (done) done(false);
            return;
        }
        // Paid once by its grant id: a second tap joins the login under way and hears its
        // answer here too.
        const LedgerAnswer paid =
            Ledger::Grant(Ledger::SignInRewardId(), Currency::Coin, GameConfig::facebookCoin);
        if (paid == LedgerAnswer::Paid) {
            MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, nullptr);
            UIManager::Instance()->ShowTip(
                "Got " + std::to_string(GameConfig::facebookCoin) + " coins.", 1.5f);
        } else {
            engine::LogInfoF("sign-in reward: ", LedgerAnswerName(paid));
        }
        SaveManager::Instance()->GetGameDataFromHttp();
        if (done) done(true);
    });
}

void LoginPanel::FacebookTouch() {
    SoundPlayer::Play(MusicName::btn);
    auto* fb = VintrelTools::FBManager::GetInstance();
    // Already signed in: the button just goes away, and no coins are granted.
    if (fb && fb->IsLoggedIn()) {
        SetActiveOf(facebookBtn.Get(), false);
        return;
    }
    // The answer may arrive after this panel is destroyed, so the callback captures a reference to
    // the button and tests it before use.
    engine::Ref<GameObject> button = facebookBtn;
    SocialSignInWithReward([button](bool ok) {
        if (GameObject* b = button.Get(); ok && b) b->SetActive(false);
    });
}

// Success here only hides the button: unlike SocialSignInWithReward, this callback adds no coins
// and fetches no save. The two strings that come with the answer are ignored.
void LoginPanel::AppleLoginBtn() {
    engine::Ref<GameObject> button = appleBtn;
    VintrelTools::AppleLogin::Instance()->Login(
        [button](bool ok, const std::string&, const std::string&) {
            if (!ok) {
                UIManager::Instance()->ShowTip(LoginPanel::loginFailedTip, 1.5f);
                return;
            }
            if (GameObject* b = button.Get()) b->SetActive(false);
        });
}

void RegisterLoginScene(const std::string& nextScene) {
    engine::SceneManager::Register(kLoginSceneName, [nextScene](engine::Scene&) {
        RegisterPanelWidgets();
        // A manager that already has its canvas is kept. The existence test comes first, so
        // Instance() is asked for a canvas only when there is a manager.
        if (!UIManager::InstanceIfExists() || !UIManager::Instance()->canvas())
            UIManager::CreateWithCanvas();
        GameObject* canvasGo = GameObject::Create("Canvas");
        canvasGo->AddComponent<engine::ui::RectTransform>();
        auto* canvas = canvasGo->AddComponent<engine::ui::Canvas>();
        // Under the manager's panels: the loading screen and the toasts lie over the title.
        canvas->sortingOrder = -1;
        auto* scaler = canvasGo->AddComponent<engine::ui::CanvasScaler>();
        scaler->uiScaleMode = engine::ui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
        scaler->referenceResolution = engine::Vec2(720.0f, 1280.0f);
        scaler->screenMatchMode = engine::ui::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight;
        // 0 matches the width alone: on a 1080 by 1920 screen the scale is 1080 / 720 = 1.5.
        scaler->matchWidthOrHeight = 0.0f;
        scaler->keepReferenceFrame = true;
        GameObject* title = engine::ui::LoadLayout(LoginPanel::kLayout, canvasGo);
        title->AddComponent<LoginPanel>()->nextScene = nextScene;
        GameObject* terms = engine::ui::LoadLayout(ProtocolPanel::kLayout, canvasGo);
        terms->AddComponent<ProtocolPanel>();
    });
}

}  // namespace tavorix
