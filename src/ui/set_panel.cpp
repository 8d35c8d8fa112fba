#include "ui/set_panel.h"

#include "events/event_manager.h"
#include "ui/menu_links.h"

namespace tavorix {

namespace {
void LinkForMenus() {
    // The menus open this panel without knowing its class; they say which form through here.
    MenuLinks::settingIsGameing = [](UIBase* p, bool value) {
        if (auto* s = dynamic_cast<SetPanel*>(p)) s->SetIsGameing(value);
    };
}
}  // namespace

void SetPanel::OnCreate() {
    LinkForMenus();
}

void SetPanel::RefreshUI() {
    LinkForMenus();
}

void SetPanel::OnHide(bool animation) {
    const bool wasOpen = gameObject()->activeSelf();
    UIBase::OnHide(animation);
    // Only the in-game form that was up gives the touch back: a hide of a closed panel, or of
    // the menus' form, leaves the run alone.
    if (wasOpen && isGameing_) {
        isGameing_ = false;
        GameSceneBus::Instance().PostNotification(GameSceneEvent::ResumeTouch, this);
    }
}

}  // namespace tavorix
