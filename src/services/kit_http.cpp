#include "services/kit_http.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/log.h"
#include "engine/startup.h"
#include "events/loom.h"

namespace VintrelTools {

namespace {

std::once_flag curlOnce;

struct Sink {
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    int64_t got = 0, cap = 0;
    bool overCap = false;
};

size_t Write(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    const size_t len = size * n;
    if (s->cap >= 0 && s->got + int64_t(len) > s->cap) {
        s->overCap = true;
        return 0;  // stops the transfer
    }
    s->got += int64_t(len);
    if (s->text) s->text->append(data, len);
    if (s->file && std::fwrite(data, 1, len, s->file) != len) return 0;
    return len;
}

// One transfer; fills status and error.
void Perform(const std::string& url, const std::string* postJson, Sink& sink, long timeoutMs,
             KitHttp::Result& r, const std::vector<std::string>& extraHeaders = {}) {
    std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c) {
        r.error = "no web client";
        return;
    }
    char err[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    for (const std::string& h : extraHeaders) headers = curl_slist_append(headers, h.c_str());
    if (postJson) headers = curl_slist_append(headers, "Content-Type: application/json");
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (postJson) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(postJson->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postJson->c_str());
    }
    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    } else if (sink.overCap) {
        r.error = "answer larger than " + std::to_string(sink.cap) + " bytes";
    } else {
        r.error = err[0] ? err : curl_easy_strerror(rc);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
}

// The worker: one thread, jobs in order. Joined at process exit.
class Worker {
public:
    ~Worker() { Stop(); }
    // Also run with the engine's shutdown, while what the jobs use still exists. A later Push
    // starts the thread again.
    void Stop() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (t_.joinable()) t_.join();
        std::lock_guard<std::mutex> l(m_);
        stop_ = false;
    }
    void Push(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> l(m_);
            jobs_.push_back(std::move(job));
            ++pending_;
            if (!t_.joinable()) {
                t_ = std::thread([this] { Loop(); });
                if (!hooked_) {
                    hooked_ = true;
                    engine::AtShutdown([this] { Stop(); });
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
        idle_.wait(l, [this] { return pending_ == 0; });
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            l.unlock();
            try {
                job();
            } catch (const std::exception& e) {
                engine::LogErrorF("kit web request failed: ", e.what());
            }
            l.lock();
            --pending_;
            if (pending_ == 0) idle_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_, idle_;
    std::deque<std::function<void()>> jobs_;
    size_t pending_ = 0;
    bool stop_ = false;
    std::thread t_;
    bool hooked_ = false;  // registered with the engine shutdown
};

Worker& TheWorker() {
    static Worker w;
    return w;
}

}  // namespace

KitHttp::Result KitHttp::Get(const std::string& url, int64_t maxBytes, long timeoutMs,
                             const std::vector<std::string>& headers) {
    Result r;
    Sink s;
    s.text = &r.body;
    s.cap = maxBytes;
    Perform(url, nullptr, s, timeoutMs, r, headers);
    return r;
}

KitHttp::Result KitHttp::PostJson(const std::string& url, const std::string& json, long timeoutMs) {
    Result r;
    Sink s;
    s.text = &r.body;
    s.cap = 1 << 20;
    Perform(url, &json, s, timeoutMs, r);
    return r;
}

bool KitHttp::Download(const std::string& url, const std::string& path, std::string& error,
                       int64_t maxBytes, long timeoutMs) {
    namespace fs = std::filesystem;
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        error = "cannot write " + part;
        return false;
    }
    Result r;
    Sink s;
    s.file = f;
    s.cap = maxBytes;
    Perform(url, nullptr, s, timeoutMs, r);
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!r.ok() || !closed) {
        error = !r.error.empty() ? r.error
                : !closed        ? "cannot write " + part
                                 : "HTTP " + std::to_string(r.status);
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

void KitHttp::GetAsync(const std::string& url, std::function<void(const Result&)> done,
                       std::vector<std::string> headers) {
    TheWorker().Push([url, done = std::move(done), headers = std::move(headers)] {
        auto r = std::make_shared<Result>(Get(url, kDefaultMaxBytes, 8000, headers));
        if (done) tavorix::Loom::QueueOnMainThread([done, r] { done(*r); });
    });
}

void KitHttp::PostJsonAsync(const std::string& url, const std::string& json,
                            std::function<void(const Result&)> done) {
    TheWorker().Push([url, json, done = std::move(done)] {
        auto r = std::make_shared<Result>(PostJson(url, json));
        if (done) tavorix::Loom::QueueOnMainThread([done, r] { done(*r); });
    });
}

void KitHttp::DownloadAsync(const std::string& url, const std::string& path,
                            std::function<void(bool ok)> done) {
    TheWorker().Push([url, path, done = std::move(done)] {
        std::string error;
        const bool ok = Download(url, path, error);
        if (!ok) engine::LogErrorF("download of ", url, " failed: ", error);
        if (done) tavorix::Loom::QueueOnMainThread([done, ok] { done(ok); });
    });
}

void KitHttp::RunOnWorker(std::function<void()> work) {
    TheWorker().Push(std::move(work));
}

size_t KitHttp::Pending() {
    return TheWorker().Pending();
}

void KitHttp::WaitIdle() {
    TheWorker().WaitIdle();
}

}  // namespace VintrelTools
