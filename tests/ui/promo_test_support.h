#pragma once
// The content build's promotion tree put into a data folder's cache, as a previous launch left
// it, and the promotion manager started on it (no promotion server).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/game_object.h"
#include "services/sdk_manager.h"
#include "services/promo_manager.h"

namespace uitest {

// Copies the list and each app's icon, GIF and banner; false (with a test failure) when the
// build made no promotion tree.
inline bool FillPromotionCache(const std::filesystem::path& dataDir) {
    namespace fs = std::filesystem;
    const fs::path tree = fs::path(TAVORIX_TEST_BUILD_DIR) / "content-server" / "promotion";
    if (!fs::exists(tree / "V2" / "GameAndroid.xml")) {
        ADD_FAILURE() << "no promotion tree at " << tree;
        return false;
    }
    const fs::path cache = dataDir / "Promotion" / "savePath";
    fs::create_directories(cache);
    fs::copy_file(tree / "V2" / "GameAndroid.xml", cache / "Game.xml",
                  fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(tree / "icons")) {
        const std::string pkg = e.path().stem().string();
        const auto over = fs::copy_options::overwrite_existing;
        fs::copy_file(e.path(), cache / (pkg + "_icon_.bytes"), over);
        fs::copy_file(tree / "gifs" / (pkg + ".gif"), cache / (pkg + "_gif_.bytes"), over);
        fs::copy_file(tree / "banners" / (pkg + ".png"), cache / (pkg + "_banner_.bytes"), over);
    }
    return true;
}

// The kit root with the promotion manager alone; it reads the cache as it is made.
inline VintrelTools::PromoManager* StartPromotion() {
    VintrelTools::SDKManager::SetSingletonTypes<VintrelTools::PromoManager>();
    engine::GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
    return VintrelTools::PromoManager::GetInstance();
}

}  // namespace uitest
