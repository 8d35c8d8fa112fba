/*
 * Plays a timed ad on a canvas of its own and reports, when it closes, whether its time ran out.
 * Open creates the canvas, loads the layout into it and gives the component its lengths and
 * callback. From then on Update adds to elapsed, and Refresh derives the countdown and the close
 * button from that one number. A click leads to Close, which ends the overlay and calls back.
 */
#include "services/sandbox_ad_overlay.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "services/overlay_canvas.h"

namespace VintrelTools {

SandboxAdOverlay* SandboxAdOverlay::Open(const std::string& title, bool rewarded, double seconds,
                                         double closeAfterSeconds,
                                         std::function<void(bool)> onClosed) {
    engine::GameObject* canvas = CreateOverlayCanvas("SandboxAdOverlay", sortingOrder);
    engine::GameObject* root = nullptr;
    try {
        root = engine::ui::LoadLayout(layoutPath, canvas);
    } catch (const std::exception& e) {
        // A layout that fails to load leaves root null: the clock still runs, but with no title,
        // countdown or button, and Close() can still be called from code.
        engine::LogErrorF("sandbox ad overlay: ", e.what());
    }
    auto* o = canvas->AddComponent<SandboxAdOverlay>();
    canvas->AddComponent<engine::ui::FocusScope>();  // keys and a controller reach its buttons
    o->rewarded = rewarded;
    o->seconds = seconds;
    o->closeAfterSeconds = closeAfterSeconds;
    o->onClosed_ = std::move(onClosed);
    if (root) {
        if (auto* t = root->Find("frame/title"))
            if (auto* text = t->GetComponent<engine::ui::Text>()) text->SetText(title);
        if (auto* k = root->Find("frame/kind"))
            if (auto* text = k->GetComponent<engine::ui::Text>())
                text->SetText(rewarded ? "Rewarded video: watch to the end for the reward"
                                       : "Interstitial");
        if (auto* c = root->Find("countdown/label"))
            o->countdown_ = c->GetComponent<engine::ui::Text>();
        if (auto* b = root->Find("btnClose")) {
            o->close_ = b->GetComponent<engine::ui::Button>();
            if (o->close_) {
                // Held as a Ref, so a click that arrives after the overlay is destroyed finds null
                // and does nothing.
                engine::Ref<SandboxAdOverlay> self(o);
                o->close_->onClick.AddListener([self] {
                    if (auto* s = self.Get()) s->Close();
                });
            }
        }
    }
    o->Refresh();
    return o;
}

bool SandboxAdOverlay::CloseVisible() const {
    return rewarded || Watched() || elapsed >= closeAfterSeconds;
}

std::string SandboxAdOverlay::CountdownText() const {
    if (Watched()) return "";
    // Rounds up: with 8 seconds and 3.2 elapsed, 4.8 reads "5s". The label goes from "1s" straight
    // to empty and does not show "0s".
    return std::to_string(int(std::ceil(seconds - elapsed))) + "s";
}

void SandboxAdOverlay::Refresh() {
    if (auto* c = countdown_.Get()) {
        c->SetText(CountdownText());
        if (auto* badge = c->gameObject()->parent()) badge->SetActive(!Watched());
    }
    if (auto* b = close_.Get()) b->gameObject()->SetActive(CloseVisible());
}

void SandboxAdOverlay::Update() {
    if (closed_) return;
    elapsed += engine::Time::unscaledDeltaTime();
    Refresh();
}

void SandboxAdOverlay::Close() {
    if (closed_ || !CloseVisible()) return;
    closed_ = true;
    const bool watched = Watched();
    // Result and callback are moved to locals before Destroy, so the last call needs nothing from
    // the component.
    auto done = std::move(onClosed_);
    engine::Destroy(gameObject());
    if (done) done(watched);
}

}  // namespace VintrelTools
