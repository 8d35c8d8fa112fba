#pragma once
// The coin shop (COINSHOP): two coin packs for money, 80 coins for a rewarded video, and the
// removal of ads for good (no banners, no interstitials; rewarded videos stay, the player asks
// for those). Money goes through the store buttons of the layout; only a purchase the store
// reports as complete grants anything.
//
//   UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);   // wherever coins run short
//
// Widgets (layout "UIPanel/CoinShopPanel", paths in its "panel" block): coinText, coinObj (the
// coin icon the flying coins head for), removeadBtn (children "Text_value" and "Select"), and
// compSp, the sprite name of an owned button. Buttons call BuyClick(0) (the video), BuyClick(3)
// (the tap of a store button) and CloseClick; the store buttons name IAPCoinSuccess_1,
// IAPCoinSuccess_2, IAPRemoveADSuccess, IAPCoinFail and IAPRemoveADRestore.
#include "engine/ui/graphic.h"
#include "services/iap_store.h"
#include "ui/ui_base.h"

namespace tavorix {

class CoinShop : public UIBase {
public:
    static constexpr int videoCoin = 80;
    static constexpr int firstPackCoin = 800;
    static constexpr int secondPackCoin = 1760;
    static constexpr const char* removeAdProduct = "remove_ad";

    engine::Ref<engine::ui::Text> coinText;
    engine::Ref<engine::GameObject> coinObj, removeadBtn;
    engine::ui::SpritePtr compSp;

    void RefreshUI() override;
    void RefreseCoin();
    // 0: watch a video for coins; 3: a store button's tap (the button runs the purchase).
    void BuyClick(int type);
    // A pack is paid once for its purchase (the product's transaction).
    void IAPCoinSuccess_1(const VintrelTools::Product& product = {});
    void IAPCoinSuccess_2(const VintrelTools::Product& product = {});
    void IAPRemoveADSuccess(const VintrelTools::Product& product);
    void IAPCoinFail(const VintrelTools::Product& product,
                     VintrelTools::PurchaseFailureReason reason);
    void IAPRemoveADRestore();

protected:
    void OnCreate() override;

private:
    void GrantCoinPack(const VintrelTools::Product& product, int coins, const char* event);
    void RemoveAds(const std::string& grantId);
    void PlayCoinFly();
};

}  // namespace tavorix
