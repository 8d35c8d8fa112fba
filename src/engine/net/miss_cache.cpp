/*
 * Keeps one Backoff per failed key in a map behind a mutex: Failed() creates or advances the
 * entry, MayAsk() and WaitLeft() read it, Succeeded() erases it.
 */
#include "engine/net/miss_cache.h"

#include <algorithm>

namespace engine::net {

bool MissCache::MayAsk(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = misses_.find(key);
    // An entry whose wait has run out stays in the map, so another failure continues its back-off.
    return it == misses_.end() || it->second.Ready();
}

bool MissCache::Failed(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = misses_.find(key);
    if (it == misses_.end()) {
        // Only a new key evicts: with 1024 entries held, one goes before the insert.
        if (misses_.size() >= kMaxEntries) {
            auto soonest = std::min_element(misses_.begin(), misses_.end(),
                                            [](const auto& a, const auto& b) {
                                                return a.second.NotBefore() < b.second.NotBefore();
                                            });
            misses_.erase(soonest);
        }
        it = misses_.emplace(key, Backoff()).first;
    }
    it->second.Failed();
    // An evicted key restarts with a fresh Backoff, so it can report a first failure again.
    return it->second.Failures() == 1;
}

void MissCache::Succeeded(const std::string& key) {
    std::lock_guard lock(mutex_);
    misses_.erase(key);
}

double MissCache::WaitLeft(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = misses_.find(key);
    return it == misses_.end() ? 0.0 : it->second.WaitLeft();
}

size_t MissCache::Size() {
    std::lock_guard lock(mutex_);
    return misses_.size();
}

void MissCache::Clear() {
    std::lock_guard lock(mutex_);
    misses_.clear();
}

MissCache& PictureMisses() {
    static MissCache cache;
    return cache;
}

}  // namespace engine::net
