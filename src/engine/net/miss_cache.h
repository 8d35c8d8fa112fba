#pragma once
// Addresses that failed lately, so that a picture the server cannot give (a cover, an avatar) is
// not asked for again each time a list row shows it: after a failure the address waits out a
// back-off (backoff.h: about 1 s, doubling up to 3 minutes, full jitter) before the next try,
// and a success forgets it.
//
//   auto& misses = engine::net::PictureMisses();
//   if (!misses.MayAsk(url)) return;                  // show the stand-in picture
//   ... on failure: if (misses.Failed(url)) LogError(...);   // true once per address
//   ... on success: misses.Succeeded(url);
//
// Safe from any thread. It holds at most kMaxEntries addresses; past that the one whose wait
// ends first makes room (it would be asked again soonest anyway).
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "engine/net/backoff.h"

namespace engine::net {

class MissCache {
public:
    static constexpr size_t kMaxEntries = 1024;

    bool MayAsk(const std::string& key);
    // Counts a failure of key; true the first time it fails in a row (the one to log).
    bool Failed(const std::string& key);
    void Succeeded(const std::string& key);
    // Seconds before key may be asked again (0 when it may be now).
    double WaitLeft(const std::string& key);
    size_t Size();
    void Clear();

private:
    std::mutex mutex_;
    std::map<std::string, Backoff> misses_;
};

// The one cache of the game's pictures (song covers, challenge covers, avatars).
MissCache& PictureMisses();

}  // namespace engine::net
