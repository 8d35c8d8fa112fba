#pragma once
// A web server on 127.0.0.1 (a free port) for the kit's requests, run on a thread of its own and
// stopped with the test. Handlers count what they served.
//
// Start() returns only once the server loop runs: cpp-httplib's stop() does nothing before that,
// so a test that never touched the server (done in a few milliseconds) would stop it too early,
// and the loop, starting late, would then wait for connections for ever while the test joined it.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace kittest {

class WebServer {
public:
    httplib::Server server;
    int port = 0;

    void Start() {
        // The kit's client keeps its connections open between requests; stopping must not wait
        // the default five seconds for them to go idle.
        server.set_keep_alive_timeout(1);
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("test web server: no free port on 127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    ~WebServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace kittest
