#pragma once
// The in-app store the shops and the theme screen buy through. On the desktop the store is ours:
// a purchase opens a confirmation overlay (product, price, Buy, Cancel) and nothing is charged;
// what a non-consumable purchase grants is owned for good, kept in the preference store
// ("IAPOwned" + product id), so restore finds it again. A purchase that did not complete
// (cancelled, closed, the store not ready) grants nothing and reports why.
//
//   IAPStore::Purchase("remove_ad",
//       [](const Product& p) { GrantRemoveAds(); },
//       [](const Product& p, PurchaseFailureReason r) { if (r == ...DuplicateTransaction) ... });
//
// Product ids: "remove_ad", "buy_energy", "buy_theme_" + theme or ball id (2 to 7, 1001 to
// 1012), "buy_vip" and the coin packs "buy_coin_800" and "buy_coin_1760" (consumable). Main
// thread only.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace VintrelTools {

enum class PurchaseFailureReason {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,
    Unknown,
};
const char* ToString(PurchaseFailureReason r);

struct Product {
    std::string id;
    std::string title;
    std::string price;  // as the store shows it: "$0.99"
    bool consumable = false;
    // The store's id of the purchase that bought it (set on a success answer only; a repeated
    // answer for one purchase carries the same id, so what it grants is paid once).
    std::string transaction;
};

class StoreConfirmOverlay;

class IAPStore {
public:
    static constexpr const char* ownedKeyPrefix = "IAPOwned";
    static constexpr const char* transactionCountKey = "IAPTransactionCount";
    using Success = std::function<void(const Product&)>;
    using Failure = std::function<void(const Product&, PurchaseFailureReason)>;

    // The catalogue above; the store answers only after this (the game starts it at start-up).
    static void Initialize();
    static bool IsInitialized() { return initialized; }
    static const Product* GetProduct(const std::string& id);
    static const std::vector<Product>& Products() { return catalogue; }
    // A non-consumable bought earlier.
    static bool IsOwned(const std::string& id);

    // Opens the confirmation; the answer comes when the player decides. A non-consumable that is
    // already owned fails at once with DuplicateTransaction (the screens treat it as a restore).
    static void Purchase(const std::string& id, Success onSuccess, Failure onFailure);
    // The owned non-consumables, in catalogue order (empty before Initialize).
    static std::vector<std::string> Restore();

    // The open confirmation (tests press Buy or Cancel on it).
    static StoreConfirmOverlay* CurrentConfirm();
    static void Reset();

private:
    friend class StoreConfirmOverlay;
    static inline bool initialized = false;
    static inline bool pending = false;
    static inline std::vector<Product> catalogue;
};

class StoreConfirmOverlay : public engine::Component {
public:
    static constexpr const char* layoutPath = "UIPanel/StoreConfirm";
    Product product;
    void Buy();
    void Cancel();

private:
    friend class IAPStore;
    void Finish(bool bought);
    IAPStore::Success onSuccess_;
    IAPStore::Failure onFailure_;
    bool done_ = false;
};

// A store purchase button: taps run the purchase of productId (or, in restore mode, the restore)
// and call the panel's handlers. Put it on an object with a Button.
class IAPButton : public engine::Component {
public:
    enum class ButtonType { Purchase, Restore };
    std::string productId;
    ButtonType buttonType = ButtonType::Purchase;
    IAPStore::Success onPurchaseComplete;
    IAPStore::Failure onPurchaseFailed;
    std::function<void()> onRestore;

    void Start() override;
    void Tap();
};

}  // namespace VintrelTools
