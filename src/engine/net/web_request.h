#pragma once
// Requests of the main thread: GET, form POST and downloads with progress. They run on the
// network thread; a routine starts one and waits for it, and reads the result once it resumes,
// on the main thread.
//
//   engine::Routine FetchVersion(std::string url) {
//       auto req = engine::net::WebRequest::Get(url);
//       co_await req->Send();                 // resumes in the first frame after it ended
//       if (req->error().empty()) Use(req->text());     // status 2xx and the whole body
//       else engine::LogError(req->error());            // network error or "HTTP 404"
//   }
//
//   auto post = engine::net::WebRequest::PostForm(url, {{"uid", "8888"}, {"name", "a b"}});
//   // fields are URL-encoded: uid=8888&name=a%20b
//
// While it runs, downloadProgress() goes from 0 to 1 (0 while the length is unknown) and
// downloadedBytes() counts the body. Abort() stops it (its error is then "aborted").
// The body is held in memory up to maxBytes (DefaultMaxBytes() of http_client.h unless set);
// more ends the request with an error.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/routine.h"

namespace engine::net {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: each name and value percent-encoded (RFC 3986 unreserved
// characters kept), pairs joined with '&'.
std::string UrlEncode(const std::string& text);
std::string EncodeForm(const FormFields& fields);

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    static std::shared_ptr<WebRequest> Get(const std::string& url);
    static std::shared_ptr<WebRequest> PostForm(const std::string& url, const FormFields& fields);

    // Before Send(): whole-request time-out (0 = none) and body cap.
    void SetTimeoutSeconds(int seconds) { timeoutSeconds_ = seconds; }
    void SetMaxBytes(int64_t bytes) { maxBytes_ = bytes; }

    // Starts the request (once) and gives what a routine awaits: co_await req->Send().
    WaitUntil Send();
    void Abort();

    // Readable from the main thread at any time; the result fields are set once isDone().
    bool isDone() const { return done_.load(std::memory_order_acquire); }
    float downloadProgress() const;
    int64_t downloadedBytes() const { return received_.load(std::memory_order_relaxed); }
    const std::string& url() const { return url_; }

    // Results (valid once isDone()). error() is "" on success: the transfer worked and the
    // status is 2xx. A transfer that worked with another status gives "HTTP <status>".
    const std::string& error() const { return error_; }
    bool isNetworkError() const { return networkError_; }
    bool isHttpError() const { return !networkError_ && !error_.empty(); }
    long responseCode() const { return status_; }
    const std::string& text() const { return body_; }
    const std::string& data() const { return body_; }

    ~WebRequest();

private:
    friend class NetThread;
    WebRequest(std::string url, bool post, std::string body);
    std::string url_;
    bool post_ = false;
    std::string postBody_;
    int timeoutSeconds_ = 0;
    int64_t maxBytes_ = -1;
    bool started_ = false;

    // Written by the network thread before done_ is released.
    std::string body_;
    std::string error_;
    bool networkError_ = false;
    long status_ = 0;
    std::atomic<int64_t> received_{0};
    std::atomic<int64_t> expected_{-1};
    std::atomic<bool> aborted_{false};
    std::atomic<bool> done_{false};
    char errorBuffer_[256] = {};
    void* easy_ = nullptr;  // owned by the network thread
};

}  // namespace engine::net
