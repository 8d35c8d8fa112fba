/*
 * Sells the catalogue's products through a confirmation overlay and remembers in the preference
 * store what is owned. Initialize must fill the catalogue first; Purchase then either fails at
 * once or opens one StoreConfirmOverlay, whose Buy and Cancel meet in Finish, where ownership is
 * written and the handlers are called. The shared pending flag and currentConfirm keep purchases
 * to one at a time. IAPButton ties a button on a screen to Purchase or to its own restore handler.
 */
#include "services/iap_store.h"

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "services/overlay_canvas.h"

namespace VintrelTools {

namespace {
// A Ref, so it reads null by itself once the overlay has been destroyed.
engine::Ref<StoreConfirmOverlay> currentConfirm;
}

const char* ToString(PurchaseFailureReason r) {
    switch (r) {
        case PurchaseFailureReason::PurchasingUnavailable:
            return "PurchasingUnavailable";
        case PurchaseFailureReason::ExistingPurchasePending:
            return "ExistingPurchasePending";
        case PurchaseFailureReason::ProductUnavailable:
            return "ProductUnavailable";
        case PurchaseFailureReason::SignatureInvalid:
            return "SignatureInvalid";
        case PurchaseFailureReason::UserCancelled:
            return "UserCancelled";
        case PurchaseFailureReason::PaymentDeclined:
            return "PaymentDeclined";
        case PurchaseFailureReason::DuplicateTransaction:
            return "DuplicateTransaction";
        // Leaves the switch for the return below, which also serves a value outside the enum. With
        // no default label, a compiler can warn when a new reason is not handled.
        case PurchaseFailureReason::Unknown:
            break;
    }
    return "Unknown";
}

void IAPStore::Initialize() {
    // Assigned, not appended, so a second Initialize gives the same list without duplicates. The
    // last field is consumable: the two coin packs can be bought again, the rest once.
    catalogue = {
        {"buy_coin_800", "800 coins", "$0.99", true},
        {"buy_coin_1760", "1760 coins", "$1.99", true},
        {"remove_ad", "Remove ads", "$2.99", false},
        {"buy_energy", "Unlimited energy", "$2.99", false},
        {"buy_vip", "VIP", "$4.99", false},
    };
    // Scenes take the ids buy_theme_2 to buy_theme_7 and balls buy_theme_1001 to buy_theme_1012,
    // so the two number ranges must stay apart.
    for (int theme = 2; theme <= 7; ++theme)
        catalogue.push_back({"buy_theme_" + std::to_string(theme), "Scene " + std::to_string(theme),
                             "$0.99", false});
    // Ball skins are sold the same way as scenes, under the same pattern.
    for (int ball = 1001; ball <= 1012; ++ball)
        catalogue.push_back(
            {"buy_theme_" + std::to_string(ball), "Ball " + std::to_string(ball), "$0.99", false});
    initialized = true;
    pending = false;
}

void IAPStore::Reset() {
    initialized = false;
    pending = false;
    catalogue.clear();
    // The overlay is destroyed without Finish: its purchase ends with no handler called and
    // nothing written. Ownership already saved is kept.
    if (auto* c = currentConfirm.Get()) engine::Destroy(c->gameObject());
    currentConfirm.Reset();
}

const Product* IAPStore::GetProduct(const std::string& id) {
    // The pointer leads into the catalogue itself, so it holds only until Initialize or Reset
    // changes the list.
    for (const Product& p : catalogue)
        if (p.id == id) return &p;
    return nullptr;
}

bool IAPStore::IsOwned(const std::string& id) {
    const Product* p = GetProduct(id);
    // A consumable is never owned, whatever is stored, which is what lets coins be bought
    // repeatedly. An unknown id, or an empty catalogue before Initialize, also gives false.
    return p && !p->consumable && engine::Prefs::GetInt(ownedKeyPrefix + id, 0) == 1;
}

StoreConfirmOverlay* IAPStore::CurrentConfirm() {
    return currentConfirm.Get();
}

void IAPStore::Purchase(const std::string& id, Success onSuccess, Failure onFailure) {
    const Product* p = initialized ? GetProduct(id) : nullptr;
    auto fail = [&](PurchaseFailureReason r) {
        engine::LogErrorF("purchase of ", id, " failed: ", ToString(r));
        if (onFailure) onFailure(p ? *p : Product{id, id, "", false}, r);
    };
    // The order decides which reason is reported: an owned product asked for during another
    // purchase gives ExistingPurchasePending, not DuplicateTransaction.
    if (!initialized) return fail(PurchaseFailureReason::PurchasingUnavailable);
    if (!p) return fail(PurchaseFailureReason::ProductUnavailable);
    if (pending || currentConfirm) return fail(PurchaseFailureReason::ExistingPurchasePending);
    if (IsOwned(id)) return fail(PurchaseFailureReason::DuplicateTransaction);

    engine::GameObject* canvas = CreateOverlayCanvas("StoreConfirm", 970);
    auto* o = canvas->AddComponent<StoreConfirmOverlay>();
    canvas->AddComponent<engine::ui::FocusScope>();  // keys and a controller reach its buttons
    // The overlay keeps its own copy, so the transaction number Finish writes does not end up in
    // the catalogue.
    o->product = *p;
    o->onSuccess_ = std::move(onSuccess);
    o->onFailure_ = std::move(onFailure);
    // Set before the layout is loaded, because the catch below ends in Finish, which clears it
    // again.
    pending = true;
    currentConfirm = o;
    try {
        engine::GameObject* root = engine::ui::LoadLayout(StoreConfirmOverlay::layoutPath, canvas);
        // The texts are optional: a layout without them still opens, and only an exception leads
        // to the catch.
        if (auto* t = root->Find("frame/title"))
            if (auto* text = t->GetComponent<engine::ui::Text>()) text->SetText(p->title);
        if (auto* t = root->Find("frame/price"))
            if (auto* text = t->GetComponent<engine::ui::Text>())
                text->SetText(p->price + "  (sandbox store: nothing is charged)");
        engine::Ref<StoreConfirmOverlay> self(o);
        if (auto* b = root->Find("frame/btnBuy"))
            if (auto* btn = b->GetComponent<engine::ui::Button>())
                btn->onClick.AddListener([self] {
                    if (auto* s = self.Get()) s->Buy();
                });
        if (auto* b = root->Find("frame/btnCancel"))
            if (auto* btn = b->GetComponent<engine::ui::Button>())
                btn->onClick.AddListener([self] {
                    if (auto* s = self.Get()) s->Cancel();
                });
    } catch (const std::exception& e) {
        // Without its confirmation a purchase must not go through.
        engine::LogErrorF("store confirmation unavailable: ", e.what());
        // Finish also removes the half-built canvas, and the failure handler hears UserCancelled,
        // the same as for a press on Cancel.
        o->Finish(false);
    }
}

std::vector<std::string> IAPStore::Restore() {
    std::vector<std::string> owned;
    // Returns the ids in catalogue order and calls no purchase handler; granting the items again
    // is up to the caller.
    for (const Product& p : catalogue)
        if (IsOwned(p.id)) owned.push_back(p.id);
    return owned;
}

void StoreConfirmOverlay::Buy() {
    Finish(true);
}

void StoreConfirmOverlay::Cancel() {
    Finish(false);
}

void StoreConfirmOverlay::Finish(bool bought) {
    // The first answer counts: a second press on either button can neither buy twice nor call a
    // handler again.
    if (done_) return;
    done_ = true;
    // Released before the handlers run, since none of the steps below would clear it.
    IAPStore::pending = false;
    // Ownership is written before anyone is told, so a crash in a handler cannot lose it.
    if (bought && !product.consumable)
        engine::Prefs::SetInt(IAPStore::ownedKeyPrefix + product.id, 1);
    if (bought) {
        // The sandbox numbers its purchases in this data folder, as a store numbers its orders.
        const int n = engine::Prefs::GetInt(IAPStore::transactionCountKey, 0) + 1;
        engine::Prefs::SetInt(IAPStore::transactionCountKey, n);
        product.transaction = "sandbox-" + std::to_string(n);
    }
    auto ok = std::move(onSuccess_);
    auto fail = std::move(onFailure_);
    engine::Destroy(gameObject());
    if (bought) {
        engine::LogInfoF("purchased ", product.id);
        if (ok) ok(product);
    } else {
        engine::LogInfoF("purchase of ", product.id, " cancelled");
        if (fail) fail(product, PurchaseFailureReason::UserCancelled);
    }
}

void IAPButton::Start() {
    if (auto* b = gameObject()->GetComponent<engine::ui::Button>()) {
        // The button's click can outlive this component; the Ref then gives null. Tap reads the
        // fields at each press, so a productId changed after Start is the one that counts.
        engine::Ref<IAPButton> self(this);
        b->onClick.AddListener([self] {
            if (auto* s = self.Get()) s->Tap();
        });
    }
}

void IAPButton::Tap() {
    // A restore button sells nothing and does not call IAPStore::Restore itself; that is left to
    // onRestore.
    if (buttonType == ButtonType::Restore) {
        if (onRestore) onRestore();
        return;
    }
    // The handlers are passed as copies, so they are still here for the next tap.
    IAPStore::Purchase(productId, onPurchaseComplete, onPurchaseFailed);
}

}  // namespace VintrelTools
