/*
 * Turns a layout's "panel" block into a working panel and runs its opening and closing. Awake
 * reads the fields, lets the subclass bind its actions in OnCreate and then connects the buttons,
 * in that order. OnShow and OnHide drop the tweens still tracked from each other before starting
 * their own, and set closing_ and opening_ to tell which animation is running. FrameFit measures
 * how far the frame must shrink to stay on the canvas; OnShow uses it as the final scale, and
 * KeepFrameFit applies it again later unless one of the two flags is set.
 */
#include "ui/ui_base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "data/music_name.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec3;
using engine::Vec4;
using engine::ui::LayoutError;
using engine::ui::LayoutRoot;

namespace {

// "BuyClick(3)" -> ("BuyClick", 3, true); "CloseClick" -> ("CloseClick", 0, false).
bool ParseAction(const std::string& text, std::string& name, int& arg, bool& hasArg) {
    size_t open = text.find('(');
    hasArg = false;
    arg = 0;
    if (open == std::string::npos) {
        name = text;
        return !name.empty();
    }
    // Text that opens a bracket must end with the closing one, so "BuyClick(3" is refused.
    if (text.back() != ')') return false;
    name = text.substr(0, open);
    // In "BuyClick(3)" the bracket is at 8 and the size is 11, so 11 - 8 - 2 = 1 character is
    // taken: "3".
    std::string num = text.substr(open + 1, text.size() - open - 2);
    // Empty brackets count as no argument: "CloseClick()" is looked up like "CloseClick".
    if (num.empty()) return !name.empty();
    char* end = nullptr;
    long v = std::strtol(num.c_str(), &end, 10);
    // The number must use up the whole text between the brackets; "3x" stops at the x and is
    // refused.
    if (!end || *end != '\0') return false;
    arg = int(v);
    hasArg = true;
    return !name.empty();
}

std::vector<engine::ColorTarget*> ColorTargetsOf(GameObject* go) {
    // Components that are no longer alive are passed over, so no colour tween starts on them.
    std::vector<engine::ColorTarget*> out;
    for (auto& c : go->components())
        if (c->IsAlive())
            if (auto* t = dynamic_cast<engine::ColorTarget*>(c.get())) out.push_back(t);
    return out;
}

}  // namespace

// The pointer leads into the JSON held by the LayoutRoot, so it must not be kept beyond it. A
// missing LayoutRoot, a missing block and a missing key all give the same null.
const nlohmann::json* UIBase::PanelField(const std::string& key) const {
    auto* lr = gameObject()->GetComponent<LayoutRoot>();
    if (!lr || !lr->panel || !lr->panel->is_object() || !lr->panel->contains(key)) return nullptr;
    return &(*lr->panel)[key];
}

GameObject* UIBase::PanelObject(const std::string& key, bool required) const {
    auto* lr = gameObject()->GetComponent<LayoutRoot>();
    std::string source = lr ? lr->source : gameObject()->name();
    const nlohmann::json* v = PanelField(key);
    // `required` only decides about a missing key. A key that is present but is no string, or
    // names no widget, throws even for an optional field, so a mistyped path shows up at creation.
    if (!v) {
        if (required) throw LayoutError(source + ": panel needs '" + key + "'");
        return nullptr;
    }
    if (!v->is_string()) throw LayoutError(source + ": panel '" + key + "' must be a path");
    std::string path = v->get<std::string>();
    if (path.empty() || path == ".") return gameObject();
    GameObject* g = gameObject()->Find(path);
    if (!g) throw LayoutError(source + ": panel '" + key + "': no widget at '" + path + "'");
    return g;
}

