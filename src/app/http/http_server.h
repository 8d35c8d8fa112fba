#pragma once
// The HTTP layer both of our servers stand on: libmicrohttpd's event loop on a small pool of
// threads, with the limits a public service needs and a routing table on top.
//
//   http::Server::Options opt;          // host, port (0 = any free), limits, time-outs
//   http::Server server(opt);
//   server.Route("GET", "/health", [](const http::Request&) { return http::Text(200, "ok\n"); });
//   server.RoutePrefix("GET", "/", ServeFile);
//   server.Start();                     // throws std::runtime_error when it cannot listen
//   ... server.Port() ...
//   server.Stop();                      // also done by the destructor
//
// Handlers run on the server's threads once the whole request (and its body, up to
// `maxBodyBytes`) has arrived; they must be thread-safe. A HEAD request goes to the GET route and
// is answered without the body. Slow clients cannot hold the server: every connection has a
// deadline for its request head and one for its body, an answer that makes no progress for
// `sendTimeoutSeconds` is dropped, and an idle connection is dropped after
// `idleTimeoutSeconds`; a connection past its deadline is closed. A request whose head gives
// two lengths for its body (differing Content-Length headers, or Transfer-Encoding beside
// Content-Length) is refused with 400 and its connection closed. A response can wait
// (`delayMs`) without taking a thread while it waits.
//
// Each request is logged once it has ended, with the bytes of its body that really went out
// (and "cut" when it ended early), and counted in `Metrics()`, which GET /metrics answers in
// Prometheus' text format. `Drain(seconds)` is the graceful stop: no new connections, idle ones
// closed, the requests in flight given up to `seconds` to finish, then Stop().
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/http/metrics.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace tavorix::http {

// Percent-decoding; `plusIsSpace` for form fields and query strings. A bad escape ("%G1", a
// cut "%4") gives nullopt.
std::optional<std::string> PercentDecode(std::string_view s, bool plusIsSpace);
std::string PercentEncode(std::string_view s);
// "a=1&b=x%20y" -> {a: 1, b: "x y"}; the first of repeated names wins; nullopt on a bad escape.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view s);

struct Request {
    std::string method;
    std::string target;  // as the client sent it, path and query
    std::string path;    // decoded; may hold any byte a client escaped, NUL included
    std::string rawQuery;
    std::map<std::string, std::string> query;    // decoded
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string peer;  // the client's address, without port

    std::optional<std::string_view> Header(const std::string& lowerName) const;
};

// A body produced piece by piece (files, multipart ranges). Read fills up to `max` bytes at
// `pos` and returns how many, or -1 to cut the transfer (the connection is closed).
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual uint64_t Size() const = 0;
    virtual long Read(uint64_t pos, char* buf, size_t max) = 0;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A whole or partial file sent straight from its descriptor (the server closes it).
    int fd = -1;
    uint64_t fdOffset = 0;
    uint64_t fdLength = 0;
    std::shared_ptr<BodySource> source;
    // Answer only after this long (fault and test modes).
    uint32_t delayMs = 0;
    // A Content-Length header that lies about a `source` body (fault mode only).
    std::optional<uint64_t> announcedLength;
    bool closeConnection = false;

    Response& Header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    uint64_t BodyLength() const;
};

Response Text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");

using Handler = std::function<Response(const Request&)>;

class Server {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;
        unsigned threads = 4;
        unsigned maxConnections = 1000;
        // One address may hold a tenth of the connections, so a thousand slow readers from one
        // machine cannot fill the server. Behind a load balancer (every client one address)
        // set 0: no limit.
        unsigned maxConnectionsPerIp = 100;
        unsigned headerTimeoutSeconds = 10;
        unsigned bodyTimeoutSeconds = 30;
        // While an answer is sent: a client that takes none of it for this long is dropped.
        unsigned sendTimeoutSeconds = 30;
        unsigned idleTimeoutSeconds = 30;
        size_t maxBodyBytes = 1 << 20;
        // Another cap for the requests of one path (the raw path as sent, without its query).
        std::map<std::string, size_t> maxBodyBytesByPath;
        size_t maxHeaderBytes = 32 * 1024;
        bool accessLog = true;
        std::string name = "server";           // prefix of log lines
        std::string metricsPath = "/metrics";  // "" for none
        double drainSeconds = 30.0;            // RunServer's graceful stop (Drain)
    };

    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void Route(const std::string& method, const std::string& path, Handler h);
    void RoutePrefix(const std::string& method, const std::string& prefix, Handler h);

    void Start();
    // Stops accepting, lets the requests in flight finish for up to `seconds`, then stops;
    // returns how many were still going when the time was up (and were cut).
    size_t Drain(double seconds);
    void Stop();
    http::Metrics& Metrics() { return metrics_; }
    int Port() const { return port_; }
    const Options& GetOptions() const { return options_; }

    // Internal: the state of one connection, shared with the libmicrohttpd callbacks.
    struct Connection;
    // The answer and the route pattern that gave it ("unmatched" when none did).
    Response Dispatch(const Request& req, std::string* route = nullptr) const;
    void Track(Connection* c);
    void Untrack(Connection* c);
    // Suspends the connection until the delay is over; false once the server is stopping.
    bool Schedule(MHD_Connection* c, uint32_t delayMs);
    bool Stopping() const { return stopping_; }
    std::mutex& ConnectionsMutex() { return connMutex_; }

private:
    struct RouteEntry {
        std::string method;
        std::string path;
        bool prefix = false;
        Handler handler;
    };
    void Housekeeping();
    bool SendProgressed(Connection& c, int64_t now);

    Options options_;
    http::Metrics metrics_;
    std::vector<RouteEntry> routes_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;

    std::mutex connMutex_;
    std::vector<Connection*> connections_;

    std::mutex timerMutex_;
    std::vector<std::pair<int64_t, MHD_Connection*>> delayed_;  // (due, ms on the steady clock)
    std::atomic<bool> stopping_{false};
    bool housekeeperStop_ = false;
    std::thread housekeeper_;
};

}  // namespace tavorix::http
