// tavorix-content-server: serves the content-server folder the build generates (version file,
// song lists, levels, audio, covers, avatars) over HTTP, with byte ranges and Content-Length,
// so the game can be pointed at a local content server.
//
//   tavorix-content-server [--root DIR] [--port N] [--host ADDR] [--config FILE]
//
// Port 0 picks a free port. The line "listening on http://HOST:PORT/" on standard output tells
// the caller which one.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "engine/log.h"
#include "engine/settings.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string root = TAVORIX_BUILD_DIR "/content-server";
    std::string host = "127.0.0.1";
    std::optional<int> port;
    std::string config;
};

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr,
                 "tavorix-content-server: %s\n"
                 "usage: tavorix-content-server [--root DIR] [--port N] [--host ADDR] "
                 "[--config FILE]\n"
                 "  --root DIR     folder to serve (default: the build's content-server folder)\n"
                 "  --port N       port, 0 for any free one (default: the port of the\n"
                 "                 \"contentServerUrl\" setting)\n"
                 "  --host ADDR    address to listen on (default 127.0.0.1)\n"
                 "  --config FILE  settings file for the default port\n",
                 why.c_str());
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") Usage("serves the content folder");
        if (i + 1 >= argc) Usage("missing value for " + a);
        std::string v = argv[++i];
        if (a == "--root") {
            o.root = v;
        } else if (a == "--host") {
            o.host = v;
        } else if (a == "--config") {
            o.config = v;
        } else if (a == "--port") {
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || p < 0 || p > 65535) Usage("bad port " + v);
            o.port = static_cast<int>(p);
        } else {
            Usage("unknown option " + a);
        }
    }
    return o;
}

// The port of the configured content-server address, so a plain start serves where the game
// looks by default.
int DefaultPort(const std::string& config) {
    try {
        engine::Settings::Load(config.empty() ? engine::Settings::DefaultPath() : config);
        const std::string url = engine::Settings::GetString("contentServerUrl");
        auto scheme = url.find("://");
        auto hostStart = scheme == std::string::npos ? 0 : scheme + 3;
        auto colon = url.find(':', hostStart);
        auto slash = url.find('/', hostStart);
        if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
            return std::stoi(url.substr(colon + 1, slash - colon - 1));
        }
        return url.compare(0, 8, "https://") == 0 ? 443 : 80;
    } catch (const std::exception& e) {
        engine::LogErrorF("no default port from the settings (", e.what(), "), using 8765");
        return 8765;
    }
}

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

enum class Lookup { Found, Forbidden, Missing };

// Maps a decoded request path onto a regular file under the root. Any "." or ".." segment, a
// backslash or a control character is refused outright, and the resolved file must still lie
// under the root (a link pointing out of it is refused too).
Lookup Resolve(const fs::path& root, const std::string& requestPath, fs::path& out) {
    if (requestPath.empty() || requestPath[0] != '/') return Lookup::Forbidden;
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
    if (!fs::is_regular_file(real, ec)) return Lookup::Missing;
    out = real;
    return Lookup::Found;
}

void Serve(const fs::path& root, const httplib::Request& req, httplib::Response& res) {
    fs::path file;
    switch (Resolve(root, req.path, file)) {
        case Lookup::Forbidden:
            engine::LogErrorF("refused ", req.path);
            res.status = 403;
            res.set_content("forbidden\n", "text/plain");
            return;
        case Lookup::Missing:
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        case Lookup::Found:
            break;
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) {
        res.status = 500;
        res.set_content("cannot read\n", "text/plain");
        return;
    }
    // Streamed from the file; the library cuts the requested byte ranges out of it.
    res.set_content_provider(static_cast<size_t>(size), MimeOf(file),
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buf[64 * 1024];
                                 in->clear();
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 while (length > 0) {
                                     const size_t want = std::min(length, sizeof buf);
                                     in->read(buf, static_cast<std::streamsize>(want));
                                     const auto got = static_cast<size_t>(in->gcount());
                                     if (got == 0) return false;
                                     if (!sink.write(buf, got)) return false;
                                     length -= got;
                                 }
                                 return true;
                             });
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    std::error_code ec;
    const fs::path root = fs::canonical(o.root, ec);
    if (ec || !fs::is_directory(root)) {
        std::fprintf(stderr, "tavorix-content-server: cannot serve %s: not a folder\n",
                     o.root.c_str());
        return 1;
    }
    const int port = o.port ? *o.port : DefaultPort(o.config);

    // Stop cleanly on SIGINT and SIGTERM: a watcher thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    server.Get(".*", [&root](const httplib::Request& req, httplib::Response& res) {
        Serve(root, req, res);
    });
    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port(o.host);
    } else if (!server.bind_to_port(o.host, port)) {
        bound = -1;
    }
    if (bound <= 0) {
        std::fprintf(stderr, "tavorix-content-server: cannot listen on %s:%d\n", o.host.c_str(),
                     port);
        return 1;
    }
    std::atomic<bool> signalled{false};
    std::atomic<bool> listenEnded{false};
    std::thread watcher([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        signalled = true;
        // A stop that arrives before the listen loop has started is ignored by the server, so
        // keep asking until the loop has really ended.
        while (!listenEnded) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::printf("listening on http://%s:%d/\n", o.host.c_str(), bound);
    std::fflush(stdout);
    const bool ok = server.listen_after_bind();
    listenEnded = true;
    // A listen that ended by itself leaves the watcher waiting: wake it.
    if (!signalled) pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    return ok ? 0 : 1;
}
