/*
 * Sells energy for a watched video, for coins or as an unlimited purchase, and shows the energy,
 * the coins and the time to the next refill. Each gain is booked through Ledger, and the texts are
 * then read back from PlayerLocalData, so the panel holds no balance of its own. BuyClick handles
 * the video and coin offers, while the store buttons answer through the IAPUnlimited handlers
 * connected in OnCreate. Changes are announced on MainSceneBus, which this panel also listens to
 * for its coin text.
 */
#include "ui/life_shop.h"

#include <nlohmann/json.hpp>

#include "data/game_config.h"
#include "data/music_name.h"
#include "data/task_manager.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/our_game_analysis.h"
#include "ui/number_format.h"
#include "ui/panel_support.h"
#include "player/sound_player.h"
#include "ui/store_button.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::ui::Text;
using VintrelTools::Product;
using VintrelTools::PurchaseFailureReason;

namespace {

void Toast(const std::string& text) {
    UIManager::Instance()->ShowTip(text, 1.5f);
}

// Update reads the energy back from the part before the slash, so the two have to keep the same
// format.
std::string LifeLabel() {
    return PlayerLocalData::IsUnlimited() ? "Max"
                                          : std::to_string(PlayerLocalData::Power()) + "/" +
                                                std::to_string(GameConfig::maxPower);
}

}  // namespace

void LifeShop::OnCreate() {
    engine::LogInfo("energy shop created");
    // The video reward in BuyClick is queued through Loom, so it is set up before any button can
    // be tapped.
    Loom::Initialize();
    // A layout entry that is there but carries no Text stops the panel here with its key named,
    // rather than leaving a null to be met later.
    auto text = [this](const char* key) {
        GameObject* g = PanelObject(key, true);
        auto* t = g->GetComponent<Text>();
        if (!t)
            throw engine::ui::LayoutError(std::string("LifeShopPanel: '") + key + "' is no text");
        return t;
    };
    lifeText = text("lifeText");
    coinText = text("coinText");
    timeText = text("timeText");
    unlimitBtn = PanelObject("unlimitBtn", true);
    const nlohmann::json* sp = PanelField("compSp");
    if (!sp || !sp->is_string())
        throw engine::ui::LayoutError("LifeShopPanel: panel needs 'compSp', a sprite name");
    compSp = engine::ui::SpriteCatalog::Require(sp->get<std::string>());

    BindActionInt("BuyClick", [this](int type) { BuyClick(type); });
    BindAction("CoinBtnClick", [this] { CoinBtnClick(); });
    // The store answers later, from its confirmation. The panel lives as long as the panel
    // manager, longer than any confirmation; holding it weakly keeps an answer at the very end
    // of the world harmless.
    engine::Ref<LifeShop> self(this);
    StoreHandlers h;
    h.success["IAPUnlimitedSuccess"] = [self](const Product& p) {
        if (auto* s = self.Get()) s->IAPUnlimitedSuccess(p);
    };
    h.failure["IAPUnlimitedFail"] = [self](const Product& p, PurchaseFailureReason r) {
        if (auto* s = self.Get()) s->IAPUnlimitedFail(p, r);
    };
    h.restore["IAPUnlimitedRestore"] = [self] {
        if (auto* s = self.Get()) s->IAPUnlimitedRestore();
    };
    ConnectStoreButtons(*this, h);

    // RefreshLife posts on the bus, and the listener below is added only afterwards. That listener
    // only sets the text and posts nothing; calling RefreshCoin from it would post a new
    // notification for each one received.
    RefreshLife();
    // Coins change elsewhere too (the coin shop opened from here).
    MainSceneBus::Instance().AddListener(
        MainSceneEvent::RefreshCoinLife, this, [this](engine::Component*) {
            SetTextOf(coinText.Get(), FormatN0(PlayerLocalData::Coin()));
        });
}

void LifeShop::OnDestroy() {
    // The listener captures this panel as a bare pointer, so it must not outlive it.
    MainSceneBus::Instance().RemoveListener(this);
}

void LifeShop::RefreshLife() {
    SetTextOf(lifeText.Get(), LifeLabel());
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
}

void LifeShop::RefreshCoin() {
    SetTextOf(coinText.Get(), FormatN0(PlayerLocalData::Coin()));
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
}

void LifeShop::RefreshUI() {
    RefreshLife();
    RefreshCoin();
    ShowStorePrice(unlimitBtn.Get());
    if (PlayerLocalData::IsUnlimited()) GiveOwnedLook(unlimitBtn.Get(), compSp);
}