void UIBase::Awake() {
    UIManager::EnsureFocusRing();
    auto* lr = gameObject()->GetComponent<LayoutRoot>();
    std::string source = lr ? lr->source : gameObject()->name();
    bgform = PanelObject("bgform", false);
    if (GameObject* g = PanelObject("canvasGroup", false)) {
        canvasGroup = g->GetComponent<engine::ui::CanvasGroup>();
        if (!canvasGroup)
            throw LayoutError(source + ": panel 'canvasGroup': '" + g->name() +
                              "' has no canvas group");
    }
    if (const nlohmann::json* list = PanelField("objs3D")) {
        if (!list->is_array()) throw LayoutError(source + ": panel 'objs3D' must be a list");
        for (const auto& p : *list) {
            if (!p.is_string()) throw LayoutError(source + ": panel 'objs3D' holds paths");
            GameObject* g = gameObject()->Find(p.get<std::string>());
            if (!g)
                throw LayoutError(source + ": panel 'objs3D': no object at '" +
                                  p.get<std::string>() + "'");
            objs3D.emplace_back(g);
        }
    }
    // Bound before OnCreate, so a subclass can put its own "CloseClick" in its place by binding
    // the same name.
    BindAction("CloseClick", [this] { CloseClick(); });
    // BindButtons looks names up in the action tables at the moment it runs, so actions bound in
    // OnCreate are found only because it comes second.
    OnCreate();
    BindButtons();
}

void UIBase::BindAction(const std::string& name, std::function<void()> fn) {
    // A second binding of a name replaces the first in the table, but buttons already connected
    // hold a copy of the old function until BindButtons runs again.
    actions_[name] = std::move(fn);
}

void UIBase::BindActionInt(const std::string& name, std::function<void(int)> fn) {
    intActions_[name] = std::move(fn);
}

void UIBase::BindButtons() {
    for (auto* b : gameObject()->GetComponentsInChildren<engine::ui::Button>(true)) {
        std::string name;
        int arg;
        bool hasArg;
        if (b->actionName.empty() || !ParseAction(b->actionName, name, arg, hasArg)) continue;
        if (hasArg) {
            auto it = intActions_.find(name);
            // A button whose action is unknown keeps the listeners it has; UnboundActions reports
            // its name.
            if (it == intActions_.end()) continue;
            auto fn = it->second;
            // Clearing first lets BindButtons run repeatedly without a click calling the action
            // twice.
            b->onClick.RemoveAllListeners();
            b->onClick.AddListener([fn, arg] { fn(arg); });
        } else {
            auto it = actions_.find(name);
            if (it == actions_.end()) continue;
            b->onClick.RemoveAllListeners();
            b->onClick.AddListener(it->second);
        }
    }
}

std::vector<std::string> UIBase::UnboundActions() const {
    std::vector<std::string> out;
    for (auto* b : gameObject()->GetComponentsInChildren<engine::ui::Button>(true)) {
        std::string name;
        int arg;
        bool hasArg;
        if (b->actionName.empty()) continue;
        // ParseAction must come first, as it fills name and hasArg. The two tables are separate:
        // "BuyClick(3)" is not satisfied by a plain BuyClick binding. Malformed text is reported
        // too.
        bool ok = ParseAction(b->actionName, name, arg, hasArg) &&
                  (hasArg ? intActions_.count(name) > 0 : actions_.count(name) > 0);
        if (!ok) out.push_back(b->actionName);
    }
    return out;
}

GameObject* UIBase::FindWidget(const std::string& path) const {
    if (path.empty()) return gameObject();
    return gameObject()->Find(path);
}

void UIBase::CloseClick() {
    UIManager::Instance()->HidePanel(type_, true);
}

void UIBase::KillPanelTweens() {
    // A show that overtakes a running hide (or the other way round) must not be undone later by
    // the other's completion, which would deactivate a panel that has just opened.
    auto running = std::move(tweens_);
    // The list is emptied before the kills, so it is ready for the tweens of the next animation.
    // Finished tweens also stay in it until this point.
    tweens_.clear();
    for (auto& t : running)
        if (t) t->Kill(false);
}

void UIBase::Deactivate() {
    closing_ = false;
    gameObject()->SetActive(false);
    // Back to the first place among its siblings, the counterpart of the last place OnShow gives;
    // UIManager::TopPanel reads that order.
    gameObject()->SetAsFirstSibling();
}

