#pragma once
// A web server on 127.0.0.1 (a free port) for the kit's requests, run on a thread of its own and
// stopped with the test. Handlers count what they served.
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace kittest {

class WebServer {
public:
    httplib::Server server;
    int port = 0;

    void Start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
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