// Type 0 is the video offer and type 1 the coin offer; any other value only plays the click. Both
// offers are turned down when energy is already at the maximum, before a video is shown or coins
// are taken.
void LifeShop::BuyClick(int type) {
    const bool full = PlayerLocalData::Power() >= GameConfig::maxPower;
    if (type == 0) {
        SoundPlayer::Play(MusicName::btn);
        if (full) {
            SoundPlayer::Play(MusicName::btn);
            Toast("Energy is full.");
            return;
        }
        auto* ads = VintrelTools::AdController::Instance();
        if (!ads) {
            engine::LogError("energy shop video: the ad service is not running");
            return;
        }
        engine::Ref<LifeShop> self(this);
        // The id is made once per tap, before the video starts, and travels with the callback. If
        // the callback reports success twice, both carry the same id and the second is not paid.
        const std::string grant = Ledger::VideoRewardId("video_get_energy", Ledger::NextRequest());
        ads->_ShowRewardAd(
            [self, grant](bool success, VintrelTools::AdType) {
                if (!success) return;  // closed early or not served: nothing is owed
                // The ad's callback is not relied on to run on the main thread, so the booking and
                // the interface work are queued there.
                Loom::QueueOnMainThread([self, grant] {
                    if (Ledger::Grant(grant, Currency::Power, buyEnergy) != LedgerAnswer::Paid)
                        return;  // this video was paid already
                    TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                    // The energy is booked before the panel is looked up, so a player who watched
                    // the video is paid even if the panel is gone by then.
                    if (LifeShop* shop = self.Get()) shop->RefreshLife();
                    Toast("Got " + std::to_string(buyEnergy) + " energy.");
                });
            },
            "video_get_energy", "");
        return;
    }
    if (type == 1) {
        if (full) {
            SoundPlayer::Play(MusicName::btn);
            Toast("Energy is full.");
            return;
        }
        // Coins and energy change hands in one ledger call. Any answer but Paid leads to the coin
        // shop, with no success sound, event or toast.
        if (Ledger::Exchange(Currency::Coin, energyCoin, Currency::Power, buyEnergy,
                             "energy for coins") != LedgerAnswer::Paid) {
            SoundPlayer::Play(MusicName::btn);
            UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);
            return;
        }
        SoundPlayer::Play(MusicName::pay);
        VintrelTools::OurGameAnalysis::Event("coin_get_energy");
        RefreshLife();
        RefreshCoin();
        Toast("Got " + std::to_string(buyEnergy) + " energy.");
        return;
    }
    // A store button: its purchase runs on its own.
    SoundPlayer::Play(MusicName::btn);
}

// The grant id names what the item was given for, a purchase or a restore. The label and button
// are refreshed whatever the ledger answers.
void LifeShop::GrantUnlimited(const std::string& grantId) {
    Ledger::GrantItem(grantId, OwnedItem::Unlimited, 0);
    RefreshLife();
    GiveOwnedLook(unlimitBtn.Get(), compSp);
}

void LifeShop::IAPUnlimitedSuccess(const Product& product) {
    // An answer that arrives when the item is already owned is dropped, so sound, event and toast
    // do not repeat.
    if (PlayerLocalData::IsUnlimited()) return;
    SoundPlayer::Play(MusicName::pay);
    VintrelTools::OurGameAnalysis::Event("get_unlimited_energy");
    Toast("Payment success!");
    // The store's transaction makes the id, so the same purchase keeps the same one. Without a
    // transaction, a new serial with the "local-" prefix stands in, which differs from call to
    // call.
    GrantUnlimited(Ledger::PurchaseId(product.transaction.empty() ? "local-" + Ledger::NewSerial()
                                                                  : product.transaction));
    engine::LogInfoF("unlimited energy by ", product.id);
}

void LifeShop::IAPUnlimitedFail(const Product& product, PurchaseFailureReason reason) {
    engine::LogErrorF("energy shop: purchase of ", product.id,
                      " failed: ", VintrelTools::ToString(reason));
    // Bought before: the player gets it back. Only for the product that grants it.
    if (reason == PurchaseFailureReason::DuplicateTransaction && product.id == unlimitedProduct) {
        Toast("Payment restore!");
        // The restore id is built from the product, not from a transaction, so this path and
        // IAPUnlimitedRestore use the same id for the unlimited product.
        GrantUnlimited(Ledger::RestoreId(product.id));
        return;
    }
    Toast("Payment failed!");
}

void LifeShop::IAPUnlimitedRestore() {
    Toast("Payment restore!");
    // The store is asked about ownership only once it is initialized; the grant needs both.
    if (VintrelTools::IAPStore::IsInitialized() &&
        VintrelTools::IAPStore::IsOwned(unlimitedProduct))
        GrantUnlimited(Ledger::RestoreId(unlimitedProduct));
}

void LifeShop::CoinBtnClick() {
    SoundPlayer::Play(MusicName::btn);
    UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);
}

void LifeShop::Update() {
    if (!timeText) return;
    // The countdown shows only while energy is below the maximum and not unlimited.
    if (PlayerLocalData::Power() <= GameConfig::maxPower - 1 && !PlayerLocalData::IsUnlimited()) {
        timeText->gameObject()->SetActive(true);
        // Reading the countdown is also what hands out the energy that came due.
        timeText->SetText(PlayerLocalData::GetEnergyTimeStr());
        // This comparison has to follow the countdown read above, so that energy handed out there
        // shows in the same update. From "3/5" it takes "3"; a label without a slash, such as
        // "Max", is compared whole and so differs from any number. The label is rebuilt, and the
        // bus notified, only on a difference.
        const std::string shown = lifeText ? lifeText->text() : "";
        if (shown.substr(0, shown.find('/')) != std::to_string(PlayerLocalData::Power()))
            RefreshLife();
    } else {
        timeText->gameObject()->SetActive(false);
    }
}

}  // namespace tavorix
