#include "ui/coin_shop.h"

#include <nlohmann/json.hpp>

#include "data/music_name.h"
#include "data/task_manager.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/our_game_analysis.h"
#include "ui/menu_links.h"
#include "ui/number_format.h"
#include "ui/panel_support.h"
#include "player/sound_player.h"
#include "ui/store_button.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using VintrelTools::Product;
using VintrelTools::PurchaseFailureReason;

namespace {

// Does nothing when there is no AdmobManager, so an ad removal is still recorded while the banner
// service is absent.
void HideBanner() {
    if (auto* admob = VintrelTools::AdmobManager::GetInstance()) admob->HideBanner();
}

void Toast(const std::string& text) {
    UIManager::Instance()->ShowTip(text, 1.5f);
}

}  // namespace

void CoinShop::OnCreate() {
    // Video answers reach the shop through the main-thread queue.
    Loom::Initialize();
    if (GameObject* g = PanelObject("coinText", true)) {
        coinText = g->GetComponent<engine::ui::Text>();
        if (!coinText) throw engine::ui::LayoutError("CoinShopPanel: 'coinText' is no text");
    }
    coinObj = PanelObject("coinObj", true);
    removeadBtn = PanelObject("removeadBtn", true);
    const nlohmann::json* sp = PanelField("compSp");
    if (!sp || !sp->is_string())
        throw engine::ui::LayoutError("CoinShopPanel: panel needs 'compSp', a sprite name");
    compSp = engine::ui::SpriteCatalog::Require(sp->get<std::string>());

    BindActionInt("BuyClick", [this](int type) { BuyClick(type); });
    // The store answers later, from its confirmation. The panel lives as long as the panel
    // manager, longer than any confirmation; holding it weakly keeps an answer at the very end
    // of the world harmless.
    engine::Ref<CoinShop> self(this);
    StoreHandlers h;
    h.success["IAPCoinSuccess_1"] = [self](const Product& p) {
        if (auto* s = self.Get()) s->IAPCoinSuccess_1(p);
    };
    h.success["IAPCoinSuccess_2"] = [self](const Product& p) {
        if (auto* s = self.Get()) s->IAPCoinSuccess_2(p);
    };
    h.success["IAPRemoveADSuccess"] = [self](const Product& p) {
        if (auto* s = self.Get()) s->IAPRemoveADSuccess(p);
    };
    h.failure["IAPCoinFail"] = [self](const Product& p, PurchaseFailureReason r) {
        if (auto* s = self.Get()) s->IAPCoinFail(p, r);
    };
    h.restore["IAPRemoveADRestore"] = [self] {
        if (auto* s = self.Get()) s->IAPRemoveADRestore();
    };
    ConnectStoreButtons(*this, h);
}

void CoinShop::RefreshUI() {
    RefreseCoin();
    // Only buttons of type Purchase are given a store price; a button of another type keeps what
    // its layout says.
    for (auto* b : gameObject()->GetComponentsInChildren<StoreButton>(true))
        if (b->buttonType == VintrelTools::IAPButton::ButtonType::Purchase)
            ShowStorePrice(b->gameObject());
    // The saved flag decides, so an earlier ad removal shows at every refresh without asking the
    // store.
    if (PlayerLocalData::IsRemoveAd()) GiveOwnedLook(removeadBtn.Get(), compSp);
}

// Call it after the balance has changed, since it reads Coin() at once: 500 coins plus a video's
// 80 must already be 580 in the record. The notification lets the other listeners follow.
void CoinShop::RefreseCoin() {
    SetTextOf(coinText.Get(), FormatN0(PlayerLocalData::Coin()));
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
}

// The flight runs in the panel root's local space, from its origin to the coin icon, whose world
// position is converted first. It is decoration: without a link or an icon it is skipped and no
// payment depends on it.
void CoinShop::PlayCoinFly() {
    if (!MenuLinks::collectCoins || !coinObj) return;
    GameObject* root = gameObject();
    const engine::Vec3 to =
        root->transform().InverseTransformPoint(coinObj->transform().position());
    MenuLinks::collectCoins(root, engine::Vec3(0.0f), to, coinObj.Get());
}

