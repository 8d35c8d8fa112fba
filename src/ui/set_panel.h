#pragma once
// The settings panel. Opened from a run's pause button it stands over the paused run; closing it
// hands the touch back to the run (ResumeTouch), so the next drag carries on where the run
// stopped. The settings themselves come with the settings screen.
#include "ui/ui_base.h"

namespace tavorix {

class SetPanel : public UIBase {
public:
    void OnHide(bool animation) override;
};

}  // namespace tavorix
