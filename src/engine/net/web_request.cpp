/*
 * Runs HTTP requests on one background thread and percent-encodes the form bodies they post.
 * Send() queues a request under a mutex and wakes the thread, which configures a curl handle for
 * it, drives all transfers together and records each outcome. The caller polls isDone(): setting
 * done_ is the last write to a request, so the plain result fields may be read without a lock once
 * it is true. Progress counters and the abort flag are atomics because both threads use them
 * during a transfer.
 */
#include "engine/net/web_request.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/net/curl_common.h"
#include "engine/net/http_client.h"

namespace engine::net {

// The network thread: one libcurl multi handle running every main-thread request.
class NetThread {
public:
    static NetThread& Get() {
        static NetThread t;
        return t;
    }
    void Start(std::shared_ptr<WebRequest> r) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(r));
            // The thread starts with the first request; the lock keeps two callers from both
            // creating it.
            if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
        }
        // curl_multi_wakeup() is the one multi-handle call that libcurl allows from another thread
        // while the loop polls.
        curl_multi_wakeup(multi_);
    }
    void Wake() { curl_multi_wakeup(multi_); }
    ~NetThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        curl_multi_wakeup(multi_);
        // The join must come first: running_ and the easy handles have no lock and belong to the
        // thread until it ends. The easy handles then go before the multi handle.
        if (thread_.joinable()) thread_.join();
        for (auto& r : running_) {
            curl_multi_remove_handle(multi_, static_cast<CURL*>(r->easy_));
            curl_easy_cleanup(static_cast<CURL*>(r->easy_));
        }
        curl_multi_cleanup(multi_);
    }

private:
    NetThread() {
        detail::EnsureCurl();
        multi_ = curl_multi_init();
    }

    // Runs inside curl_multi_perform() for each piece of the body. Reaching the cap exactly is
    // allowed: with a cap of 10 and 8 bytes held, 2 more fit, but 3 make 11 and are refused whole.
    // Returning a count other than the one delivered makes curl fail the transfer, and Finish()
    // keeps the message set here.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* r = static_cast<WebRequest*>(user);
        size_t bytes = size * count;
        int64_t cap = r->maxBytes_ >= 0 ? r->maxBytes_ : DefaultMaxBytes();
        if (cap >= 0 && int64_t(r->body_.size() + bytes) > cap) {
            r->error_ = "the answer is larger than the cap of " + std::to_string(cap) + " bytes";
            return 0;
        }
        r->body_.append(data, bytes);
        r->received_.store(int64_t(r->body_.size()), std::memory_order_relaxed);
        return bytes;
    }
    static int OnProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
        auto* r = static_cast<WebRequest*>(user);
        // curl reports 0 while the length is unknown, so expected_ keeps its -1 until then.
        if (dltotal > 0) r->expected_.store(dltotal, std::memory_order_relaxed);
        // A nonzero result makes curl end the transfer.
        return r->aborted_.load() ? 1 : 0;
    }

    void Begin(const std::shared_ptr<WebRequest>& r) {
        CURL* easy = curl_easy_init();
        if (!easy) {
            Finish(r, CURLE_FAILED_INIT);
            return;
        }
        r->easy_ = easy;
        detail::ApplyCommonOptions(easy, r->url_, r->errorBuffer_);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetThread::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, r.get());
        // Progress callbacks are off by default; without this OnProgress() would not run.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &NetThread::OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, r.get());
        long connectTimeout = 10;
        if (r->timeoutSeconds_ > 0) {
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, long(r->timeoutSeconds_));
            // Connecting gets at most 10 seconds, or less under a shorter total: a time-out of 3
            // gives 3, 30 gives 10, and 0 sets no total limit but keeps the 10.
            connectTimeout = std::min<long>(connectTimeout, r->timeoutSeconds_);
        }
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectTimeout);
        if (r->post_) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // curl does not copy this buffer, so postBody_ must stay unchanged until the transfer
            // ends.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r->postBody_.c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->postBody_.size()));
        }
        curl_easy_setopt(easy, CURLOPT_PRIVATE, r.get());
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            Finish(r, CURLE_FAILED_INIT);
            return;
        }
        // This reference keeps the request alive for the raw pointers handed to curl, even if the
        // caller drops its own.
        running_.push_back(r);
    }

    // Settles the outcome in order of precedence: an abort wins even over a completed transfer,
    // then a curl error, then a status outside 2xx. A 404 thus gives "HTTP 404" with networkError_
    // false. The status is read before the handle is freed.
    void Finish(const std::shared_ptr<WebRequest>& r, CURLcode code) {
        if (r->easy_) {
            CURL* easy = static_cast<CURL*>(r->easy_);
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r->status_);
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
            r->easy_ = nullptr;
        }
        if (r->aborted_.load()) {
            r->networkError_ = true;
            r->error_ = "aborted";
        } else if (code != CURLE_OK) {
            r->networkError_ = true;
            if (r->error_.empty()) r->error_ = detail::DescribeError(code, r->errorBuffer_);
        } else if (r->status_ < 200 || r->status_ >= 300) {
            r->error_ = "HTTP " + std::to_string(r->status_);
        }
        r->done_.store(true, std::memory_order_release);
    }

    void Loop() {
        while (true) {
            std::deque<std::shared_ptr<WebRequest>> fresh;
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
                // Taking the whole queue at once lets Begin() run without the lock, so Start() is
                // not held up by curl.
                fresh.swap(pending_);
            }
            for (auto& r : fresh) Begin(r);
            int active = 0;
            curl_multi_perform(multi_, &active);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                for (size_t i = 0; i < running_.size(); ++i) {
                    if (running_[i]->easy_ == m->easy_handle) {
                        // The copy keeps the request alive once erase() drops the list's
                        // reference.
                        auto r = running_[i];
                        running_.erase(running_.begin() + long(i));
                        Finish(r, m->data.result);
                        break;
                    }
                }
            }
            // An abort must not wait for the next byte of a silent server.
            for (size_t i = 0; i < running_.size();) {
                if (running_[i]->aborted_.load()) {
                    auto r = running_[i];
                    running_.erase(running_.begin() + long(i));
                    Finish(r, CURLE_ABORTED_BY_CALLBACK);
                } else {
                    ++i;
                }
            }
            // Sleeps until there is socket activity, a wakeup or 100 ms have passed. A wakeup sent
            // before the poll begins is remembered and ends it at once.
            curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
        }
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<std::shared_ptr<WebRequest>> pending_;
    std::vector<std::shared_ptr<WebRequest>> running_;  // network thread only
    std::thread thread_;
    bool stop_ = false;
};

