/*
 * Runs a private PostgreSQL by calling its command-line tools through the shell. The constructor
 * finds the tools, makes a folder, creates the cluster and starts it, and stops at the first
 * failure with error_ set. The address is therefore only useful once Running() is true. Data, logs
 * and socket all live in dir_, which the destructor removes after stopping the server.
 */
#include "servers/postgres_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace servers_test {
namespace fs = std::filesystem;

namespace {

fs::path FindBin() {
    fs::path best;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        // best ends in "bin", so its parent is what compares with another version folder. A
        // missing directory only sets ec and leaves the result empty.
        if (fs::exists(e.path() / "bin/initdb") && e.path() > best.parent_path())
            best = e.path() / "bin";
    }
    return best;
}

// Binding to port 0 lets the kernel choose. The port is free again on return, so another process
// may take it first; hence the retries below.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace

// Needs dir_ to exist, as the output is appended to a log there.
int PostgresProcess::Run(const std::string& command) {
    std::string line = command;
    if (geteuid() == 0) line = "runuser -u postgres -- " + command;
    return std::system((line + " >>" + (dir_ / "commands.log").string() + " 2>&1").c_str());
}

PostgresProcess::PostgresProcess() {
    bin_ = FindBin();
    if (bin_.empty()) {
        error_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
        return;
    }
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("tavorix-pg-" + std::to_string(rd()));
    fs::create_directories(dir_);
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (!pw) {
            error_ = "running as root and there is no postgres user";
            return;
        }
        // Must come before initdb, which runs as postgres and writes here.
        if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            error_ = "cannot hand the folder to postgres";
            return;
        }
    }
    const fs::path data = dir_ / "data";
    if (Run((bin_ / "initdb").string() + " -D " + data.string() +
            " -U tavorix --auth=trust -E UTF8 --no-sync") != 0) {
        error_ = "initdb failed; see " + (dir_ / "commands.log").string();
        return;
    }
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        port_ = FreePort();
        // With -w the command waits until the server is ready, for at most 60 seconds.
        running_ = Run((bin_ / "pg_ctl").string() + " -D " + data.string() + " -l " +
                       (dir_ / "server.log").string() + " -w -t 60 -o \"-p " +
                       std::to_string(port_) + " -k " + dir_.string() +
                       " -c listen_addresses=127.0.0.1 -c max_connections=200\" start") == 0;
    }
    if (!running_) error_ = "pg_ctl start failed; see " + (dir_ / "server.log").string();
}

PostgresProcess::~PostgresProcess() {
    if (running_)
        Run((bin_ / "pg_ctl").string() + " -D " + (dir_ / "data").string() + " -m fast -w stop");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string PostgresProcess::Url() const {
    // No password is needed, because initdb set up trust authentication for this user.
    return "postgresql://tavorix@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

}  // namespace servers_test
