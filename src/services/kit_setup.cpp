/*
 * Brings the service kit up in one call: analytics, ad switches, address opening, the store and
 * Loom first, then the kit root and the house-ad manager. The no-ads option is copied to both the
 * sandbox networks and AdController, because each keeps its own flag. The singleton types are
 * registered before the root is made, as the root creates them from that list.
 */
#include "services/kit_setup.h"

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "events/loom.h"
#include "services/sdk_manager.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/fb_manager.h"
#include "services/iap_store.h"
#include "services/lumo_ad_manager.h"
#include "services/our_ads_manager.h"
#include "services/our_game_analysis.h"
#include "services/platform_tool.h"
#include "services/promo_manager.h"
#include "services/sandbox_ads.h"

namespace VintrelTools {

void RegisterKitSingletons() {
    SDKManager::SetSingletonTypes<AdController, LumoAdManager, AdmobManager, PromoManager,
                                  FBManager>();
}

void StartServiceKit(const KitOptions& options) {
    std::string name = "TavorixColor";
    try {
        // The assignment happens only if GetString returns, so a SettingsError leaves the default
        // name and start-up goes on.
        if (engine::Settings::IsLoaded()) name = engine::Settings::GetString("analyticsName", name);
    } catch (const engine::SettingsError& e) {
        engine::LogErrorF("analytics name: ", e.what());
    }
    OurGameAnalysis::Init(name, false);
    SandboxAds::Configure();
    SandboxAds::config.adsOff = options.adsOff;
    AdController::adsOff = options.adsOff;
    if (options.adsOff) engine::LogInfo("ads are off: no ads show, rewards come without one");
    PlatformTool::SetRecordOnly(!options.openAddresses);
    IAPStore::Initialize();
    tavorix::Loom::Initialize();
    RegisterKitSingletons();
    // An existing root is kept rather than doubled; the same holds for the house-ad manager below.
    if (!SDKManager::RootObject())
        engine::GameObject::Create("SDKManager")->AddComponent<SDKManager>();
    if (!OurAdsManager::InstanceIfExists()) OurAdsManager::CreateWithPanel();
}

}  // namespace VintrelTools
