/*
 * Test doubles for the download tests: throwaway folders, repeatable bytes, a hand-driven clock,
 * and HTTP servers to fetch from. FileServer runs on a thread of this process and applies the
 * faults a test sets to each request, while ContentServer and Nginx start real programs as
 * children and stop them when destroyed. The frame loops move the back-off clock and the engine
 * together on the calling thread, so long retry waits pass in little real time. The servers listen
 * on loopback ports chosen at start, so a test must build its addresses with Url.
 */
#include "download_support.h"

#include "engine/net/backoff.h"

#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace delivery_test {

TempDir::TempDir() {
    // A writable array, since mkdtemp puts the name it made in place of the X's.
    char pattern[] = "/tmp/tavorix-delivery-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters inside a destructor.
    fs::remove_all(path_, ec);
}
std::string TempDir::Write(const std::string& rel, const std::string& bytes) const {
    std::string full = *this / rel;
    fs::create_directories(fs::path(full).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when its path is returned.
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
    return full;
}

// A file that cannot be opened reads as an empty string, so a caller that must tell the two apart
// has to test for existence as well.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Each step depends only on the state before it, so equal seeds give equal bytes and a shorter
    // pattern is a prefix of a longer one. The + 1 keeps seed 0 off the state 0, which would
    // repeat for ever; from state 1 its first byte is 0x21.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        s[i] = char(x & 0xff);
    }
    return s;
}

namespace {
// Atomic because the clock function may be called from a thread other than the one running frames.
// No BackoffClock resets it, so time carries on from one test to the next.
std::atomic<double> g_backoffNow{1000.0};
std::atomic<double> g_backoffStep{0.0};  // 0: no test clock installed
}  // namespace

BackoffClock::BackoffClock(double step) {
    g_backoffStep = step;
    engine::net::Backoff::SetClock([] { return g_backoffNow.load(); });
}
BackoffClock::~BackoffClock() {
    engine::net::Backoff::SetClock({});
    g_backoffStep = 0.0;
}
double BackoffClock::Now() {
    return g_backoffNow.load();
}
void BackoffClock::SetStep(double seconds) {
    g_backoffStep = seconds;
}
void BackoffClock::Advance(double seconds) {
    // A load and then a store, not one atomic add, so only one thread may move the clock.
    g_backoffNow = g_backoffNow.load() + seconds;
}

