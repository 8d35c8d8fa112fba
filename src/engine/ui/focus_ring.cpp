/*
 * Runs keyboard and controller focus as a per-frame hook over one shared state object. Each frame
 * asks the source for buttons, drops the unusable ones, settles which has the focus, applies the
 * movement keys and stick, places the ring and finally handles a press. The ring is built on first
 * use and afterwards hidden or shown rather than rebuilt. Focus and ring objects are held through
 * Ref, so they can vanish between frames and are checked before use.
 */
#include "engine/ui/focus_ring.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/time.h"
#include "engine/input/frame_hook.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace engine::ui {
namespace {

struct State {
    FocusRing::Source source;
    // Raw pointers, refilled at the start of each frame; do not rely on them across frames.
    std::vector<Button*> list;  // this frame's buttons
    Vec4 colour{1.0f, 0.88f, 0.4f, 1.0f};
    Ref<Button> focused;
    Ref<Button> firstSeen;  // the list's first button when the focus was last set from it
    Ref<GameObject> canvas;
    Ref<GameObject> bars[4];
    bool stickHeld = false;
    int64_t pressedFrame = -1;
};

State& S() {
    static State s;
    return s;
}

bool Usable(Button* b) {
    return b && b->gameObject()->activeInHierarchy() && b->IsInteractable();
}

void HideRing() {
    if (GameObject* c = S().canvas.Get()) c->SetActive(false);
}

void BuildRing() {
    State& s = S();
    if (s.canvas) return;
    GameObject* go = GameObject::Create("FocusRing");
    go->AddComponent<RectTransform>();
    auto* scaler = go->AddComponent<CanvasScaler>();
    // Constant pixel size at scale 1 makes one canvas unit one screen pixel, which PlaceRing
    // relies on.
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ConstantPixelSize;
    scaler->scaleFactor = 1.0f;
    go->AddComponent<Canvas>()->sortingOrder = FocusRing::sortingOrder;
    DontDestroyOnLoad(go);
    for (auto& bar : s.bars) {
        GameObject* b = GameObject::Create("bar");
        b->SetParent(go, false);
        auto* rt = b->AddComponent<RectTransform>();
        // Anchoring both corners to the centre makes the size delta the bar's actual size and its
        // position an offset from the screen's centre.
        rt->SetAnchors(Vec2(0.5f), Vec2(0.5f));
        auto* img = b->AddComponent<Image>();
        // Otherwise the bars, on a high sorting order, would take taps meant for widgets below.
        img->raycastTarget = false;
        bar = b;
    }
    s.canvas = go;
}

// Places the four bars around the button's screen rectangle.
void PlaceRing(Button* b) {
    State& s = S();
    BuildRing();
    GameObject* c = s.canvas.Get();
    if (!c) return;
    c->SetActive(true);
    const ScreenRect r = RectOf(b->gameObject())->ScreenBounds();
    const float w = float(Screen::width()), h = float(Screen::height());
    // Scales with the shorter screen side, at least 3 pixels: 1920x1080 gives 1080 / 180 = 6.
    const float t = std::max(3.0f, std::round(std::min(w, h) / 180.0f));  // bar thickness
    const float pad = t;
    // These are the ring's outer edges, leaving a gap as wide as a bar. With t = 6, a button at x
    // 100 and 200 wide gives x0 = 88 and x1 = 312.
    const float x0 = r.x - pad - t, x1 = r.x + r.width + pad + t;
    const float y0 = r.y - pad - t, y1 = r.y + r.height + pad + t;
    // Screen rectangles (top-left origin, y down) of the bars: top, bottom, left, right.
    const ScreenRect bars[4] = {{x0, y0, x1 - x0, t},
                                {x0, y1 - t, x1 - x0, t},
                                {x0, y0, t, y1 - y0},
                                {x1 - t, y0, t, y1 - y0}};
    for (int i = 0; i < 4; ++i) {
        GameObject* bar = s.bars[i].Get();
        if (!bar) continue;
        auto* rt = RectOf(bar);
        // Size and position are set from the bar's screen rectangle. On 1920x1080, a top bar at
        // (88, 88) sized 224x6 has its centre at (200, 91), which becomes (-760, 449).
        rt->SetSizeDelta(Vec2(bars[i].width, bars[i].height));
        // The canvas's local space: origin at the screen's centre, y up.
        rt->SetAnchoredPosition(Vec2(bars[i].x + bars[i].width * 0.5f - w * 0.5f,
                                     h * 0.5f - (bars[i].y + bars[i].height * 0.5f)));
        if (auto* img = bar->GetComponent<Image>()) img->SetColor(s.colour);
    }
}

int IndexOf(const std::vector<Button*>& list, Button* b) {
    auto it = std::find(list.begin(), list.end(), b);
    return it == list.end() ? -1 : int(it - list.begin());
}

void Frame() {
    State& s = S();
    std::vector<Button*>& list = s.list;
    list.clear();
    if (s.source) s.source(list);
    // Filtering comes before the first-button check below, so a first button that becomes unusable
    // also counts as a new screen: with A, B, C and the focus on C, disabling A moves the focus to
    // B.
    std::erase_if(list, [](Button* b) { return !Usable(b); });
    if (list.empty()) {
        s.focused.Reset();
        s.firstSeen.Reset();
        HideRing();
        return;
    }
    // A new screen (its first button is another): the first button takes the focus.
    if (s.firstSeen.Get() != list.front() || IndexOf(list, s.focused.Get()) < 0) {
        s.firstSeen = list.front();
        s.focused = list.front();
    }
    // Not null from here on: the check above leaves a focus that is in the list.
    Button* cur = s.focused.Get();

    // With no neighbour that way the focus stays. Moves in one frame chain, each starting from the
    // result of the one before.
    auto move = [&](FocusRing::Direction d) {
        if (Button* n = FocusRing::Neighbour(list, cur, d)) cur = n;
    };
    if (Input::GetKeyDown(Key::Up)) move(FocusRing::Direction::Up);
    if (Input::GetKeyDown(Key::Down)) move(FocusRing::Direction::Down);
    if (Input::GetKeyDown(Key::Left)) move(FocusRing::Direction::Left);
    if (Input::GetKeyDown(Key::Right)) move(FocusRing::Direction::Right);
    // The stick moves the ring once per push, along its stronger axis.
    const float sx = Input::GetAxis(Axis::PadLeftX), sy = Input::GetAxis(Axis::PadLeftY);
    const bool pushed = std::max(std::abs(sx), std::abs(sy)) >= FocusRing::stickThreshold;
    if (pushed && !s.stickHeld) {
        // A tie between the axes goes to the horizontal one; negative y means up.
        if (std::abs(sx) >= std::abs(sy))
            move(sx < 0 ? FocusRing::Direction::Left : FocusRing::Direction::Right);
        else
            move(sy < 0 ? FocusRing::Direction::Up : FocusRing::Direction::Down);
    }
    s.stickHeld = std::max(std::abs(sx), std::abs(sy)) >= FocusRing::stickThreshold * 0.5f;
    if (Input::GetKeyDown(Key::Tab)) {
        // Tab wraps round: with three buttons, index 2 leads to (2 + 1) % 3 = 0.
        const int i = IndexOf(list, cur);
        cur = list[size_t(i + 1) % list.size()];
    }
    s.focused = cur;
    PlaceRing(cur);
    if (Input::GetKeyDown(Key::Return) || Input::GetKeyDown(Key::Space) ||
        Input::GetKeyDown(Key::PadA)) {
        // Recorded before the click, so PressedThisFrame() is already true inside the handler. The
        // click comes last because it may change the focus or remove buttons; cur and the list are
        // not used after it.
        s.pressedFrame = Time::frameCount();
        cur->onClick.Invoke();
    }
}

FrameHookSlot& Slot() {
    static FrameHookSlot slot(FramePhase::BeforeUpdate, Frame, [] {
        // The old world's objects are gone with it.
        S().focused.Reset();
        // The source and colour are kept, so the ring carries on in the new world; BuildRing makes
        // a new canvas once this reference is empty.
        S().firstSeen.Reset();
        S().pressedFrame = -1;
        S().canvas.Reset();
        for (auto& b : S().bars) b.Reset();
    });
    return slot;
}

}  // namespace

