#include "app/http/http_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/log.h"

namespace tavorix::http {

namespace {

// Taken from the steady clock, so a change of the system time cannot fire or postpone a deadline.
// The values only make sense compared with each other.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* Reason(int status) {
    switch (status) {
        case 400:
            return "bad request\n";
        case 404:
            return "not found\n";
        case 405:
            return "method not allowed\n";
        case 413:
            return "request body too large\n";
        case 500:
            return "internal error\n";
        case 503:
            return "shutting down\n";
        default:
            return "\n";
    }
}

}  // namespace

// Gives nullopt for a broken escape instead of passing it through, which lets Access answer 400.
// The result may contain any byte, including NUL from "%00".
std::optional<std::string> PercentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, "%4" has
            // size 2 and is refused.
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = Hex(s[i + 1]), lo = Hex(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Escapes everything but letters, digits and "-_.~", so "a b/c" becomes "a%20b%2Fc". The bytes are
// read as unsigned so that values from 0x80 up index the digit table correctly.
std::string PercentEncode(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Pairs are split before decoding, so an escaped "&" or "=" stays part of its name or value.
// "a=1&a=2" keeps the first value, "a" alone gets an empty one, and "a=b=c" splits at the first
// "=". One broken escape rejects the whole form.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view s) {
    std::map<std::string, std::string> out;
    while (!s.empty()) {
        const auto amp = s.find('&');
        const std::string_view pair = s.substr(0, amp);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            auto name = PercentDecode(pair.substr(0, eq), true);
            auto value =
                PercentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
            if (!name || !value) return std::nullopt;
            out.emplace(std::move(*name), std::move(*value));
        }
        if (amp == std::string_view::npos) break;
        s.remove_prefix(amp + 1);
    }
    return out;
}

// The name must be lower case, as CollectHeader stores it. The view points into the request's own
// map and must not outlive it.
std::optional<std::string_view> Request::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->second);
}

// Checks the body kinds in the same order as Queue, a source before a descriptor before the text,
// so the length belongs to the body that is sent.
uint64_t Response::BodyLength() const {
    if (source) return source->Size();
    if (fd >= 0) return fdLength;
    return body.size();
}

Response Text(int status, std::string body, std::string contentType) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.Header("Content-Type", std::move(contentType));
    return r;
}

// One TCP connection. The request fields belong to the thread serving the connection; the
// phase and its start are read by the housekeeper under the server's connection mutex.
struct Server::Connection {
    enum class Phase { Head, Body, Responding };
    Server* server = nullptr;
    MHD_Connection* mhd = nullptr;
    int fd = -1;
    Phase phase = Phase::Head;
    int64_t sinceMs = 0;     // when the phase began; while responding, the last progress
    uint64_t sendAcked = 0;  // bytes the client had acknowledged at the last look (responding)
    bool cut = false;

    std::string rawUri;
    size_t bodyCap = 0;  // the body cap of this request's path
    std::string body;
    // Tells the first Access call of a request, which brings only the head, from the later ones.
    bool headSeen = false;
    bool tooLarge = false;
    // An answer waiting out its delay; when it is set, Access knows it was called again after the
    // suspension.
    std::optional<Response> pending;

    // The answer given, for the log line and the counts once the request has ended.
    int64_t headMs = 0;
    bool answered = false;
    std::string method, peer, route = "unmatched";
    int status = 0;
    uint64_t length = 0;
    double answerSeconds = 0.0;
    std::shared_ptr<std::atomic<uint64_t>> sent;  // body bytes handed to the socket

    void ResetRequest() {
        rawUri.clear();
        body.clear();
        headSeen = false;
        tooLarge = false;
        pending.reset();
        answered = false;
        method.clear();
        route = "unmatched";
        status = 0;
        length = 0;
        sent.reset();
    }
    void SetPhase(Phase p) {
        std::lock_guard lock(server->ConnectionsMutex());
        phase = p;
        sinceMs = NowMs();
        sendAcked = 0;
    }
};

