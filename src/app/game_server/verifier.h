#pragma once
// The game server's verifiers: threads that take submitted runs off the queue (ScoreStore) and
// have each replay re-run by `tavorix-tool verify` in a process of its own, so a hostile replay
// costs a bounded amount and never the server: the child gets a CPU-time and an address-space
// limit (setrlimit), no core files, and is killed with its process group when its wall-clock time
// is over. A child that crashes or runs out of time refuses that one submission ("crashed",
// "timeout"); the server goes on with the next.
//
//   VerifierOptions o;  o.tool = "/usr/bin/tavorix-tool";  o.content = "/srv/content";
//   Verifiers v(scores, o);   // starts o.threads threads
//   v.Wake();                 // a submission came in (otherwise they look every second)
//   ...                       // the destructor stops them (a child in flight is killed)
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_server/score_store.h"
#include "app/http/metrics.h"

namespace tavorix::gameserver {

struct VerifierOptions {
    std::filesystem::path tool;          // tavorix-tool (or tavorix-tool-full)
    std::filesystem::path content;       // the content server's tree
    std::filesystem::path resourceRoot;  // the game's built-in resources ("" : the tool's own)
    std::filesystem::path config;        // the game's settings file ("" : the tool's own)
    std::filesystem::path workDir;       // where each run gets its temporary folder
    unsigned threads = 1;
    unsigned cpuSeconds = 60;      // RLIMIT_CPU of a child
    unsigned wallSeconds = 120;    // a child still running then is killed
    uint64_t memoryBytes = 2ull << 30;  // RLIMIT_AS of a child
    int64_t leaseSeconds = 300;    // longer than a child may take
    size_t maxReplayBytes = 64u << 20;  // inflated
};

// The verdict of one child, from its exit and its one line of output.
struct ChildVerdict {
    ScoreVerdict verdict;
    double seconds = 0.0;
};

// Runs one verification (the replay's JSON text and the claim) in a limited child process.
// When *stop turns true the child is killed and the verdict is "stopped" (nothing to store: the
// item's lease runs out and another verifier takes it).
ChildVerdict RunVerifierChild(const VerifierOptions& o, const ScoreSubmission& sub,
                              const std::string& replayJson,
                              const std::atomic<bool>* stop = nullptr);

class Verifiers {
public:
    Verifiers(ScoreStore& store, VerifierOptions options);
    ~Verifiers();
    void Wake();
    // tavorix_score_verdicts_total by code, tavorix_score_verify_seconds.
    std::string MetricsText() const;
    uint64_t Verified() const { return verified_.load(); }

private:
    void Loop();
    void VerifyOne(const QueuedScore& item);

    ScoreStore& store_;
    VerifierOptions options_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::vector<std::thread> threads_;
    mutable std::mutex countsMutex_;
    std::map<std::string, uint64_t> verdicts_;
    http::Histogram seconds_;
    std::atomic<uint64_t> verified_{0};
};

}  // namespace tavorix::gameserver