void FocusRing::SetSource(Source source) {
    S().source = std::move(source);
}

void FocusRing::SetColor(const Vec4& colour) {
    S().colour = colour;
}

void FocusRing::EnsureHooked() {
    // After the pointer routing of the frame: a tap and a key in one frame act in that order.
    EventSystem::EnsureHooked();
    Slot().Ensure();
}

Button* FocusRing::Focused() {
    return S().focused.Get();
}

bool FocusRing::PressedThisFrame() {
    return S().pressedFrame == Time::frameCount();
}

// Holds only if the next frame's list contains b and still starts with the same button; otherwise
// the first button takes the focus.
void FocusRing::Focus(Button* b) {
    S().focused = b;
}

GameObject* FocusRing::RingObject() {
    GameObject* c = S().canvas.Get();
    return c && c->activeSelf() ? c : nullptr;
}

// Scores the buttons lying ahead by screen centre and returns the lowest score. Without a starting
// button it returns the first in the list. Screen y points down, so Up is negative.
Button* FocusRing::Neighbour(const std::vector<Button*>& buttons, Button* from, Direction d) {
    if (!from) return buttons.empty() ? nullptr : buttons.front();
    const Vec2 o = RectOf(from->gameObject())->ScreenCenter();
    Vec2 dir(0.0f);
    switch (d) {
        case Direction::Up:
            dir = Vec2(0.0f, -1.0f);
            break;
        case Direction::Down:
            dir = Vec2(0.0f, 1.0f);
            break;
        case Direction::Left:
            dir = Vec2(-1.0f, 0.0f);
            break;
        case Direction::Right:
            dir = Vec2(1.0f, 0.0f);
            break;
    }
    Button* best = nullptr;
    float bestScore = std::numeric_limits<float>::max();
    for (Button* b : buttons) {
        if (b == from || !b) continue;
        const Vec2 v = RectOf(b->gameObject())->ScreenCenter() - o;
        const float along = v.x * dir.x + v.y * dir.y;
        // Needs more than a pixel of progress, so buttons level with this one are not candidates.
        if (along <= 1.0f) continue;  // not that way
        // As dir has unit length, this is the sideways distance from the line of travel. Going
        // right, a button at offset (100, 60) scores 100 + 120 = 220 and loses to one at (200, 0)
        // with 200.
        const float across = std::abs(v.x * dir.y - v.y * dir.x);
        // Straight ahead first: a button off to the side counts as twice as far.
        const float score = along + 2.0f * across;
        // On equal scores the button earlier in the list stays.
        if (score < bestScore) {
            bestScore = score;
            best = b;
        }
    }
    return best;
}

// Unlike the hook's cleanup, this also drops the source and destroys the ring object; the colour
// and the hook remain.
void FocusRing::Reset() {
    State& s = S();
    s.source = nullptr;
    s.focused.Reset();
    s.firstSeen.Reset();
    s.stickHeld = false;
    s.pressedFrame = -1;
    if (GameObject* c = s.canvas.Get()) Destroy(c);
    s.canvas.Reset();
    for (auto& b : s.bars) b.Reset();
}

}  // namespace engine::ui
