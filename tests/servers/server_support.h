#pragma once
// Shared helpers of the server tests: temporary folders, running a server program on a free
// port of 127.0.0.1 and talking raw HTTP to it, so every byte a test sends reaches the server
// exactly as written.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/process_support.h"

namespace servers_test {

namespace fs = std::filesystem;

fs::path BuildDir();
// The program under test; TAVORIX_CONTENT_SERVER_BIN (and so on) in the environment points a run at
// another build (for instance an older server, to see a test fail on it).
fs::path ServerBinary(const std::string& name);

// A fresh folder under the system's temp folder, removed with its contents at the end.
class TempDir : public test_common::TempDir {
public:
    TempDir() : test_common::TempDir("tavorix-servers-") {}
};

using test_common::ProcessResult;
using test_common::RunProgram;

void WriteFile(const fs::path& p, const std::string& bytes);
std::string ReadFile(const fs::path& p);

// A server program started with "--port 0" and the given arguments; the port comes from its
// "listening on http://HOST:PORT/" line. Standard error goes to `logFile`.
class ServerProcess {
public:
    ServerProcess(const fs::path& binary, std::vector<std::string> args, const fs::path& logFile);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    int Port() const { return port_; }
    const std::string& Banner() const { return banner_; }
    pid_t Pid() const { return pid_; }
    // SIGTERM (or the given signal), then the exit status (-1 when killed by a signal).
    int Stop(int signal = 15);
    std::string Log() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool stopped_ = false;
    std::string banner_;
    fs::path logFile_;
};

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool closedEarly = false;  // fewer body bytes than Content-Length announced
};

// One request on a fresh connection ("Connection: close"), read to the end; a reply that never
// comes gives status 0 after `timeoutSeconds`.
Reply Send(int port, const std::string& rawRequest, int timeoutSeconds = 60);
Reply Get(int port, const std::string& target, const std::string& extraHeaders = "");
Reply Post(int port, const std::string& target, const std::string& body,
           const std::string& contentType = "application/x-www-form-urlencoded");
// A socket connected to 127.0.0.1:port with receive and send time-outs, or -1.
int Connect(int port, int timeoutSeconds);

}  // namespace servers_test
