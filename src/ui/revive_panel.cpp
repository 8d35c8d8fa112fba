/*
 * Handles one revive offer at a time: RefreshUI resets it, Update counts it down, and the button
 * handlers settle it. The flag answered_ is the latch they share: Revive and CancelClick set it,
 * and the coin, video and cancel handlers look at it before anything else. The coin path goes from
 * the ledger's payment straight to Revive, while the video path goes through the ad's callback and
 * the main-thread queue, so it carries the opening's number to recognise a late answer. Either
 * answer hides the panel first and then posts the Resurrect event.
 */
#include "ui/revive_panel.h"

#include <algorithm>

#include "data/game_config.h"
#include "data/music_name.h"
#include "data/task_manager.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/our_game_analysis.h"
#include "ui/number_format.h"
#include "ui/panel_support.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace tavorix {

namespace {

// Turns a found object into the widget wanted on it. A null object passes through as null, which
// leaves room for widgets looked up as not required; an object that lacks the component throws, so
// a layout mistake shows when the panel is made.
template <class T>
T* Typed(engine::GameObject* go, const char* key) {
    if (!go) return nullptr;
    T* t = go->GetComponent<T>();
    if (!t)
        throw engine::ui::LayoutError(std::string("RevivePanel: '") + key +
                                      "' is not the right kind of widget");
    return t;
}

}  // namespace

void RevivePanel::OnCreate() {
    // Ad answers reach the panel through the main-thread queue.
    Loom::Initialize();
    cancelText = PanelObject("cancelText", true);
    fillImage = Typed<engine::ui::Image>(PanelObject("fillImage", true), "fillImage");
    timeText = Typed<engine::ui::Text>(PanelObject("timeText", true), "timeText");
    coinText = Typed<engine::ui::Text>(PanelObject("coinText", false), "coinText");
    revivecoinText =
        Typed<engine::ui::Text>(PanelObject("revivecoinText", false), "revivecoinText");
    // Written once, at creation, since the price does not change between openings: 120 coins read
    // "-120".
    SetTextOf(revivecoinText.Get(), "-" + std::to_string(GameConfig::reviveCoin));
    BindAction("CoinBtnClick", [this] { CoinBtnClick(); });
    BindAction("VideoBtnClic", [this] { VideoBtnClic(); });
    BindAction("CancelClick", [this] { CancelClick(); });
    BindAction("TouchClick", [this] { TouchClick(); });
    MainSceneBus::Instance().AddListener(MainSceneEvent::RefreshCoinLife, this,
                                         [this](engine::Component*) { RefreshCoin(); });
}

// The listener added in OnCreate captures this, so it must leave the bus before the panel is gone.
void RevivePanel::OnDestroy() {
    MainSceneBus::Instance().RemoveListener(this);
}

void RevivePanel::RefreshCoin() {
    SetFittedText(coinText.Get(), FormatN0(PlayerLocalData::Coin()));
}

void RevivePanel::RefreshUI() {
    SetActiveOf(cancelText.Get(), false);
    SetActiveOf(FindWidget("frame/hint"), true);
    reviveTime = GameConfig::reviveTime;
    isTimeEnd = false;
    answered_ = false;
    ++opening_;
    // The ledger id of a coin revive is built from run_, so it has to be settled before a button
    // can be pressed.
    run_ = runId ? runId() : std::string();
    if (run_.empty()) run_ = Ledger::NewSerial();
    SetTextOf(timeText.Get(), FormatF0(reviveTime));
    if (fillImage) fillImage->SetFillAmount(1.0f);
    RefreshCoin();
}

void RevivePanel::Update() {
    if (!isTimeEnd) {
        reviveTime -= engine::Time::deltaTime();
        if (reviveTime <= 0.0f) {
            // Time is up: the run waits for the player's choice, now with the give-up option.
            SetActiveOf(cancelText.Get(), true);
            // Nothing is left to hurry: the hint gives way to the give-up option.
            SetActiveOf(FindWidget("frame/hint"), false);
            isTimeEnd = true;
            reviveTime = 0.0f;
            SetTextOf(timeText.Get(), "0");
            if (fillImage) fillImage->SetFillAmount(0.0f);
        } else {
            SetTextOf(timeText.Get(), FormatF0(reviveTime));
            // With a five second countdown and 2 seconds left, the fill is 2 / 5 = 0.4.
            if (fillImage) fillImage->SetFillAmount(reviveTime / GameConfig::reviveTime);
        }
    }
}

// Shortens the wait without drawing it: the next Update shows the new time. A tap at 0.4 s leaves
// -0.6, which Update then takes as the end of the countdown and sets back to 0.
void RevivePanel::TouchClick() {
    SoundPlayer::Play(MusicName::btn);
    if (reviveTime > 0.0f) {
        reviveTime -= 1.0f;
    } else {
        reviveTime = 0.0f;
        if (fillImage) fillImage->SetFillAmount(0.0f);
    }
}

void RevivePanel::CoinBtnClick() {
    if (answered_) return;
    const LedgerAnswer paid =
        Ledger::Spend(Currency::Coin, GameConfig::reviveCoin, "revive", Ledger::ReviveId(run_));
    // Too few coins leaves answered_ false, so the offer still stands when the player comes back
    // from the shop.
    if (paid == LedgerAnswer::NotEnough) {
        UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);
        return;
    }
    if (paid != LedgerAnswer::Paid) {
        // This run's coin revive was bought already: it is not sold twice.
        engine::LogInfoF("coin revive: ", LedgerAnswerName(paid));
        return;
    }
    VintrelTools::OurGameAnalysis::Event("coin_revive");
    SoundPlayer::Play(MusicName::pay);
    RefreshCoin();
    Revive();
}

void RevivePanel::VideoBtnClic() {
    if (answered_) return;
    SoundPlayer::Play(MusicName::btn);
    VintrelTools::AdController* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogError("revive video: the ad service is not running");
        return;
    }
    engine::Ref<RevivePanel> self(this);
    // The number is copied now because opening_ moves on with the next RefreshUI: a video asked
    // for in opening 3 that ends during opening 4 finds 4 != 3 and is dropped.
    const int asked = opening_;
    ads->_ShowRewardAd(
        [self, asked](bool success, VintrelTools::AdType) {
            if (!success) return;  // a failed video leaves the offer as it was
            Loom::QueueOnMainThread([self, asked] {
                RevivePanel* p = self.Get();
                // Only the offer it was asked in, and only while that offer still waits.
                if (!p || p->opening_ != asked || p->answered_ || !p->gameObject()->activeSelf())
                    return;
                TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                p->Revive();
            });
        },
        "video_revive", "");
}

// Shared end of the coin and video paths. The latch is set before the calls that follow, so that
// nothing they set off can answer the offer again.
void RevivePanel::Revive() {
    answered_ = true;
    TaskManager::Instance()->AddCompValueByType(TaskType::REVIVE, 1);
    UIManager::Instance()->HidePanel(UIType::REVIVE, false);
    GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::Resurrect, this, true);
}

// Also reached from BackClose. Setting answered_ here is what makes a video still on its way find
// the offer closed.
void RevivePanel::CancelClick() {
    if (answered_) return;
    answered_ = true;
    SoundPlayer::Play(MusicName::btn);
    UIManager::Instance()->HidePanel(UIType::REVIVE, true);
    GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::Resurrect, this, false);
}

}  // namespace tavorix
