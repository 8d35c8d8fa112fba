#pragma once
// The VIP offer (VIP): VIP status for money, which removes the ads (banners and
// interstitials), counts every song as unlocked and unlocks the VIP scene (theme 7). The buy
// button gives way to the "owned" badge once the player is VIP.
//
//   UIManager::Instance()->ShowPanel(UIType::VIP, true);   // the theme screen's VIP cards
//
// Widgets (layout "UIPanel/VIPPanel", paths in its "panel" block): btnBuy (a store button that
// names IAPVIPSuccess and IAPVIPFail), btnHave, and a restore button naming IAPVIPRestore.
// CloseClick closes it.
#include "services/iap_store.h"
#include "ui/ui_base.h"

namespace tavorix {

class VIPPanel : public UIBase {
public:
    static constexpr int vipTheme = 7;
    static constexpr const char* vipProduct = "buy_vip";

    engine::Ref<engine::GameObject> btnBuy, btnHave;

    void RefreshUI() override;
    void IAPVIPSuccess(const VintrelTools::Product& product);
    void IAPVIPFail(const VintrelTools::Product& product,
                    VintrelTools::PurchaseFailureReason reason);
    // Gives VIP back when the store owns it (a new device); the toast comes either way.
    void IAPVIPRestore();

protected:
    void OnCreate() override;

private:
    void GrantVIP(const std::string& grantId);
};

}  // namespace tavorix