// The condition is tested before the first frame, so one that already holds runs none. The limit
// is in real seconds, not back-off time: at a step of 0.1, a minute of back-off takes about 600
// frames, each sleeping at least a millisecond to let other threads work.
bool FramesUntil(const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        BackoffClock::Advance(g_backoffStep);
        engine::World::Get().Frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        BackoffClock::Advance(g_backoffStep);
        engine::World::Get().Frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- FileServer ----

FileServer::FileServer() {
    // cpp-httplib sends HEAD requests to the Get handlers too, so Handle sees both methods.
    srv_.Get(".*",
             [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
    srv_.set_keep_alive_timeout(1);  // so stopping does not wait for idle connections
    port_ = srv_.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so port_ is fixed by then, and the wait below
    // keeps the constructor from returning before the server runs.
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FileServer::~FileServer() {
    // Stopping makes listen_after_bind return; without it the join would wait for ever.
    srv_.stop();
    thread_.join();
}

void FileServer::Put(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
}

// Queued bodies take over in call order, one for each GET that finds the file. The path needs a
// Put first, or it answers 404 and its queue stays untouched.
void FileServer::PutAfter(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    later_[path].push_back(std::move(bytes));
}

// The path brings its own leading slash here, whereas the Url of ContentServer and Nginx adds one.
std::string FileServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + EncodePath(path);
}

std::vector<FileServer::Seen> FileServer::Requests() {
    std::lock_guard lock(mutex_);
    return seen_;
}

// Counts HEAD and GET alike, including those answered with an error status.
int FileServer::RequestCount(const std::string& path) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& s : seen_) n += s.path == path;
    return n;
}

void FileServer::Handle(const httplib::Request& req, httplib::Response& res) {
    std::string body;
    bool cut = false;
    {
        std::lock_guard lock(mutex_);
        // Recorded ahead of the fault checks, so a refused request still shows up in Requests.
        seen_.push_back({req.path, req.get_header_value("Range"), req.method});
        ++gets_;
        int every = cutEvery;
        // HEADs and refused requests advance the count too: with cutEvery at 2, a HEAD as request
        // 1 leaves the GET after it, request 2, to be cut.
        cut = every > 0 && gets_ % every == 0;
        if (forceStatus) {
            res.status = forceStatus;
            return;
        }
        if (refuseHead && req.method == "HEAD") {
            res.status = 405;
            return;
        }
        auto it = files_.find(req.path);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        body = it->second;
        // The next copy takes over once this body has gone out.
        if (auto later = later_.find(req.path);
            req.method == "GET" && later != later_.end() && !later->second.empty()) {
            // This request's bytes are already copied into body, so the swap cannot change them. A
            // HEAD leaves the queue alone, so the GET after it gets the copy whose size it
            // reported.
            it->second = std::move(later->second.front());
            later->second.erase(later->second.begin());
        }
    }
    // cpp-httplib answers ranges itself (206, Content-Range) and asks the provider for the
    // bytes of the range.
    if (ignoreRanges) const_cast<httplib::Request&>(req).ranges.clear();
    // The provider runs after Handle has returned, so it shares ownership of the bytes and the
    // window through its captures.
    auto data = std::make_shared<std::string>(std::move(body));
    struct Window {
        size_t start = 0, limit = 0;
        bool set = false;
    };
    auto window = std::make_shared<Window>();
    int delay = blockDelayMs;
    res.set_content_provider(
        data->size(), "application/octet-stream",
        [this, data, window, cut, delay](size_t offset, size_t length, httplib::DataSink& sink) {
            if (!window->set) {
                window->set = true;
                window->start = offset;
                // Set on the first call, when length still spans the whole answer; later calls
                // pass a growing offset and the remainder. A cut answer for bytes 150000 to 299999
                // stops at 225000, and a cut one-byte range sends nothing.
                window->limit = cut ? offset + length / 2 : offset + length;
            }
            if (offset >= window->limit) return false;  // drops the connection mid-body
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Blocks of at most 16384 bytes, each after one delay: 300000 bytes take 19 blocks, so
            // a delay of 10 ms makes about 0.2 s.
            size_t n = std::min({length, size_t(16384), window->limit - offset});
            sink.write(data->data() + offset, n);
            bytesServed += int64_t(n);
            return true;
        });
}

// ---- child processes ----

namespace {

// Returns the child's pid, or -1 if it could not be started. With stdoutFd given, the caller owns
// the read end of the pipe and must close it.
int Spawn(const std::vector<std::string>& args, int* stdoutFd) {
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutFd) {
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
    }
    std::vector<char*> argv;
    // argv needs writable char pointers, so they point into this copy, which must stay unchanged
    // until the spawn is done.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (stdoutFd) {
        // The parent must drop its write end, or a reader would never see end of file when the
        // child exits.
        close(out[1]);
        *stdoutFd = out[0];
    }
    return pid;
}

void StopChild(int& pid) {
    // Makes a second stop harmless, and keeps kill from getting 0 or -1, which would signal a
    // whole group of processes.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still zero, so the kernel picks one, and getsockname reads it back. Once the
    // socket is closed another program can take that port.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The body of GET path on 127.0.0.1:port with a status of 200, or nullopt when nothing answers
// that way (refused, another status, a cut answer).
std::optional<std::string> Fetch(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    auto answer = client.Get(path);
    if (!answer || answer->status != 200) return std::nullopt;
    return answer->body;
}

}  // namespace

ContentServer::ContentServer(const std::string& root, const std::vector<std::string>& extra) {
    std::vector<std::string> args{
        std::string(TAVORIX_TEST_BUILD_DIR) + "/src/app/tavorix-content-server",
        "--root",
        root,
        "--port",
        "0",
        "--host",
        "127.0.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    int fd = -1;
    pid_ = Spawn(args, &fd);
    // The banner line names the port: "... http://127.0.0.1:PORT/".
    std::string line;
    char c;
    // Blocks until the banner arrives or the child closes its output. A child that dies early thus
    // ends the loop, and its last unfinished line goes into the exception.
    while (pid_ > 0 && read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.find("127.0.0.1:") != std::string::npos) break;
        line.clear();
    }
    close(fd);
    size_t at = line.find("127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 10);
    if (port_ <= 0) throw std::runtime_error("content server did not start: '" + line + "'");
}

ContentServer::~ContentServer() {
    Stop();
}
void ContentServer::Stop() {
    StopChild(pid_);
}
std::string ContentServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + EncodePath(path);
}

