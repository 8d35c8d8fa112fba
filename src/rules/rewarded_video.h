#pragma once
// The rewarded-video step every screen that offers a video takes: ask the ad façade, wait, and
// run the payment only when the video was watched to the end, on the main thread.
//
//   video.Ask("video_get_coin_daily", "", [](int64_t request) { /* pay, e.g. Ledger::Grant */ });
//   video.Waiting();   // a request is out and has not been answered
//
// A network may never answer (a skipped video-network ad calls back nothing), so waiting never
// locks the screen: any answer clears it, and asking again while waiting is the player trying
// again (the earlier request is given up; should it still finish, it pays too, and the grant id
// the payment uses is what keeps a reward from being paid twice). Each request has its own
// number (Ledger::NextRequest, so Ledger::VideoRewardId(placement, request) is its grant id).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavorix {

class RewardedVideo {
public:
    using OnWatched = std::function<void(int64_t request)>;
    // How a video is shown: the ad façade by default; tests and the season driver put a network
    // of their own here. `answer(true)` means watched to the end.
    using Show = std::function<void(const std::string& placement, const std::string& label,
                                    std::function<void(bool watched)> answer)>;
    static inline Show show;

    void Ask(const std::string& placement, const std::string& label, OnWatched onWatched);
    bool Waiting() const { return waiting_; }
    int64_t LastRequest() const { return lastRequest_; }  // the number of the latest ask
    // Asked for when the screen closes: a later answer still pays, but the screen no longer waits.
    void Forget() { waiting_ = false; }

private:
    bool waiting_ = false;
    int64_t lastRequest_ = 0;
    // The owner's life: answers that come after the owner is gone touch nothing of it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavorix
