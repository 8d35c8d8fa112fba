#pragma once
// The base of every panel: the shared open and close (sound, fade, pop-in and pop-out), pause and
// resume of its fader, and the named actions its layout's buttons call.
//
// The fields come from the layout's "panel" block (paths from the panel's root):
//   "panel": { "bgform": "frame", "canvasGroup": "", "objs3D": ["preview/ball"] }
// "" is the root itself; a field that is left out stays unset.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/widgets.h"

namespace tavorix {

enum class UIType {
    SETTING = 0,
    GRADE = 1,
    COINSHOP = 2,
    LIFESHOP = 3,
    MAIN = 4,
    THEME_MAIN = 5,
    GAMEOVER = 6,
    REVIVE = 7,
    DOWNLOAD = 8,
    TIP = 9,
    MOREGAME = 10,
    RANK = 11,
    RATE = 12,
    DAILY = 13,
    VIP = 14,
    TASK = 15,
    TRIAL = 16,
    MATCH = 17,
    BATTLEEND = 18,
    CHALLENGE = 19,
    MYMUSIC = 20,  // the player's own music: import, removal, best runs
    PRACTICE = 21,  // practice runs
};
inline constexpr int kUITypeCount = 22;

class UIBase : public engine::Component {
public:
    ~UIBase() override = default;

    engine::Ref<engine::GameObject> bgform;            // the frame that scales in and out
    engine::Ref<engine::ui::CanvasGroup> canvasGroup;  // the fader over the whole panel
    std::vector<engine::Ref<engine::GameObject>> objs3D;

    UIType panelType() const { return type_; }

    virtual void OnShow(bool animation);
    virtual void OnHide(bool animation);
    virtual void OnPause();
    virtual void OnResume();
    virtual void RefreshUI() {}
    virtual void KeyBackAction() {}
    // The back key found this panel on top of the others without it being on the panel stack
    // (a dialog such as the rate prompt, or a screen such as game over). Answers true when the
    // panel took the key: it closes itself the way its visible control does, or keeps the key
    // from the panels below (which must never act on it). False lets the manager's own rules
    // run (the main view's exit dialog).
    virtual bool BackClose() { return false; }
    // The button the focus ring starts on when this panel opens (null: its first button).
    virtual engine::GameObject* DefaultFocus() const { return nullptr; }
    // Hiding with its animation: still drawn, no longer the panel the player deals with.
    bool IsClosing() const { return closing_; }
    // The scale at which the whole frame (with what stands out of it, such as a title above its
    // top edge) fits inside the canvas: 1 when it fits as made, less on a screen too short for it
    // (a landscape window, or the bottom strip kept for a banner), never below 0.6. A frame
    // stretched over the screen is 1. Content under a mask (a scrolling list) does not count.
    float FrameFit() const;
    // Keeps an open frame at its fit once its opening is over (the canvas can change under an
    // open panel: a banner's strip taken or given back, the window resized). The manager calls
    // it every frame.
    void KeepFrameFit();

    // The close button's action: hides this panel with its animation.
    virtual void CloseClick();

    // Named actions for the layout's buttons ("CloseClick", "BuyClick(3)"). Binding replaces the
    // buttons' click actions; call BindButtons() again after adding actions later.
    void BindAction(const std::string& name, std::function<void()> fn);
    void BindActionInt(const std::string& name, std::function<void(int)> fn);
    void BindButtons();
    // Button actions named in the layout that no action is bound to.
    std::vector<std::string> UnboundActions() const;

    // A widget of the panel by path from its root; null when absent.
    engine::GameObject* FindWidget(const std::string& path) const;
    template <class T>
    T* FindWidget(const std::string& path) const {
        engine::GameObject* g = FindWidget(path);
        return g ? g->GetComponent<T>() : nullptr;
    }

    void Awake() override;

protected:
    UIBase() = default;
    // The panel's own creation work, after the fields are read and before the buttons are bound.
    virtual void OnCreate() {}
    // A value of the layout's "panel" block, or null.
    const nlohmann::json* PanelField(const std::string& key) const;
    // The object at a "panel" block path; throws LayoutError naming the panel when it is missing.
    engine::GameObject* PanelObject(const std::string& key, bool required) const;

private:
    friend class UIManager;
    void SetPanelType(UIType t) { type_ = t; }
    void KillPanelTweens();
    void Track(engine::TweenPtr t) { tweens_.push_back(std::move(t)); }
    void Deactivate();

    UIType type_ = UIType::SETTING;
    bool closing_ = false;
    bool opening_ = false;  // the frame's pop-in runs
    std::vector<engine::TweenPtr> tweens_;
    std::map<std::string, std::function<void()>> actions_;
    std::map<std::string, std::function<void(int)>> intActions_;
};

// A panel whose class has not been written yet: it opens, closes and stacks like any other.
class GenericPanel final : public UIBase {};

// A panel that can show itself as the exit dialog of the back key (the rate panel).
class ExitModePanel {
public:
    virtual ~ExitModePanel() = default;
    virtual void SetIsExit(bool isExit) = 0;
};

}  // namespace tavorix
