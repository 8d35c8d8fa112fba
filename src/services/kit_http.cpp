/*
 * Fetches text and files over HTTP, either blocking the caller or on one background thread. Get
 * and PostJson share Text, while Download writes to a ".part" file and renames it when complete.
 * The async forms push a job that runs the same blocking functions on the Worker, then queue the
 * callback for the main thread through Loom. The Worker's mutex guards its queue, its pending
 * count and its flags, and is released while a job runs. Stop drops web requests that have not
 * begun but still runs jobs marked atQuit.
 */
#include "services/kit_http.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/log.h"
#include "engine/net/http_client.h"
#include "engine/startup.h"
#include "events/loom.h"

namespace VintrelTools {

namespace {

namespace net = engine::net;
using Clock = std::chrono::steady_clock;

// Connecting gets at most 3 s: a time-out of 8000 gives 3000, one of 1000 gives 1000. The other
// two limits each get the full time, so the total is held by the deadline in ReadBody.
net::RequestOptions Options(int64_t maxBytes, long timeoutMs,
                            const std::vector<std::string>& headers = {}) {
    net::RequestOptions o;
    o.connectTimeoutMs = std::min(3000L, timeoutMs);
    o.responseTimeoutMs = timeoutMs;
    o.readTimeoutMs = timeoutMs;
    o.maxBytes = maxBytes;
    o.headers = headers;
    return o;
}

// Pulls a whole body into sink within the request's time-out (the engine's client bounds each
// stall; the kit's callers want one limit for the whole answer).
template <class Sink>
void ReadBody(net::Response& r, Clock::time_point deadline, long timeoutMs, Sink sink) {
    char buf[16384];
    while (size_t n = r.Read(buf, sizeof buf)) {
        sink(buf, n);
        // Checked after each chunk, so a stalled read is noticed only when it returns. NetError is
        // thrown because the callers already catch it.
        if (Clock::now() > deadline)
            throw net::NetError("the answer took longer than " + std::to_string(timeoutMs) + " ms");
    }
}

// A null postJson means GET. The HTTP status is passed on without being judged; only a NetError
// fills error, and then the partial body is cleared while a status already received stays.
KitHttp::Result Text(const std::string& url, const std::string* postJson, int64_t maxBytes,
                     long timeoutMs, const std::vector<std::string>& headers) {
    KitHttp::Result r;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    try {
        const net::RequestOptions o = Options(maxBytes, timeoutMs, headers);
        auto resp = postJson ? net::HttpClient::Post(url, *postJson, "application/json", o)
                             : net::HttpClient::Get(url, o);
        r.status = resp->Status();
        ReadBody(*resp, deadline, timeoutMs,
                 [&](const char* data, size_t n) { r.body.append(data, n); });
    } catch (const net::NetError& e) {
        r.error = e.what();
        r.body.clear();
    }
    return r;
}

// The worker: one thread, jobs in order. Joined at process exit.
class Worker {
public:
    // Destroying a std::thread that is still joinable would end the process, so the thread is
    // joined first.
    ~Worker() { Stop(); }
    // Also run with the engine's shutdown, while what the jobs use still exists. A later Push
    // starts the thread again.
    void Stop() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
            const size_t before = jobs_.size();
            // The queue holds only jobs not yet begun, while pending_ also counts the running one.
            // With one running, two requests and one atQuit job waiting, pending_ goes from 4 to
            // 2.
            std::erase_if(jobs_, [](const Job& j) { return !j.atQuit; });
            const size_t dropped = before - jobs_.size();
            pending_ -= dropped;
            if (dropped)
                engine::LogInfoF("kit: ", dropped, " web request(s) not begun are dropped at quit");
            // Dropped jobs never reach the notify in Loop, so a WaitIdle would otherwise sleep on.
            if (pending_ == 0) idle_.notify_all();
        }
        cv_.notify_all();
        // Joined without the lock, because Loop needs it to finish. For the same reason a job must
        // not call Stop: the thread would be joining itself.
        if (t_.joinable()) t_.join();
        std::lock_guard<std::mutex> l(m_);
        stop_ = false;
    }
    void Push(std::function<void()> job, bool atQuit) {
        {
            std::lock_guard<std::mutex> l(m_);
            jobs_.push_back({std::move(job), atQuit});
            ++pending_;
            // True for the first job and again after Stop has joined the thread. The new thread
            // waits for the mutex until this block ends.
            if (!t_.joinable()) {
                t_ = std::thread([this] { Loop(); });
                if (!hooked_) {
                    hooked_ = true;
                    engine::AtShutdown([this] {
                        Stop();
                        // A shutdown takes its hooks with it: a thread started after it (a
                        // test's next world) registers again.
                        std::lock_guard<std::mutex> l(m_);
                        hooked_ = false;
                    });
                }
            }
        }
        cv_.notify_all();
    }
    size_t Pending() {
        std::lock_guard<std::mutex> l(m_);
        return pending_;
    }
    void WaitIdle() {
        std::unique_lock<std::mutex> l(m_);
        // Returns once the jobs have run; callbacks they queued for the main thread may still be
        // waiting. Called from a job it would never return, as that job counts as pending.
        idle_.wait(l, [this] { return pending_ == 0; });
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
            // An empty queue here means stop_ is set, so the jobs that were kept are finished
            // before the thread ends.
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front().run);
            jobs_.pop_front();
            // Released so that Push and Pending do not wait for a slow request, and so that a job
            // can push another.
            l.unlock();
            try {
                job();
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the process.
                engine::LogErrorF("kit web request failed: ", e.what());
            }
            l.lock();
            --pending_;
            if (pending_ == 0) idle_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_, idle_;
    struct Job {
        std::function<void()> run;
        bool atQuit = false;  // runs even once the worker is stopping
    };
    std::deque<Job> jobs_;
    // Jobs waiting plus the one running.
    size_t pending_ = 0;
    bool stop_ = false;
    std::thread t_;
    bool hooked_ = false;  // registered with the engine shutdown
};

