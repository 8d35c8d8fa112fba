/*
 * Maps UI canvases onto the screen and works out what the groups around an object say about its
 * opacity and input. Each canvas enters a shared list when constructed, and the listing calls
 * filter and sort that list on demand. The scaler turns the screen size into one scale factor,
 * from which the canvas size, the bottom inset and the screen matrix follow, so these must agree
 * on the same units. The group queries share one walk up the parent chain.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/input/input.h"
#include "engine/ui/event_system.h"

namespace engine::ui {
namespace {

// Built on first use, so it exists whenever the first canvas is constructed. Entries may be dead,
// so readers must check each one.
std::vector<Ref<Canvas>>& Registry() {
    static std::vector<Ref<Canvas>> list;
    return list;
}
uint64_t g_serial = 0;

}  // namespace

// Compares w/h with the reference's aspect by cross-multiplying, which needs no division. 1280 x
// 720 against 720 x 1280 gives 1638400 > 518400, so true; an equal aspect gives false.
bool CanvasScaler::WiderThanReference(float w, float h) const {
    return keepReferenceFrame && uiScaleMode == ScaleMode::ScaleWithScreenSize &&
           referenceResolution.x > 0 && referenceResolution.y > 0 && h > 0 &&
           w * referenceResolution.y > h * referenceResolution.x;
}

float CanvasScaler::ComputeScale(float w, float h) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.0f;
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
    float sx = w / referenceResolution.x, sy = h / referenceResolution.y;
    // Takes precedence over screenMatchMode.
    if (WiderThanReference(w, h)) return sy;
    switch (screenMatchMode) {
        case ScreenMatchMode::MatchWidthOrHeight: {
            // Blend in log space so that halving and doubling weigh the same.
            float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
            float lw = std::log2(sx), lh = std::log2(sy);
            // With sx = 2, sy = 0.5 and m = 0.5 the logs 1 and -1 average to 0, giving scale 1; a
            // plain average would give 1.25.
            return std::exp2(lw + (lh - lw) * m);
        }
        case ScreenMatchMode::Expand:
            return std::min(sx, sy);
        case ScreenMatchMode::Shrink:
            return std::max(sx, sy);
    }
    return 1.0f;
}

Canvas::Canvas() : serial_(++g_serial) {
    auto& reg = Registry();
    // Dropping dead entries here keeps the list from growing as canvases come and go.
    std::erase_if(reg, [](const Ref<Canvas>& r) { return !r.Alive(); });
    reg.emplace_back(this);
}

Canvas::~Canvas() = default;

void Canvas::Awake() {
    // A canvas is what pointer input is routed to: make sure the routing runs.
    EventSystem::EnsureHooked();
}

float Canvas::scaleFactor() const {
    if (auto* s = gameObject()->GetComponent<CanvasScaler>())
        return s->ComputeScale(float(Screen::width()), float(Screen::height()));
    return 1.0f;
}

Vec2 CanvasScaler::CanvasSize(float w, float h) const {
    const float s = ComputeScale(w, h);
    Vec2 size(w / s, h / s);
    // Dividing alone would give 1280 / 0.5625, about 2276 units, for a 1280 x 720 screen; the
    // frame stays 720 wide.
    if (WiderThanReference(w, h)) size.x = referenceResolution.x;
    return size;
}

float Canvas::Inset() const {
    const float w = float(Screen::width()), h = float(Screen::height());
    Vec2 full(w, h);
    if (auto* s = gameObject()->GetComponent<CanvasScaler>()) full = s->CanvasSize(w, h);
    // Never more than the canvas has: a huge inset leaves an empty rectangle, not a negative one.
    return std::clamp(bottomInset, 0.0f, full.y);
}

Vec2 Canvas::size() const {
    const float w = float(Screen::width()), h = float(Screen::height());
    Vec2 full(w, h);
    if (auto* s = gameObject()->GetComponent<CanvasScaler>()) full = s->CanvasSize(w, h);
    full.y -= Inset();
    return full;
}

// The inset is in canvas units, hence the multiplication by the scale. The last transform applied
// here acts first: a point is scaled and flipped from y up to y down, then moved to the centre. At
// height 720, scale 0.5625 and inset 100, the centre is at y = 331.875 and the top edge stays at
// 0.
Mat4 Canvas::CanvasToScreen() const {
    float s = scaleFactor();
    Mat4 m(1.0f);
    // The rectangle's centre moves up by half the strip kept at the bottom.
    const float centreY = (float(Screen::height()) - Inset() * s) * 0.5f;
    m = glm::translate(m, Vec3(float(Screen::width()) * 0.5f, centreY, 0));
    m = glm::scale(m, Vec3(s, -s, 1.0f));
    return m;
}

bool Canvas::isRootCanvas() const {
    for (const GameObject* g = gameObject()->parent(); g; g = g->parent())
        if (g->GetComponent<Canvas>()) return false;
    return true;
}

std::vector<Canvas*> Canvas::All() {
    std::vector<Canvas*> out;
    All(out);
    return out;
}

// The pointers put in out don't own their canvases, so don't keep them past a canvas's
// destruction.
void Canvas::All(std::vector<Canvas*>& out) {
    out.clear();
    for (auto& r : Registry()) {
        Canvas* c = r.Get();
        if (c && c->IsActiveAndEnabled() && c->isRootCanvas()) out.push_back(c);
    }
    // Serials are unique, so this order is total (and needs no stable sort's buffer).
    std::sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return a->serial_ < b->serial_;
    });
}

namespace {
// Visits enabled groups from go itself to the topmost parent, until f returns false. A group with
// ignoreParentGroups is still counted before it ends the walk.
template <class F>
void WalkGroups(const GameObject* go, F&& f) {
    for (const GameObject* g = go; g; g = g->parent()) {
        for (auto* grp : g->GetComponents<CanvasGroup>()) {
            if (!grp->Enabled()) continue;
            if (!f(*grp)) return;
            if (grp->ignoreParentGroups) return;
        }
    }
}
}  // namespace

// Alphas multiply: two nested groups at 0.5 give 0.25, and no group gives 1.
float GroupAlpha(const GameObject* go) {
    float a = 1.0f;
    WalkGroups(go, [&](const CanvasGroup& g) {
        a *= g.alpha;
        return true;
    });
    return a;
}

bool GroupsBlockRaycasts(const GameObject* go) {
    bool ok = true;
    WalkGroups(go, [&](const CanvasGroup& g) {
        if (!g.blocksRaycasts) ok = false;
        // One refusing group settles the answer, so returning false ends the walk early.
        return ok;
    });
    return ok;
}

bool GroupsInteractable(const GameObject* go) {
    bool ok = true;
    WalkGroups(go, [&](const CanvasGroup& g) {
        if (!g.interactable) ok = false;
        return ok;
    });
    return ok;
}

TweenPtr DOFade(CanvasGroup& group, float alpha, float duration) {
    CanvasGroup* g = &group;
    auto t =
        To<float>([g] { return g->alpha; }, [g](const float& a) { g->alpha = a; }, alpha, duration);
    t->SetTarget(g);
    // The setter holds a raw pointer; the link keeps it from being used once the group is
    // destroyed.
    return t->SetLink(g);
}

}  // namespace engine::ui
