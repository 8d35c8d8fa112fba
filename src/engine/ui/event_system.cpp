/*
 * Turns the frame's queued pointer events into handler calls. A press raycasts the canvases, picks
 * the objects that will take the press and the drag, and stores them in a table keyed by pointer
 * id. Moves and releases then work from that stored entry, so the gesture stays with the objects
 * chosen at the press wherever the pointer goes. Handlers run on a local copy of the entry and may
 * change the table themselves, so the table is looked up again after they return.
 */
#include "engine/ui/event_system.h"

#include <map>

#include "engine/input/frame_hook.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/graphic.h"

namespace engine::ui {
namespace {

std::map<int, PointerEventData>& Pointers() {
    static std::map<int, PointerEventData> p;
    return p;
}

void RouteFrame() {
    // The handlers may push more input; that waits for the next frame.
    static std::vector<PointerEvent> events;  // room kept from frame to frame
    // Iterating over a copy keeps the loop valid when a handler adds to the input queue.
    events.assign(Input::pointerEvents().begin(), Input::pointerEvents().end());
    for (const PointerEvent& e : events)
        EventSystem::Process(e.id, int(e.phase), e.position, e.time);
}

FrameHookSlot& Slot() {
    static FrameHookSlot slot(FramePhase::BeforeUpdate, RouteFrame, [] { Pointers().clear(); });
    return slot;
}

bool Usable(const GameObject* go) {
    return go && go->IsAlive() && go->activeInHierarchy();
}

// The component on exactly this object that handles kind.
PointerHandler* HandlerOn(GameObject* go, PointerEventKind kind) {
    if (!Usable(go)) return nullptr;
    for (auto& c : go->components()) {
        auto* h = dynamic_cast<PointerHandler*>(c.get());
        // The first match in component order wins; a disabled handler is passed over and the
        // search goes on.
        if (h && h->IsActiveAndEnabled() && h->Handles(kind)) return h;
    }
    return nullptr;
}

}  // namespace

void EventSystem::EnsureHooked() {
    Input::EnsureHooked();
    Slot().Ensure();
}

std::vector<Graphic*> EventSystem::RaycastAll(const Vec2& screen) {
    std::vector<Graphic*> hits;
    auto canvases = Canvas::All();
    // The walk goes in draw order, so canvases and the hits within each are both read backwards to
    // put the topmost first.
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        std::vector<Graphic*> inCanvas;
        WalkCanvas(**it, [&](const WidgetVisit& v) {
            if (!v.rect || !v.blocksRaycasts) return;
            if (v.clipped && !v.clip.Contains(screen)) return;
            bool tested = false, inside = false;
            for (auto* g : v.object->GetComponents<Graphic>()) {
                if (!g->raycastTarget || !g->Enabled()) continue;
                // Graphics on one object share its rectangle, so the point is tested once, and not
                // at all if none takes input. A transform that cannot be inverted counts as a
                // miss.
                if (!tested) {
                    Vec2 local;
                    inside =
                        InvertPoint(v.toScreen, screen, local) && v.rect->rect().Contains(local);
                    tested = true;
                }
                if (inside) inCanvas.push_back(g);
            }
        });
        hits.insert(hits.end(), inCanvas.rbegin(), inCanvas.rend());
    }
    return hits;
}

GameObject* EventSystem::RaycastTop(const Vec2& screen) {
    auto hits = RaycastAll(screen);
    return hits.empty() ? nullptr : hits.front()->gameObject();
}

PointerHandler* EventSystem::FindHandler(GameObject* go, PointerEventKind kind) {
    for (GameObject* g = go; g; g = g->parent())
        if (auto* h = HandlerOn(g, kind)) return h;
    return nullptr;
}

// Entries exist from press to release, so hovering does not count, nor does a press that hit
// nothing.
bool EventSystem::IsPointerOverWidget() {
    for (auto& [id, p] : Pointers())
        if (p.rawPointerPress.Alive() || p.pointerDrag.Alive()) return true;
    return false;
}

void EventSystem::Reset() {
    Pointers().clear();
}

void EventSystem::Process(int id, int phaseValue, const Vec2& pos, double time) {
    auto phase = PointerPhase(phaseValue);
    auto& table = Pointers();
    if (phase == PointerPhase::Down) {
        PointerEventData st;
        st.pointerId = id;
        st.position = st.pressPosition = pos;
        st.time = st.pressTime = time;
        st.eligibleForClick = true;
        GameObject* hit = RaycastTop(pos);
        st.pointerCurrentRaycast = hit;
        st.rawPointerPress = hit;
        // A press on empty space is stored too, with null targets, and replaces any entry left
        // under the same id.
        table[id] = st;
        if (!hit) return;
        PointerHandler* drag = FindHandler(hit, PointerEventKind::Drag);
        st.pointerDrag = drag ? drag->gameObject() : nullptr;
        if (PointerHandler* down = FindHandler(hit, PointerEventKind::Down)) {
            st.pointerPress = down->gameObject();
            table[id] = st;
            down->OnPointerDown(st);
        } else if (PointerHandler* click = FindHandler(hit, PointerEventKind::Click)) {
            st.pointerPress = click->gameObject();
        }
        // A down handler may have called Reset(); writing back unconditionally would revive the
        // forgotten pointer.
        if (table.count(id)) table[id] = st;
        return;
    }

    auto it = table.find(id);
    // A move or release without a stored press is ignored.
    if (it == table.end()) return;
    PointerEventData st = it->second;
    st.delta = pos - st.position;
    st.position = pos;
    st.time = time;

    if (phase == PointerPhase::Move) {
        // Distance is taken from the press point, so slow movement adds up: with a threshold of
        // 10, a press at (100, 100) becomes a drag at (106, 108).
        if (st.pointerDrag.Alive() && !st.dragging &&
            glm::length(pos - st.pressPosition) >= dragThreshold) {
            st.dragging = true;
            if (auto* h = HandlerOn(st.pointerDrag.Get(), PointerEventKind::BeginDrag))
                h->OnBeginDrag(st);
            // The drag belongs to someone else than the pressed object: the press ends, no click.
            if (st.pointerPress.Alive() && st.pointerPress.Get() != st.pointerDrag.Get()) {
                if (auto* up = HandlerOn(st.pointerPress.Get(), PointerEventKind::Up))
                    up->OnPointerUp(st);
                st.eligibleForClick = false;
                // Cleared so that the release does not send a second up.
                st.pointerPress = nullptr;
            }
        }
        // The move that starts the drag also sends its first OnDrag.
        if (st.dragging)
            if (auto* h = HandlerOn(st.pointerDrag.Get(), PointerEventKind::Drag)) h->OnDrag(st);
        auto again = table.find(id);
        if (again != table.end()) again->second = st;
        return;
    }

    // Up.
    table.erase(it);
    // The entry is already erased, so handlers below see this pointer as released.
    GameObject* hit = RaycastTop(pos);
    st.pointerCurrentRaycast = hit;
    if (GameObject* pressed = st.pointerPress.Get()) {
        if (auto* up = HandlerOn(pressed, PointerEventKind::Up)) up->OnPointerUp(st);
        // Searching upwards from the release point lets a release on a button's child still click
        // the button.
        PointerHandler* click = hit ? FindHandler(hit, PointerEventKind::Click) : nullptr;
        if (st.eligibleForClick && click && click->gameObject() == pressed)
            click->OnPointerClick(st);
    }
    if (st.dragging)
        if (auto* h = HandlerOn(st.pointerDrag.Get(), PointerEventKind::EndDrag)) h->OnEndDrag(st);
}

}  // namespace engine::ui
