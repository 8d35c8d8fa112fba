#pragma once
// The threaded downloader: song audio, level files and song lists go from the content server
// (or any static web server) into the data folder on worker threads, with resume, retries and
// MD5 checks. Callbacks reach the caller only from Update(), on the main thread.
//
//   auto unit = std::make_shared<tavorix::DownloadUnit>("song", url, dataDir + "/song.mp3");
//   unit->md5 = expectedMd5;                       // optional
//   tavorix::DownloadMgr::Instance().DownloadAsync(unit);
//   unit->progressFun = [](auto& u, int64_t done, int64_t total) { ... };   // same frame is fine
//   unit->completeFun = [](auto& u) { ... };       // savePath now holds the whole file
//   unit->errorFun = [](auto& u, const std::string& msg) { ... };  // 3rd, 10th, 100th attempt
//   ...each frame: tavorix::DownloadMgr::Instance().Update();
//
// A job downloads into savePath + ".temp" and asks only for the missing bytes when a partial
// file is there. The finished file replaces savePath only when it has the expected length (and
// the expected MD5 when one is given), so a bad transfer never replaces a good file. A failed
// job goes back to the queue and is tried again, without limit, while some owner calls Update()
// and the network is reachable, each time after a back-off wait (engine/net/backoff.h: about
// 1 s after the first failure, doubling up to 3 minutes, with full jitter), so a server that is
// down sees a bounded number of requests; a job waiting out its time does not hold a worker. ClearAllDownloads() cancels every job: no callback of a
// cancelled job fires again; a transfer already under way still finishes its file. A job for a
// file that a queued or running job already fetches (same address, path, checksum and mode)
// starts no transfer of its own: it shares that one.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/backoff.h"

namespace tavorix {

struct DownloadUnit;
using DownloadUnitPtr = std::shared_ptr<DownloadUnit>;
using DonwloadErrorCallBack = std::function<void(DownloadUnit&, const std::string&)>;
using DonwloadProgressCallBack = std::function<void(DownloadUnit&, int64_t, int64_t)>;
using DonwloadCompleteCallBack = std::function<void(DownloadUnit&)>;

// One job. The caller fills it; the manager shares it with one worker at a time. The callbacks
// are read on the main thread only.
struct DownloadUnit {
    DownloadUnit() = default;
    DownloadUnit(std::string n, std::string url, std::string path, int64_t sz = 0,
                 std::string sum = "")
        : name(std::move(n)),
          downUrl(std::move(url)),
          savePath(std::move(path)),
          size(sz),
          md5(std::move(sum)) {}

    std::string name;      // for logs
    std::string downUrl;   // address to fetch
    std::string savePath;  // final file
    // Expected byte count; 0 or less: asked from the server. Written by the worker's size step
    // before the job is handed back.
    std::atomic<int64_t> size{0};
    std::string md5;  // expected lower-case hex MD5; "" means no check
    // Download even when savePath exists, replacing it only once the new file is whole (and
    // matches md5). Lists refreshed in place use it so the old copy stays until then. Set it
    // (like the address, path, size and md5) before DownloadAsync: the worker reads it.
    bool replaceExisting = false;
    // Attempts that may end in a checksum mismatch before the job is given up (its error
    // callback then has the last word, and it is logged once); 0: no limit. A song list whose
    // served copy does not match the version file (a stale copy on a CDN) would otherwise be
    // fetched again and again.
    int maxChecksumFailures = 0;
    // Attempts before the job is given up (its error callback then fires once); 0: no limit.
    // A picture asks once and leaves the pace of later tries to its caller (engine/net/miss_cache.h).
    int maxTries = 0;
    std::atomic<bool> isDelete{false};  // cancelled, or already delivered

