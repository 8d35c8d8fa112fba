// tavorix-content-server: serves the content-server folder the build generates (version file,
// song lists, levels, audio, covers, avatars) over HTTP, so the game can be pointed at a local
// content server. Files are streamed from disk with byte ranges as HTTP defines them; a fault
// mode lets network code be tested against cut transfers, slow answers, lying lengths and error
// statuses. Run with --help for the options.
//
// Port 0 picks a free port. The line "listening on http://HOST:PORT/" on standard output tells
// the caller which one.
#include "engine/build_paths.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "app/http/byte_ranges.h"
#include "app/http/http_server.h"
#include "app/http/server_main.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/settings.h"

namespace fs = std::filesystem;
using namespace tavorix;

namespace {

// TAVORIX_SERVER_OPTIONS_HELP is joined in as an adjacent string literal, so it has to stay a
// literal macro. The text is kept by hand beside Parse: an option added there needs its line here
// as well.
const char* kUsage =
    "usage: tavorix-content-server [options]\n"
    "Serves a content folder over HTTP: GET and HEAD with byte ranges, GET /health.\n"
    "  --root DIR            folder to serve (default: the build's content-server folder)\n"
    "  --port N              port, 0 for any free one (default: the port of the\n"
    "                        \"contentServerUrl\" setting)\n"
    "  --config FILE         settings file for the default port\n" TAVORIX_SERVER_OPTIONS_HELP
    "Fault mode, for testing download code (never on a real deployment):\n"
    "  --fail-every N        cut every N-th file transfer after half its bytes\n"
    "  --delay-ms M          answer every file request only after M milliseconds\n"
    "  --wrong-length        announce a Content-Length of half the bytes then sent\n"
    "  --status CODE PREFIX  answer CODE to every path that starts with PREFIX\n"
    "                        (repeatable; the first matching prefix wins)\n";

// The prefix is compared as plain text and not by path segments, so "/lev" also covers
// "/levels/a.json", and an empty prefix covers every path.
struct StatusRule {
    int code = 0;
    std::string prefix;
};

// An installed server serves the tree installed beside it; a build tree's, the build's.
std::string DefaultRoot() {
    const std::string share = engine::InstalledShareDir();
    return share.empty() ? std::string(TAVORIX_BUILD_DIR) + "/content-server"
                         : share + "/content-server";
}

struct Options {
    std::string root = DefaultRoot();
    // Stays empty unless --port is given. Zero cannot serve as the "not given" mark, because it is
    // a valid request for any free port.
    std::optional<int> port;
    std::string config;
    http::Server::Options server;
    unsigned failEvery = 0;
    uint32_t delayMs = 0;
    bool wrongLength = false;
    std::vector<StatusRule> statuses;
};

// The options of this server; the shared ones are read by ParseCommandLine.
void ReadOption(engine::CommandLine& cl, Options& o) {
    if (cl.Is("--root")) {
        o.root = cl.NonEmptyValue();
    } else if (cl.Is("--config")) {
        o.config = cl.NonEmptyValue();
    } else if (cl.Is("--port")) {
        o.port = static_cast<int>(cl.Integer(0, 65535));
    } else if (cl.Is("--fail-every")) {
        o.failEvery = static_cast<unsigned>(cl.Integer(1, 1000000));
    } else if (cl.Is("--delay-ms")) {
        o.delayMs = static_cast<uint32_t>(cl.Integer(0, 600000));
    } else if (cl.Is("--wrong-length")) {
        o.wrongLength = cl.Flag();
    } else if (cl.Is("--status")) {
        StatusRule rule;
        rule.code = static_cast<int>(cl.Integer(100, 599));
        rule.prefix = cl.SecondValue();
        o.statuses.push_back(rule);
    } else {
        cl.Unknown();
    }
}

// The port of the configured content-server address, so a plain start serves where the game
// looks by default.
int DefaultPort(const std::string& config) {
    // The try block covers both loading the settings and reading the address, so a missing file
    // and an unusable URL both end in the fixed port and a log line instead of stopping the start.
    try {
        engine::Settings::Load(config.empty() ? engine::Settings::DefaultPath() : config);
        return http::PortOfUrl(engine::Settings::GetString("contentServerUrl"));
    } catch (const std::exception& e) {
        engine::LogErrorF("no default port from the settings (", e.what(), "), using 8765");
        return 8765;
    }
}

// The comparison is case-sensitive and includes the dot: "a.jpg" is an image, while "a.JPG" falls
// through to the generic binary type.
std::string MimeOf(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".mp3") return "audio/mpeg";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".wav") return "audio/wav";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".xml") return "application/xml";
    return "application/octet-stream";
}

