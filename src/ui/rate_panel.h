#pragma once
// The rating prompt and the back key's exit dialog, one panel (RATE, not stacked) in two modes.
//
// Rating prompt (SetIsExit(false), opened by the game-over screen): the five stars light up
// left to right and go dark together once; the player taps a star. Four or fewer say "Thank
// you!", five opens the game's page in the store; either way the player counts as rated
// ("IsRate") and the prompt never comes back. "Not now" appears after 3 s and puts the prompt
// off for 48 hours ("ShowRateTime").
//
// Exit dialog (SetIsExit(true), Escape on the main view): "Exit" quits the game, the close
// button goes back to it without putting the rating prompt off. A player who has not rated yet
// gets the stars here too (adExitNode); one who has sees a farewell instead (adNode).
//
//   auto* p = UIManager::Instance()->ShowPanel(UIType::RATE, true);
//   dynamic_cast<ExitModePanel*>(p)->SetIsExit(true);
//
// Widgets (layout "UIPanel/RatePanel", paths in its "panel" block): rateNode, adExitNode,
// adNode (each of the first two holds the star buttons "Button1" to "Button5"), closeBtn,
// titleText, exitText, notText; "starsSp" names the empty and the full star sprite.
#include <array>
#include <vector>

#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/sprite.h"
#include "ui/ui_base.h"

namespace tavorix {

class RatePanel : public UIBase, public ExitModePanel {
public:
    static constexpr const char* rateTitle = "Rate";
    static constexpr const char* exitTitle = "Exit";
    static constexpr const char* thanksTip = "Thank you!";
    static constexpr const char* storeApp = "com.android.vending";
    static constexpr float notNowAfter = 3.0f;  // s before the not-now choice shows

    std::array<engine::ui::SpritePtr, 2> starsSp;  // 0 empty, 1 full
    std::vector<engine::ui::Image*> starsBtn;      // the stars of the node shown
    engine::Ref<engine::GameObject> rateNode, adExitNode, adNode, closeBtn, exitText, notText;
    engine::Ref<engine::ui::Text> titleText;
    int starNum = 1;
    bool isExit = false;

    static void Register();

    void SetIsExit(bool exit) override;
    void StarTouch(int stars);
    void CloseClick() override;
    void NoNowClick();
    // Back: the exit dialog closes as its close button does, the prompt as "Not now".
    bool BackClose() override;
    void Exit();

    // The wave of the stars is under way (tests).
    bool StarWavePlaying() const;

protected:
    void OnCreate() override;

private:
    void PlayStarWave();
    void KillStarWave();
    void ShowStars(int lit);
    std::vector<engine::TweenPtr> wave_;
    engine::TweenPtr notFade_;
};

}  // namespace tavorix
