/*
 * Loads panels when they are first shown, keeps them for reuse, and decides which one gets the
 * back key, the focus ring and the banner. Stacked types also go on panelStack; HidePanel and
 * KeyBack take the last entry off and resume the one beneath. The children of the manager are kept
 * in drawing order by the panels' own show and hide, and the searches for the top screen read them
 * from the end. Each frame Update reports save trouble and then looks at the keys, while
 * LateUpdate settles the banner strip and then fits the open frames to what is left.
 */
#include "ui/ui_manager.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/file_writes.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "services/admob_manager.h"
#include "ui/challenge_panel.h"
#include "ui/coin_shop.h"
#include "ui/daily_panel.h"
#include "ui/game_over_panel.h"
#include "ui/grade_panel.h"
#include "ui/life_shop.h"
#include "ui/main_view.h"
#include "ui/more_game_panel.h"
#include "ui/my_music_panel.h"
#include "ui/rank_panel.h"
#include "ui/rate_panel.h"
#include "ui/revive_panel.h"
#include "ui/set_panel.h"
#include "ui/task_panel.h"
#include "ui/theme_panel.h"
#include "ui/tip_panel.h"
#include "ui/trial_panel.h"
#include "ui/vip_panel.h"

namespace tavorix {

using engine::GameObject;

namespace {

std::map<UIType, UIManager::PanelFactory>& Factories() {
    // A static inside the function is built on first use, so classes can be registered before any
    // manager exists, and they outlast a replaced manager.
    static std::map<UIType, UIManager::PanelFactory> f;
    return f;
}

UIManager::PanelFactory FactoryFor(UIType type) {
    auto it = Factories().find(type);
    // A registered class goes before the built-in ones below; an empty factory counts as not
    // registered.
    if (it != Factories().end() && it->second) return it->second;
    if (type == UIType::TIP) return [](GameObject* root) { return root->AddComponent<TipPanel>(); };
    if (type == UIType::SETTING)
        return [](GameObject* root) { return root->AddComponent<SetPanel>(); };
    if (type == UIType::MAIN)
        return [](GameObject* root) { return root->AddComponent<MainView>(); };
    if (type == UIType::GRADE)
        return [](GameObject* root) { return root->AddComponent<GradePanel>(); };
    if (type == UIType::GAMEOVER)
        return [](GameObject* root) { return root->AddComponent<GameOverPanel>(); };
    if (type == UIType::REVIVE)
        return [](GameObject* root) { return root->AddComponent<RevivePanel>(); };
    if (type == UIType::COINSHOP)
        return [](GameObject* root) { return root->AddComponent<CoinShop>(); };
    if (type == UIType::LIFESHOP)
        return [](GameObject* root) { return root->AddComponent<LifeShop>(); };
    if (type == UIType::VIP) return [](GameObject* root) { return root->AddComponent<VIPPanel>(); };
    if (type == UIType::RATE)
        return [](GameObject* root) { return root->AddComponent<RatePanel>(); };
    if (type == UIType::THEME_MAIN)
        return [](GameObject* root) { return root->AddComponent<ThemePanel>(); };
    if (type == UIType::TRIAL)
        return [](GameObject* root) { return root->AddComponent<TrialPanel>(); };
    if (type == UIType::MOREGAME)
        return [](GameObject* root) { return root->AddComponent<MoreGamePanel>(); };
    if (type == UIType::DAILY)
        return [](GameObject* root) { return root->AddComponent<DailyPanel>(); };
    if (type == UIType::TASK)
        return [](GameObject* root) { return root->AddComponent<TaskPanel>(); };
    if (type == UIType::RANK)
        return [](GameObject* root) { return root->AddComponent<RankPanel>(); };
    if (type == UIType::CHALLENGE)
        return [](GameObject* root) { return root->AddComponent<ChanllengePanel>(); };
    if (type == UIType::MYMUSIC)
        return [](GameObject* root) { return root->AddComponent<MyMusicPanel>(); };
    // DOWNLOAD, MATCH, BATTLEEND and PRACTICE end up here unless a class was registered for them.
    return [](GameObject* root) { return root->AddComponent<GenericPanel>(); };
}

}  // namespace

// The names are layout names indexed by the value of UIType, so the order must follow the enum:
// THEME_MAIN is 5 and finds "ThemePanel". A new type needs its name at the same position.
UIManager::UIManager()
    : UInames{"SetPanel",      "GradePanel",    "CoinShopPanel", "LifeShopPanel",  "MainView",
              "ThemePanel",    "GameOverPanel", "RevivePanel",   "DownLoadPanel",  "TipPanel",
              "MoreGamePanel", "RankPanel",     "RatePanel",     "DailyPanel",     "VIPPanel",
              "TaskPanel",     "TrialPanel",    "MatchPanel",    "BattleEndPanel", "ChallengePanel",
              "MyMusicPanel",  "PracticePanel"} {}

void UIManager::RegisterPanelClass(UIType type, PanelFactory factory) {
    // ShowPanel asks for a factory only while no live panel of the type exists, so registering a
    // class later does not change a panel already made.
    Factories()[type] = std::move(factory);
}

void UIManager::ResetPanelClasses() {
    Factories().clear();
}

void UIManager::OnManagerAwake() {
    // Panel widgets are registered here, ahead of the first layout a ShowPanel loads.
    RegisterPanelWidgets();
    engine::Input::EnsureHooked();
    EnsureFocusRing();
}

void UIManager::EnsureFocusRing() {
    // Menus by keyboard and controller: the ring moves over the buttons of the screen on top.
    engine::ui::FocusRing::SetSource(
        [](std::vector<engine::ui::Button*>& out) { FocusButtons(out); });
    engine::ui::FocusRing::SetColor(engine::Vec4(1.0f, 0.88f, 0.24f, 1.0f));
    engine::ui::FocusRing::EnsureHooked();
}

UIManager* UIManager::CreateWithCanvas() {
    GameObject* go = GameObject::Create(kName);
    go->AddComponent<engine::ui::RectTransform>();
    auto* scaler = go->AddComponent<engine::ui::CanvasScaler>();
    scaler->uiScaleMode = engine::ui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = engine::Vec2(720.0f, 1280.0f);
    scaler->screenMatchMode = engine::ui::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight;
    scaler->matchWidthOrHeight = 0.0f;
    scaler->keepReferenceFrame = true;  // a landscape window shows the whole portrait frame
    go->AddComponent<engine::ui::Canvas>();
    // The manager is added last, when the canvas and scaler that its accessors look up are already
    // on the object.
    return go->AddComponent<UIManager>();
}

engine::ui::Canvas* UIManager::canvas() const {
    return gameObject()->GetComponent<engine::ui::Canvas>();
}

engine::ui::CanvasScaler* UIManager::scaler() const {
    return gameObject()->GetComponent<engine::ui::CanvasScaler>();
}

UIBase* UIManager::GetPanel(UIType type) const {
    auto it = panelDict.find(type);
    // Null means never shown, or shown and destroyed since; in both cases ShowPanel loads the
    // panel anew.
    return it == panelDict.end() ? nullptr : it->second.Get();
}

bool UIManager::IsActive(UIType type) const {
    UIBase* p = GetPanel(type);
    // A panel running its closing animation still counts as active, because it is deactivated only
    // at the end.
    return p && p->gameObject()->activeSelf();
}

UIBase* UIManager::ShowPanel(UIType type, bool animation) {
    const int index = int(type);
    // The index is used on UInames below, so a value outside the enum is stopped first.
    if (index < 0 || index >= kUITypeCount)
        throw std::invalid_argument("ShowPanel: no panel type " + std::to_string(index));
    UIBase* panel = GetPanel(type);
    if (!panel) {
        // The camera is looked for only when a panel is being made and the canvas has no live one,
        // first in the active scene and then in the persistent one. Finding none is accepted, and
        // the next new panel tries again.
        if (auto* c = canvas(); c && !c->worldCamera.Alive()) {
            GameObject* cam = nullptr;
            if (auto* s = engine::SceneManager::ActiveScene()) cam = s->Find("UICamera");
            if (!cam)
                if (auto* s = engine::SceneManager::PersistentScene()) cam = s->Find("UICamera");
            if (cam) c->worldCamera = cam;
        }
        GameObject* root = engine::ui::LoadLayout(uiPath + UInames[size_t(index)], gameObject());
        try {
            panel = FactoryFor(type)(root);
        } catch (...) {
            // A panel that fails while being made must not leave its half-built layout under the
            // canvas. Nothing has been recorded yet, so a later ShowPanel starts afresh.
            engine::Destroy(root);
            throw;
        }
        if (!panel) {
            engine::Destroy(root);
            throw std::logic_error("ShowPanel: the panel class of " + UInames[size_t(index)] +
                                   " made nothing");
        }
        // Set after the factory returns: code run inside the factory still sees the default
        // SETTING. It must come before OnShow, since closing a panel goes by this type.
        panel->SetPanelType(type);
        panelDict[type] = panel;
        loadOrder_.push_back(type);
    }
    // Each show adds an entry, even for a panel already on the stack, so every show of a stacked
    // type needs its own hide.
    if (IsStacked(type)) panelStack.emplace_back(panel);
    panel->OnShow(animation);
    return panel;
}

void UIManager::HidePanel(UIType type, bool animation) {
    if (IsStacked(type)) {
        // With an empty stack a stacked type is not hidden, even if its panel is active.
        if (panelStack.empty()) return;
        UIBase* panel = GetPanel(type);
        if (!panel) {
            // Nothing of that type was ever shown: the stack belongs to other panels.
            engine::LogErrorF("HidePanel: ", UInames[size_t(type)], " was never shown");
            return;
        }
        panel->OnHide(animation);
        // Takes off the last entry without comparing it with the type, so stacked panels have to
        // be hidden from the top down.
        panelStack.pop_back();
        if (!panelStack.empty())
            if (UIBase* top = panelStack.back().Get()) top->OnResume();
        return;
    }
    if (UIBase* panel = GetPanel(type)) panel->OnHide(animation);
}

void UIManager::HideAllPanel(bool animation) {
    // A copy, because a subclass's OnHide may show another panel, and a first show adds to
    // loadOrder_ during the loop.
    auto order = loadOrder_;
    for (UIType t : order)
        if (UIBase* p = GetPanel(t)) p->OnHide(animation);
}

void UIManager::PausePanel(UIType type) {
    if (UIBase* p = GetPanel(type)) p->OnPause();
}

void UIManager::ResumePanel(UIType type) {
    if (UIBase* p = GetPanel(type)) p->OnResume();
}

void UIManager::ShowTip(const std::string& text, float seconds) {
    UIBase* p = ShowPanel(UIType::TIP, true);
    // The text follows the show, because showing runs TipPanel::RefreshUI, which clears its hide
    // flag. The cast covers a registered class that is not a TipPanel.
    if (auto* tip = dynamic_cast<TipPanel*>(p)) tip->SetText(text, seconds);
}

void UIManager::KeyBack() {
    // A panel on top that is not on the stack answers the key itself, so the key never reaches
    // what lies below it (the game-over screen under the rate prompt).
    if (UIBase* top = TopPanel(); top && !IsStacked(top->panelType()) && top->BackClose()) return;
    if (!panelStack.empty()) {
        // The entry is taken off before the panel is told. KeyBackAction therefore must not hide
        // its own panel through HidePanel, which would take off the next entry as well.
        UIBase* top = panelStack.back().Get();
        panelStack.pop_back();
        // An entry whose panel has been destroyed is simply dropped; the key press is used up all
        // the same.
        if (top) {
            top->OnHide(true);
            top->KeyBackAction();
        }
        if (!panelStack.empty())
            if (UIBase* next = panelStack.back().Get()) next->OnResume();
        return;
    }
    // With the stack empty, the hook has the first say; answering true uses up the key.
    if (backWithoutPanel && backWithoutPanel()) return;
    // The exit dialog belongs to the bare main view, not to a download or challenge shown over it.
    if (IsActive(UIType::MAIN) && !IsActive(UIType::DOWNLOAD) && !IsActive(UIType::CHALLENGE)) {
        UIBase* rate = ShowPanel(UIType::RATE, true);
        if (auto* exit = dynamic_cast<ExitModePanel*>(rate)) exit->SetIsExit(true);
    }
}

void UIManager::Update() {
    // A replaced copy of the manager stays in its scene; only the instance answers the key.
    if (InstanceIfExists() != this) return;
    TellSaveProblem();
    if (engine::Input::GetKeyDown(engine::Key::Escape) ||
        engine::Input::GetKeyDown(engine::Key::PadB))
        KeyBack();
}

void UIManager::LateUpdate() {
    if (InstanceIfExists() != this) return;
    // The strip comes first, because it changes the canvas room against which KeepFrameFit
    // measures.
    PlaceBanner();
    for (const auto& kid : gameObject()->children())
        if (kid && kid->activeSelf())
            if (auto* p = kid->GetComponent<UIBase>()) p->KeepFrameFit();
}

UIBase* UIManager::TopPanel() const {
    const auto& kids = gameObject()->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        GameObject* go = it->get();
        if (!go || !go->activeSelf()) continue;
        auto* panel = go->GetComponent<UIBase>();
        // A toast or a closing panel may be drawn above the others, but the back key belongs to
        // the panel under it.
        if (!panel || panel->panelType() == UIType::TIP || panel->IsClosing()) continue;
        return panel;
    }
    return nullptr;
}