WebRequest::WebRequest(std::string url, bool post, std::string body)
    : url_(std::move(url)), post_(post), postBody_(std::move(body)) {}

WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url) {
    // make_shared cannot reach the private constructor. Shared ownership is required, since Send()
    // calls shared_from_this().
    return std::shared_ptr<WebRequest>(new WebRequest(url, false, {}));
}

std::shared_ptr<WebRequest> WebRequest::PostForm(const std::string& url, const FormFields& fields) {
    return std::shared_ptr<WebRequest>(new WebRequest(url, true, EncodeForm(fields)));
}

// A repeated call starts nothing and only waits for the same result. The returned condition holds
// a reference, so the request outlives the wait.
WaitUntil WebRequest::Send() {
    if (!started_) {
        started_ = true;
        NetThread::Get().Start(shared_from_this());
    }
    return WaitUntil{[self = shared_from_this()] { return self->isDone(); }};
}

void WebRequest::Abort() {
    aborted_.store(true);
    // Before Send() only the flag is set; a later Send() still queues the request, which then ends
    // as aborted.
    if (started_) NetThread::Get().Wake();
}

float WebRequest::downloadProgress() const {
    // Failed and aborted requests also report 1, as this means ended, not succeeded.
    if (isDone()) return 1.0f;
    int64_t total = expected_.load(std::memory_order_relaxed);
    if (total <= 0) return 0.0f;
    float f = float(double(received_.load(std::memory_order_relaxed)) / double(total));
    return f > 1.0f ? 1.0f : f;
}

std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The unsigned type keeps bytes above 0x7F positive, so both hex indexes stay within 0 to 15.
    // A space, 0x20, gives digits 2 and 0: "%20".
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string EncodeForm(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Every pair adds at least '=', so out is empty only before the first one, even when names
        // and values are empty.
        if (!out.empty()) out += '&';
        out += UrlEncode(name);
        out += '=';
        out += UrlEncode(value);
    }
    return out;
}

}  // namespace engine::net