void CoinShop::BuyClick(int type) {
    SoundPlayer::Play(MusicName::btn);
    if (type != 0) return;  // a store button: its purchase runs on its own
    auto* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogError("coin shop video: the ad service is not running");
        return;
    }
    engine::Ref<CoinShop> self(this);
    const std::string grant = Ledger::VideoRewardId("video_get_coin_shop", Ledger::NextRequest());
    ads->_ShowRewardAd(
        [self, grant](bool success, VintrelTools::AdType) {
            if (!success) return;  // closed early or not served: nothing is owed
            Loom::QueueOnMainThread([self, grant] {
                // The reward was earned whether or not the shop is still open, once.
                if (Ledger::Grant(grant, Currency::Coin, videoCoin) != LedgerAnswer::Paid) return;
                TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                CoinShop* shop = self.Get();
                if (shop) shop->PlayCoinFly();
                if (shop) shop->RefreseCoin();
                Toast("Got " + std::to_string(videoCoin) + " coins.");
            });
        },
        "video_get_coin_shop", "");
}

namespace {

// What a store answer pays for: its transaction, or (an answer without one) a number of its own.
std::string PurchaseGrant(const Product& product) {
    return Ledger::PurchaseId(product.transaction.empty() ? "local-" + Ledger::NewSerial()
                                                          : product.transaction);
}

}  // namespace

void CoinShop::GrantCoinPack(const Product& product, int coins, const char* event) {
    const LedgerAnswer paid = Ledger::Grant(PurchaseGrant(product), Currency::Coin, coins);
    if (paid != LedgerAnswer::Paid) {
        engine::LogInfoF("coin pack ", product.id, ": ", LedgerAnswerName(paid));
        return;
    }
    SoundPlayer::Play(MusicName::pay);
    VintrelTools::OurGameAnalysis::Event(event);
    Toast("Got " + std::to_string(coins) + " coins.");
    RefreseCoin();
    PlayCoinFly();
}

void CoinShop::IAPCoinSuccess_1(const Product& product) {
    GrantCoinPack(product, firstPackCoin, "get_coin_600");
}

void CoinShop::IAPCoinSuccess_2(const Product& product) {
    GrantCoinPack(product, secondPackCoin, "get_coin_1320");
}

void CoinShop::RemoveAds(const std::string& grantId) {
    // Owning is a flag: granting it again (a restore, a second answer) changes nothing.
    Ledger::GrantItem(grantId, OwnedItem::RemoveAd, 0);
    HideBanner();
    GiveOwnedLook(removeadBtn.Get(), compSp);
}

void CoinShop::IAPRemoveADSuccess(const Product& product) {
    if (PlayerLocalData::IsRemoveAd()) return;
    Toast("Payment success!");
    SoundPlayer::Play(MusicName::pay);
    VintrelTools::OurGameAnalysis::Event("remove_ad");
    RemoveAds(PurchaseGrant(product));
    engine::LogInfoF("ads removed by ", product.id);
}

void CoinShop::IAPCoinFail(const Product& product, PurchaseFailureReason reason) {
    engine::LogErrorF("coin shop: purchase of ", product.id,
                      " failed: ", VintrelTools::ToString(reason));
    // The store says the ad removal was bought before: the player gets it back. A duplicate of
    // any other product grants nothing here (a coin pack must not turn into ad removal).
    if (reason == PurchaseFailureReason::DuplicateTransaction && product.id == removeAdProduct) {
        Toast("Payment restore!");
        RemoveAds(Ledger::RestoreId(product.id));
        return;
    }
    Toast("Payment failed!");
}

void CoinShop::IAPRemoveADRestore() {
    Toast("Payment restore!");
    if (VintrelTools::IAPStore::IsInitialized() &&
        VintrelTools::IAPStore::IsOwned(removeAdProduct))
        RemoveAds(Ledger::RestoreId(removeAdProduct));
}

}  // namespace tavorix
