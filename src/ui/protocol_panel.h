#pragma once
// The terms screen (ProtocolPanel) over the title screen: until the player accepts the terms of
// service and the privacy policy ("IsAcceptProctol" 1) it covers the title at every launch, and
// declining quits the game. The two documents open in the browser from their settings
// ("termsUrl", "privacyUrl"); headless runs and tests only record the addresses
// (VintrelTools::PlatformTool::OpenedAddresses()).
//
// Widgets (layout "UIPanel/ProtocolPanel"): buttons call AcceptTouch, CloseClick, TermsTouch
// and PolicyTouch. The title scene (login_panel.h) creates it.
#include <string>

#include "ui/ui_base.h"

namespace tavorix {

class ProtocolPanel : public UIBase {
public:
    static constexpr const char* kLayout = "UIPanel/ProtocolPanel";
    static constexpr const char* termsSetting = "termsUrl";
    static constexpr const char* policySetting = "privacyUrl";

    void AcceptTouch();
    void CloseClick() override;
    void TermsTouch();
    void PolicyTouch();
    // Keys and a controller start on Accept.
    engine::GameObject* DefaultFocus() const override { return FindWidget("frame/btnAccept"); }

    // A document's address from its setting; "" (logged) when it is not set.
    static std::string DocumentUrl(const char* setting);

protected:
    void OnCreate() override;
};

}  // namespace tavorix