namespace {

struct SourceHolder {
    std::shared_ptr<BodySource> source;
    std::shared_ptr<std::atomic<uint64_t>> sent;
};

ssize_t ReadSource(void* cls, uint64_t pos, char* buf, size_t max) {
    auto* h = static_cast<SourceHolder*>(cls);
    if (pos >= h->source->Size()) return MHD_CONTENT_READER_END_OF_STREAM;
    const long n = h->source->Read(pos, buf, max);
    // A source that stops short would otherwise be asked again and again.
    if (n <= 0) return MHD_CONTENT_READER_END_WITH_ERROR;
    // libmicrohttpd asks for each piece once the one before has gone to the socket, so the end
    // of the piece before is what really went out; the last piece counts once the request ends
    // well (see RequestCompleted).
    h->sent->store(pos, std::memory_order_relaxed);
    return n;
}

// A body in memory or a stretch of an open file, read piece by piece so that what went out of
// it is known when a transfer is cut.
class StringSource : public BodySource {
public:
    explicit StringSource(std::string body) : body_(std::move(body)) {}
    uint64_t Size() const override { return body_.size(); }
    long Read(uint64_t pos, char* buf, size_t max) override {
        const size_t n = std::min<size_t>(max, body_.size() - pos);
        std::memcpy(buf, body_.data() + pos, n);
        return long(n);
    }

private:
    std::string body_;
};

class FdSource : public BodySource {
public:
    FdSource(int fd, uint64_t offset, uint64_t length)
        : fd_(fd), offset_(offset), length_(length) {}
    ~FdSource() override { close(fd_); }
    uint64_t Size() const override { return length_; }
    long Read(uint64_t pos, char* buf, size_t max) override {
        const size_t want = std::min<uint64_t>(max, length_ - pos);
        const ssize_t n = pread(fd_, buf, want, off_t(offset_ + pos));
        return n < 0 ? -1 : long(n);
    }

private:
    int fd_;
    uint64_t offset_, length_;
};

void FreeSource(void* cls) {
    delete static_cast<SourceHolder*>(cls);
}

// Names are lowered so that Request::Header can look them up whatever the client's spelling:
// "Accept: a" followed by "accept: b" becomes "accept" with "a, b".
enum MHD_Result CollectHeader(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
    std::string name = key ? key : "";
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto [it, fresh] = headers->emplace(name, value ? value : "");
    // Repeated fields are one list, as HTTP defines them.
    if (!fresh && value) it->second += std::string(", ") + value;
    return MHD_YES;
}

// The client's numeric address without the port, or an empty string when it is unknown or neither
// IPv4 nor IPv6.
std::string PeerOf(MHD_Connection* conn) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return "";
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr* sa = info->client_addr;
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    } else if (sa->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

enum MHD_Result Queue(Server& server, MHD_Connection* conn, Response& r, const std::string& method,
                      Server::Connection* c) {
    auto sent = std::make_shared<std::atomic<uint64_t>>(0);
    // Every body goes out through a source, so what was sent is known when it is cut.
    if (!r.source && r.fd >= 0) {
        r.source = std::make_shared<FdSource>(r.fd, r.fdOffset, r.fdLength);
        r.fd = -1;
    } else if (!r.source && !r.body.empty()) {
        r.source = std::make_shared<StringSource>(std::move(r.body));
        r.body.clear();
    }
    MHD_Response* resp = nullptr;
    const uint64_t length = r.BodyLength();
    if (r.source && r.announcedLength) {
        // Sent as an HTTP/1.0 answer of unknown size, ended by closing the connection, so the
        // only Content-Length the client sees is the false one.
        resp = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, ReadSource,
                                                 new SourceHolder{r.source, sent}, FreeSource);
        if (resp) {
            MHD_set_response_options(
                resp,
                static_cast<MHD_ResponseFlags>(MHD_RF_HTTP_1_0_SERVER |
                                               MHD_RF_INSANITY_HEADER_CONTENT_LENGTH),
                MHD_RO_END);
            MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_LENGTH,
                                    std::to_string(*r.announcedLength).c_str());
        }
    } else if (r.source) {
        resp = MHD_create_response_from_callback(length, 64 * 1024, ReadSource,
                                                 new SourceHolder{r.source, sent}, FreeSource);
    } else {
        resp = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    }
    if (!resp) return MHD_NO;
    for (const auto& [name, value] : r.headers) {
        MHD_add_response_header(resp, name.c_str(), value.c_str());
    }
    if (r.announcedLength) r.closeConnection = true;
    // A server that is stopping lets no connection run on into another request.
    if (server.Stopping()) r.closeConnection = true;
    if (r.closeConnection) MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
    const enum MHD_Result ok = MHD_queue_response(conn, static_cast<unsigned>(r.status), resp);
    MHD_destroy_response(resp);
    if (c) {
        c->answered = ok == MHD_YES;
        c->method = method;
        c->status = r.status;
        c->length = method == "HEAD" ? 0 : length;
        c->sent = std::move(sent);
        c->answerSeconds = double(NowMs() - c->headMs) / 1000.0;
    }
    return ok;
}

