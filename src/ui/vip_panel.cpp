#include "ui/vip_panel.h"

#include "data/music_name.h"
#include "engine/log.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/admob_manager.h"
#include "services/our_game_analysis.h"
#include "ui/panel_support.h"
#include "player/sound_player.h"
#include "ui/store_button.h"
#include "ui/ui_manager.h"

namespace tavorix {

using VintrelTools::Product;
using VintrelTools::PurchaseFailureReason;

void VIPPanel::OnCreate() {
    btnBuy = PanelObject("btnBuy", true);
    btnHave = PanelObject("btnHave", true);
    // The store answers later, from its confirmation. The panel lives as long as the panel
    // manager, longer than any confirmation; holding it weakly keeps an answer at the very end
    // of the world harmless.
    engine::Ref<VIPPanel> self(this);
    StoreHandlers h;
    h.success["IAPVIPSuccess"] = [self](const Product& p) {
        if (auto* s = self.Get()) s->IAPVIPSuccess(p);
    };
    h.failure["IAPVIPFail"] = [self](const Product& p, PurchaseFailureReason r) {
        if (auto* s = self.Get()) s->IAPVIPFail(p, r);
    };
    h.restore["IAPVIPRestore"] = [self] {
        if (auto* s = self.Get()) s->IAPVIPRestore();
    };
    ConnectStoreButtons(*this, h);
}

void VIPPanel::RefreshUI() {
    const bool vip = PlayerLocalData::IsVIP();
    SetActiveOf(btnBuy.Get(), !vip);
    SetActiveOf(btnHave.Get(), vip);
    if (!vip) ShowStorePrice(btnBuy.Get());
}

void VIPPanel::GrantVIP(const std::string& grantId) {
    // VIP is three owned things, each granted once for the purchase (or restore).
    Ledger::GrantItem(grantId + ":removead", OwnedItem::RemoveAd, 0);
    Ledger::GrantItem(grantId + ":vip", OwnedItem::VIP, 0);
    Ledger::GrantItem(grantId + ":theme", OwnedItem::Theme, vipTheme);
    if (auto* admob = VintrelTools::AdmobManager::GetInstance()) admob->HideBanner();
}

void VIPPanel::IAPVIPSuccess(const Product& product) {
    SoundPlayer::Play(MusicName::pay);
    GrantVIP(Ledger::PurchaseId(product.transaction.empty() ? "local-" + Ledger::NewSerial()
                                                            : product.transaction));
    VintrelTools::OurGameAnalysis::Event("vip");
    RefreshUI();
    engine::LogInfoF("VIP by ", product.id);
}

void VIPPanel::IAPVIPFail(const Product& product, PurchaseFailureReason reason) {
    engine::LogErrorF("VIP purchase of ", product.id, " failed: ", VintrelTools::ToString(reason));
    // Bought before (a new device, a record without it): the player gets it back, as the
    // shops give back ad removal and unlimited energy.
    if (reason == PurchaseFailureReason::DuplicateTransaction && product.id == vipProduct) {
        UIManager::Instance()->ShowTip("Payment restore!", 1.5f);
        GrantVIP(Ledger::RestoreId(product.id));
        RefreshUI();
        return;
    }
    UIManager::Instance()->ShowTip("Payment failed!", 1.5f);
}

void VIPPanel::IAPVIPRestore() {
    UIManager::Instance()->ShowTip("Payment restore!", 1.5f);
    if (VintrelTools::IAPStore::IsInitialized() && VintrelTools::IAPStore::IsOwned(vipProduct)) {
        GrantVIP(Ledger::RestoreId(vipProduct));
        RefreshUI();
    }
}

}  // namespace tavorix