// File answers Forbidden with 403 and Missing with 404.
enum class Lookup { Found, Forbidden, Missing };

// Maps a decoded request path onto a regular file under the root. Any "." or ".." segment, a
// backslash or a control character (an escaped NUL included) is refused outright, and the
// resolved file must still lie under the root (a link pointing out of it is refused too).
Lookup Resolve(const fs::path& root, const std::string& requestPath, fs::path& out) {
    if (requestPath.empty() || requestPath[0] != '/') return Lookup::Forbidden;
    // "a.mp3/" names a folder: a file is never served under it (a file system says ENOTDIR).
    const bool folderWanted = requestPath.back() == '/';
    fs::path p = root;
    size_t start = 1;
    while (start <= requestPath.size()) {
        size_t end = requestPath.find('/', start);
        if (end == std::string::npos) end = requestPath.size();
        const std::string seg = requestPath.substr(start, end - start);
        start = end + 1;
        if (seg.empty()) continue;
        if (seg == "." || seg == "..") return Lookup::Forbidden;
        for (unsigned char c : seg) {
            if (c < 0x20 || c == 0x7f || c == '\\') return Lookup::Forbidden;
        }
        p /= seg;
    }
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec) return Lookup::Missing;
    auto rel = real.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return Lookup::Forbidden;
    if (folderWanted || !fs::is_regular_file(real, ec)) return Lookup::Missing;
    out = real;
    return Lookup::Found;
}

// A slash or backslash written escaped ("%2f", "%5C") in the path: no tree of static files has
// one in a name, and a path that hides its separators is refused as one that leaves the root.
bool EscapedSeparator(const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    for (size_t i = 0; i + 2 < path.size(); ++i) {
        if (path[i] != '%') continue;
        const char hi = path[i + 1], lo = static_cast<char>(std::tolower(path[i + 2]));
        if ((hi == '2' && lo == 'f') || (hi == '5' && lo == 'c')) return true;
    }
    return false;
}

// A body made of literal pieces (part headers) and spans of one open file, read with pread so
// that any number of responses can share nothing but the descriptor they own.
class PiecesSource : public http::BodySource {
public:
    // Takes ownership of the descriptor, which the destructor closes. The caller must not close it
    // or leave it in a Response as well.
    explicit PiecesSource(int fd) : fd_(fd) {}
    ~PiecesSource() override {
        if (fd_ >= 0) close(fd_);
    }
    void AddText(std::string s) { Add(Piece{std::move(s), 0, 0}); }
    void AddSpan(uint64_t offset, uint64_t length) { Add(Piece{{}, offset, length}); }
    uint64_t Size() const override { return size_; }
    // Returns bytes from one piece at most, so a caller has to loop. Example: an 80-byte text
    // followed by a span at file offset 500 gives starts_ of 0 and 80; a read at pos 90 picks the
    // second piece with into = 10 and reads from file offset 510. The position must be below
    // Size(), since an empty source has no piece to index.
    long Read(uint64_t pos, char* buf, size_t max) override {
        size_t i = 0;
        while (i + 1 < pieces_.size() && starts_[i + 1] <= pos) ++i;
        const Piece& p = pieces_[i];
        const uint64_t into = pos - starts_[i];
        const uint64_t left = p.Length() - into;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, max));
        if (p.text.empty()) {
            // pread leaves the file position alone. Getting no bytes, as when the file was
            // shortened after its size was taken, counts as an error, because the promised length
            // can no longer be met.
            const ssize_t got = pread(fd_, buf, n, static_cast<off_t>(p.offset + into));
            return got <= 0 ? -1 : static_cast<long>(got);
        }
        std::memcpy(buf, p.text.data() + into, n);
        return static_cast<long>(n);
    }

