#pragma once
// The world boards' endpoints of tavorix-game-server, over a ScoreStore:
//
//   POST /scores   user_id, run_id, level_id, score, star, crown, level_hash, replay (the
//                  replay's JSON, gzip + Base64)   -> {"head":{"code":"200"},"data":{"state":..}}
//   GET  /scores/run?user_id=ID&run_id=R          -> {"state":"listed"|..,"code":..}
//   GET  /scores/LEVEL[?around=ID]                -> {"level_id":L,"players":N,"rows":[..],
//                                                     "player":{..}|null,"around":[..]}
//
// A submission is only queued here: a verifier lists it once its replay re-runs to the claimed
// result (verifier.h). The account is checked as the save sync checks it (an id this server made,
// an account that exists). Refusals ("head" "code"): "400" a bad field or a replay that does not
// unpack, "404" no such account, "413" a replay over the size caps, "429" too many submissions
// from the account or the address (per minute), "500" storage failure. A run id sent again
// answers the state of the first submission and changes nothing. Every answer is counted in
// tavorix_score_submissions_total by result. Boards never show account ids (an id is the key to
// its save): rows carry rank, name, score, stars and crowns, and "me" on the asked account's.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/game_server/score_store.h"
#include "app/game_server/storage.h"
#include "app/http/http_server.h"

namespace tavorix::gameserver {

struct ScoreApiOptions {
    size_t maxReplayBytes = 1u << 20;         // the packed text as posted
    size_t maxReplayInflatedBytes = 32u << 20;  // what it may unpack to
    unsigned perAccountPerMinute = 20;
    unsigned perAddressPerMinute = 60;
    int boardRows = 100;
    int neighbours = 5;
    unsigned trustForwardedHops = 0;  // as ApiOptions
};

// Token buckets by key: `perMinute` tokens a minute, as many at once. Thread-safe; forgets keys
// whose bucket has filled again once it holds many.
class RateLimiter {
public:
    explicit RateLimiter(unsigned perMinute) : perMinute_(perMinute) {}
    bool Allow(const std::string& key, std::chrono::steady_clock::time_point now);

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    unsigned perMinute_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

class ScoreApi {
public:
    // onQueued is called after a new submission is queued (wakes the verifiers).
    ScoreApi(Storage& accounts, ScoreStore& scores, ScoreApiOptions options,
             std::function<void()> onQueued = {});
    void Install(http::Server& server);
    std::string MetricsText() const;

private:
    http::Response Submit(const http::Request& req);
    http::Response RunState(const http::Request& req);
    http::Response BoardOf(const http::Request& req);
    http::Response Count(const char* result, http::Response r);

    Storage& accounts_;
    ScoreStore& scores_;
    ScoreApiOptions options_;
    std::function<void()> onQueued_;
    RateLimiter perAccount_, perAddress_;
    mutable std::mutex countsMutex_;
    std::map<std::string, uint64_t> counts_;
};

}  // namespace tavorix::gameserver
