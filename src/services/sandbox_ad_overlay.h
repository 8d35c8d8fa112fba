#pragma once
// The full-screen overlay a sandbox network ad plays in: a picture naming the network and the
// ad, a countdown, a close button. A rewarded ad may be closed at any time but earns its reward
// only when its time ran out first; an interstitial's close button appears after a few seconds.
// Counts unscaled time, so it runs while the game is paused behind it.
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {
class Button;
class Text;
}  // namespace engine::ui

namespace VintrelTools {

class SandboxAdOverlay : public engine::Component {
public:
    static constexpr const char* layoutPath = "UIPanel/SandboxAd";
    static constexpr int sortingOrder = 900;

    // Builds the overlay on a canvas of its own and starts it. onClosed(watchedToTheEnd) runs
    // once, when the player closes it.
    static SandboxAdOverlay* Open(const std::string& title, bool rewarded, double seconds,
                                  double closeAfterSeconds, std::function<void(bool)> onClosed);

    bool rewarded = false;
    double seconds = 8.0, closeAfterSeconds = 3.0, elapsed = 0.0;
    bool Watched() const { return elapsed >= seconds; }
    bool CloseVisible() const;
    // What the countdown shows ("5s"), "" once the ad has run out.
    std::string CountdownText() const;
    // The close button (tests click it through the pointer path, or call Close()).
    void Close();

    void Update() override;

private:
    void Refresh();
    std::function<void(bool)> onClosed_;
    engine::Ref<engine::ui::Button> close_;
    engine::Ref<engine::ui::Text> countdown_;
    bool closed_ = false;
};

}  // namespace VintrelTools