void UIBase::OnShow(bool animation) {
    KillPanelTweens();
    closing_ = false;
    GameObject* go = gameObject();
    go->SetActive(true);
    go->SetAsLastSibling();
    // Filled in after activation and before FrameFit, so the frame is measured with its current
    // content.
    RefreshUI();
    SoundPlayer::Play(MusicName::popIn);
    engine::ui::CanvasGroup* cg = canvasGroup.Get();
    GameObject* frame = bgform.Get();
    // A hide leaves the frame at scale 0.3, or somewhere on the way there; start again from 1.
    if (frame) frame->transform().SetLocalScale(Vec3(1.0f));
    const float fit = FrameFit();
    // A pop-in killed above never reaches its completion, so the flag has to be cleared here.
    opening_ = false;
    if (animation && frame && cg) {
        cg->alpha = 0.0f;
        Track(engine::ui::DOFade(*cg, 1.0f, 0.3f));
        // The pop-in starts at half the final scale: with a fit of 0.8 it runs from 0.4 to 0.8.
        frame->transform().SetLocalScale(Vec3(0.5f * fit));
        // Holds KeepFrameFit off, which would otherwise write the final scale over the tween.
        opening_ = true;
        engine::Ref<UIBase> self(this);
        Track(engine::DOScale(frame->transform(), Vec3(fit), 0.35f)
                  ->SetEase(engine::Ease::OutBack)
                  ->OnComplete([self] {
                      if (UIBase* p = self.Get()) p->opening_ = false;
                  }));
        for (auto& o : objs3D)
            if (GameObject* g = o.Get())
                for (auto* c : ColorTargetsOf(g)) Track(engine::DOColor(*c, Vec4(1.0f), 0.3f));
    } else if (animation && cg) {
        // Without a frame there is nothing to scale, so the panel only fades, and faster.
        cg->alpha = 0.0f;
        Track(engine::ui::DOFade(*cg, 1.0f, 0.2f));
        for (auto& o : objs3D)
            if (GameObject* g = o.Get())
                for (auto* c : ColorTargetsOf(g)) Track(engine::DOColor(*c, Vec4(1.0f), 0.2f));
    } else {
        // Also reached with animation asked for when the panel has no fader. Everything a hide may
        // have shrunk or faded is set back at once.
        if (frame) frame->transform().SetLocalScale(Vec3(fit));
        if (cg) cg->alpha = 1.0f;
        for (auto& o : objs3D)
            if (GameObject* g = o.Get())
                for (auto* c : ColorTargetsOf(g)) c->SetTweenColor(Vec4(1.0f));
    }
}

namespace {

// The screen rectangle of a frame and of everything drawn from it, masks clipping theirs.
void GrowBounds(GameObject* g, engine::ui::ScreenRect& u, bool& any) {
    if (!g->activeSelf()) return;
    if (auto* rt = engine::ui::RectOf(g)) {
        const auto r = rt->ScreenBounds();
        // Empty rectangles would pull the bounds towards a point where nothing is drawn; their
        // children are still visited.
        if (r.width > 0.0f && r.height > 0.0f) {
            if (!any) {
                u = r;
                any = true;
            } else {
                // The far edges are taken before x and y move. With u from 10 to 30 and r from 0
                // to 15, x1 is 30, x becomes 0 and the width 30.
                const float x1 = std::max(u.x + u.width, r.x + r.width);
                const float y1 = std::max(u.y + u.height, r.y + r.height);
                u.x = std::min(u.x, r.x);
                u.y = std::min(u.y, r.y);
                u.width = x1 - u.x;
                u.height = y1 - u.y;
            }
        }
    }
    // The mask's own rectangle has been counted by now; what it clips must not enlarge the frame.
    if (g->GetComponent<engine::ui::Mask>()) return;
    for (const auto& c : g->children()) GrowBounds(c.get(), u, any);
}

}  // namespace

