/*
 * Carries a server program from its command line to its exit status. ParseCommandLine offers each
 * option first to ReadServerOption, which fills the shared Options, and then to the program's own
 * callback. RunServer takes those options, blocks the stop signals, lets the caller add routes,
 * starts the server and waits on the main thread until a signal begins the drain.
 */
#include "app/http/server_main.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "engine/log.h"
#include "engine/startup.h"

namespace tavorix::http {

bool ReadServerOption(engine::CommandLine& cl, Server::Options& o) {
    if (cl.Is("--host")) {
        o.host = cl.NonEmptyValue();
    } else if (cl.Is("--threads")) {
        o.threads = static_cast<unsigned>(cl.Integer(1, 256));
    } else if (cl.Is("--max-connections")) {
        o.maxConnections = static_cast<unsigned>(cl.Integer(1, 100000));
    } else if (cl.Is("--max-per-ip")) {
        // Zero is accepted here, unlike for the other connection limit, because it switches the
        // limit per address off.
        o.maxConnectionsPerIp = static_cast<unsigned>(cl.Integer(0, 100000));
    } else if (cl.Is("--header-timeout")) {
        o.headerTimeoutSeconds = static_cast<unsigned>(cl.Integer(1, 3600));
    } else if (cl.Is("--body-timeout")) {
        o.bodyTimeoutSeconds = static_cast<unsigned>(cl.Integer(1, 3600));
    } else if (cl.Is("--send-timeout")) {
        o.sendTimeoutSeconds = static_cast<unsigned>(cl.Integer(1, 3600));
    } else if (cl.Is("--idle-timeout")) {
        o.idleTimeoutSeconds = static_cast<unsigned>(cl.Integer(1, 3600));
    } else if (cl.Is("--max-body")) {
        o.maxBodyBytes = static_cast<size_t>(cl.Integer(0, 1LL << 32));
    } else if (cl.Is("--drain-seconds")) {
        o.drainSeconds = cl.Real(0.0, 3600.0);
    } else if (cl.Is("--quiet")) {
        o.accessLog = !cl.Flag();
    } else {
        // False hands the word on, so the caller can try its own options on it.
        return false;
    }
    return true;
}

std::optional<int> ParseCommandLine(int argc, char** argv, const char* program,
                                    const std::string& usage, Server::Options& o,
                                    const std::function<void(engine::CommandLine&)>& option) {
    engine::CommandLine cl(argc, argv);
    try {
        while (cl.Next()) {
            if (cl.Is("--help") || cl.Is("-h")) {
                cl.Flag();
                std::fputs(usage.c_str(), stdout);
                return 0;
            }
            if (cl.Is("--version")) {
                cl.Flag();
                engine::PrintVersion(program);
                return 0;
            }
            // Shared options come before the program's callback, so a program cannot give --host
            // or --quiet a meaning of its own.
            if (ReadServerOption(cl, o)) continue;
            if (!cl.IsOption()) throw engine::UsageError("unexpected argument '" + cl.Word() + "'");
            option(cl);
        }
    } catch (const engine::UsageError& e) {
        // Only usage errors become status 2; any other exception from the callback goes on to the
        // caller.
        std::fprintf(stderr, "%s: %s (see --help)\n", program, e.what());
        return 2;
    }
    return std::nullopt;
}

int PortOfUrl(const std::string& url) {
    const auto scheme = url.find("://");
    const auto hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    auto hostEnd = url.find('/', hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    // A bracketed IPv6 host has colons of its own.
    auto portSearch = url.rfind(']', hostEnd);
    // Without a bracket in the host the search starts at the host itself, past the colon of the
    // scheme.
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
    // Must come before any server thread exists, because new threads inherit this mask and sigwait
    // needs the signals blocked. One that arrives during start-up stays pending until sigwait
    // takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Copied before the move below, since the error and log lines still need it.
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
    // Standard output is buffered in blocks when it is a pipe, so without the flush a parent
    // process waiting for the address would not see it.
    std::fflush(stdout);
    // Does nothing unless systemd started us as a Type=notify service.
    sd_notifyf(0, "READY=1\nSTATUS=listening on %s port %d", host.c_str(), server.Port());
    int sig = 0;
    sigwait(&stopSignals, &sig);
    const double drain = server.GetOptions().drainSeconds;
    engine::LogInfoF(name, ": stopping on signal ", sig, ", requests in flight get ", drain, " s");
    // Sent before the drain, which can last up to drainSeconds, so systemd knows of the stop while
    // requests are still finishing.
    sd_notify(0, "STOPPING=1");
    const size_t cut = server.Drain(drain);
    engine::LogInfoF(name, ": stopped", cut ? " (" + std::to_string(cut) + " cut)" : "");
    return 0;
}

}  // namespace tavorix::http
