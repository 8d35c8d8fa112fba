#include "services/promo_manager.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "services/gif_image.h"
#include "services/kit_http.h"
#include "services/platform_tool.h"

namespace VintrelTools {

namespace fs = std::filesystem;

bool PromoManager::IsPlainRelativePath(const std::string& path) {
    if (path.empty() || path.size() > 300 || path.front() == '/') return false;
    if (path.find("..") != std::string::npos || path.find(':') != std::string::npos ||
        path.find('\\') != std::string::npos || path.find("//") != std::string::npos)
        return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (unsigned char)c > 0x20 && c != 0x7f && c != '?' && c != '#' && c != '%';
    });
}

void PromoManager::Init() {
    if (isInit) return;
    isInit = true;
    std::string base;
    try {
        if (engine::Settings::IsLoaded()) base = engine::Settings::GetString("promotionUrl", "");
    } catch (const engine::SettingsError& e) {
        engine::LogErrorF("promotion address: ", e.what());
    }
    if (!base.empty() && base.back() != '/') base += '/';
    downUrl = base;
    urlXML = base.empty() ? "" : base + listPath;
    engine::LogInfo("cross-promotion started");
}

void PromoManager::Start() {
    savePath = engine::DataDir() + "/Promotion/savePath/";
    xmlPath = savePath + "Game.xml";
    std::error_code ec;
    fs::create_directories(savePath, ec);
    if (ec) engine::LogErrorF("cannot create ", savePath, ": ", ec.message());
    ParsePathXml();
    DownloadXML(true);
}

void PromoManager::DownloadXML(bool parse) {
    if (urlXML.empty()) {
        engine::LogError("no promotion list address configured (promotionUrl)");
        return;
    }
    KitHttp::DownloadAsync(urlXML, xmlPath,
                           [self = engine::Ref<PromoManager>(this), parse](bool ok) {
                               engine::LogInfoF("promotion list download ", ok ? "done" : "failed");
                               if (auto* m = self.Get(); m && parse) m->ParsePathXml();
                           });
}

void PromoManager::ParseXml(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return;
    appList.clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_file(path.c_str());
    if (!r) {
        engine::LogErrorF("promotion list ", path, " is damaged: ", r.description(), " at byte ",
                          r.offset);
        // What was read before the damage still counts.
    }
    try {
        for (const pugi::xpath_node& n : doc.select_nodes("//gift")) {
            const pugi::xml_node g = n.node();
            AppData a;
            a.name = g.child("title").text().as_string();
            a.description = g.child("info").text().as_string();
            a.appId = a.packageName = g.child("packagename").text().as_string();
            a.iconPath_down = g.child("icon_imagePath").text().as_string();
            a.gifPath_down = g.child("icon_gifPath").text().as_string();
            a.bannerPath_down = g.child("icon_bannerPath").text().as_string();
            if (!PlatformTool::IsValidPackageName(a.packageName) ||
                !engine::IsSafeFileName(a.packageName + "_banner_.bytes")) {
                engine::LogErrorF("promotion list: refused an app with package name '",
                                  a.packageName.substr(0, 80), "'");
                continue;
            }
            bool pathsOk = true;
            for (const std::string* p : {&a.iconPath_down, &a.gifPath_down, &a.bannerPath_down})
                if (!p->empty() && !IsPlainRelativePath(*p)) pathsOk = false;
            if (!pathsOk) {
                engine::LogErrorF("promotion list: refused ", a.packageName,
                                  ": an asset path is not a plain relative path");
                continue;
            }
            appList.push_back(std::move(a));
        }
    } catch (const std::exception& e) {
        engine::LogErrorF("promotion list ", path, ": ", e.what());
    }
}

void PromoManager::ParsePathXml() {
    ParseXml(xmlPath);
    for (size_t i = 0; i < appList.size();) {
        AppData& a = appList[i];
        if (PlatformTool::InstalledApk(a.packageName)) {
            appList.erase(appList.begin() + long(i));
            continue;
        }
        a.iconPath = savePath + a.packageName + "_icon_.bytes";
        a.gifPath = savePath + a.packageName + "_gif_.bytes";
        a.bannerPath = savePath + a.packageName + "_banner_.bytes";
        ++i;
    }
}