namespace {

// The first object, walking the tree from the top of the drawing order, that is a screen.
GameObject* TopScreenIn(GameObject* go) {
    if (!go->activeSelf()) return nullptr;
    const auto& kids = go->children();
    // Children are asked before the object itself, so a screen nested inside another one wins over
    // its container.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (GameObject* found = TopScreenIn(it->get())) return found;
    if (auto* p = go->GetComponent<UIBase>(); p && p->panelType() != UIType::TIP && !p->IsClosing())
        return go;
    // A FocusScope makes an object a screen even when it has no panel class.
    if (go->GetComponent<engine::ui::FocusScope>()) return go;
    return nullptr;
}

bool InsideMasksAndScreen(GameObject* go, const engine::Vec2& p) {
    if (p.x < 0 || p.y < 0 || p.x > float(engine::Screen::width()) ||
        p.y > float(engine::Screen::height()))
        return false;
    // The walk starts at the parent, so a mask on the object itself does not count. One enclosing
    // mask that misses the point is enough to refuse it, as for a list row scrolled out of view.
    for (GameObject* g = go->parent(); g; g = g->parent())
        if (g->GetComponent<engine::ui::Mask>())
            if (auto* rt = engine::ui::RectOf(g); rt && !rt->ScreenBounds().Contains(p))
                return false;
    return true;
}

}  // namespace