void NotifyConnection(void* cls, MHD_Connection* conn, void** socketContext,
                      enum MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<Server*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* c = new Server::Connection;
        c->server = server;
        c->mhd = conn;
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
        c->fd = info ? info->connect_fd : -1;
        c->sinceMs = NowMs();
        *socketContext = c;
        server->Track(c);
        server->Metrics().ConnectionOpened();
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        auto* c = static_cast<Server::Connection*>(*socketContext);
        if (!c) return;
        server->Untrack(c);
        server->Metrics().ConnectionClosed();
        delete c;
        *socketContext = nullptr;
    }
}

Server::Connection* ConnectionOf(MHD_Connection* conn) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Server::Connection*>(info->socket_context) : nullptr;
}

// Called once the request line has arrived; the raw target is kept so that the path is decoded
// by our own rules (an escaped NUL or slash must not slip through a library's decoding).
void* UriLog(void*, const char* uri, MHD_Connection* conn) {
    // The pointer returned from here becomes the initial *reqCls that Access and RequestCompleted
    // read.
    Server::Connection* c = ConnectionOf(conn);
    if (!c) return nullptr;
    c->ResetRequest();
    c->rawUri = uri ? uri : "";
    return c;
}

void RequestCompleted(void* cls, MHD_Connection*, void** reqCls,
                      enum MHD_RequestTerminationCode code) {
    auto* c = static_cast<Server::Connection*>(*reqCls);
    if (!c) return;
    if (c->answered) {
        auto* server = static_cast<Server*>(cls);
        const bool whole = code == MHD_REQUEST_TERMINATED_COMPLETED_OK;
        const uint64_t sent = whole ? c->length : (c->sent ? c->sent->load() : 0);
        server->Metrics().Request(c->route, c->status, c->answerSeconds, sent);
        if (!whole) server->Metrics().TransferCut();
        if (server->GetOptions().accessLog) {
            // The query is left out: it can carry tokens and ids that do not belong in a log.
            const std::string path = c->rawUri.substr(0, c->rawUri.find('?'));
            if (whole) {
                engine::LogInfoF(server->GetOptions().name, ": ", c->peer, " ", c->method, " ",
                                 path, " ", c->status, " ", sent);
            } else {
                engine::LogInfoF(server->GetOptions().name, ": ", c->peer, " ", c->method, " ",
                                 path, " ", c->status, " ", sent, " of ", c->length, " bytes, cut");
            }
        }
    }
    c->ResetRequest();
    // The next request on a kept-alive connection has its own head deadline.
    c->SetPhase(Server::Connection::Phase::Head);
}

void LogFromLibrary(void* cls, const char* fmt, va_list ap) {
    auto* server = static_cast<Server*>(cls);
    char buf[512];
    // Messages longer than 511 characters are cut to fit.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::string text = buf;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    engine::LogErrorF(server->GetOptions().name, ": ", text);
}

// What the head says about where the body ends, when it says two things: Content-Length
// headers that differ, or a Transfer-Encoding beside a Content-Length. A proxy in front may
// read the other one, and then the rest of this body is a request of its own (smuggling), so
// such a request is refused and its connection closed (RFC 9112, 6.3). nullptr when it is clear.
const char* FramingProblem(MHD_Connection* conn) {
    struct Seen {
        std::vector<std::string> lengths;
        bool transferEncoding = false;
    } seen;
    MHD_get_connection_values(
        conn, MHD_HEADER_KIND,
        [](void* cls, enum MHD_ValueKind, const char* key, const char* value) {
            auto* s = static_cast<Seen*>(cls);
            if (!key) return MHD_YES;
            if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
                // One header may list the length more than once ("5, 5"); the values count.
                std::string v = value ? value : "";
                size_t start = 0;
                while (start <= v.size()) {
                    size_t end = v.find(',', start);
                    if (end == std::string::npos) end = v.size();
                    std::string one = v.substr(start, end - start);
                    while (!one.empty() && (one.front() == ' ' || one.front() == '\t'))
                        one.erase(0, 1);
                    while (!one.empty() && (one.back() == ' ' || one.back() == '\t'))
                        one.pop_back();
                    s->lengths.push_back(one);
                    start = end + 1;
                }
            } else if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
                s->transferEncoding = true;
            }
            return MHD_YES;
        },
        &seen);
    if (seen.transferEncoding && !seen.lengths.empty())
        return "sent Transfer-Encoding with Content-Length";
    for (const std::string& l : seen.lengths) {
        if (l != seen.lengths.front()) return "sent Content-Length headers that differ";
        if (l.empty() || l.find_first_not_of("0123456789") != std::string::npos)
            return "sent a Content-Length that is not a number";
    }
    return nullptr;
}

