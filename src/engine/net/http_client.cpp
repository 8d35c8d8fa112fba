/*
 * Performs blocking HTTP requests with libcurl and hands the body out piece by piece. Constructing
 * a response waits for a free slot at its server, starts the transfer on the calling thread's
 * multi handle and returns once the final head is in. After that the transfer moves only while
 * Read() finds its buffer empty and pumps it; libcurl's callbacks fill the buffer, the headers and
 * the flags that the pump checks. Close() gives back the handle and the slot, and failures reach
 * the caller as NetError.
 */
#include "engine/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/net/curl_common.h"

namespace engine::net {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_connectionLimit{100};
std::atomic<int64_t> g_defaultMaxBytes{int64_t(512) << 20};

// Open responses per server, shared by every worker thread.
class ServerSlots {
public:
    static ServerSlots& Get() {
        // Never destroyed: made at the first request, a static one would go before the
        // downloader made earlier, whose destructor at exit joins workers still releasing here.
        static ServerSlots* slots = new ServerSlots;
        return *slots;
    }
    // Waits until the server has fewer open responses than the limit, or returns false at the
    // deadline. The limit is read again at each check, so a change also counts for threads already
    // waiting once they wake.
    bool Acquire(const std::string& key, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        bool ok = freed_.wait_until(
            lock, deadline, [&] { return open_[key] < std::max(1, g_connectionLimit.load()); });
        if (ok) ++open_[key];
        return ok;
    }
    void Release(const std::string& key) {
        {
            std::lock_guard lock(mutex_);
            // Dropping a server at zero keeps the map to the servers in use.
            if (--open_[key] <= 0) open_.erase(key);
        }
        // Waiters for different servers share this one condition, so all are woken: a single
        // wake-up could go to a thread whose own server is still full.
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::map<std::string, int> open_;
};

// One multi handle per thread keeps that thread's connections alive from one request to the
// next (a worker fetching file after file from one server reuses its connection).
struct ThreadMulti {
    CURLM* multi = nullptr;
    ThreadMulti() {
        detail::EnsureCurl();
        multi = curl_multi_init();
    }
    ~ThreadMulti() {
        if (multi) curl_multi_cleanup(multi);
    }
};
CURLM* ThisThreadMulti() {
    thread_local ThreadMulti tm;
    if (!tm.multi) throw NetError("libcurl: no multi handle");
    return tm.multi;
}

std::string Lower(std::string s) {
    // The cast matters: tolower() is undefined for a negative char, which a byte above 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Data beyond this much unread makes the transfer pause until Read() catches up.
constexpr size_t kPauseAt = 256 * 1024;

// One request from its start to Close(). libcurl holds the addresses of this object and of its
// error buffer, so it must not move while the handle lives. It borrows the multi handle of the
// thread that made it, which goes when that thread ends, so it has to be read and closed on that
// thread and before then.
class CurlResponse final : public Response {
public:
    // post: the body of a POST, null for a GET.
    CurlResponse(const std::string& url, const RequestOptions& o, const std::string* post = nullptr,
                 const std::string& contentType = "")
        : options_(o), serverKey_(ServerKey(url)) {
        // A negative option takes the process-wide default; if that is negative as well, the body
        // has no cap.
        maxBytes_ = o.maxBytes >= 0 ? o.maxBytes : DefaultMaxBytes();
        // The clock starts before the wait for a slot, so both share one response time-out: with
        // 10 s allowed and 4 s spent waiting, 6 s are left for the head.
        start_ = Clock::now();
        if (serverKey_.empty()) throw NetError("not an http or https address: " + url);
        if (!ServerSlots::Get().Acquire(serverKey_,
                                        start_ + std::chrono::milliseconds(o.responseTimeoutMs)))
            throw NetError("no free connection to " + serverKey_ + " within the response time-out");
        slotHeld_ = true;
        multi_ = ThisThreadMulti();
        easy_ = curl_easy_init();
        if (!easy_) {
            // A constructor that throws gets no destructor call, so the slot has to be given back
            // here. The later throws in this constructor call Close() first for the same reason.
            Close();
            throw NetError("libcurl: no easy handle");
        }
        detail::ApplyCommonOptions(easy_, url, errorBuffer_);
        // At least 1 ms, because libcurl takes 0 as its own default time-out.
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, o.connectTimeoutMs));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::OnBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::OnHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        // From 100 to 199 gives "100-199". A rangeTo below rangeFrom leaves the end open, "100-",
        // which asks for the rest of the file.
        if (o.rangeFrom >= 0) {
            std::string range = std::to_string(o.rangeFrom) + "-";
            if (o.rangeTo >= o.rangeFrom) range += std::to_string(o.rangeTo);
            curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
        }
        if (o.head && !post) curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        for (const std::string& h : o.headers)
            requestHeaders_ = curl_slist_append(requestHeaders_, h.c_str());
        if (post) {
            if (!contentType.empty())
                requestHeaders_ =
                    curl_slist_append(requestHeaders_, ("Content-Type: " + contentType).c_str());
            // The handle keeps its own copy: the caller's text may go before the transfer ends.
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post->size()));
            // The size has to be set before this call: libcurl then copies that many bytes, where
            // it would otherwise stop at the first zero byte of the body.
            curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, post->c_str());
        }
        if (requestHeaders_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, requestHeaders_);
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            Close();
            throw NetError("libcurl: cannot start the request");
        }
        added_ = true;
        lastData_ = start_;
        Pump([this] { return headDone_ || finished_; },
             start_ + std::chrono::milliseconds(o.responseTimeoutMs), "no response head within ",
             o.responseTimeoutMs);
        // Body bytes can arrive in the same step as the head, so the cap may already be passed
        // here. It is tested before the general failure below, which would report only libcurl's
        // write error.
        if (overCap_) {
            Close();
            throw NetError("the answer is larger than the cap of " + std::to_string(maxBytes_) +
                           " bytes");
        }
        // A transfer that failed after its head has bytes to hand out first: Read() gives them
        // and then reports the failure (a resumable download keeps what arrived).
        if (finished_ && result_ != CURLE_OK && !headDone_) {
            std::string why = detail::DescribeError(result_, errorBuffer_);
            Close();
            throw NetError(why);
        }
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
        curl_off_t len = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        contentLength_ = len;
        // Refuses an announced body over the cap before reading it. The length is -1 when the
        // server gave none; then only the count in OnBody() enforces the cap.
        if (maxBytes_ >= 0 && contentLength_ > maxBytes_) {
            Close();
            throw NetError("the answer announces " + std::to_string(len) +
                           " bytes, more than the cap of " + std::to_string(maxBytes_));
        }
    }
    ~CurlResponse() override { Close(); }

    long Status() const override { return status_; }
    int64_t ContentLength() const override { return contentLength_; }
    // Names match in any case. A header that is missing and one that is empty both give an empty
    // string.
    std::string Header(const std::string& name) const override {
        auto it = headers_.find(Lower(name));
        return it == headers_.end() ? std::string() : it->second;
    }

    // Hands out what is buffered, up to n bytes, and waits for the network only when nothing is,
    // so a result shorter than n does not mean the end. 0 means the end of the body, an n of 0 or
    // a closed response. Since the throws here close it first, a Read() after an exception also
    // returns 0: the exception is the only sign of the failure.
    size_t Read(char* buf, size_t n) override {
        if (!easy_) return 0;
        if (n == 0) return 0;
        if (Unread() == 0 && !finished_) {
            Resume();
            // The stall clock restarts here, so time the caller spent away between two reads does
            // not count as the server's silence.
            lastData_ = Clock::now();
            // No overall deadline for the body: a slow download may take as long as it likes while
            // bytes keep coming within the read time-out.
            Pump([this] { return Unread() > 0 || finished_ || overCap_; }, Clock::time_point::max(),
                 "", 0);
        }
        // Tested before anything is handed out, so bytes still buffered when the cap was passed
        // are dropped.
        if (overCap_) {
            Close();
            throw NetError("the answer is larger than the cap of " + std::to_string(maxBytes_) +
                           " bytes");
        }
        size_t take = std::min(n, Unread());
        if (take > 0) {
            std::memcpy(buf, buffer_.data() + bufferPos_, take);
            bufferPos_ += take;
            // Space already read is reclaimed only once the buffer is drained; until then
            // bufferPos_ just moves on.
            if (bufferPos_ == buffer_.size()) buffer_.clear(), bufferPos_ = 0;
            return take;
        }
        // Finished and drained.
        if (result_ != CURLE_OK) {
            std::string why = detail::DescribeError(result_, errorBuffer_);
            Close();
            throw NetError(why);
        }
        return 0;
    }

    // May be called repeatedly, since each part is released once and then marked as gone. The
    // handle leaves the multi handle before its cleanup, as libcurl requires, and the header list
    // is freed after the handle that points to it. A response read to its end still holds its slot
    // until this runs.
    void Close() override {
        if (easy_) {
            if (added_) curl_multi_remove_handle(multi_, easy_);
            curl_easy_cleanup(easy_);
            easy_ = nullptr;
            added_ = false;
        }
        if (requestHeaders_) {
            curl_slist_free_all(requestHeaders_);
            requestHeaders_ = nullptr;
        }
        if (slotHeld_) {
            ServerSlots::Get().Release(serverKey_);
            slotHeld_ = false;
        }
    }

