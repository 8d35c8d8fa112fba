#pragma once
// The settings panel. Opened from a run's pause button (its in-game form) it stands over the
// paused run, and closing it hands the touch back to the run (ResumeTouch), so the next drag
// carries on where the run stopped. Opened from the menus it gives nothing back to a run. The
// settings themselves come with the settings screen.
//
//   UIManager::Instance()->ShowPanel(UIType::SETTING, true);
//   UIManager::Instance()->GetPanel<SetPanel>(UIType::SETTING)->SetIsGameing(true);  // the run
#include "ui/ui_base.h"

namespace tavorix {

class SetPanel : public UIBase {
public:
    void SetIsGameing(bool value) { isGameing_ = value; }
    bool IsGameing() const { return isGameing_; }
    void RefreshUI() override;
    void OnHide(bool animation) override;

protected:
    void OnCreate() override;

private:
    bool isGameing_ = false;
};

}  // namespace tavorix
