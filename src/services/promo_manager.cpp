/*
 * Loads a cached XML list of promoted apps, refreshes it by download, and fills icon, GIF and
 * banner widgets from it. Init sets the paths and parses the cached list, then Start downloads a
 * new one and parses again. A widget copies the manager's list, picks an index and asks for the
 * assets; as each file is ready a callback comes back to the matching Refresh method, which loads
 * it from the cache. AdItem wraps an AppIcon and adds texts, and the layout registration at the
 * end builds both from JSON. Callbacks hold engine::Ref handles, so a widget that is gone by then
 * is skipped.
 */
#include "services/promo_manager.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <map>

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
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "services/gif_image.h"
#include "services/kit_http.h"
#include "services/platform_tool.h"

namespace VintrelTools {

namespace fs = std::filesystem;

bool PromoManager::IsPlainRelativePath(const std::string& path) {
    if (path.empty() || path.size() > 300 || path.front() == '/') return false;
    // ".." is refused anywhere, even inside a name such as "a..b.png". The colon rule shuts out
    // schemes and drive letters, so "icons/a.png" passes and "c:/a.png" does not.
    if (path.find("..") != std::string::npos || path.find(':') != std::string::npos ||
        path.find('\\') != std::string::npos || path.find("//") != std::string::npos)
        return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        // '?' and '#' would end the path part of the address, and '%' could hide an encoded
        // character from the checks above. The cast lets bytes of 0x80 and above through.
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
    // The list path and the asset paths are appended directly, so the base must end in a slash. An
    // empty base stays empty, which is how the download methods recognise that no address is
    // configured.
    if (!base.empty() && base.back() != '/') base += '/';
    downUrl = base;
    urlXML = base.empty() ? "" : base + listPath;
    // The apps known from the last launch are there from creation on: the kit starts just
    // before the main view builds its song list, which takes its promotion entries from this
    // list at once, a frame before this object's Start.
    savePath = engine::CacheDir() + "/Promotion/savePath/";
    xmlPath = savePath + "Game.xml";
    std::error_code ec;
    // The folder has to exist before downloads write into it. A failure is logged and the start
    // goes on.
    fs::create_directories(savePath, ec);
    if (ec) engine::LogErrorF("cannot create ", savePath, ": ", ec.message());
    ParsePathXml();
    engine::LogInfo("cross-promotion started");
}

void PromoManager::Start() {
    DownloadXML(true);
}

void PromoManager::DownloadXML(bool parse) {
    // The list parsed from the cache stays in use when there is no address.
    if (urlXML.empty()) {
        engine::LogError("no promotion list address configured (promotionUrl)");
        return;
    }
    KitHttp::DownloadAsync(urlXML, xmlPath,
                           [self = engine::Ref<PromoManager>(this), parse](bool ok) {
                               engine::LogInfoF("promotion list download ", ok ? "done" : "failed");
                               // Parses after a failed download too, taking whatever list file is
                               // at xmlPath then.
                               if (auto* m = self.Get(); m && parse) m->ParsePathXml();
                           });
}

void PromoManager::ParseXml(const std::string& path) {
    std::error_code ec;
    // Returns before the clear, so a missing file leaves the current list as it was.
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
            // pugixml gives a null node for a missing child and an empty text for that, so no
            // element is required at this point; an entry without a package name falls at the
            // check below.
            a.name = g.child("title").text().as_string();
            a.description = g.child("info").text().as_string();
            a.appId = a.packageName = g.child("packagename").text().as_string();
            a.iconPath_down = g.child("icon_imagePath").text().as_string();
            a.gifPath_down = g.child("icon_gifPath").text().as_string();
            a.bannerPath_down = g.child("icon_bannerPath").text().as_string();
            // The name becomes part of three cache file names. It is tested with the longest
            // suffix, "_banner_.bytes" with 14 characters against 12 for the icon and 11 for the
            // GIF.
            if (!PlatformTool::IsValidPackageName(a.packageName) ||
                !engine::IsSafeFileName(a.packageName + "_banner_.bytes")) {
                engine::LogErrorF("promotion list: refused an app with package name '",
                                  a.packageName.substr(0, 80), "'");
                continue;
            }
            bool pathsOk = true;
            // An empty path is allowed: the app stays in the list, and DownloadOne has nothing to
            // fetch for that asset.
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
    // i advances only when an entry is kept. With B installed in A, B, C, erasing index 1 moves C
    // to index 1, and the next pass has to look at that index again.
    for (size_t i = 0; i < appList.size();) {
        AppData& a = appList[i];
        if (PlatformTool::InstalledApk(a.packageName)) {
            appList.erase(appList.begin() + long(i));
            continue;
        }
        // These names must match the targets in DownloadAppIcon, DownloadAppGIF and
        // DownloadAppBanner, since the widgets load from here what those methods stored.
        a.iconPath = savePath + a.packageName + "_icon_.bytes";
        a.gifPath = savePath + a.packageName + "_gif_.bytes";
        a.bannerPath = savePath + a.packageName + "_banner_.bytes";
        ++i;
    }
}

// Draws without repeats: indexNums1 holds the indices still to come in this round and indexNums2
// those already drawn. With three apps, drawing 1 leaves {0, 2} and {1}; after three draws the
// round starts over. The last app of one round can be the first of the next. An empty list gives
// 0, which callers must still check against their list.
int PromoManager::GetAppIndex() {
    if (appList.empty()) {
        engine::LogInfo("no promoted apps");
        return 0;
    }
    if (indexNums1.empty()) {
        // A full round has drawn as many indices as there are apps, so they can be used again. A
        // different size means that the list changed in length or this is the first draw, and the
        // indices are rebuilt from 0.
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

// Calls onReady when the target file is there. A cached file is used as it is and not fetched
// again, and in that case onReady runs before this method returns. A missing path or a failed
// download gives no call at all.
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

// The three flags of the action name the asset that became ready: icon, GIF, banner, with one of
// them true per call.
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

// The action can run up to three times, once per asset, and in any order when the files have to be
// downloaded. An index outside the list is ignored, which covers the 0 that GetAppIndex gives for
// an empty list.
void PromoManager::DownloadAppData(int index, std::function<void(bool, bool, bool)> action) {
    if (index < 0 || index >= int(appList.size())) return;
    // A copy, because for a cached file the action runs inside the calls below, and a reference
    // into appList would dangle if it changed the list.
    const AppData app = appList[size_t(index)];
    DownloadAppIcon(app, action);
    DownloadAppGIF(app, action);
    DownloadAppBanner(app, action);
}

bool PromoManager::IsNewApp(const std::string& pkg) {
    // The stored value is a "seen" mark: absent or 0 means new, and SetIsNewFasle writes 1.
    return engine::Prefs::GetInt(appIsNewPrefix + pkg, 0) == 0;
}

void PromoManager::SetIsNewFasle(const std::string& pkg) {
    engine::Prefs::SetInt(appIsNewPrefix + pkg, 1);
}

int PromoManager::GetNewAppNum() const {
    int n = 0;
    // The bool adds 1 for a new app and 0 otherwise.
    for (const AppData& a : appList) n += IsNewApp(a.packageName);
    return n;
}

engine::ui::SpritePtr LoadSpriteFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    try {
        auto tex = engine::Texture::LoadFile(path, path);
        // The sprite takes over a pixel buffer of its own, so the texture can go when this
        // function returns.
        std::vector<uint8_t> px = tex->pixels();
        return engine::ui::CreateSprite(path, tex->width(), tex->height(), std::move(px));
    } catch (const std::exception& e) {
        engine::LogErrorF("picture not shown: ", e.what());
        return nullptr;
    }
}

// ---- AppIcon ------------------------------------------------------------------------------------

float AppIcon::Opacity() const {
    // Without a CanvasGroup nothing dims the object, so it counts as fully opaque; SetOpacity adds
    // the group when it is first needed.
    auto* g = gameObject()->GetComponent<engine::ui::CanvasGroup>();
    return g ? g->alpha : 1.0f;
}

void AppIcon::SetOpacity(float a) {
    auto* g = gameObject()->GetComponent<engine::ui::CanvasGroup>();
    if (!g) g = gameObject()->AddComponent<engine::ui::CanvasGroup>();
    g->alpha = a;
}

void AppIcon::Start() {
    // Hidden until a picture arrives; but a refresh that came before the first frame (a list
    // row filled as it was made) has shown its picture already, and keeps it.
    if (!lastLoadIcon && !lastLoadBanner && !iconActionBegin) SetOpacity(0.0f);
    if (auto* b = gameObject()->GetComponent<engine::ui::Button>()) {
        engine::Ref<AppIcon> self(this);
        b->onClick.AddListener([self] {
            if (auto* s = self.Get()) s->LinkToAppStore();
        });
    }
    if (auto* t = nameText.Get()) t->gameObject()->SetActive(isShowName);
    if (auto* a = adImage.Get()) a->SetActive(isShowAD);
    if (auto* n = newIconImage.Get()) n->SetActive(isShowNewIcon);
    // With isInitData off the widget stays unfilled until its owner calls RereshData.
    if (isInitData) Fill();
}

// Takes a fresh copy of the manager's list and requests the assets of one app. curApp stays null
// afterwards unless a cached file let a Refresh method run at once, and a tap does nothing while
// it is null.
void AppIcon::Fill() {
    PromoManager* m = PromoManager::GetInstance();
    if (!m) return;
    // curApp points into apps: it must not outlive the copy it was taken from.
    curApp = nullptr;
    // Working on a copy keeps index and curApp valid when the manager parses its list again.
    apps = m->appList;
    // By default each fill moves on in the shared rotation; otherwise index stays as the layout or
    // the owner set it.
    if (isDefault) index = m->GetAppIndex();
    engine::Ref<AppIcon> self(this);
    // The list and the index must be in place before this call, since cached files make the
    // callback run inside it and the Refresh methods read both.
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
    // Set without waiting for a download, so that AdItem can read the name and description right
    // after this call.
    if (ValidIndex()) curApp = &apps[size_t(index)];
}

void AppIcon::RefreshIcon() {
    // A picture that arrives while the widget is inactive is not applied; it takes another fill to
    // show it.
    if (!ValidIndex() || !gameObject()->activeInHierarchy()) return;
    engine::LogInfoF("RefreshIcon:", index);
    curApp = &apps[size_t(index)];
    if (auto* t = nameText.Get()) t->SetText(curApp->name);
    if (auto* n = newIconImage.Get(); n && isShowNewIcon)
        n->SetActive(PromoManager::IsNewApp(curApp->packageName));
    auto sp = LoadSpriteFile(curApp->iconPath);
    // On a missing or unreadable file the earlier picture and the opacity stay as they are.
    if (!sp) return;
    if (auto* img = iconImage.Get()) img->SetSprite(sp);
    // Besides holding the sprite, this tells Start that a picture is already showing and must not
    // be hidden.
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
    // iconActionBegin stays true after the first GIF, so later refreshes change the GIF without
    // starting a second chain of fades beside the running one.
    if (p->Load(curApp->gifPath) && !iconActionBegin) {
        SetOpacity(1.0f);
        iconActionBegin = true;
        IconAction();
    }
}

// Alternates the icon over the GIF by calling itself again with a delay. fadeIn names the next
// direction and starts false, so the first call fades the icon out over 1.0 and comes back after
// 5.0; the next fades it in over 0.5 and comes back after 2.0. One cycle is 7.0 long, with the
// icon fully out from 1.0 to 5.0. The chain ends when the widget or its icon image is gone.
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
    // isShowGif governs banners as well: with it off, this returns even when isBanner is set.
    if (!ValidIndex() || !isShowGif || !gameObject()->activeInHierarchy()) return;
    curApp = &apps[size_t(index)];
    if (auto* t = nameText.Get()) t->SetText(curApp->name);
    if (!isBanner) return;
    try {
        // Hidden first and shown again at the end, so each early return below, or an exception,
        // leaves the widget hidden.
        SetOpacity(0.0f);
        engine::GameObject* parent = bannerParent.Get();
        // Without a configured bannerParent, the object directly above the icon serves as the
        // banner.
        if (!parent) parent = gameObject()->parent();
        if (!parent) return;
        if (auto* t = parent->Find("title"))
            if (auto* text = t->GetComponent<engine::ui::Text>()) text->SetText(curApp->name);
        if (auto* t = parent->Find("Info"))
            if (auto* text = t->GetComponent<engine::ui::Text>())
                text->SetText(curApp->description);
        // Runs on every banner refresh, but the listener may be added just once; a second one
        // would open the store page twice for one tap.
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
        // The banner picture goes on the parent's own Image, not on the icon's.
        if (auto* img = parent->GetComponent<engine::ui::Image>()) img->SetSprite(sp);
        lastLoadBanner = sp;
        SetOpacity(1.0f);
    } catch (const std::exception& e) {
        engine::LogErrorF("promotion banner: ", e.what());
    }
}

void AppIcon::LinkToAppStore() {
    // Drops taps that come before an app has been chosen, and package names of three characters or
    // fewer.
    if (!curApp || curApp->packageName.size() <= 3) return;
    if (PromoManager::IsNewApp(curApp->packageName)) {
        // Marked as seen before the page is opened. Application_link reports no result, so the
        // badge goes even when the link is refused.
        PromoManager::SetIsNewFasle(curApp->packageName);
        if (auto* n = newIconImage.Get()) n->SetActive(false);
    }
    PlatformTool::Application_link(curApp->packageName, "com.android.vending");
}

// ---- AdItem -------------------------------------------------------------------------------------

void AdItem::RereshData() {
    AppIcon* icon = appIcon.Get();
    if (!icon) return;
    icon->RereshData();
    // Null when the list is empty, and the return below then leaves the old texts standing.
    const AppData* app = icon->GetCurApp();
    if (!app) return;
    if (auto* t = nameText.Get()) t->SetText(app->name);
    if (auto* t = descripText.Get()) t->SetText(app->description);
}

void AdItem::LinkToAppStore() {
    if (AppIcon* icon = appIcon.Get()) icon->LinkToAppStore();
}

// ---- layout components
// ---------------------------------------------------------------------------

namespace {

using engine::ui::LayoutContext;
using json = nlohmann::json;

void OnlyKeys(const json& p, engine::GameObject* go, LayoutContext& ctx, const char* type,
              std::initializer_list<const char*> keys) {
    // Turns a misspelt key into a layout error instead of ignoring it; "type" is accepted because
    // it names the component itself.
    for (auto it = p.begin(); it != p.end(); ++it) {
        if (it.key() == "type") continue;
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) ctx.Fail(go, std::string(type) + ": unknown key '" + it.key() + "'");
    }
}

bool BoolProp(const json& p, const char* key, bool def, engine::GameObject* go,
              LayoutContext& ctx) {
    if (!p.contains(key)) return def;
    // A present key must hold a real boolean, so null or 1 is an error and not the default. The
    // line after it counts on Fail not returning.
    if (!p[key].is_boolean()) ctx.Fail(go, std::string("'") + key + "' must be true or false");
    return p[key].get<bool>();
}

std::string PathProp(const json& p, const char* key, engine::GameObject* go, LayoutContext& ctx) {
    if (!p.contains(key)) return "";
    if (!p[key].is_string()) ctx.Fail(go, std::string("'") + key + "' must be a path");
    return p[key].get<std::string>();
}

// A layout path that may start with ".." (the node's parent, as a banner icon names its banner).
engine::GameObject* ResolveFrom(engine::GameObject* go, std::string path, LayoutContext& ctx) {
    engine::GameObject* base = go;
    // Each leading ".." moves base one object up and is cut off with its slash: "../../title"
    // becomes "../title", then "title", two levels above go. A bare ".." has size 2 and leaves an
    // empty path, which stands for base itself.
    while (path == ".." || path.rfind("../", 0) == 0) {
        base = base->parent();
        if (!base) ctx.Fail(go, "a path leads above the layout: '" + path + "'");
        path = path.size() > 2 ? path.substr(3) : "";
    }
    return ctx.Resolve(base, path);
}

// Looks for the component on "at", but reports a failure against go, the node whose key named it.
template <class T>
T* Typed(engine::GameObject* go, engine::GameObject* at, const char* key, LayoutContext& ctx) {
    T* c = at->GetComponent<T>();
    if (!c) ctx.Fail(go, std::string("'") + key + "' names a widget without the right part");
    return c;
}

}  // namespace