private:
    size_t Unread() const { return buffer_.size() - bufferPos_; }

    void Resume() {
        if (paused_) {
            // Cleared before the call, because libcurl may deliver the held data from inside it,
            // and OnBody() may then pause again.
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
    }

    // Drives the transfer until done() holds. A deadline or, while the body flows, a stall
    // longer than the read time-out ends it with NetError.
    template <class Done>
    void Pump(Done done, Clock::time_point deadline, const char* what, long whatMs) {
        while (true) {
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
                    finished_ = true;
                    result_ = m->data.result;
                }
            }
            // Tested before the time limits, so a result that arrived in this step counts even if
            // the deadline has just passed.
            if (done()) return;
            auto now = Clock::now();
            if (now >= deadline) {
                Close();
                throw NetError(std::string(what) + std::to_string(whatMs) + " ms");
            }
            // Only after the head: before that the caller's deadline alone decides. Body and
            // header bytes both renew lastData_.
            if (headDone_ && now - lastData_ > std::chrono::milliseconds(options_.readTimeoutMs)) {
                Close();
                throw NetError("the answer stalled for more than " +
                               std::to_string(options_.readTimeoutMs) + " ms");
            }
            // Sleeps until a socket has something to do, at most 20 ms, so the time limits above
            // are checked regularly on a silent connection too.
            curl_multi_poll(multi_, nullptr, 0, 20, nullptr);
        }
    }

    // Takes a piece of the body from libcurl. Returning fewer bytes than were offered aborts the
    // transfer, except for the special pause value.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlResponse*>(user);
        size_t bytes = size * count;
        self->headDone_ = true;
        // A paused piece is not consumed: libcurl offers it again after Resume(), so it must be
        // neither stored nor counted here. The test looks at what is already unread, so the buffer
        // can pass kPauseAt by one piece.
        if (self->Unread() >= kPauseAt) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // With a cap of 1000 and 900 received, a piece of 100 is still taken and one of 101 ends
        // the transfer.
        if (self->maxBytes_ >= 0 && self->received_ + int64_t(bytes) > self->maxBytes_) {
            self->overCap_ = true;
            return 0;  // aborts the transfer
        }
        self->received_ += int64_t(bytes);
        if (self->bufferPos_ > 0 && self->bufferPos_ == self->buffer_.size())
            self->buffer_.clear(), self->bufferPos_ = 0;
        self->buffer_.append(data, bytes);
        self->lastData_ = Clock::now();
        return bytes;
    }

    // Called with one header line at a time. "Content-Type: text/html" is stored as "content-type"
    // with the value "text/html", and a repeated name keeps its last value. It has to return the
    // full byte count, or libcurl aborts.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlResponse*>(user);
        size_t bytes = size * count;
        std::string line(data, bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response head (after a redirect or an interim 1xx) starts afresh.
            self->headers_.clear();
            self->headStatus_ = 0;
            size_t sp = line.find(' ');
            if (sp != std::string::npos) self->headStatus_ = std::atol(line.c_str() + sp + 1);
        } else if (line.empty()) {
            // The empty line ends a head, but not always the last one: a 1xx answer is followed by
            // another, and so is a 3xx with a Location, which libcurl follows. A 304 without
            // Location counts as final.
            bool interim = self->headStatus_ >= 100 && self->headStatus_ < 200;
            bool followed = self->headStatus_ >= 300 && self->headStatus_ < 400 &&
                            self->headers_.count("location") > 0;
            if (!interim && !followed) self->headDone_ = true;
        } else if (size_t colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            size_t first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first);
            self->headers_[Lower(line.substr(0, colon))] = value;
        }
        self->lastData_ = Clock::now();
        return bytes;
    }

    RequestOptions options_;
    std::string serverKey_;
    bool slotHeld_ = false;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* requestHeaders_ = nullptr;
    bool added_ = false;
    char errorBuffer_[CURL_ERROR_SIZE];
    Clock::time_point start_, lastData_;
    std::string buffer_;
    size_t bufferPos_ = 0;
    std::map<std::string, std::string> headers_;
    long headStatus_ = 0;
    long status_ = 0;
    int64_t contentLength_ = -1;
    int64_t maxBytes_ = -1;
    int64_t received_ = 0;
    bool headDone_ = false;
    bool finished_ = false;
    bool paused_ = false;
    bool overCap_ = false;
    CURLcode result_ = CURLE_OK;
};

}  // namespace