GameObject* UIManager::ScreenOnTop() {
    static std::vector<engine::ui::Canvas*> canvases;  // room kept from frame to frame
    engine::ui::Canvas::All(canvases);
    // Canvases are tried from the end of the list, and the first that yields a screen decides.
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it)
        if (GameObject* s = TopScreenIn((*it)->gameObject())) return s;
    return nullptr;
}

std::vector<engine::ui::Button*> UIManager::FocusButtons() {
    std::vector<engine::ui::Button*> out;
    FocusButtons(out);
    return out;
}

void UIManager::FocusButtons(std::vector<engine::ui::Button*>& out) {
    out.clear();
    GameObject* screen = ScreenOnTop();
    if (!screen) return;
    // The main view directly under a manager offers no buttons to the ring; out is already empty
    // here.
    if (auto* p = screen->GetComponent<UIBase>(); p && p->panelType() == UIType::MAIN &&
                                                  screen->parent() &&
                                                  screen->parent()->GetComponent<UIManager>())
        return;
    // Room kept from frame to frame (the ring asks every frame, main thread only).
    static std::vector<engine::ui::Button*> all, closers;
    static std::vector<GameObject*> todo;
    all.clear();
    closers.clear();
    todo.assign(1, screen);
    while (!todo.empty()) {
        GameObject* g = todo.back();
        todo.pop_back();
        if (!g->activeSelf()) continue;
        const auto& kids = g->children();
        // Pushed in reverse, because the last one pushed is taken first. For children A and B, A
        // and all below it come out before B, so the buttons keep the order of the tree.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back(it->get());
        auto* b = g->GetComponent<engine::ui::Button>();
        // Buttons faded almost to nothing are left out, so the ring does not land on something the
        // player cannot see.
        if (!b || !b->IsInteractable() || engine::ui::GroupAlpha(g) < 0.05f) continue;
        auto* rt = engine::ui::RectOf(g);
        if (!rt || !InsideMasksAndScreen(g, rt->ScreenCenter())) continue;
        all.push_back(b);
    }
    // A button around others (a tap-anywhere background, a frame that hurries a countdown) is
    // reached by its own taps; the ring goes to the buttons inside it.
    for (engine::ui::Button* b : all) {
        const auto r = engine::ui::RectOf(b->gameObject())->ScreenBounds();
        bool around = false;
        for (engine::ui::Button* o : all) {
            // Both tests must hold: the other's centre lies inside, and the area is more than four
            // times as large. A 600 by 800 background (480000) around a 200 by 80 button (16000,
            // times four 64000) is dropped; two overlapping buttons of similar size both stay.
            const auto ro = engine::ui::RectOf(o->gameObject())->ScreenBounds();
            if (o != b && r.Contains(ro.center()) &&
                r.width * r.height > 4.0f * ro.width * ro.height)
                around = true;
        }
        if (around) continue;
        (b->actionName == "CloseClick" ? closers : out).push_back(b);
    }
    // Close buttons go last, so the ring starts on one only when there is nothing else or
    // DefaultFocus names it.
    out.insert(out.end(), closers.begin(), closers.end());
    if (auto* p = screen->GetComponent<UIBase>())
        if (GameObject* first = p->DefaultFocus()) {
            auto it = std::find_if(out.begin(), out.end(), [first](engine::ui::Button* b) {
                return b->gameObject() == first;
            });
            // Moves the wanted button to the front and keeps the order of the rest: A, B, C with C
            // wanted becomes C, A, B. If it was filtered out above, nothing moves.
            if (it != out.end()) std::rotate(out.begin(), it, it + 1);
        }
}

