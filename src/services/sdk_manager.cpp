#include "services/sdk_manager.h"

#include <algorithm>

namespace VintrelTools {

void SDKManager::SetSingletonList(std::vector<std::function<void()>> adders) {
    singletonAdders = std::move(adders);
}

void SDKManager::InitSingletons() {
    for (auto& add : singletonAdders) add();
}

void SDKManager::Awake() {
    // Actions of singletons that died with an earlier root can never run; a new root starts
    // with only the live ones.
    std::erase_if(_singletonReleaseList, [](const ReleaseAction& a) { return !a.target.Alive(); });
    _rootObj = gameObject();
    engine::DontDestroyOnLoad(gameObject());
    InitSingletons();
}

void SDKManager::OnApplicationQuit() {
    // Last created, first released: later singletons may lean on earlier ones.
    auto actions = std::move(_singletonReleaseList);
    _singletonReleaseList.clear();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        if (it->target.Alive()) it->release();
}

}  // namespace VintrelTools