std::unique_ptr<Response> HttpClient::Get(const std::string& url, const RequestOptions& options) {
    return std::make_unique<CurlResponse>(url, options);
}

std::unique_ptr<Response> HttpClient::Post(const std::string& url, const std::string& body,
                                           const std::string& contentType,
                                           const RequestOptions& options) {
    return std::make_unique<CurlResponse>(url, options, &body, contentType);
}

std::string HttpClient::GetText(const std::string& url, const RequestOptions& options,
                                long* status) {
    auto r = Get(url, options);
    // Set before the body is read, so the caller has the status even when a later Read() throws.
    // An error status such as 404 does not throw; its body is returned like any other.
    if (status) *status = r->Status();
    std::string text;
    char buf[16384];
    while (size_t n = r->Read(buf, sizeof buf)) text.append(buf, n);
    return text;
}

void SetConnectionLimitPerServer(int limit) {
    // Lowering the limit closes nothing: responses already open stay, and new ones wait until the
    // count has fallen below it.
    g_connectionLimit = std::max(1, limit);
}
int ConnectionLimitPerServer() {
    return g_connectionLimit;
}

void SetDefaultMaxBytes(int64_t bytes) {
    // Counts for responses made from now on, as each one takes its cap when it is constructed.
    g_defaultMaxBytes = bytes;
}
int64_t DefaultMaxBytes() {
    return g_defaultMaxBytes;
}

// Makes the "host:port" name under which open responses are counted, or an empty string for what
// is not a usable http or https address. Case is folded and the scheme's port filled in, so that
// spellings of one server share a count: https to Example gives "example:443", and with port 8443
// "example:8443".
std::string ServerKey(const std::string& url) {
    std::string lower = Lower(url);
    std::string port;
    size_t hostStart;
    if (lower.rfind("http://", 0) == 0) {
        port = "80";
        hostStart = 7;
    } else if (lower.rfind("https://", 0) == 0) {
        port = "443";
        hostStart = 8;
    } else {
        return "";
    }
    size_t hostEnd = lower.find_first_of("/?#", hostStart);
    std::string authority = lower.substr(
        hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // A user name and password before the host are cut off, so they neither split one server's
    // count nor show up in the slot error message.
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) return "";
    std::string host = authority;
    // A bracketed IPv6 host has colons of its own, which the search for the last colon below would
    // mistake for the one before the port.
    if (authority[0] == '[') {  // [v6]:port
        size_t close = authority.find(']');
        if (close == std::string::npos) return "";
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else if (size_t colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || port.empty()) return "";
    return host + ":" + port;
}

}  // namespace engine::net