    DonwloadErrorCallBack errorFun;
    DonwloadProgressCallBack progressFun;
    DonwloadCompleteCallBack completeFun;
};

enum class DownloadMacState {
    None = 0,
    ResetSize = 1,
    Download = 2,
    Md5 = 3,
    Complete = 4,
    Error = 5
};

// The manager's wrapper of one job. Workers write the fields; the main thread reads them
// without the lock (a progress value may be one block behind).
struct DownloadFileMac {
    explicit DownloadFileMac(DownloadUnitPtr unit) : _downUnit(std::move(unit)) {}
    DownloadUnitPtr _downUnit;
    std::atomic<int64_t> _curSize{0};
    std::atomic<int64_t> _allSize{0};
    std::atomic<DownloadMacState> _state{DownloadMacState::None};
    std::atomic<int> _tryCount{0};
    std::string _error;  // written by the worker, read by Update() after the lock hand-over
    // When the job may be tried again after a failure; read and written under the manager's lock.
    engine::net::Backoff _backoff;
    int _checksumFailures = 0;  // attempts that ended in a checksum mismatch (worker only)
    // Later jobs for the same file that ride on this one's transfer (changed under the lock):
    // they see its progress, completion and errors as their own.
    std::vector<DownloadUnitPtr> _followers;
    // Every unit of the job: its own first, then the followers. Under the manager's lock.
    std::vector<DownloadUnitPtr> UnitsLocked() const;
    bool AllCancelledLocked() const;

    // One attempt: the size step, the transfer, the checksum (with one re-download).
    void Run();

private:
    bool ResetSize();
    bool Download();
    bool CheckMd5(const std::string& path);
    bool MoveIntoPlace(const std::string& temp);
    void Fail(const std::string& error);
    bool checkedOnTheWay_ = false;  // the new file's checksum was tested before it moved in
};
using DownloadFileMacPtr = std::shared_ptr<DownloadFileMac>;

class DownloadMgr {
public:
    static constexpr int MAX_THREAD_COUNT = 20;
    static constexpr int oneReadLen = 16384;
    static constexpr int Md5ReadLen = 16384;
    static constexpr int ReadWriteTimeOut = 2000;  // ms
    static constexpr int TimeOutWait = 5000;       // ms

    // The manager; creating it sets the per-server connection limit to 100.
    static DownloadMgr& Instance();

    void DownloadAsync(const DownloadUnitPtr& unit);
    void ClearAllDownloads();
    // Main thread, every frame of whoever shows download progress.
    void Update();

    // Largest file a job may fetch (bytes); a larger announced size or body fails the attempt.
    // The largest file a job may fetch; larger ones fail without replacing anything. Read from
    // the "downloadMaxBytes" setting when the manager is first made (512 MiB without it).
    static constexpr const char* kMaxBytesSetting = "downloadMaxBytes";
    // In the error text of a job whose file could not be written, before the system's reason
    // (engine::WriteProblemText); kDiskFull is that reason for want of space.
    static constexpr const char* kCannotWrite = "the file cannot be written: ";
    static constexpr const char* kDiskFull = "the disk is full";
    // The reason after kCannotWrite in a job's error text, "" when the error is not a write's.
    static std::string WriteProblemIn(const std::string& error);
    static void SetMaxFileBytes(int64_t bytes);
    static void ApplyMaxBytesSetting();
    static int64_t MaxFileBytes();

    // Quitting (and tests): cancels every job, stops transfers between blocks, waits for the
    // workers to end and forgets them. The manager can be used again afterwards.
    void Shutdown();
    // True while the game is shutting the manager down (transfers give up between blocks).
    static bool Stopping();

    // For tests and diagnostics.
    size_t WorkerCount();
    size_t ReadyCount();

    ~DownloadMgr();

private:
    DownloadMgr();
    struct Worker {
        std::thread thread;
        DownloadFileMacPtr job;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    void StartWorkerLocked();
    // The first queued job whose back-off wait is over, or _readyList.end().
    std::deque<DownloadFileMacPtr>::iterator FirstDueLocked();
    void WorkerLoop(int id, std::shared_ptr<std::atomic<bool>> alive);

    static std::mutex _lock;
    std::deque<DownloadFileMacPtr> _readyList;
    std::map<int, Worker> _runningList;
    std::vector<DownloadUnitPtr> _completeList;
    // Failed jobs with the message of that attempt (the job itself may be running again).
    struct FailedAttempt {
        DownloadFileMacPtr job;
        DownloadUnitPtr unit;  // the job's own unit or one of its followers
        std::string message;
    };
    std::vector<FailedAttempt> _errorList;
    int nextWorkerId_ = 1;
};

}  // namespace tavorix