float UIBase::FrameFit() const {
    GameObject* frame = bgform.Get();
    auto* rt = frame ? engine::ui::RectOf(frame) : nullptr;
    if (!rt || rt->anchorMin() != rt->anchorMax()) return 1.0f;
    engine::ui::Canvas* canvas = rt->rootCanvas();
    auto* crt = canvas ? engine::ui::RectOf(canvas->gameObject()) : nullptr;
    // The bounds below are measured at the frame's present scale. Dividing by it gives the size at
    // scale 1, so the answer does not depend on a fit already applied. The check that follows
    // keeps the divisor away from zero.
    const float s = frame->transform().localScale().y;
    if (!crt || s < 0.01f) return 1.0f;
    engine::ui::ScreenRect u;
    bool any = false;
    GrowBounds(frame, u, any);
    if (!any) return 1.0f;
    const engine::ui::ScreenRect room = crt->ScreenBounds();
    // The pivot is the point that stays in place when the frame scales, so room is measured from
    // it to each edge.
    const engine::Vec4 p4 = rt->LocalToScreen() * engine::Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const float px = p4.x, py = p4.y;
    const float margin = room.height * 0.01f;
    float fit = 1.0f;
    // Each side of the frame's pivot: the room there over what the frame takes at scale 1.
    auto side = [&](float need, float have) {
        // A side measuring 500 at scale 1 with 400 of room gives 0.8. Once shrunk it measures 400,
        // and 400 / 0.8 is 500 again, so the fit stays at 0.8.
        need /= s;
        if (need > 1.0f) fit = std::min(fit, std::max(have, 0.0f) / need);
    };
    // All four sides are asked separately, because the pivot need not be in the middle; the
    // tightest one decides.
    side(py - u.y, py - room.y - margin);
    side(u.y + u.height - py, room.y + room.height - margin - py);
    side(px - u.x, px - room.x - margin);
    side(u.x + u.width - px, room.x + room.width - margin - px);
    return std::clamp(fit, 0.6f, 1.0f);
}

void UIBase::KeepFrameFit() {
    GameObject* frame = bgform.Get();
    if (!frame || closing_ || opening_ || !gameObject()->activeSelf()) return;
    const float fit = FrameFit();
    // The small tolerance keeps rounding in the measurement from rewriting the scale frame after
    // frame.
    if (std::abs(frame->transform().localScale().y - fit) > 0.002f)
        frame->transform().SetLocalScale(Vec3(fit));
}

void UIBase::OnHide(bool animation) {
    GameObject* go = gameObject();
    // An inactive panel is left alone, with no sound and no closing_ flag, so hiding all panels
    // does not play a sound for those already hidden.
    if (!go->activeSelf()) return;
    KillPanelTweens();
    // Set while the panel is still drawn, so TopPanel and the focus search already pass it over.
    closing_ = true;
    SoundPlayer::Play(MusicName::popOut);
    engine::ui::CanvasGroup* cg = canvasGroup.Get();
    GameObject* frame = bgform.Get();
    engine::Ref<UIBase> self(this);
    // Deactivation waits for the end of the animation, when the panel may have been destroyed;
    // hence the Ref.
    auto done = [self] {
        if (UIBase* p = self.Get()) p->Deactivate();
    };
    // Called only inside OnHide itself, so holding `this` directly is enough here. Effects are
    // stopped at once, while colours fade to transparent white.
    auto hide3D = [this](float materialSeconds, float skeletalSeconds) {
        const Vec4 clear(1.0f, 1.0f, 1.0f, 0.0f);
        for (auto& o : objs3D) {
            GameObject* g = o.Get();
            if (!g) continue;
            for (auto& c : g->components())
                if (auto* fx = dynamic_cast<engine::StoppableEffect*>(c.get())) fx->StopAndClear();
            for (auto* c : ColorTargetsOf(g)) {
                float s = c->colorKind() == engine::ColorTarget::Kind::SkeletalGraphic
                              ? skeletalSeconds
                              : materialSeconds;
                Track(engine::DOColor(*c, clear, s));
            }
        }
    };
    if (animation && frame && cg) {
        Track(engine::ui::DOFade(*cg, 0.0f, 0.35f));
        // The scale tween carries the completion here; in the branch without a frame the fade
        // does. One of them must, or the panel would stay active with closing_ set.
        Track(engine::DOScale(frame->transform(), Vec3(0.3f), 0.35f)
                  ->SetEase(engine::Ease::InBack)
                  ->OnComplete(done));
        hide3D(0.3f, 0.3f);
    } else if (animation && cg) {
        Track(engine::ui::DOFade(*cg, 0.0f, 0.2f)->OnComplete(done));
        hide3D(0.2f, 0.3f);
    } else {
        Deactivate();
    }
}

void UIBase::OnPause() {
    // The panel stays visible and only its input is switched off. A panel without a fader is
    // unaffected by pause and resume.
    if (auto* cg = canvasGroup.Get()) {
        cg->blocksRaycasts = false;
        cg->interactable = false;
    }
}

void UIBase::OnResume() {
    if (auto* cg = canvasGroup.Get()) {
        cg->blocksRaycasts = true;
        cg->interactable = true;
    }
}

}  // namespace tavorix
