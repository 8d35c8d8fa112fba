#pragma once
// What both server programs share around the HTTP layer: the command line (through the one
// reader every executable uses), the options every server has, and a main loop that prints the
// address, serves until SIGTERM or SIGINT and then stops cleanly.
//
//   if (auto rc = http::ParseCommandLine(argc, argv, "tavorix-x-server", usage,
//                                        serverOptions, [&](engine::CommandLine& cl) {
//           if (cl.Is("--root")) root = cl.Value(); else cl.Unknown();
//       }))
//       return *rc;                                 // --help, --version or a usage error (2)
//   return http::RunServer(serverOptions, [&](http::Server& s) { s.Route(...); });
#include <functional>
#include <optional>
#include <string>

#include "app/http/http_server.h"
#include "engine/command_line.h"

// The help lines of the options ReadServerOption understands.
#define TAVORIX_SERVER_OPTIONS_HELP                                                           \
    "  --host ADDR           numeric address to listen on (default 127.0.0.1)\n"              \
    "  --threads N           event-loop threads (default 4)\n"                                \
    "  --max-connections N   open connections at most (default 1000)\n"                       \
    "  --max-per-ip N        connections per client address (default 100; 0: none,\n"         \
    "                        for a server behind a load balancer)\n"                          \
    "  --header-timeout S    seconds a client has to send a request head (default 10)\n"      \
    "  --body-timeout S      seconds a client has to send a request body (default 30)\n"      \
    "  --send-timeout S      seconds an answer may go without the client taking any (30)\n"   \
    "  --idle-timeout S      seconds of silence before a connection is closed (default 30)\n" \
    "  --max-body BYTES      largest request body (default 1048576)\n"                        \
    "  --drain-seconds S     at SIGTERM, time the requests in flight get to finish\n"         \
    "                        (default 30; new connections are refused at once)\n"           \
    "  --quiet               no line per request on standard error\n"                         \
    "  --version             the server's version\n"                                          \
    "  --help                this text\n"

namespace tavorix::http {

// Reads the options every server has at the cursor; true when the word was one of them.
bool ReadServerOption(engine::CommandLine& cl, Server::Options& o);

// Walks the command line: --help prints `usage`, --version the version, the server options go
// into `o`, and every other word to `option`, which throws engine::UsageError for one it does not
// know (cl.Unknown()). Returns the exit status when the program is to end here (0 after help or
// version; 2 after a usage error, reported in one line on standard error), else nullopt.
std::optional<int> ParseCommandLine(int argc, char** argv, const char* program,
                                    const std::string& usage, Server::Options& o,
                                    const std::function<void(engine::CommandLine&)>& option);

// The port of an address such as "http://127.0.0.1:8765/x" (80 or 443 when none is written).
int PortOfUrl(const std::string& url);

// Builds the server with `setup`, listens, prints "listening on http://HOST:PORT/" on standard
// output (and tells systemd it is ready when started as a notify service), serves until
// SIGTERM or SIGINT, then drains (Server::Drain with `drainSeconds`) and returns the exit status.
int RunServer(Server::Options options, const std::function<void(Server&)>& setup);

}  // namespace tavorix::http