void RegisterPromotionWidgets() {
    using engine::ui::RegisterLayoutComponent;
    // Both components are registered in this one function with "AppIcon" first, so its presence
    // stands for the pair.
    if (engine::ui::IsLayoutComponentRegistered("AppIcon")) return;

    RegisterLayoutComponent(
        "AppIcon",
        [](engine::GameObject* go, const json& p, LayoutContext& ctx) -> engine::Component* {
            OnlyKeys(p, go, ctx, "AppIcon",
                     {"isDefault", "isBanner", "isShowName", "isShowGif", "isShowAD",
                      "isShowNewIcon", "isInitData", "index", "iconImage", "gifImage", "nameText",
                      "adImage", "newIconImage", "bannerParent"});
            auto* icon = go->AddComponent<AppIcon>();
            icon->isDefault = BoolProp(p, "isDefault", true, go, ctx);
            icon->isBanner = BoolProp(p, "isBanner", false, go, ctx);
            icon->isShowName = BoolProp(p, "isShowName", true, go, ctx);
            icon->isShowGif = BoolProp(p, "isShowGif", true, go, ctx);
            icon->isShowAD = BoolProp(p, "isShowAD", true, go, ctx);
            icon->isShowNewIcon = BoolProp(p, "isShowNewIcon", true, go, ctx);
            icon->isInitData = BoolProp(p, "isInitData", true, go, ctx);
            // Takes effect when isDefault is false; otherwise Fill replaces it with an index from
            // the rotation.
            if (p.contains("index")) {
                if (!p["index"].is_number_integer()) ctx.Fail(go, "'index' must be a whole number");
                icon->index = p["index"].get<int>();
            }
            // Paths are type-checked now but resolved in the deferred step, because they may name
            // objects that the layout has not built yet.
            std::map<std::string, std::string> paths;
            for (const char* k :
                 {"iconImage", "gifImage", "nameText", "adImage", "newIconImage", "bannerParent"})
                paths[k] = PathProp(p, k, go, ctx);
            engine::Ref<AppIcon> ref(icon);
            // ctx is captured by reference, so the deferred step has to run while the layout
            // context still exists; the rest is held by value.
            ctx.Defer([ref, go, paths, &ctx] {
                AppIcon* a = ref.Get();
                if (!a) return;
                // An omitted key was stored as an empty path and gives null here, so that widget
                // reference stays unset and the Refresh methods skip it.
                auto at = [&](const char* key) -> engine::GameObject* {
                    const std::string& path = paths.at(key);
                    return path.empty() ? nullptr : ResolveFrom(go, path, ctx);
                };
                if (auto* g = at("iconImage"))
                    a->iconImage = Typed<engine::ui::Image>(go, g, "iconImage", ctx);
                if (auto* g = at("gifImage")) {
                    a->gifImage = Typed<engine::ui::Image>(go, g, "gifImage", ctx);
                    // Reuses a player that is already on the object, so two of them do not drive
                    // the same image.
                    auto* player = g->GetComponent<GifPlayer>();
                    if (!player) player = g->AddComponent<GifPlayer>();
                    player->target = a->gifImage;
                    a->gifPlayer = player;
                }
                if (auto* g = at("nameText"))
                    a->nameText = Typed<engine::ui::Text>(go, g, "nameText", ctx);
                if (auto* g = at("adImage")) a->adImage = g;
                if (auto* g = at("newIconImage")) a->newIconImage = g;
                if (auto* g = at("bannerParent")) a->bannerParent = g;
            });
            return icon;
        });

    RegisterLayoutComponent(
        "AdItem",
        [](engine::GameObject* go, const json& p, LayoutContext& ctx) -> engine::Component* {
            OnlyKeys(p, go, ctx, "AdItem", {"appIcon", "nameText", "descripText", "touchArea"});
            auto* item = go->AddComponent<AdItem>();
            const std::string icon = PathProp(p, "appIcon", go, ctx),
                              name = PathProp(p, "nameText", go, ctx),
                              info = PathProp(p, "descripText", go, ctx),
                              touch = PathProp(p, "touchArea", go, ctx);
            // The one required key: the row gets its app through the icon, and the other paths may
            // be left out.
            if (icon.empty()) ctx.Fail(go, "AdItem needs 'appIcon'");
            engine::Ref<AdItem> ref(item);
            ctx.Defer([ref, go, icon, name, info, touch, &ctx] {
                AdItem* it = ref.Get();
                if (!it) return;
                // The named object must already carry an AppIcon, or the layout fails.
                it->appIcon = Typed<AppIcon>(go, ResolveFrom(go, icon, ctx), "appIcon", ctx);
                if (!name.empty())
                    it->nameText =
                        Typed<engine::ui::Text>(go, ResolveFrom(go, name, ctx), "nameText", ctx);
                if (!info.empty())
                    it->descripText =
                        Typed<engine::ui::Text>(go, ResolveFrom(go, info, ctx), "descripText", ctx);
                if (!touch.empty()) {
                    auto* b = Typed<engine::ui::Button>(go, ResolveFrom(go, touch, ctx),
                                                        "touchArea", ctx);
                    // Goes through the row to the icon's LinkToAppStore, so the "new" mark is
                    // cleared here as well.
                    b->onClick.AddListener([ref] {
                        if (AdItem* a = ref.Get()) a->LinkToAppStore();
                    });
                }
            });
            return item;
        });
}

}  // namespace VintrelTools
