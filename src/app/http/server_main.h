#pragma once
// What both server programs share around the HTTP layer: reading the command line, the options
// every server has, and a main loop that prints the address, serves until SIGTERM or SIGINT and
// then stops cleanly.
//
//   http::ArgReader args(argc, argv, "tavorix-x-server", usage);
//   while (args.Next()) {
//       if (http::ReadServerOption(args, serverOptions)) continue;
//       if (args.Flag() == "--root") root = args.Value(); else args.Fail("unknown option");
//   }
//   return http::RunServer(serverOptions, [&](http::Server& s) { s.Route(...); });
#include <functional>
#include <string>

#include "app/http/http_server.h"

// The help lines of the options ReadServerOption understands.
#define TAVORIX_SERVER_OPTIONS_HELP                                                           \
    "  --host ADDR           numeric address to listen on (default 127.0.0.1)\n"              \
    "  --threads N           event-loop threads (default 4)\n"                                \
    "  --max-connections N   open connections at most (default 1000)\n"                       \
    "  --max-per-ip N        open connections per client address (default 0: no limit)\n"     \
    "  --header-timeout S    seconds a client has to send a request head (default 10)\n"      \
    "  --body-timeout S      seconds a client has to send a request body (default 30)\n"      \
    "  --idle-timeout S      seconds of silence before a connection is closed (default 30)\n" \
    "  --max-body BYTES      largest request body (default 1048576)\n"                        \
    "  --quiet               no line per request on standard error\n"                         \
    "  --version             the server's version\n"                                          \
    "  --help                this text\n"

namespace tavorix::http {

class ArgReader {
public:
    ArgReader(int argc, char** argv, std::string program, std::string usage);
    // Moves to the next option; prints the usage (--help) or the version (--version) and exits 0.
    bool Next();
    const std::string& Flag() const { return flag_; }
    // The option's value; exits with the usage when it is missing.
    std::string Value();
    long long Number(long long min, long long max);
    [[noreturn]] void Fail(const std::string& why) const;

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    std::string flag_;
    std::string program_;
    std::string usage_;
};

bool ReadServerOption(ArgReader& args, Server::Options& o);

// The port of an address such as "http://127.0.0.1:8765/x" (80 or 443 when none is written).
int PortOfUrl(const std::string& url);

// Builds the server with `setup`, listens, prints "listening on http://HOST:PORT/" on standard
// output, serves until SIGTERM or SIGINT, stops and returns the exit status.
int RunServer(Server::Options options, const std::function<void(Server&)>& setup);

}  // namespace tavorix::http