enum MHD_Result Access(void* cls, MHD_Connection* conn, const char* /*url*/, const char* method,
                       const char* /*version*/, const char* uploadData, size_t* uploadSize,
                       void** reqCls) {
    auto* server = static_cast<Server*>(cls);
    auto* c = static_cast<Server::Connection*>(*reqCls);
    if (!c) return MHD_NO;
    const Server::Options& opt = server->GetOptions();
    if (c->pending) {
        // Back from a delay.
        Response r = std::move(*c->pending);
        c->pending.reset();
        return Queue(*server, conn, r, method, c);
    }
    if (!c->headSeen) {
        c->headSeen = true;
        c->headMs = NowMs();
        c->peer = PeerOf(conn);
        c->SetPhase(Server::Connection::Phase::Body);
        if (const char* why = FramingProblem(conn)) {
            engine::LogErrorF(opt.name, ": ", c->peer, " ", why, ", connection closed");
            Response r = Text(400, Reason(400));
            r.closeConnection = true;
            return Queue(*server, conn, r, method, c);
        }
        c->bodyCap = opt.maxBodyBytes;
        if (!opt.maxBodyBytesByPath.empty()) {
            auto it = opt.maxBodyBytesByPath.find(c->rawUri.substr(0, c->rawUri.find('?')));
            if (it != opt.maxBodyBytesByPath.end()) c->bodyCap = it->second;
        }
        const char* declared =
            MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (declared && std::strtoull(declared, nullptr, 10) > c->bodyCap) {
            Response r = Text(413, Reason(413));
            r.closeConnection = true;
            return Queue(*server, conn, r, method, c);
        }
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        if (c->body.size() + *uploadSize > c->bodyCap) {
            // A body without a declared length that runs past the cap: drop the connection
            // rather than read the rest.
            engine::LogErrorF(opt.name, ": ", PeerOf(conn), " body over ", c->bodyCap,
                              " bytes, connection closed");
            return MHD_NO;
        }
        c->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    c->SetPhase(Server::Connection::Phase::Responding);

    Request req;
    req.method = method;
    req.target = c->rawUri;
    const auto q = req.target.find('?');
    const std::string rawPath = req.target.substr(0, q);
    req.rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
    auto path = PercentDecode(rawPath, false);
    auto query = ParseForm(req.rawQuery);
    MHD_get_connection_values(conn, MHD_HEADER_KIND, CollectHeader, &req.headers);
    req.body = std::move(c->body);
    req.peer = PeerOf(conn);
    Response r;
    if (!path || !query) {
        r = Text(400, Reason(400));
    } else {
        req.path = std::move(*path);
        req.query = std::move(*query);
        try {
            r = server->Dispatch(req, &c->route);
        } catch (const std::exception& e) {
            // The path alone: the query can carry a user id or a token.
            engine::LogErrorF(opt.name, ": ", req.method, " ", rawPath, " failed: ", e.what());
            r = Text(500, Reason(500));
        }
    }
    if (r.delayMs > 0 && !server->Stopping()) {
        const uint32_t delay = r.delayMs;
        r.delayMs = 0;
        c->pending = std::move(r);
        if (server->Schedule(conn, delay)) return MHD_YES;
        r = std::move(*c->pending);
        c->pending.reset();
    }
    return Queue(*server, conn, r, method, c);
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)), metrics_(options_.name) {}

Server::~Server() {
    Stop();
}

// Register routes before Start: Dispatch walks routes_ on the serving threads without a lock.
void Server::Route(const std::string& method, const std::string& path, Handler h) {
    routes_.push_back({method, path, false, std::move(h)});
}