bool Nginx::Installed() {
    return fs::exists("/usr/sbin/nginx");
}

Nginx::Nginx(const std::string& root) {
    if (!Installed()) {
        failure_ = "nginx is not installed";
        return;
    }
    fs::create_directories(dir_ / "tmp");
    // nginx cannot be given port 0 and tell which port it took, so it is given a port that was
    // free a moment ago. Another program may take that port first: the server answering must
    // prove it is this one by a token of this start, and a clash is retried on another port.
    std::random_device random;
    const std::string token = std::to_string(random()) + std::to_string(random());
    const std::string probe = "/.tavorix-probe-" + token;
    // Started as root, nginx hands its workers to "nobody", who may not be able to enter the
    // folder the tree stands in (a clone in a private temporary folder): the workers run as the
    // user who runs the test instead.
    std::string user;
    if (geteuid() == 0) {
        const passwd* pw = getpwuid(geteuid());
        const group* gr = getgrgid(getegid());
        if (pw && gr) user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
    }
    for (int attempt = 0; attempt < 8 && port_ == 0; ++attempt) {
        const int port = FreePort();
        std::ostringstream conf;
        // Staying in the foreground keeps the spawned pid that of the nginx master, which waitpid
        // and StopChild rely on.
        conf << "daemon off;\n"
             << user
             << "worker_processes 2;\n"
             << "pid " << (dir_ / "nginx.pid") << ";\n"
             << "error_log " << (dir_ / "error.log") << " warn;\n"
             << "events { worker_connections 512; }\n"
             << "http {\n"
             // One line a request: what the byte-counting tests read.
             << "  log_format served '$request_method $status $body_bytes_sent $uri';\n"
             << "  access_log " << (dir_ / "access.log") << " served;\n"
             << "  sendfile on;\n"
             << "  default_type application/octet-stream;\n"
             << "  types { application/json json; audio/mpeg mp3; image/jpeg jpg; }\n";
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << t << "_temp_path " << (dir_ / "tmp") << "/" << t << ";\n";
        conf << "  server {\n"
             << "    listen 127.0.0.1:" << port << ";\n"
             << "    root \"" << root << "\";\n"
             << "    location = " << probe << " { return 200 \"" << token << "\"; }\n"
             << "    location / { try_files $uri =404; }\n"
             << "  }\n"
             << "}\n";
        dir_.Write("nginx.conf", conf.str());
        pid_ = Spawn({"/usr/sbin/nginx", "-e", dir_ / "error.log", "-p", dir_.Path(), "-c",
                      dir_ / "nginx.conf"},
                     nullptr);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // It could not bind (or could not start at all): try another port.
                pid_ = -1;
                break;
            }
            // An empty answer never equals the token, so a refused connection just leads to
            // another try, up to 500 of them 10 ms apart.
            if (Fetch(port, probe) == token) {
                port_ = port;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (port_ == 0) {
            StopChild(pid_);
            failure_ = ReadFile(dir_ / "error.log");
        }
    }
}

Nginx::~Nginx() {
    StopChild(pid_);
}
std::vector<Nginx::Served> Nginx::AccessLog() const {
    std::vector<Served> out;
    std::istringstream in(ReadFile(dir_ / "access.log"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Served s;
        if (!(fields >> s.method >> s.status >> s.bytes)) continue;
        // The path is logged last and read to the end of the line, so one with spaces stays whole:
        // "GET 200 5 /a b.mp3" gives "/a b.mp3".
        std::getline(fields >> std::ws, s.path);
        // The start-up probes are logged as well and would upset a test's counts.
        if (s.path.rfind("/.tavorix-probe-", 0) == 0) continue;
        out.push_back(s);
    }
    return out;
}
std::string Nginx::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + EncodePath(path);
}

std::string EncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum and the shift need a value of 0 to 255. A space becomes %20 and
    // the UTF-8 bytes C3 A9 become %C3%A9; a percent sign becomes %25, so pass only paths not yet
    // encoded.
    for (unsigned char c : path) {
        bool keep = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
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

}  // namespace delivery_test
