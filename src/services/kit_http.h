#pragma once
// The kit's own small web client: sign-in graph requests, avatar and promotion downloads and the
// analytics batches. Blocking calls are for worker threads; the async ones run on the kit's one
// worker thread and deliver their answer on the main thread through the main-thread queue, so a
// frame never waits for the network.
//
//   KitHttp::GetAsync(url, [](const KitHttp::Result& r) { if (r.ok()) Use(r.body); });
//   KitHttp::DownloadAsync(url, path, [](bool ok) { ... });
//
// Loopback never goes through a proxy; bodies are capped (maxBytes) so a hostile server cannot
// fill the memory or the disk. A download is written beside the target and renamed into place
// only when complete, so a cut transfer never leaves a half file under the cached name.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VintrelTools {

class KitHttp {
public:
    struct Result {
        long status = 0;  // HTTP status; 0 when no answer came
        std::string body;
        std::string error;  // transport error text, "" when an answer came
        bool ok() const { return error.empty() && status >= 200 && status < 300; }
    };
    static constexpr int64_t kDefaultMaxBytes = 8 << 20;

    static Result Get(const std::string& url, int64_t maxBytes = kDefaultMaxBytes,
                      long timeoutMs = 8000, const std::vector<std::string>& headers = {});
    static Result PostJson(const std::string& url, const std::string& json, long timeoutMs = 8000);
    // GET into path; false (with the reason in error) on any failure, the target untouched.
    static bool Download(const std::string& url, const std::string& path, std::string& error,
                         int64_t maxBytes = kDefaultMaxBytes, long timeoutMs = 15000);

    static void GetAsync(const std::string& url, std::function<void(const Result&)> done,
                         std::vector<std::string> headers = {});
    static void PostJsonAsync(const std::string& url, const std::string& json,
                              std::function<void(const Result&)> done);
    static void DownloadAsync(const std::string& url, const std::string& path,
                              std::function<void(bool ok)> done);
    // Runs work on the kit's worker thread (the analytics batches). Such work still runs when
    // the worker stops.
    static void RunOnWorker(std::function<void()> work);
    // Stops the worker (the engine's shutdown does): the request under way finishes, work from
    // RunOnWorker still runs, and the async requests not yet begun are dropped at once: their
    // answers were for a game that is closing, and each could wait out its time-out on a dead
    // network. A later request starts the worker again.
    static void StopWorker();

    // Requests queued or running on the worker; tests wait for 0.
    static size_t Pending();
    // Blocks until the worker is idle (tests, quit).
    static void WaitIdle();
};

}  // namespace VintrelTools
