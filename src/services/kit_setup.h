#pragma once
// Starting the service kit in the game's first scene:
//
//   VintrelTools::KitOptions k;
//   k.adsOff = options.adsOff;            // --ads off
//   VintrelTools::StartServiceKit(k);
//
// It starts analytics, the sandbox networks and the store, names the kit's singletons to the
// kit root in their creation order (AdController, LumoAdManager, AdmobManager, PromoManager,
// FBManager), creates the root (which creates them) and the house-ad manager with its player.
// Main thread only; once per world.
namespace VintrelTools {

struct KitOptions {
    bool adsOff = false;
    // Open addresses for real (xdg-open); headless runs only record them.
    bool openAddresses = false;
};

// SDKManager::SetSingletonTypes with the kit's managers, in order.
void RegisterKitSingletons();
void StartServiceKit(const KitOptions& options);

}  // namespace VintrelTools
