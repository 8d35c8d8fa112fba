/*
 * Runs the daily box from its drop to the payout. RefreshUI resets the panel, drops the box and
 * brings up the two options a second later. CancelClick and VideoBtnClic both pay through PayBox
 * and, once that succeeds, set collectReward and pass the sum to Openbox, whose timers fly the
 * coin, show the toast and close the panel. collectReward stops a second choice within one
 * opening; the day's grant id stops a second payment across openings.
 */
#include "ui/daily_panel.h"

#include "data/task_manager.h"
#include "engine/log.h"
#include "engine/tween/tween.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "player/player_local_data.h"
#include "player/sound_player.h"
#include "rules/ledger.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec3;

void DailyPanel::OnCreate() {
    box = FindWidget("frame/box");
    coinIcon = FindWidget("frame/coinIcon");
    cancelText = FindWidget("frame/cancelText");
    videoBtn = FindWidget("frame/videoBtn");
    coinText = FindWidget<engine::ui::Text>("frame/coinText");
    coinObj = FindWidget("frame/coinObj");
    flyCoin = FindWidget("frame/flyCoin");
    BindAction("CancelClick", [this] { CancelClick(); });
    BindAction("VideoBtnClic", [this] { VideoBtnClic(); });
    BindAction("CloseClick", [this] { CloseClick(); });
}

void DailyPanel::SetOptionsVisible(bool on) {
    if (coinText) coinText->gameObject()->SetActive(on);
    for (GameObject* g : {cancelText.Get(), videoBtn.Get(), coinIcon.Get()})
        if (g) g->SetActive(on);
}

// Stops the tween on the box before starting another, because the idle bob loops without end and
// would go on pulling at the scale. Any name besides "box" and "box2" gets the opening swell, from
// 1.0 to 1.25.
void DailyPanel::PlayBox(const std::string& anim) {
    boxAnim = anim;
    GameObject* b = box.Get();
    if (!b) return;
    engine::Transform& tr = b->transform();
    engine::Tweens::Kill(&tr);
    if (anim == "box") {
        // Drops in, then settles into the idle bob.
        tr.SetLocalScale(Vec3(0.6f, 0.6f, 1.0f));
        engine::Ref<DailyPanel> self(this);
        engine::DOScale(tr, 1.0f, 0.4f)
            ->SetLink(b)
            ->SetEase(engine::Ease::OutBack)
            ->OnComplete([self] {
                // When the drop ends the panel may be gone or the box already opening; the bob
                // must not start then.
                if (DailyPanel* p = self.Get())
                    if (p->boxAnim == "box") p->PlayBox("box2");
            });
    } else if (anim == "box2") {
        engine::DOScale(tr, Vec3(1.05f, 0.95f, 1.0f), 0.5f)
            ->SetLink(b)
            ->SetLoops(-1, engine::LoopType::Yoyo);
    } else {
        tr.SetLocalScale(Vec3(1.0f));
        engine::DOScale(tr, 1.25f, 0.3f)->SetLink(b)->SetEase(engine::Ease::OutBack);
    }
}

void DailyPanel::RefreshUI() {
    collectReward = false;
    if (coinText) coinText->SetText("+" + std::to_string(GetCoin()));
    SetOptionsVisible(false);
    if (GameObject* f = flyCoin.Get()) f->SetActive(false);
    PlayBox("box");
    Invoke([this] { ObjVisible(); }, 1.0f);
}

void DailyPanel::ObjVisible() {
    SetOptionsVisible(true);
}

bool DailyPanel::PayBox(int coin) {
    // One clock reading serves both the grant id and the stored time, so a payment at the turn of
    // the day cannot be booked under two dates.
    const DateTime now = Clock::Now();
    const LedgerAnswer a = Ledger::Grant(Ledger::DailyBoxId(now), Currency::Coin, coin);
    if (a != LedgerAnswer::Paid) {
        engine::LogInfoF("daily box: ", LedgerAnswerName(a));
        return false;
    }
    PlayerLocalData::SetDailyTime(now);
    return true;
}

void DailyPanel::CancelClick() {
    if (collectReward) return;
    SoundPlayer::Play("tap");
    if (!PlayerLocalData::CanShowDaily()) return;
    if (!PayBox(GetCoin())) return;
    collectReward = true;
    Openbox(GetCoin());
}

void DailyPanel::VideoBtnClic() {
    if (collectReward) return;
    SoundPlayer::Play("tap");
    // Nothing is held while the video runs: a video that is skipped or never answers leaves
    // both options open, and the day's grant id keeps the box from paying twice.
    engine::Ref<DailyPanel> self(this);
    video.Ask(videoPlacement, "", [self](int64_t) {
        // The video may finish after the day's box was taken some other way.
        if (!PlayerLocalData::CanShowDaily()) return;
        // PayBox is static and the panel is held weakly, so the coins are paid even when the panel
        // has gone; just the opening animation is left out then.
        DailyPanel* p = self.Get();
        if (p && p->collectReward) return;
        if (!PayBox(videoCoin)) return;
        SoundPlayer::Play("getgold");
        if (p) {
            p->collectReward = true;
            p->Openbox(videoCoin);
        }
        TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
    });
}

// Pays nothing: the callers have paid already. Counted from this call, the coin leaves at 0.5 s
// and lands at 1.0 s, when the toast appears, and the panel closes at 2.0 s.
void DailyPanel::Openbox(int coin) {
    PlayBox("box_open");
    SetOptionsVisible(false);
    Invoke(
        [this] {
            GameObject* f = flyCoin.Get();
            GameObject* target = coinObj.Get();
            if (!f || !target || !box) return;
            f->SetActive(true);
            f->transform().SetLocalPosition(box->transform().localPosition());
            engine::DOLocalMove(f->transform(), target->transform().localPosition(), 0.5f)
                ->SetLink(f)
                ->SetEase(engine::Ease::InQuad);
        },
        0.5f);
    Invoke(
        [coin] { UIManager::Instance()->ShowTip("Got " + std::to_string(coin) + " coins.", 1.5f); },
        1.0f);
    Invoke([this] { CloseClick(); }, 2.0f);
}

void DailyPanel::CloseClick() {
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
    UIManager::Instance()->HidePanel(UIType::DAILY, true);
}

}  // namespace tavorix