void Server::RoutePrefix(const std::string& method, const std::string& prefix, Handler h) {
    routes_.push_back({method, prefix, true, std::move(h)});
}

Response Server::Dispatch(const Request& req, std::string* route) const {
    const RouteEntry* best = nullptr;
    bool pathKnown = false;
    std::string allow;
    for (const RouteEntry& r : routes_) {
        const bool matches =
            r.prefix ? req.path.compare(0, r.path.size(), r.path) == 0 : req.path == r.path;
        if (!matches) continue;
        pathKnown = true;
        if (allow.find(r.method) == std::string::npos)
            allow += (allow.empty() ? "" : ", ") + r.method;
        const bool methodOk = r.method == req.method || (r.method == "GET" && req.method == "HEAD");
        if (!methodOk) continue;
        // Exact routes beat prefixes, longer prefixes beat shorter ones.
        if (!best || (!r.prefix && best->prefix) ||
            (r.prefix == best->prefix && r.path.size() > best->path.size())) {
            best = &r;
        }
    }
    if (best) {
        if (route) *route = best->prefix ? best->path + "*" : best->path;
        return best->handler(req);
    }
    if (pathKnown) return Text(405, Reason(405)).Header("Allow", allow);
    return Text(404, Reason(404));
}

void Server::Track(Connection* c) {
    std::lock_guard lock(connMutex_);
    connections_.push_back(c);
}

void Server::Untrack(Connection* c) {
    std::lock_guard lock(connMutex_);
    auto it = std::find(connections_.begin(), connections_.end(), c);
    // The last entry fills the gap, as the order of the list does not matter.
    if (it != connections_.end()) {
        *it = connections_.back();
        connections_.pop_back();
    }
}

bool Server::Schedule(MHD_Connection* c, uint32_t delayMs) {
    std::lock_guard lock(timerMutex_);
    // Once the housekeeper has been told to stop, nobody would resume the connection. Testing
    // under the lock means an entry is either refused here or still seen by the final sweep.
    if (housekeeperStop_) return false;
    // Suspended under the timer's lock so the housekeeper cannot resume it first.
    MHD_suspend_connection(c);
    delayed_.emplace_back(NowMs() + delayMs, c);
    return true;
}

void Server::Start() {
    if (daemon_) return;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(options_.port);
    if (getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        throw std::runtime_error("not a numeric address: " + options_.host);
    }
    sockaddr_storage addr{};
    std::memcpy(&addr, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    // ITC: a stop can hand the listening socket back (MHD_quiesce_daemon) while the
    // connections go on.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG | MHD_USE_ITC;
    if (!options_.metricsPath.empty()) {
        bool routed = false;
        for (const RouteEntry& r : routes_)
            if (r.path == options_.metricsPath && !r.prefix) routed = true;
        if (!routed) {
            Route("GET", options_.metricsPath, [this](const Request&) {
                return Text(200, metrics_.Text(), "text/plain; version=0.0.4; charset=utf-8");
            });
        }
    }
    if (v6) flags |= MHD_USE_IPv6;
    const size_t memory = std::max<size_t>(64 * 1024, options_.maxHeaderBytes * 2);
    stopping_ = false;
    {
        std::lock_guard lock(timerMutex_);
        housekeeperStop_ = false;
    }
    std::vector<MHD_OptionItem> opts = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(LogFromLibrary), this},
        {MHD_OPTION_SOCK_ADDR, 0, &addr},
        {MHD_OPTION_CONNECTION_LIMIT, options_.maxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.maxConnectionsPerIp, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, options_.idleTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(NotifyConnection), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(RequestCompleted), this},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(UriLog), this},
    };
    // One thread is the polling thread itself: no pool.
    if (options_.threads > 1)
        opts.push_back({MHD_OPTION_THREAD_POOL_SIZE, options_.threads, nullptr});
    opts.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, Access, this, MHD_OPTION_ARRAY,
                               opts.data(), MHD_OPTION_END);
    if (!daemon_) {
        throw std::runtime_error("cannot listen on " + options_.host + ":" +
                                 std::to_string(options_.port));
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : options_.port;
    housekeeper_ = std::thread([this] { Housekeeping(); });
}