int PromoManager::GetAppIndex() {
    if (appList.empty()) {
        engine::LogInfo("no promoted apps");
        return 0;
    }
    if (indexNums1.empty()) {
        if (indexNums2.size() == appList.size()) {
            indexNums1 = indexNums2;
        } else {
            indexNums1.clear();
            for (int i = 0; i < int(appList.size()); ++i) indexNums1.push_back(i);
        }
        indexNums2.clear();
    }
    const int pos = engine::Random::Range(0, int(indexNums1.size()));
    appIndex = indexNums1[size_t(pos)];
    indexNums2.push_back(appIndex);
    indexNums1.erase(indexNums1.begin() + pos);
    return appIndex;
}

void PromoManager::DownloadOne(const std::string& serverPath, const std::string& target,
                               std::function<void()> onReady) {
    std::error_code ec;
    if (fs::exists(target, ec)) {
        onReady();
        return;
    }
    if (serverPath.empty() || downUrl.empty()) return;
    KitHttp::DownloadAsync(downUrl + serverPath, target, [onReady](bool ok) {
        if (ok) onReady();
    });
}

void PromoManager::DownloadAppIcon(const AppData& app,
                                   std::function<void(bool, bool, bool)> action) {
    DownloadOne(app.iconPath_down, savePath + app.packageName + "_icon_.bytes", [action] {
        if (action) action(true, false, false);
    });
}

void PromoManager::DownloadAppGIF(const AppData& app,
                                  std::function<void(bool, bool, bool)> action) {
    DownloadOne(app.gifPath_down, savePath + app.packageName + "_gif_.bytes", [action] {
        if (action) action(false, true, false);
    });
}

void PromoManager::DownloadAppBanner(const AppData& app,
                                     std::function<void(bool, bool, bool)> action) {
    DownloadOne(app.bannerPath_down, savePath + app.packageName + "_banner_.bytes", [action] {
        if (action) action(false, false, true);
    });
}

void PromoManager::DownloadAppData(int index, std::function<void(bool, bool, bool)> action) {
    if (index < 0 || index >= int(appList.size())) return;
    const AppData app = appList[size_t(index)];
    DownloadAppIcon(app, action);
    DownloadAppGIF(app, action);
    DownloadAppBanner(app, action);
}

bool PromoManager::IsNewApp(const std::string& pkg) {
    return engine::Prefs::GetInt(appIsNewPrefix + pkg, 0) == 0;
}

void PromoManager::SetIsNewFasle(const std::string& pkg) {
    engine::Prefs::SetInt(appIsNewPrefix + pkg, 1);
}

int PromoManager::GetNewAppNum() const {
    int n = 0;
    for (const AppData& a : appList) n += IsNewApp(a.packageName);
    return n;
}

engine::ui::SpritePtr LoadSpriteFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    try {
        auto tex = engine::Texture::LoadFile(path, path);
        std::vector<uint8_t> px = tex->pixels();
        return engine::ui::CreateSprite(path, tex->width(), tex->height(), std::move(px));
    } catch (const std::exception& e) {
        engine::LogErrorF("picture not shown: ", e.what());
        return nullptr;
    }
}

// ---- AppIcon ------------------------------------------------------------------------------------

float AppIcon::Opacity() const {
    auto* g = gameObject()->GetComponent<engine::ui::CanvasGroup>();
    return g ? g->alpha : 1.0f;
}

void AppIcon::SetOpacity(float a) {
    auto* g = gameObject()->GetComponent<engine::ui::CanvasGroup>();
    if (!g) g = gameObject()->AddComponent<engine::ui::CanvasGroup>();
    g->alpha = a;
}

void AppIcon::Start() {
    SetOpacity(0.0f);
    if (auto* b = gameObject()->GetComponent<engine::ui::Button>()) {
        engine::Ref<AppIcon> self(this);
        b->onClick.AddListener([self] {
            if (auto* s = self.Get()) s->LinkToAppStore();
        });
    }
    if (auto* t = nameText.Get()) t->gameObject()->SetActive(isShowName);
    if (auto* a = adImage.Get()) a->SetActive(isShowAD);
    if (auto* n = newIconImage.Get()) n->SetActive(isShowNewIcon);
    if (isInitData) Fill();
}

