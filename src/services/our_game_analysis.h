#pragma once
// The analytics hook every event of the game passes through.
//
//   OurGameAnalysis::Init("TavorixColor", false);     // once, when the first scene starts
//   OurGameAnalysis::Event("moregame");
//   OurGameAnalysis::Event("favorite", "1003");       // label paired with "default"
//   OurGameAnalysis::Event("video_unlock", "video_unlock_song", "1003");
//
// On the desktop the statistics library is ours: each event becomes one JSON line in
// "analytics.jsonl" in the data folder ({"time", "app", "event", "label", "value"}), and the
// file is moved aside to "analytics.1.jsonl" once it would pass the size cap, so it never grows
// without bound. When the "analyticsEventUrl" setting names an address, events are also posted
// there in batches ({"app": ..., "events": [...]}) from the kit's worker thread; a batch the
// server refuses is dropped with a log line (the file keeps every event). Main thread only;
// nothing here waits for the network, except the game's shutdown: the batch still waiting then
// is posted at once, waiting at most quitPostTimeoutMs, so the last seconds of a session reach
// the server too.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VintrelTools {

class OurGameAnalysis {
public:
    static constexpr const char* fileName = "analytics.jsonl";
    static constexpr const char* rotatedFileName = "analytics.1.jsonl";
    static constexpr int64_t defaultFileCapBytes = 1 << 20;
    static constexpr size_t batchSize = 20;
    static constexpr long quitPostTimeoutMs = 1500;

    // Settings read: "analyticsFileCapBytes" (default 1 MiB), "analyticsEventUrl" (default "").
    static void Init(const std::string& appName, bool isDebug);
    static void Event(const std::string& eventName);
    static void Event(const std::string& eventName, const std::string& lable);
    static void Event(const std::string& eventName, const std::string& lable,
                      const std::string& value);

    // Sends what is waiting for the server now instead of at the next full batch (quit, tests).
    static void Flush();
    // The shutdown's step (engine::AtShutdown, registered by Init): posts what waits on this
    // thread within quitPostTimeoutMs.
    static void FlushAtQuit();
    static bool IsInit() { return isInit; }
    static std::string FilePath();
    // Back to the state before Init (tests).
    static void Reset();

    // The Java-side helpers of the phone build have no work here but keep their shape: a map and
    // a pair of texts.
    static std::map<std::string, std::string> ToJavaHashMap(
        const std::map<std::string, std::string>& dict) {
        return dict;
    }
    static std::pair<std::string, std::string> ToJavaPair(
        const std::pair<std::string, std::string>& pair) {
        return pair;
    }

private:
    static void Write(const std::string& eventName, const std::string* lable,
                      const std::string* value);
    // The waiting events as one batch body; empties the queue.
    static std::string TakeBatch(size_t& count);
    static inline bool quitHooked = false;
    static inline bool isInit = false;
    static inline bool isDebug = false;
    static inline std::string appName;
    static inline std::string eventUrl;
    static inline int64_t fileCap = defaultFileCapBytes;
    static inline std::vector<std::string> waiting;  // lines not yet posted
};

}  // namespace VintrelTools
