#pragma once
// Cross-promotion: the list of the maker's other apps (an XML file, every "gift" element at any
// depth), minus the apps installed on the device, with each app's icon, animated GIF and banner
// cached under "Promotion/savePath/" of the cache folder; a no-repeat rotation for the widgets
// that show one app each; "new" badges until the player opened an app's store page.
//
//   PromoManager::GetInstance()->GetAppIndex();
//   PromoManager::GetInstance()->DownloadAppData(i, [](bool icon, bool gif, bool banner) {...});
//
// The list comes from the "promotionUrl" setting + "V2/GameAndroid.xml" and asset paths are
// appended to "promotionUrl". Outside input: an app whose package name cannot be a file name or
// a store address, or whose asset paths are not plain relative paths, is dropped with a log
// line, so nothing is ever written outside the cache folder. A kit singleton; main thread only.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/ui/sprite.h"
#include "services/singleton.h"

namespace engine {
class GameObject;
namespace ui {
class Image;
class Text;
class CanvasGroup;
}  // namespace ui
}  // namespace engine

namespace VintrelTools {

class GifPlayer;

struct AppData {
    std::string name, packageName, appId, description;
    std::string gifPath, iconPath, bannerPath, bigPicturePath;
    std::string gifPath_down, iconPath_down, bannerPath_down, bigPicturePath_down;
};

class PromoManager : public Singleton<PromoManager> {
public:
    static constexpr const char* listPath = "V2/GameAndroid.xml";
    static constexpr const char* appIsNewPrefix = "appIsNew";

    std::vector<AppData> appList;
    std::vector<int> indexNums1, indexNums2;
    int appIndex = -1;
    bool isInit = false;
    std::string urlXML, downUrl, savePath, xmlPath;

    void Init() override;
    void Start() override;

    void ParsePathXml();
    void DownloadXML(bool parse);
    void ParseXml(const std::string& path);
    int GetAppIndex();
    void DownloadAppData(int index, std::function<void(bool, bool, bool)> action);
    void DownloadAppIcon(const AppData& app, std::function<void(bool, bool, bool)> action);
    void DownloadAppGIF(const AppData& app, std::function<void(bool, bool, bool)> action);
    void DownloadAppBanner(const AppData& app, std::function<void(bool, bool, bool)> action);
    static bool IsNewApp(const std::string& pkg);
    static void SetIsNewFasle(const std::string& pkg);
    int GetNewAppNum() const;

    // A server path that may be appended to the asset base.
    static bool IsPlainRelativePath(const std::string& path);

private:
    void DownloadOne(const std::string& serverPath, const std::string& target,
                     std::function<void()> onReady);
};

// A picture file as a sprite (null, logged, when it is missing or not a picture).
engine::ui::SpritePtr LoadSpriteFile(const std::string& path);

// One promoted app in a widget: its icon with the GIF playing under it, or its banner; a tap
// opens its store page. Set the settings and widgets, then it fills itself at Start.
class AppIcon : public engine::Component {
public:
    bool isDefault = true, isBanner = false, isShowName = true, isShowGif = true, isShowAD = true,
         isShowNewIcon = true, isInitData = true;
    int index = 0;
    engine::Ref<engine::ui::Text> nameText;
    engine::Ref<engine::GameObject> adImage, newIconImage;
    engine::Ref<engine::ui::Image> iconImage, gifImage;
    engine::Ref<GifPlayer> gifPlayer;
    // Banner mode: the parent's "title", "Info", "touchArea" and picture.
    engine::Ref<engine::GameObject> bannerParent;

    const AppData* curApp = nullptr;
    std::vector<AppData> apps;
    engine::ui::SpritePtr lastLoadIcon, lastLoadBanner;
    bool iconActionBegin = false, fadeIn = false;

    void Start() override;
    void RereshData();
    void RefreshIcon();
    void RefreshGif();
    void RefreshBanner();
    void IconAction();
    void LinkToAppStore();
    const AppData* GetCurApp() const { return curApp; }
    float Opacity() const;

private:
    void Fill();
    void SetOpacity(float a);
    bool ValidIndex() const { return index >= 0 && index < int(apps.size()); }
    bool bannerBound_ = false;
};

// A promotion row (the song list's promotion entry, the game-over screen's card): one promoted
// app's icon, name and description; a tap opens its store page.
class AdItem : public engine::Component {
public:
    engine::Ref<engine::ui::Text> nameText, descripText;
    engine::Ref<AppIcon> appIcon;

    // Takes the next app of the rotation into the icon and shows its name and description
    // (left as they are when there is no app).
    void RereshData();
    void LinkToAppStore();
};

// The layout components "AppIcon" and "AdItem" (idempotent):
//   { "type": "AppIcon", "isDefault": false, "isBanner": false, "isShowName": true,
//     "isShowGif": true, "isShowAD": true, "isShowNewIcon": true, "isInitData": true, "index": 0,
//     "iconImage": "icon", "gifImage": "gif", "nameText": "name", "adImage": "ad",
//     "newIconImage": "new", "bannerParent": ".." }
//   { "type": "AdItem", "appIcon": "icon", "nameText": "name", "descripText": "info",
//     "touchArea": "bg" }
// Paths are the layout's (relative to the node); a GIF player is put on the "gifImage" object.
void RegisterPromotionWidgets();

// The grid of the more-games screen: content height and icon places.
struct MoreGameLayout {
    static constexpr int col = 3;
    static float ContentHeight(int apps, float iconHeight) {
        return iconHeight * float(apps / col + 2);
    }
    static float IconX(int index) { return float(index % col) * 233.0f - 233.0f; }
    static float IconY(int index, float iconHeight) {
        return -0.5f * iconHeight + iconHeight * float(index / col) * -1.2f;
    }
};

}  // namespace VintrelTools
