#pragma once
// The trial offer (TRIAL): shown once, by the game-over screen after a run of the trial song
// while the trial scene is still locked. A watched video gives the next three runs the trial
// scene (the player record counts them, the song preparation applies them); the decline text
// appears only after a few seconds.
//
//   UIManager::Instance()->ShowPanel(UIType::TRIAL, true);
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "ui/ui_base.h"

namespace tavorix {

class TrialPanel : public UIBase {
public:
    static constexpr float noDelay = 3.5f;  // s until the decline text shows

    engine::Ref<engine::ui::Text> noText;  // the decline button's text

    void RefreshUI() override;
    void VideoBtnClic();
    void CancelClick();
    void CloseClick() override { CancelClick(); }
    bool BackClose() override {
        CancelClick();
        return true;
    }

protected:
    void OnCreate() override;

private:
    engine::TweenPtr fade_;
};

}  // namespace tavorix