void AppIcon::Fill() {
    PromoManager* m = PromoManager::GetInstance();
    if (!m) return;
    apps = m->appList;
    if (isDefault) index = m->GetAppIndex();
    engine::Ref<AppIcon> self(this);
    m->DownloadAppData(index, [self](bool icon, bool gif, bool banner) {
        AppIcon* s = self.Get();
        if (!s) return;
        if (icon) s->RefreshIcon();
        if (gif) s->RefreshGif();
        if (banner) s->RefreshBanner();
    });
}

void AppIcon::RereshData() {
    Fill();
    if (ValidIndex()) curApp = &apps[size_t(index)];
}

void AppIcon::RefreshIcon() {
    if (!ValidIndex() || !gameObject()->activeInHierarchy()) return;
    engine::LogInfoF("RefreshIcon:", index);
    curApp = &apps[size_t(index)];
    if (auto* t = nameText.Get()) t->SetText(curApp->name);
    if (auto* n = newIconImage.Get(); n && isShowNewIcon)
        n->SetActive(PromoManager::IsNewApp(curApp->packageName));
    auto sp = LoadSpriteFile(curApp->iconPath);
    if (!sp) return;
    if (auto* img = iconImage.Get()) img->SetSprite(sp);
    lastLoadIcon = sp;
    SetOpacity(1.0f);
}

void AppIcon::RefreshGif() {
    if (!ValidIndex() || !isShowGif || !gameObject()->activeInHierarchy()) return;
    curApp = &apps[size_t(index)];
    if (auto* t = nameText.Get()) t->SetText(curApp->name);
    GifPlayer* p = gifPlayer.Get();
    if (!p) return;
    p->Clear();
    if (p->Load(curApp->gifPath) && !iconActionBegin) {
        SetOpacity(1.0f);
        iconActionBegin = true;
        IconAction();
    }
}

void AppIcon::IconAction() {
    auto* img = iconImage.Get();
    if (!img) return;
    engine::Ref<AppIcon> self(this);
    if (fadeIn) {
        fadeIn = false;
        engine::ui::DOFade(*img, 1.0f, 0.5f)->SetUpdate(true);
        Invoke(
            [self] {
                if (auto* s = self.Get()) s->IconAction();
            },
            2.0f);
    } else {
        fadeIn = true;
        engine::ui::DOFade(*img, 0.0f, 1.0f)->SetUpdate(true);
        Invoke(
            [self] {
                if (auto* s = self.Get()) s->IconAction();
            },
            5.0f);
    }
}

void AppIcon::RefreshBanner() {
    if (!ValidIndex() || !isShowGif || !gameObject()->activeInHierarchy()) return;
    curApp = &apps[size_t(index)];
    if (auto* t = nameText.Get()) t->SetText(curApp->name);
    if (!isBanner) return;
    try {
        SetOpacity(0.0f);
        engine::GameObject* parent = bannerParent.Get();
        if (!parent) parent = gameObject()->parent();
        if (!parent) return;
        if (auto* t = parent->Find("title"))
            if (auto* text = t->GetComponent<engine::ui::Text>()) text->SetText(curApp->name);
        if (auto* t = parent->Find("Info"))
            if (auto* text = t->GetComponent<engine::ui::Text>())
                text->SetText(curApp->description);
        if (!bannerBound_)
            if (auto* t = parent->Find("touchArea"))
                if (auto* b = t->GetComponent<engine::ui::Button>()) {
                    engine::Ref<AppIcon> self(this);
                    b->onClick.AddListener([self] {
                        if (auto* s = self.Get()) s->LinkToAppStore();
                    });
                    bannerBound_ = true;
                }
        auto sp = LoadSpriteFile(curApp->bannerPath);
        if (!sp) return;
        if (auto* img = parent->GetComponent<engine::ui::Image>()) img->SetSprite(sp);
        lastLoadBanner = sp;
        SetOpacity(1.0f);
    } catch (const std::exception& e) {
        engine::LogErrorF("promotion banner: ", e.what());
    }
}

void AppIcon::LinkToAppStore() {
    if (!curApp || curApp->packageName.size() <= 3) return;
    if (PromoManager::IsNewApp(curApp->packageName)) {
        PromoManager::SetIsNewFasle(curApp->packageName);
        if (auto* n = newIconImage.Get()) n->SetActive(false);
    }
    PlatformTool::Application_link(curApp->packageName, "com.android.vending");
}

}  // namespace VintrelTools