private:
    struct Piece {
        std::string text;
        uint64_t offset, length;
        // An empty text marks a file span. This is unambiguous because Add drops pieces of zero
        // length, so an empty literal is never stored.
        uint64_t Length() const { return text.empty() ? length : text.size(); }
    };
    void Add(Piece p) {
        if (p.Length() == 0) return;
        // The start of a piece is the total before it is added, so starts_ and pieces_ stay
        // parallel and starts_ strictly rises, which the search in Read depends on.
        starts_.push_back(size_);
        size_ += p.Length();
        pieces_.push_back(std::move(p));
    }
    int fd_;
    std::vector<Piece> pieces_;
    std::vector<uint64_t> starts_;
    uint64_t size_ = 0;
};

// Fault mode: the body ends with an error after `limit` bytes, so the client sees a cut transfer.
class CutSource : public http::BodySource {
public:
    CutSource(std::shared_ptr<http::BodySource> inner, uint64_t limit)
        : inner_(std::move(inner)), limit_(limit) {}
    // Still reports the full size, so the cut shows up only as a failing Read and not as a shorter
    // body.
    uint64_t Size() const override { return inner_->Size(); }
    long Read(uint64_t pos, char* buf, size_t max) override {
        // Reads are clamped to the limit and fail from there on. With a limit of 500, a read of
        // 300 bytes at 400 gets at most 100, and the next one at 500 returns -1.
        if (pos >= limit_) return -1;
        return inner_->Read(pos, buf, static_cast<size_t>(std::min<uint64_t>(max, limit_ - pos)));
    }

private:
    std::shared_ptr<http::BodySource> inner_;
    uint64_t limit_;
};

// The file span of a response as a source the fault mode can wrap.
std::shared_ptr<http::BodySource> AsSource(http::Response& r) {
    // A response that already has a source, such as a multipart body, is returned as it is.
    // Otherwise the descriptor moves into a PiecesSource, and r.fd is set to -1 so that it has a
    // single owner.
    if (!r.source) {
        auto whole = std::make_shared<PiecesSource>(r.fd);
        whole->AddSpan(r.fdOffset, r.fdLength);
        r.fd = -1;
        r.source = whole;
    }
    return r.source;
}

