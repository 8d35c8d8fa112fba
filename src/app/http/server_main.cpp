/*
 * Reads a server program's command line and runs the server until it is told to stop. The program
 * steps an ArgReader through argv and offers each flag to ReadServerOption, which pulls its value
 * from the same reader; flags it declines are left to the program. The filled options go to
 * RunServer, which sets up the signals, starts the server and waits. Bad arguments end the process
 * with status 2, while a server that cannot start makes RunServer return 1.
 */
#include "app/http/server_main.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "engine/log.h"
#include "engine/startup.h"

namespace tavorix::http {

ArgReader::ArgReader(int argc, char** argv, std::string program, std::string usage)
    : argc_(argc), argv_(argv), program_(std::move(program)), usage_(std::move(usage)) {}

bool ArgReader::Next() {
    if (++i_ >= argc_) return false;
    flag_ = argv_[i_];
    if (flag_ == "--help" || flag_ == "-h") {
        std::fputs(usage_.c_str(), stdout);
        std::exit(0);
    }
    if (flag_ == "--version") {
        std::printf("%s %s\n", program_.c_str(), engine::GameVersion());
        std::exit(0);
    }
    return true;
}

std::string ArgReader::Value() {
    // The check comes before the step, so flag_ still names the option in the message.
    if (i_ + 1 >= argc_) Fail("missing value for " + flag_);
    return argv_[++i_];
}

long long ArgReader::Number(long long min, long long max) {
    const std::string v = Value();
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "12x" leaves end on the x. An empty
    // value leaves end on the terminator and needs its own test.
    if (v.empty() || *end != '\0' || n < min || n > max) {
        Fail("bad value " + v + " for " + flag_ + " (" + std::to_string(min) + " to " +
             std::to_string(max) + ")");
    }
    return n;
}

void ArgReader::Fail(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\n%s", program_.c_str(), why.c_str(), usage_.c_str());
    std::exit(2);
}

bool ReadServerOption(ArgReader& args, Server::Options& o) {
    const std::string& f = args.Flag();
    if (f == "--host") {
        o.host = args.Value();
    } else if (f == "--threads") {
        o.threads = static_cast<unsigned>(args.Number(1, 256));
    } else if (f == "--max-connections") {
        o.maxConnections = static_cast<unsigned>(args.Number(1, 100000));
    } else if (f == "--max-per-ip") {
        o.maxConnectionsPerIp = static_cast<unsigned>(args.Number(0, 100000));
    } else if (f == "--header-timeout") {
        o.headerTimeoutSeconds = static_cast<unsigned>(args.Number(1, 3600));
    } else if (f == "--body-timeout") {
        o.bodyTimeoutSeconds = static_cast<unsigned>(args.Number(1, 3600));
    } else if (f == "--idle-timeout") {
        o.idleTimeoutSeconds = static_cast<unsigned>(args.Number(1, 3600));
    } else if (f == "--max-body") {
        o.maxBodyBytes = static_cast<size_t>(args.Number(0, 1LL << 32));
    } else if (f == "--quiet") {
        o.accessLog = false;
    } else {
        // No value has been consumed here, so the caller can still read one for its own flag.
        return false;
    }
    return true;
}

int PortOfUrl(const std::string& url) {
    const auto scheme = url.find("://");
    const auto hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    auto hostEnd = url.find('/', hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    // A bracketed IPv6 host has colons of its own.
    auto portSearch = url.rfind(']', hostEnd);
    portSearch = portSearch == std::string::npos || portSearch < hostStart ? hostStart : portSearch;
    const auto colon = url.find(':', portSearch);
    if (colon != std::string::npos && colon < hostEnd) {
        return std::stoi(url.substr(colon + 1, hostEnd - colon - 1));
    }
    return url.compare(0, 8, "https://") == 0 ? 443 : 80;
}

int RunServer(Server::Options options, const std::function<void(Server&)>& setup) {
    // The stop signals are taken by sigwait below, never by a handler on some server thread;
    // a client that hangs up must not kill the process either.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit the signal mask, so the block has to be in place before the server
    // starts its threads; otherwise one of them could take the signal and end the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const std::string name = options.name;
    Server server(std::move(options));
    setup(server);
    try {
        server.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 1;
    }
    const std::string host = server.GetOptions().host;
    const bool v6 = host.find(':') != std::string::npos;
    std::printf("listening on http://%s%s%s:%d/\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "",
                server.Port());
    // Output to a pipe is block-buffered, so without the flush a program waiting for the address
    // would not see it while the server runs.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    engine::LogInfoF(name, ": stopping on signal ", sig);
    server.Stop();
    engine::LogInfoF(name, ": stopped");
    return 0;
}

}  // namespace tavorix::http
