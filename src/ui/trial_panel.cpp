/*
 * Runs the trial offer: a watched video is exchanged for trial runs, and the decline button is
 * held back by a fade. RefreshUI restarts that fade each time the panel is shown, and its
 * completion brings the button back. Both callbacks keep a Ref and ask it again when they run,
 * since the object may be gone by then.
 */
#include "ui/trial_panel.h"

#include "data/game_config.h"
#include "data/music_name.h"
#include "data/task_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "services/ad_controller.h"
#include "player/sound_player.h"
#include "ui/theme_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

void TrialPanel::OnCreate() {
    noText = FindWidget<engine::ui::Text>("frame/btnNo/Text");
    // The trial scene's own picture, when the run lends it.
    if (ThemePanel::looks.cardPicture)
        if (auto pic = ThemePanel::looks.cardPicture(GameConfig::trialThemeID, false))
            if (auto* img = FindWidget<engine::ui::Image>("frame/pic")) img->SetSprite(pic);
    BindAction("VideoBtnClic", [this] { VideoBtnClic(); });
    BindAction("CancelClick", [this] { CancelClick(); });
}

void TrialPanel::RefreshUI() {
    engine::ui::Text* t = noText.Get();
    if (!t) return;
    // Declining is offered only after a moment, once the offer has been seen.
    engine::GameObject* btn = t->gameObject()->parent();
    if (btn) btn->SetActive(false);
    // Killed without completing, so a fade left from an earlier opening cannot bring the button
    // back before the new delay is over.
    if (fade_) fade_->Kill(false);
    // Only the alpha is zeroed; the layout's text colour stays.
    engine::Vec4 c = t->color();
    c.w = 0.0f;
    t->SetColor(c);
    engine::Ref<engine::GameObject> button(btn);
    fade_ = engine::ui::DOFade(*t, 1.0f, noDelay)->OnComplete([button] {
        if (engine::GameObject* b = button.Get()) b->SetActive(true);
    });
}

void TrialPanel::VideoBtnClic() {
    SoundPlayer::Play(MusicName::btn);
    engine::Ref<TrialPanel> self(this);
    ThemePanel::RequestVideo(
        [self] {
            // The reward does not depend on the panel still existing; only the hiding does.
            PlayerLocalData::SetTrialThemeNum(1);
            if (self.Get()) UIManager::Instance()->HidePanel(UIType::TRIAL, true);
            TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
        },
        "video_trial_theme", "");
}

void TrialPanel::CancelClick() {
    SoundPlayer::Play(MusicName::btn);
    UIManager::Instance()->HidePanel(UIType::TRIAL, true);
}

}  // namespace tavorix
