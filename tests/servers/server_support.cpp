/*
 * Starts a server program as a child process and talks plain HTTP to it over loopback sockets. The
 * ServerProcess constructor spawns the binary and blocks until the first output line gives the
 * port, which callers then hand to Get, Post or Send. Get and Post just build the request text;
 * Send opens a socket through Connect, writes the bytes, reads until the connection ends and
 * splits the raw text into a Reply. Failures of a connection or a reply show up as -1 or status 0,
 * not as exceptions.
 */
#include "servers/server_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace servers_test {

fs::path BuildDir() {
    return TAVORIX_TEST_BUILD_DIR;
}

fs::path ServerBinary(const std::string& name) {
    // "tavorix-content-server" loses its first 8 characters and becomes TAVORIX_CONTENT_SERVER_BIN
    // after the loop below; a name without the prefix is used whole.
    std::string var = "TAVORIX_" + name.substr(name.rfind("tavorix-", 0) == 0 ? 8 : 0) + "_BIN";
    for (char& c : var) c = c == '-' ? '_' : static_cast<char>(std::toupper(c));
    // A variable that is set but empty counts as unset.
    if (const char* v = std::getenv(var.c_str()); v && *v) return v;
    return BuildDir() / "src/app" / name;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ServerProcess::ServerProcess(const fs::path& binary, std::vector<std::string> args,
                             const fs::path& logFile)
    : logFile_(logFile) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // Appending keeps the earlier text when several runs share one log file.
    posix_spawn_file_actions_addopen(&fa, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    args.insert(args.begin(), binary.string());
    args.push_back("--port");
    args.push_back("0");
    // These pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its copy of the write end, or the read below would not see the end of
    // output when the child exits.
    close(out[1]);
    // The first line names the port; a server that cannot start ends its output instead.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    // The two minutes apply to each byte, not to the whole line. Reading byte by byte stops
    // exactly at the newline.
    while (pid_ > 0 && poll(&p, 1, 120000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out[0]);
    banner_ = line;
    auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos) {
        port_ = std::atoi(line.c_str() + colon + 1);
    }
}

ServerProcess::~ServerProcess() {
    // A test that ends without calling Stop leaves no running child behind.
    if (pid_ > 0 && !stopped_) Stop(SIGKILL);
}

int ServerProcess::Stop(int sig) {
    if (pid_ <= 0 || stopped_) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once reaped, the pid may belong to another process, so later calls must not signal it.
    stopped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::Log() const {
    return ReadFile(logFile_);
}

// The caller owns the returned descriptor and closes it.
int Connect(int port, int timeoutSeconds) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval tv{timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Reply Send(int port, const std::string& req, int timeoutSeconds) {
    Reply reply;
    const int fd = Connect(port, timeoutSeconds);
    if (fd < 0) return reply;
    (void)!send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string raw;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) raw.append(buf, static_cast<size_t>(n));
    close(fd);
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    // "HTTP/1.1 404 Not Found" gives 404, the number after the first space.
    reply.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    size_t pos = raw.find("\r\n") + 2;
    while (pos < end) {
        size_t eol = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, eol - pos);
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t v = line.find_first_not_of(' ', colon + 1);
        // A header sent twice keeps its last value.
        reply.headers[name] = v == std::string::npos ? "" : line.substr(v);
        pos = eol + 2;
    }
    reply.body = raw.substr(end + 4);
    auto cl = reply.headers.find("content-length");
    if (cl != reply.headers.end()) {
        // With 100 bytes announced and 40 received, this is true.
        reply.closedEarly = reply.body.size() < std::strtoull(cl->second.c_str(), nullptr, 10);
    }
    return reply;
}

// Each line in extraHeaders must bring its own CRLF, since the next header follows directly.
Reply Get(int port, const std::string& target, const std::string& extraHeaders) {
    return Send(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\n" + extraHeaders + "Connection: close\r\n\r\n");
}

Reply Post(int port, const std::string& target, const std::string& body,
           const std::string& contentType) {
    return Send(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace servers_test
