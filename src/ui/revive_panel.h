#pragma once
// The revive offer that a run opens when the ball falls and it may still come back: a five
// second countdown (a tap anywhere takes a second off), a revive for 120 coins or for a rewarded
// video, and, once the time is up, the give-up option. The run waits for the answer, which the
// panel posts as Resurrect(true) or Resurrect(false); the countdown alone never ends the run.
//
//   UIManager::Instance()->ShowPanel(UIType::REVIVE, true);   // the run does this
//
// Widgets (layout "UIPanel/RevivePanel", paths in its "panel" block): cancelText, fillImage (a
// radial fill), timeText, coinText, revivecoinText. Buttons call CoinBtnClick, VideoBtnClic,
// CancelClick and TouchClick. Escape gives up once the give-up option shows.
#include <functional>
#include <string>

#include "engine/ui/graphic.h"
#include "ui/ui_base.h"

namespace tavorix {

class RevivePanel : public UIBase {
public:
    // The id of the run that asks (the game's links fill it in); a revive is paid once under it.
    // Unset or "", each opening makes one of its own.
    static inline std::function<std::string()> runId;
    float reviveTime = 0.0f;
    bool isTimeEnd = false;
    engine::Ref<engine::GameObject> cancelText;
    engine::Ref<engine::ui::Image> fillImage;
    engine::Ref<engine::ui::Text> timeText;
    engine::Ref<engine::ui::Text> coinText;
    engine::Ref<engine::ui::Text> revivecoinText;

    void RefreshUI() override;
    void Update() override;
    void OnDestroy() override;

    void CoinBtnClick();
    void VideoBtnClic();
    void CancelClick();
    // Back gives up once the give-up option shows; before that it does nothing (a stray key
    // must not cost the revive, nor reach the run below).
    bool BackClose() override {
        if (isTimeEnd && !answered_) CancelClick();
        return true;
    }
    void TouchClick();

    // Answered already since this opening (a second tap on a button, or a video that comes back
    // after the player gave up, must not answer twice).
    bool answered() const { return answered_; }

protected:
    void OnCreate() override;

private:
    void Revive();
    void RefreshCoin();
    bool answered_ = false;
    int opening_ = 0;  // counts openings, so a late video answers only the one it was asked in
    std::string run_;  // the run this opening revives
};

}  // namespace tavorix