// Built on first use, so a program that makes no background request never starts the thread.
Worker& TheWorker() {
    static Worker w;
    return w;
}

}  // namespace

KitHttp::Result KitHttp::Get(const std::string& url, int64_t maxBytes, long timeoutMs,
                             const std::vector<std::string>& headers) {
    return Text(url, nullptr, maxBytes, timeoutMs, headers);
}

KitHttp::Result KitHttp::PostJson(const std::string& url, const std::string& json, long timeoutMs) {
    // The answer is limited to 1 << 20 = 1048576 bytes.
    return Text(url, &json, 1 << 20, timeoutMs, {});
}

// The part file lies beside its target, so the final rename stays within one folder, and path
// never holds a half-written file. Each false return sets error.
bool KitHttp::Download(const std::string& url, const std::string& path, std::string& error,
                       int64_t maxBytes, long timeoutMs) {
    namespace fs = std::filesystem;
    const std::string part = path + ".part";
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::error_code ec;
    try {
        auto resp = net::HttpClient::Get(url, Options(maxBytes, timeoutMs));
        // Tested before the part file is opened, so the body of an error answer is not saved as
        // the file.
        if (resp->Status() < 200 || resp->Status() >= 300) {
            error = "HTTP " + std::to_string(resp->Status());
            return false;
        }
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write " + part;
            return false;
        }
        ReadBody(*resp, deadline, timeoutMs,
                 [&](const char* data, size_t n) { out.write(data, std::streamsize(n)); });
        // Closing flushes the last bytes, so a full disk may show only now; the stream has to be
        // tested after this.
        out.close();
        if (!out) {
            error = "cannot write " + part;
            fs::remove(part, ec);
            return false;
        }
    } catch (const net::NetError& e) {
        error = e.what();
        // The stream was closed when the exception left the try block, so the file can be removed
        // here.
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, path, ec);
    if (ec) {
        error = "cannot move " + part + " into place: " + ec.message();
        fs::remove(part, ec);
        return false;
    }
    return true;
}

// A failed request also reaches done, with error set, but one dropped at quit never calls it.
void KitHttp::GetAsync(const std::string& url, std::function<void(const Result&)> done,
                       std::vector<std::string> headers) {
    TheWorker().Push(
        [url, done = std::move(done), headers = std::move(headers)] {
            // Shared, so copying the queued callback does not copy the body.
            auto r = std::make_shared<Result>(Get(url, kDefaultMaxBytes, 8000, headers));
            if (done) tavorix::Loom::QueueOnMainThread([done, r] { done(*r); });
        },
        false);
}

void KitHttp::PostJsonAsync(const std::string& url, const std::string& json,
                            std::function<void(const Result&)> done) {
    TheWorker().Push(
        [url, json, done = std::move(done)] {
            auto r = std::make_shared<Result>(PostJson(url, json));
            if (done) tavorix::Loom::QueueOnMainThread([done, r] { done(*r); });
        },
        false);
}

// The caller learns only whether it worked; the reason goes to the log.
void KitHttp::DownloadAsync(const std::string& url, const std::string& path,
                            std::function<void(bool ok)> done) {
    TheWorker().Push(
        [url, path, done = std::move(done)] {
            std::string error;
            const bool ok = Download(url, path, error);
            if (!ok) engine::LogErrorF("download of ", url, " failed: ", error);
            if (done) tavorix::Loom::QueueOnMainThread([done, ok] { done(ok); });
        },
        false);
}

// Marked atQuit, so the work runs even when the worker is stopping. It runs on the worker thread,
// and nothing is sent back to the main thread.
void KitHttp::RunOnWorker(std::function<void()> work) {
    TheWorker().Push(std::move(work), true);
}

void KitHttp::StopWorker() {
    TheWorker().Stop();
}

size_t KitHttp::Pending() {
    return TheWorker().Pending();
}

void KitHttp::WaitIdle() {
    TheWorker().WaitIdle();
}

}  // namespace VintrelTools
