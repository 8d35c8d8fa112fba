#pragma once
// An address on 127.0.0.1 where nothing answers, for tests of a server that is down. The port is
// bound by this test program and never listened on, and stays bound until the program exits:
// connections to it are refused, and no other server (another test's, or a game's local server
// on the machine) can take it and answer in its place.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace tavorix_test {

inline int ClosedPort() {
    static const int port = [] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot bind a closed port on 127.0.0.1");
        return int(ntohs(a.sin_port));  // the socket is held open on purpose
    }();
    return port;
}

inline std::string ClosedUrl() {
    return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
}

}  // namespace tavorix_test
