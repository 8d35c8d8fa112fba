#pragma once
// The energy shop (LIFESHOP): 5 energy for a rewarded video or for 100 coins, unlimited energy
// for money, and the countdown to the next free energy. Energy bought comes on top of what the
// player has (4 becomes 9); with 5 or more the shop says the energy is full.
//
//   UIManager::Instance()->ShowPanel(UIType::LIFESHOP, true);   // wherever energy runs out
//
// Widgets (layout "UIPanel/LifeShopPanel", paths in its "panel" block): lifeText, coinText,
// timeText, unlimitBtn (children "Text_value" and "Select"), and compSp, the sprite name of an
// owned button. Buttons call BuyClick(0) (the video), BuyClick(1) (coins), BuyClick(2) (the tap
// of a store button), CoinBtnClick and CloseClick; the store buttons name IAPUnlimitedSuccess,
// IAPUnlimitedFail and IAPUnlimitedRestore.
#include "engine/ui/graphic.h"
#include "services/iap_store.h"
#include "ui/ui_base.h"

namespace tavorix {

class LifeShop : public UIBase {
public:
    static constexpr int buyEnergy = 5;
    static constexpr int energyCoin = 100;
    static constexpr const char* unlimitedProduct = "buy_energy";

    engine::Ref<engine::ui::Text> lifeText, coinText, timeText;
    engine::Ref<engine::GameObject> unlimitBtn;
    engine::ui::SpritePtr compSp;

    void RefreshUI() override;
    void RefreshLife();
    void RefreshCoin();
    // 0: watch a video for energy; 1: pay coins for it; 2: a store button's tap.
    void BuyClick(int type);
    void IAPUnlimitedSuccess(const VintrelTools::Product& product);
    void IAPUnlimitedFail(const VintrelTools::Product& product,
                          VintrelTools::PurchaseFailureReason reason);
    void IAPUnlimitedRestore();
    void CoinBtnClick();
    void Update() override;
    void OnDestroy() override;

protected:
    void OnCreate() override;

private:
    void GrantUnlimited(const std::string& grantId);
};

}  // namespace tavorix
