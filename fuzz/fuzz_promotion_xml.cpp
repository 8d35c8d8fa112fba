// The promotion list (XML, "//gift" entries) as the promotion manager reads a downloaded copy.
// Whatever the file holds, the read ends normally, and every app it keeps has a package name that
// is safe as a file name and asset paths that stay under the asset base.
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "fuzz_support.h"
#include "services/platform_tool.h"
#include "services/promo_manager.h"

using VintrelTools::PromoManager;

static PromoManager* g_promo = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    engine::World::Reset();
    g_promo = engine::GameObject::Create("PromoManager")->AddComponent<PromoManager>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path =
        fuzzutil::WriteScratch("Promotion/GameAndroid.xml", fuzzutil::Text(data, size));
    g_promo->ParseXml(path);
    for (const auto& a : g_promo->appList) {
        if (!VintrelTools::PlatformTool::IsValidPackageName(a.packageName) ||
            !engine::IsSafeFileName(a.packageName + "_banner_.bytes"))
            fuzzutil::Fault("an app with an unsafe package name was kept");
        for (const std::string* p : {&a.iconPath_down, &a.gifPath_down, &a.bannerPath_down})
            if (!p->empty() && !PromoManager::IsPlainRelativePath(*p))
                fuzzutil::Fault("an app with an asset path outside the base was kept");
    }
    return 0;
}
