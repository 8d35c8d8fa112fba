#include "ui/set_panel.h"

#include "events/event_manager.h"

namespace tavorix {

void SetPanel::OnHide(bool animation) {
    const bool wasOpen = gameObject()->activeSelf();
    UIBase::OnHide(animation);
    // Only a panel that was up gives the touch back: a hide of a closed panel changes nothing.
    if (wasOpen) GameSceneBus::Instance().PostNotification(GameSceneEvent::ResumeTouch, this);
}

}  // namespace tavorix
