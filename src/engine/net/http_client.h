#pragma once
// The blocking HTTP client for worker threads (the downloader's workers). One call opens a GET
// and waits for the response head; the body is then pulled with Read() in blocks of the caller's
// size, so a large file never sits in memory.
//
//   engine::net::RequestOptions o;
//   o.responseTimeoutMs = 5000;     // head must arrive within this
//   o.readTimeoutMs = 5000;         // the body may stall at most this long between blocks
//   o.rangeFrom = bytesOnDisk;      // resume: ask for the bytes from here to the end
//   auto r = engine::net::HttpClient::Get(url, o);   // throws NetError on a transport error
//   if (r->Status() == 206 || r->Status() == 200) {
//       char buf[16384];
//       while (size_t n = r->Read(buf, sizeof buf)) out.write(buf, n);  // 0 = end of the body
//   }
//
// A POST works the same way (the service kit posts its JSON batches through it):
//   auto r = engine::net::HttpClient::Post(url, json, "application/json", o);
//
// Never call it on the main thread: it blocks. The main thread uses engine/net/web_request.h.
// Loopback addresses never go through a proxy; HTTPS checks certificates against the system
// store. At most ConnectionLimitPerServer() responses per host:port are open at once across the
// process; a further Get waits for a free slot (within its response time-out).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine::net {

// A transport failure: no connection, a time-out, a cut transfer, a body over the size cap.
class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RequestOptions {
    long connectTimeoutMs = 2000;      // to set up the connection (the request's write side)
    long responseTimeoutMs = 5000;     // from the start to the end of the response head
    long readTimeoutMs = 5000;         // longest stall of the body between two blocks
    int64_t rangeFrom = -1;            // >= 0: ask for "bytes=rangeFrom-"
    int64_t rangeTo = -1;              // >= rangeFrom: ask for "bytes=rangeFrom-rangeTo" instead
    bool head = false;                 // a HEAD request: the head only, Read() gives nothing
    int64_t maxBytes = -1;             // body size cap; < 0 takes DefaultMaxBytes()
    std::vector<std::string> headers;  // extra request headers, "Name: value"
};

class Response {
public:
    virtual ~Response() = default;
    // The HTTP status of the final response (after redirects).
    virtual long Status() const = 0;
    // The body length the server announced (for a range answer: the length of the range);
    // -1 when it sent none.
    virtual int64_t ContentLength() const = 0;
    // A response header by name (case-insensitive), "" when absent.
    virtual std::string Header(const std::string& name) const = 0;
    // Fills up to n bytes; returns 0 at the end of the body. Throws NetError on a stall longer
    // than the read time-out, a cut transfer, or more bytes than the cap or the announced length.
    virtual size_t Read(char* buf, size_t n) = 0;
    // Drops the transfer (also done by the destructor).
    virtual void Close() = 0;
};

class HttpClient {
public:
    // Opens a GET and returns once the response head is in. Throws NetError.
    static std::unique_ptr<Response> Get(const std::string& url,
                                         const RequestOptions& options = {});
    // Opens a POST of body (sent as contentType) and returns once the response head is in.
    // Throws NetError.
    static std::unique_ptr<Response> Post(const std::string& url, const std::string& body,
                                          const std::string& contentType,
                                          const RequestOptions& options = {});
    // The whole body of a GET as text (small answers: version files, lists).
    static std::string GetText(const std::string& url, const RequestOptions& options = {},
                               long* status = nullptr);
};

// Process-wide limit of simultaneously open responses per server (host and port).
void SetConnectionLimitPerServer(int limit);
int ConnectionLimitPerServer();

// The size cap used when a request names none (bytes).
void SetDefaultMaxBytes(int64_t bytes);
int64_t DefaultMaxBytes();

// "host:port" of an address, lower case, with the scheme's default port filled in; "" when the
// address cannot be parsed.
std::string ServerKey(const std::string& url);

}  // namespace engine::net
