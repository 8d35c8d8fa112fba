#pragma once
// The panel manager: loads each panel from "UIPanel/" + its name the first time it is shown,
// keeps it for the rest of the process, shows, hides and stacks panels, owns the toast and acts
// on the back key (Escape on the desktop).
//
// The scene that holds the interface creates the manager with its canvas:
//   tavorix::UIManager::CreateWithCanvas();
//   UIManager::Instance()->ShowPanel(UIType::MAIN, true);
// Screens register their panel classes before the first show:
//   UIManager::RegisterPanelClass<MainView>(UIType::MAIN);
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/widgets.h"
#include "events/managers.h"
#include "ui/ui_base.h"

namespace tavorix {

class UIManager : public SelfCreatingManager<UIManager> {
public:
    static constexpr const char* kName = "UIManager";
    static constexpr const char* uiPath = "UIPanel/";
    // The types that go onto the panel stack (and that the back key closes), as a bit mask.
    static constexpr uint32_t stackedMask = 0x34CC2F;
    static constexpr bool IsStacked(UIType t) {
        int v = int(t);
        return v >= 0 && v < 32 && ((stackedMask >> v) & 1u) != 0;
    }

    std::array<std::string, kUITypeCount> UInames;
    std::map<UIType, engine::Ref<UIBase>> panelDict;
    std::vector<engine::Ref<UIBase>> panelStack;  // top is the back

    UIManager();

    UIBase* ShowPanel(UIType type, bool animation);
    void HidePanel(UIType type, bool animation);
    void HideAllPanel(bool animation);
    void PausePanel(UIType type);
    void ResumePanel(UIType type);
    bool IsActive(UIType type) const;
    UIBase* GetPanel(UIType type) const;
    template <class T>
    T* GetPanel(UIType type) const {
        return dynamic_cast<T*>(GetPanel(type));
    }
    void ShowTip(const std::string& text, float seconds);

    // The back key's rules; Update runs them in the frame the key goes down.
    void KeyBack();
    // Asked first when the back key finds no panel open; answers true when it took the key (the
    // run uses it to pause). The screens below know nothing of the run, so it hooks in here.
    std::function<bool()> backWithoutPanel;
    // Each frame: the back key, and whether the player's record, the save file and replays can
    // be saved. When the data folder stops taking writes (a full or read-only disk, no
    // permission) a tip says so and why; the writes are retried every few seconds, and a tip
    // says when they go through again.
    void Update() override;
    // Keeps the banner's place after the frame's panels have changed.
    void LateUpdate() override;

    // The open panel drawn over every other (panels are drawn in the order of the manager's
    // children; a shown panel moves to the end), the toast left out; null when none is open.
    UIBase* TopPanel() const;
    // The widget tree the player deals with now: the topmost open panel of any canvas (the
    // manager's, the title screen's), or a kit overlay or hint card marked as a focus scope;
    // null when nothing but the run is up.
    static engine::GameObject* ScreenOnTop();
    // The buttons the focus ring moves over on that screen: the shown, pressable ones in the
    // layout's order, a close button last, and none for the main view (its list has its own
    // keys) or when no screen is up.
    static std::vector<engine::ui::Button*> FocusButtons();
    // The same into out (the ring's source asks every frame: no list is made per frame).
    static void FocusButtons(std::vector<engine::ui::Button*>& out);
    // Gives the ring its source and its frame hook (idempotent; every panel calls it as it wakes,
    // the title screen's too).
    static void EnsureFocusRing();
    // The screens that show the banner at the bottom (main view, game over, battle matching).
    static bool ShowsBanner(UIType t) {
        return t == UIType::MAIN || t == UIType::GAMEOVER || t == UIType::MATCH;
    }
    // The banner's place: while a screen that shows the banner is open and wants it, the canvas
    // keeps the strip free at the bottom (no button is ever under it), and the strip itself
    // shows only while that screen is on top, with no dialog, full-screen ad or run over it.
    void PlaceBanner();
    static constexpr const char* kNotSavedTip = "Your progress cannot be saved now: ";
    static constexpr const char* kSavedAgainTip = "Your progress is saved again.";

    // The canvas on the manager's object (null on a manager made by Instance() alone).
    engine::ui::Canvas* canvas() const;
    engine::ui::CanvasScaler* scaler() const;
    // The order in which the panels were first loaded.
    const std::vector<UIType>& loadOrder() const { return loadOrder_; }

    // Creates "UIManager" with its canvas (reference 720 x 1280, matched on width) and the
    // manager, the way a scene provides it.
    static UIManager* CreateWithCanvas();

    // The class made for a type when its panel is first loaded (default: GenericPanel; TIP:
    // TipPanel).
    using PanelFactory = std::function<UIBase*(engine::GameObject* root)>;
    static void RegisterPanelClass(UIType type, PanelFactory factory);
    template <class T>
    static void RegisterPanelClass(UIType type) {
        RegisterPanelClass(type, [](engine::GameObject* root) { return root->AddComponent<T>(); });
    }
    static void ResetPanelClasses();

protected:
    void OnManagerAwake() override;

private:
    void TellSaveProblem();

    std::vector<UIType> loadOrder_;
    std::string shownSaveProblem_;
};

// Registers the layout component types of the panel widgets (MyButton, UIShiny, ShowFPS,
// GameTipPanel, IAPButton). Idempotent; the manager calls it at creation.
void RegisterPanelWidgets();

}  // namespace tavorix
