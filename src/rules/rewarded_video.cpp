#include "rules/rewarded_video.h"

#include <memory>

#include "engine/log.h"
#include "events/loom.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"

namespace tavorix {
namespace {

void ShowThroughAds(const std::string& placement, const std::string& label,
                    std::function<void(bool)> answer) {
    auto* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogErrorF("no ad controller: the video for ", placement, " is not shown");
        answer(false);
        return;
    }
    ads->_ShowRewardAd([answer](bool ok, VintrelTools::AdType) { answer(ok); }, placement, label);
}

}  // namespace

void RewardedVideo::Ask(const std::string& placement, const std::string& label,
                        OnWatched onWatched) {
    // Numbered across every screen's helper: two screens with one placement never share an id.
    const int64_t request = Ledger::NextRequest();
    lastRequest_ = request;
    waiting_ = true;
    std::weak_ptr<int> alive = alive_;
    auto answered = std::make_shared<bool>(false);
    auto answer = [this, alive, request, answered, onWatched](bool watched) {
        // Networks answer from threads of their own; the payment runs on the main thread.
        Loom::QueueOnMainThread([this, alive, request, answered, onWatched, watched] {
            if (*answered) return;  // a network that answers twice pays once
            *answered = true;
            if (!alive.expired() && request == lastRequest_) waiting_ = false;
            if (watched && onWatched) onWatched(request);
        });
    };
    (show ? show : Show(ShowThroughAds))(placement, label, answer);
}

}  // namespace tavorix