std::string HttpDate(time_t t) {
    std::tm tm{};
    // gmtime_r fills a local struct, where gmtime would share one between threads. The resulting
    // text is also what File compares with If-Range, so its format must stay fixed.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

std::string Boundary() {
    // One generator per thread, seeded once, needs no lock. The result is 8 characters of prefix
    // and 16 hex digits, which fits the buffer.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[40];
    std::snprintf(buf, sizeof buf, "tavorix-%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

class ContentServer {
public:
    ContentServer(fs::path root, const Options& o) : root_(std::move(root)), o_(o) {}

    http::Response Serve(const http::Request& req) {
        // Rules are tried before the disk is touched, so they also answer for paths that do not
        // exist. Such answers get the delay but do not count as transfers.
        for (const StatusRule& rule : o_.statuses) {
            if (req.path.compare(0, rule.prefix.size(), rule.prefix) == 0) {
                http::Response r = http::Text(rule.code, "fault mode status\n");
                r.delayMs = o_.delayMs;
                return r;
            }
        }
        http::Response r = File(req);
        r.delayMs = o_.delayMs;
        if (r.status / 100 != 2) return r;
        // Only successful file answers, partial ones included, advance the counter, and only while
        // this fault is on. With N = 3 the third, sixth and ninth are cut. The atomic increment
        // gives each concurrent request its own number.
        if (o_.failEvery > 0 && ++served_ % o_.failEvery == 0) {
            std::shared_ptr<http::BodySource> body = AsSource(r);
            r.source = std::make_shared<CutSource>(body, body->Size() / 2);
            engine::LogInfoF("content-server: fault mode cuts ", req.path, " after ",
                             body->Size() / 2, " bytes");
        }
        if (o_.wrongLength) {
            // Called for its effect on r; the returned pointer is not needed. If the transfer was
            // cut above, the cutting source stays in place and both faults apply together.
            AsSource(r);
            r.announcedLength = r.BodyLength() / 2;
        }
        return r;
    }

private:
    http::Response File(const http::Request& req) {
        fs::path file;
        switch (EscapedSeparator(req.target) ? Lookup::Forbidden : Resolve(root_, req.path, file)) {
            case Lookup::Forbidden:
                engine::LogErrorF("content-server: refused ", req.target);
                return http::Text(403, "forbidden\n");
            case Lookup::Missing:
                return http::Text(404, "not found\n");
            case Lookup::Found:
                break;
        }
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) close(fd);
            return http::Text(404, "not found\n");
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const std::string type = MimeOf(file);
        const std::string etag = "\"" + std::to_string(size) + "-" +
                                 std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
                                 std::to_string(st.st_mtim.tv_nsec) + "\"";
        const std::string modified = HttpDate(st.st_mtim.tv_sec);

        http::Response r;
        r.Header("Accept-Ranges", "bytes").Header("ETag", etag).Header("Last-Modified", modified);
        auto range = req.Header("range");
        // A resume against a file that changed since must get the whole new file.
        if (auto ifRange = req.Header("if-range");
            ifRange && *ifRange != etag && *ifRange != modified) {
            range.reset();
        }
        const http::RangePlan plan = http::PlanRanges(range, size);
        if (plan.kind == http::RangePlan::Kind::Unsatisfiable) {
            close(fd);
            http::Response bad = http::Text(416, "range not satisfiable\n");
            bad.Header("Content-Range", http::UnsatisfiedRange(size))
                .Header("Accept-Ranges", "bytes");
            return bad;
        }
        r.fd = fd;
        if (plan.kind == http::RangePlan::Kind::Whole) {
            r.status = 200;
            r.fdLength = size;
            r.Header("Content-Type", type);
            return r;
        }
        r.status = 206;
        if (plan.ranges.size() == 1) {
            r.fdOffset = plan.ranges[0].first;
            r.fdLength = plan.ranges[0].Length();
            r.Header("Content-Type", type)
                .Header("Content-Range", http::ContentRange(plan.ranges[0], size));
            return r;
        }
        const std::string boundary = Boundary();
        auto body = std::make_shared<PiecesSource>(fd);
        r.fd = -1;
        for (const http::ByteRange& br : plan.ranges) {
            body->AddText("\r\n--" + boundary + "\r\nContent-Type: " + type +
                          "\r\nContent-Range: " + http::ContentRange(br, size) + "\r\n\r\n");
            body->AddSpan(br.first, br.Length());
        }
        body->AddText("\r\n--" + boundary + "--\r\n");
        r.source = body;
        r.Header("Content-Type", "multipart/byteranges; boundary=" + boundary);
        return r;
    }

    fs::path root_;
    const Options& o_;
    std::atomic<uint64_t> served_{0};
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.server.name = "content-server";
    if (auto rc = http::ParseCommandLine(argc, argv, "tavorix-content-server", kUsage, o.server,
                                         [&](engine::CommandLine& cl) { ReadOption(cl, o); }))
        return *rc;
    std::error_code ec;
    const fs::path root = fs::canonical(o.root, ec);
    if (ec || !fs::is_directory(root)) {
        std::fprintf(stderr, "tavorix-content-server: cannot serve %s: not a folder\n",
                     o.root.c_str());
        return 1;
    }
    o.server.port = o.port ? *o.port : DefaultPort(o.config);
    if (o.failEvery || o.delayMs || o.wrongLength || !o.statuses.empty()) {
        engine::LogInfoF("content-server: FAULT MODE on (fail every ", o.failEvery, ", delay ",
                         o.delayMs, " ms, wrong length ", o.wrongLength ? "on" : "off", ", ",
                         o.statuses.size(), " status rules)");
    }
    ContentServer content(root, o);
    return http::RunServer(o.server, [&](http::Server& server) {
        server.Route("GET", "/health",
                     [](const http::Request&) { return http::Text(200, "ok\n"); });
        server.RoutePrefix("GET", "/",
                           [&](const http::Request& req) { return content.Serve(req); });
    });
}
