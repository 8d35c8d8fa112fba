#pragma once
// The store purchase buttons of the shop layouts: a button that buys one product of the in-app
// store (or asks it to restore) and calls the panel's handlers by the names its layout gives.
//
//   { "name": "btnPack1", "button": { "onClick": "BuyClick(3)" },
//     "components": [ { "type": "IAPButton", "productId": "buy_coin_800",
//                       "onPurchaseComplete": "IAPCoinSuccess_1",
//                       "onPurchaseFailed": "IAPCoinFail" } ] }
//   { "name": "btnRestore", "button": {},
//     "components": [ { "type": "IAPButton", "buttonType": "Restore",
//                       "onRestore": "IAPRemoveADRestore" } ] }
//
// The panel names its handlers once it is created; a name the layout uses that the panel does
// not handle is a layout error, so a button can never buy without granting:
//
//   StoreHandlers h;
//   h.success["IAPCoinSuccess_1"] = [this](const Product&) { IAPCoinSuccess_1(); };
//   ConnectStoreButtons(*this, h);
#include <functional>
#include <map>
#include <string>

#include "engine/core/game_object.h"
#include "services/iap_store.h"
#include "ui/ui_base.h"

namespace tavorix {

class StoreButton : public VintrelTools::IAPButton {
public:
    // Handler names from the layout ("" where the layout names none).
    std::string completeAction, failAction, restoreAction;
};

struct StoreHandlers {
    std::map<std::string, VintrelTools::IAPStore::Success> success;
    std::map<std::string, VintrelTools::IAPStore::Failure> failure;
    std::map<std::string, std::function<void()>> restore;
};

// Registers the "IAPButton" layout component. Idempotent; RegisterPanelWidgets calls it.
void RegisterStoreButtons();

// Hands every store button of the panel the handlers its layout names. Throws LayoutError
// naming the panel when a name has no handler, or a purchase button names no success or
// failure handler.
void ConnectStoreButtons(UIBase& panel, const StoreHandlers& handlers);

// The store's price on a purchase button's "Text_value" (left as the layout has it while the
// store has not started or does not know the product).
void ShowStorePrice(engine::GameObject* button);

// The look of a button whose product is owned: the owned sprite, no price, the tick.
void GiveOwnedLook(engine::GameObject* button, const engine::ui::SpritePtr& ownedSprite);

}  // namespace tavorix