void Server::Housekeeping() {
    const int64_t headMs = int64_t(options_.headerTimeoutSeconds) * 1000;
    const int64_t bodyMs = int64_t(options_.bodyTimeoutSeconds) * 1000;
    const int64_t sendMs = int64_t(options_.sendTimeoutSeconds) * 1000;
    while (true) {
        {
            std::lock_guard lock(timerMutex_);
            const int64_t now = NowMs();
            for (size_t i = 0; i < delayed_.size();) {
                if (delayed_[i].first <= now || housekeeperStop_) {
                    MHD_resume_connection(delayed_[i].second);
                    delayed_[i] = delayed_.back();
                    delayed_.pop_back();
                } else {
                    ++i;
                }
            }
            if (housekeeperStop_) return;
        }
        {
            // A connection past its deadline is shut down; libmicrohttpd then sees the socket
            // end and closes it on its own thread. The descriptor stays open until the close
            // notification, which takes this same lock, so it cannot belong to anyone else here.
            std::lock_guard lock(connMutex_);
            const int64_t now = NowMs();
            for (Connection* c : connections_) {
                if (c->cut || c->fd < 0) continue;
                if (c->phase == Connection::Phase::Responding && SendProgressed(*c, now)) continue;
                const int64_t age = now - c->sinceMs;
                const bool late = (c->phase == Connection::Phase::Head && age > headMs) ||
                                  (c->phase == Connection::Phase::Body && age > bodyMs) ||
                                  (c->phase == Connection::Phase::Responding && age > sendMs);
                if (late) {
                    c->cut = true;
                    // A reader that takes nothing would otherwise still hold what the kernel
                    // has queued for it: the close that follows resets the connection instead.
                    if (c->phase == Connection::Phase::Responding) {
                        const linger hard{1, 0};
                        setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    }
                    shutdown(c->fd, SHUT_RDWR);
                    if (options_.accessLog) {
                        engine::LogInfoF(options_.name, ": dropped a connection past its ",
                                         c->phase == Connection::Phase::Head   ? "head"
                                         : c->phase == Connection::Phase::Body ? "body"
                                                                               : "send",
                                         " deadline");
                    }
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

size_t Server::Drain(double seconds) {
    if (!daemon_) return 0;
    stopping_ = true;
    // No new connections: the listening socket is closed (a new client is refused at once
    // rather than left waiting in the backlog).
    const MHD_socket listener = MHD_quiesce_daemon(daemon_);
    if (listener != MHD_INVALID_SOCKET) close(listener);
    const int64_t deadline = NowMs() + int64_t(seconds * 1000.0);
    size_t busy = 0;
    while (true) {
        busy = 0;
        {
            std::lock_guard lock(connMutex_);
            for (Connection* c : connections_) {
                if (c->phase != Connection::Phase::Head) {
                    ++busy;
                } else if (!c->cut && c->fd >= 0) {
                    // Between requests: nothing is lost by closing it now.
                    c->cut = true;
                    shutdown(c->fd, SHUT_RDWR);
                }
            }
        }
        if (busy == 0 || NowMs() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (busy > 0)
        engine::LogErrorF(options_.name, ": ", busy, " request(s) still going after ", seconds,
                          " s of drain time; cut");
    Stop();
    return busy;
}

// While an answer goes out, the deadline counts from the last progress: the client
// acknowledged more of it (the kernel's count of bytes acknowledged went up), or the kernel
// holds nothing to send (the answer is still being made, or it waits on a delay). A reader that
// takes nothing for sendTimeoutSeconds is dropped.
bool Server::SendProgressed(Connection& c, int64_t now) {
    int queued = 0;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (ioctl(c.fd, SIOCOUTQ, &queued) != 0 ||
        getsockopt(c.fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return true;  // cannot tell: no deadline
    if (queued == 0 || info.tcpi_bytes_acked != c.sendAcked) {
        c.sendAcked = info.tcpi_bytes_acked;
        c.sinceMs = now;
        return true;
    }
    return false;
}

// The order matters. stopping_ keeps Access from starting new delays, then the housekeeper resumes
// what is suspended and ends, and only then is the daemon stopped. The timer lock is released
// before the join, since the housekeeper needs it to see the flag. A second call returns at once.
void Server::Stop() {
    if (!daemon_) return;
    stopping_ = true;
    {
        std::lock_guard lock(timerMutex_);
        housekeeperStop_ = true;
    }
    if (housekeeper_.joinable()) housekeeper_.join();
    // Closes the remaining connections, which still calls NotifyConnection and Untrack, so the
    // server's members must be alive until this returns.
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace tavorix::http