void UIManager::PlaceBanner() {
    auto* c = canvas();
    auto* admob = VintrelTools::AdmobManager::GetInstance();
    if (!c) return;
    if (!admob) {
        // Without the ad manager a strip kept earlier must be given back.
        c->bottomInset = 0.0f;
        return;
    }
    // The strip depends on a host panel being active, not on its being on top, so opening a dialog
    // over it does not resize the canvas.
    bool hostOpen = false;
    for (UIType t : {UIType::MAIN, UIType::GAMEOVER, UIType::MATCH})
        if (IsActive(t)) hostOpen = true;
    const bool reserved = hostOpen && admob->BannerReserved();
    c->bottomInset = reserved ? VintrelTools::AdmobManager::bannerHeight : 0.0f;
    UIBase* top = TopPanel();
    const bool onTop = top && ShowsBanner(top->panelType());
    // The banner itself follows the top panel: it can be covered while its strip stays reserved.
    admob->SetBannerCovered(!reserved || !onTop ||
                            VintrelTools::AdmobManager::FullScreenOverlayOpen());
}

void UIManager::TellSaveProblem() {
    engine::Prefs::RetryWrites();
    engine::FileWrites::RetryWrites();
    // The record first; then the save file and replays.
    std::string problem = engine::Prefs::WriteProblem();
    if (problem.empty()) problem = engine::FileWrites::Problem();
    // Runs every frame, so a lasting problem is told once instead of restarting the toast each
    // time; a different problem text is told again.
    if (problem == shownSaveProblem_) return;
    // Read before the stored text is overwritten, because the message that saving works again is
    // due only after a failure that was shown.
    const bool wasFailing = !shownSaveProblem_.empty();
    shownSaveProblem_ = problem;
    if (!problem.empty())
        ShowTip(kNotSavedTip + problem + ".", 6.0f);
    else if (wasFailing)
        ShowTip(kSavedAgainTip, 2.0f);
}

}  // namespace tavorix
