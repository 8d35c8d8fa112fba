#pragma once
// The theme screen (THEME_MAIN, stacked): the wardrobe of scenes and ball skins, on two tabs.
// Scenes may be chosen in any combination (each run draws its scene from the chosen ones);
// exactly one ball is chosen at a time. Tapping a card previews it: a scene is dressed in the
// world behind the menu and shows through the screen's window at the top; a ball is the real
// ball (or running figure) model, standing in that window, turning. The detail area under the
// window offers the previewed card's unlocks: coins, notes, the store, and for a star scene
// videos that add three stars each (the stars fly into the progress bar).
//
//   UIManager::Instance()->HidePanel(UIType::MAIN, false);
//   UIManager::Instance()->ShowPanel(UIType::THEME_MAIN, true);   // the main view's shop button
//
// The screen knows nothing of the run: what it needs of it (the scene behind the menu, the
// ball models and their texture sets, the cards' pictures) the game's links fill into `looks`
// (app/game_links.cpp). Left empty, the screen still works; it only has nothing to show.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/render/texture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/sprite.h"
#include "services/iap_store.h"
#include "ui/theme_item.h"
#include "ui/ui_base.h"

namespace tavorix {

class ThemePanel : public UIBase {
public:
    // Tab sprites: 0 scene tab active, 1 scene tab inactive, 2 ball tab active, 3 ball tab
    // inactive.
    static constexpr const char* themeBtnSp[4] = {"tab_on", "tab_off", "tab_on", "tab_off"};
    // The texture slot of the preview models.
    static constexpr const char* BaseMap = "_BaseMap";
    // The parts of the running figure the preview dresses (paths in the figure model).
    static constexpr const char* kidSkin = "man/animation/body";
    static constexpr const char* kidEarphone = "man/animation/man_earphone";
    static constexpr const char* kidGlasses = "man/animation/man_glasses";
    static constexpr const char* kidBag = "man/animation/Bip001/man_bag";
    static constexpr const char* productPrefix = "buy_theme_";

    // What the screen borrows from the run.
    struct Looks {
        // The run's scene index (what stands behind the menu now).
        std::function<int()> currentScene;
        // Dresses the world behind the menu with a scene.
        std::function<void(int id)> dressScene;
        // A preview model in the world, without trails or particles: the ball, or the figure.
        std::function<engine::GameObject*(bool figure)> makeModel;
        // Texture k (0 to 2) of the ball texture set at that index; null when there is none.
        std::function<std::shared_ptr<engine::Texture>(int set, int k)> ballTexture;
        // A card's picture (a scene's sky, a ball's look); null keeps the layout's.
        std::function<engine::ui::SpritePtr(int id, bool isBall)> cardPicture;
    };
    static inline Looks looks;

    std::vector<engine::Ref<ThemeItem>> items;           // scene cards
    std::vector<engine::Ref<ThemeItem>> ballThemeItems;  // ball cards
    engine::Ref<engine::GameObject> themeView, ballView;
    engine::Ref<engine::ui::Image> themeBtnImage, ballBtnImage;

    // The detail area.
    engine::Ref<engine::GameObject> starBg, coinUnlcokBtn, noteUnlcokBtn, videoUnlockBtn,
        moneyUnlcokBtn, starSkeleton;
    engine::Ref<engine::ui::Image> starProgress;
    engine::Ref<engine::ui::Text> starValueText, tipText, tipTextAdd, nameText;
    engine::Ref<VintrelTools::IAPButton> iAPButton;
    std::vector<engine::Ref<engine::GameObject>> stars;  // the three stars of the flight

    engine::Ref<engine::ui::Text> coinText, noteText, numText, randText;
    // The preview window, and the models that stand in it.
    engine::Ref<engine::GameObject> previewWindow;
    engine::Ref<engine::GameObject> ball, kid;

    bool isShowTheme = false;
    engine::Ref<ThemeItem> curItem;

    // What the preview shows (kept when there are no models, so it can be asked).
    int previewBallId = 0;
    std::shared_ptr<engine::Texture> previewTexture;

    void RefreshUI() override;
    void KeyBackAction() override;
    void CloseClick() override;
    void OnShow(bool animation) override;
    void OnHide(bool animation) override;
    // Back from a shop opened over it: what was bought there shows on the cards.
    void OnResume() override;
    void Update() override;
    void OnDestroy() override;

    // true: the scene tab.
    void ShowThemeOrBall(bool val);
    void RefreshItems();
    void RefreshSelectText();
    void RefreshCoin();
    void HideOtherItemLight(int id);
    void UnSelectOther(int id);
    void ShowUI(ThemeItem* item);
    void ChangeBall(int id);

    // Buttons of the detail area.
    void VideoBtnClick();
    void CoinBtnUnlockClick();
    void NoteBtnUnlockClick();
    void MoneyBtnClick();
    void CoinBtnClick();
    // The store's answers for the money button.
    void IAPThemeSuccess(const VintrelTools::Product& product);
    void IAPThemeFail(const VintrelTools::Product& product,
                      VintrelTools::PurchaseFailureReason reason);

    // A rewarded video through the ad service; onWatched runs on the main thread once one was
    // watched to the end. False (logged) when the ad service is not running.
    static bool RequestVideo(std::function<void()> onWatched, const std::string& placement,
                             const std::string& label);

    // The three stars fly from the video button into the star bar; then the detail area and the
    // card are drawn again.
    void PlayStarFlight();

    // Cards of the tab showing; the card with that id on either tab.
    const std::vector<engine::Ref<ThemeItem>>& CurrentItems() const;
    ThemeItem* FindItem(int id) const;
    // How many cards of a tab are chosen.
    int SelectedCount(bool balls) const;
    // Where the preview models stand: the centre of the window, in front of the camera.
    void PlacePreviewModels();

protected:
    void OnCreate() override;

private:
    void BuildCards(const char* key, const char* container, bool isBall);
    void PayAndUnlock(ThemeItem* item, bool notes);
    void Grant(ThemeItem* item, const std::string& grantId);  // owns the card once for grantId
    void EnsurePreviewModels();
    void ShowPreviewModel();
    float spin_ = 0.0f;
};

// The theme screen's and the trial offer's panel classes (THEME_MAIN, TRIAL).
void RegisterThemePanels();

}  // namespace tavorix
