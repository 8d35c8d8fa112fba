// Load and durability run of tavorix-game-server, outside CI: simulated players each log in,
// read their save and upload newer ones concurrently, on loopback only, against SQLite and a
// throw-away PostgreSQL. Prints requests per second and p50/p99 latency, then checks that
// every update answered "200" is stored. With --kill the server is killed with SIGKILL halfway
// and started again on the same database; players retry what failed meanwhile. With --hostile
// the run is instead eight players at once uploading saves of a few KB that inflate to 8 MB of
// nesting (an open one and a closed one with a version), and it prints the server's resident
// memory at its peak and after.
//
//   build/bench/bench_game_server_load [--backend sqlite|postgresql|both] [--players 1000]
//                                      [--clients 64] [--updates 3] [--kill] [--hostile]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/game_server/save_codec.h"
#include "app/http/http_server.h"
#include "servers/postgres_support.h"
#include "servers/server_support.h"

using namespace servers_test;
using nlohmann::json;

namespace {

// Each player is handled by one client thread, and the main thread reads it only after joining
// them, so the fields need no lock. Versions start at 1, so version v is at sent[v - 1], and acked
// stays -1 when no update was acknowledged.
struct Player {
    std::string id;
    int acked = -1;                 // highest version answered "200"
    std::vector<std::string> sent;  // per_data by version
};

// The result code inside the JSON body, which is separate from the HTTP status. A body that is not
// a JSON object, or has no head, gives an empty string, so it matches neither "200" nor "400".
std::string Code(const Reply& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("head")) return "";
    return j["head"]["code"].get<std::string>();
}

// failures counts tries that got no HTTP 200, while requests counts only the answered ones. lost
// also includes players who never got an id, and those are not in checked.
struct RunResult {
    size_t requests = 0, failures = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0;
    int lost = 0, checked = 0;
};

// Runs one backend from start to check: starts the database and server, lets the clients work
// through the players, optionally kills the server, then reads every save back. The locals are
// destroyed in reverse order, so the server goes before PostgreSQL and the temporary folder goes
// last.
RunResult Run(const std::string& backend, int players, int clients, int updates, bool kill) {
    RunResult res;
    TempDir tmp;
    std::unique_ptr<PostgresProcess> pg;
    std::vector<std::string> args{"--data-dir", (tmp.Path() / "data").string(),
                                  "--quiet",    "--max-connections",
                                  "4000",       "--threads",
                                  "4",          "--max-per-ip",
                                  "0"};
    if (backend == "postgresql") {
        pg = std::make_unique<PostgresProcess>();
        if (!pg->Running()) {
            std::fprintf(stderr, "postgresql: %s\n", pg->Error().c_str());
            res.failures = 1;
            return res;
        }
        // Kept in args, so a server started again after the kill opens the same database as the
        // first one.
        args.push_back("--db");
        args.push_back(pg->Url());
    }
    const fs::path bin = ServerBinary("tavorix-game-server");
    auto server = std::make_unique<ServerProcess>(bin, args, tmp.Path() / "server.log");
    // Atomic because the main thread replaces it after a restart while client threads read it for
    // each try.
    std::atomic<int> port{server->Port()};
    std::mutex serverMutex;

    std::vector<Player> all(static_cast<size_t>(players));
    std::atomic<int> next{0}, done{0};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<size_t> failures{0};

    // One request, retried (for the kill run) until it gets an answer.
    auto ask = [&](std::vector<double>& lat, auto&& send) -> Reply {
        // The port is read again on every try, so a client moves to the restarted server by
        // itself. With 20 ms between tries, 200 tries cover at least 4 seconds of outage; after
        // that the caller gets an empty reply.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto t0 = std::chrono::steady_clock::now();
            Reply r = send(port.load());
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            // Any HTTP 200 ends the retries, even when the code in the body is a refusal. Only the
            // successful try is timed, so an outage shows up in the failures and the total time,
            // not in the percentiles.
            if (r.status == 200) {
                lat.push_back(ms);
                return r;
            }
            ++failures;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Reply{};
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Each thread appends to its own vector, so recording a latency takes no lock; they
            // are merged after the join.
            auto& lat = latencies[static_cast<size_t>(c)];
            // The shared counter hands out each player index once, so a faster client simply takes
            // more players. A thread ends when it draws an index at or past the number of players.
            for (int i; (i = next++) < players;) {
                Player& p = all[static_cast<size_t>(i)];
                const std::string openid = "load-" + std::to_string(i);
                Reply r = ask(lat, [&](int pt) {
                    return Post(pt, "/third", "openid=" + openid + "&user_name=P");
                });
                const json j = json::parse(r.body, nullptr, false);
                // The parse does not throw; a body that is not JSON leaves the id empty, and the
                // check at the end counts that player as lost.
                if (!j.is_object()) continue;
                p.id = j["data"]["user"]["user_id"];
                ask(lat, [&](int pt) {
                    return Get(pt, "/user/msg?user_id=" + p.id + "&aim_user_id=" + p.id);
                });
                for (int v = 1; v <= updates; ++v) {
                    // The version and the coins make every save distinct: player 7 at version 3
                    // carries 307 coins. The comparison at the end can therefore tell one version
                    // from another.
                    const std::string perData = tavorix::gameserver::CompressSave(json{
                        {"isUpdate", false},
                        {"version", v},
                        {"person", {{"coin", v * 100 + i}}}}.dump());
                    // Stored before the request goes out, so the entry exists whether or not an
                    // answer comes back.
                    p.sent.push_back(perData);
                    Reply u = ask(lat, [&](int pt) {
                        // per_data travels in a form body, where characters such as + and & have
                        // their own meaning, so it is percent-encoded.
                        return Post(pt, "/userupdate",
                                    "user_id=" + p.id +
                                        "&per_data=" + tavorix::http::PercentEncode(perData));
                    });
                    if (Code(u) == "200") p.acked = v;
                }
                ++done;
            }
        });
    }
    if (kill) {
        while (done < players / 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(serverMutex);
        // SIGKILL cannot be caught, so the server gets no chance to flush or close anything: what
        // it acknowledged must already be in the database.
        server->Stop(SIGKILL);
        std::printf("  killed the server with SIGKILL after %d players\n", done.load());
        server = std::make_unique<ServerProcess>(bin, args, tmp.Path() / "server.log");
        port = server->Port();
        std::printf("  restarted on port %d\n", port.load());
    }
    for (auto& t : threads) t.join();
    res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> merged;
    for (auto& l : latencies) merged.insert(merged.end(), l.begin(), l.end());
    std::sort(merged.begin(), merged.end());
    res.requests = merged.size();
    res.failures = failures;
    if (!merged.empty()) {
        // With the default 1000 players and 3 updates there are 5000 answers (login, read and
        // three uploads each), so the median is entry 2500 and p99 is entry 4950 of the sorted
        // list.
        res.p50 = merged[merged.size() / 2];
        res.p99 = merged[std::min(merged.size() - 1, merged.size() * 99 / 100)];
    }
    // Every acknowledged update is there (a later one that was stored but never answered may
    // stand in its place).
    for (const Player& p : all) {
        if (p.id.empty()) {
            ++res.lost;
            continue;
        }
        const Reply r = Get(port, "/user/msg?user_id=" + p.id + "&aim_user_id=" + p.id);
        const json j = json::parse(r.body, nullptr, false);
        ++res.checked;
        // -2 lies below the initial acked of -1, so an unreadable answer fails the check even for
        // a player with no acknowledged update.
        const int64_t stored = j.is_object() ? j["data"]["version"].get<int64_t>() : -2;
        // With acked at 3, a stored version 2 is a loss, version 4 passes, and version 3 must also
        // match sent[2] exactly. Below 1 nothing was acknowledged, so there is no text to compare.
        const bool ok = stored >= p.acked &&
                        (p.acked < 1 || stored > p.acked ||
                         j["data"]["per_data"] == p.sent[static_cast<size_t>(p.acked - 1)]);
        if (!ok) ++res.lost;
    }
    server->Stop();
    return res;
}

// VmHWM and VmRSS of a process, in MB.
std::pair<double, double> ResidentMb(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    double peak = 0, now = 0;
    if (!f) return {0, 0};
    char line[256];
    // The two values are on separate lines of the status file, given in kB: 51200 kB becomes 50
    // MB. A value whose line is not found stays 0.
    while (std::fgets(line, sizeof line, f)) {
        long kb = 0;
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) peak = kb / 1024.0;
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) now = kb / 1024.0;
    }
    std::fclose(f);
    return {peak, now};
}

// Returns 0 only when all uploads are answered with code "400". The memory figures are printed for
// the reader and do not affect the result.
int Hostile(const std::string& backend) {
    TempDir tmp;
    std::unique_ptr<PostgresProcess> pg;
    std::vector<std::string> args{"--data-dir", (tmp.Path() / "data").string(), "--quiet"};
    if (backend == "postgresql") {
        pg = std::make_unique<PostgresProcess>();
        if (!pg->Running()) {
            std::fprintf(stderr, "postgresql: %s\n", pg->Error().c_str());
            return 1;
        }
        args.push_back("--db");
        args.push_back(pg->Url());
    }
    ServerProcess server(ServerBinary("tavorix-game-server"), args, tmp.Path() / "server.log");
    const int port = server.Port();
    // Twice 4194272 brackets plus the 18 other characters of the closed document make 8388562
    // bytes, 46 short of 8 MiB. The open one is exactly 8388608 bytes.
    const size_t depth = (4u << 20) - 32;  // inflated, just under the 8 MB cap
    const std::string open = tavorix::gameserver::CompressSave(std::string(8u << 20, '['));
    const std::string closed = tavorix::gameserver::CompressSave(
        R"({"version":5,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
    std::printf("  uploads of %zu and %zu bytes (8 MB inflated)\n", open.size(), closed.size());
    const auto before = ResidentMb(server.Pid());
    // All logins happen before the threads start, so the threads only read ids.
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        const Reply r =
            Post(port, "/third", "openid=hostile-" + std::to_string(i) + "&user_name=H");
        ids.push_back(json::parse(r.body)["data"]["user"]["user_id"]);
    }
    std::atomic<int> refused{0};
    const auto t0 = std::chrono::steady_clock::now();
    // Eight uploads run at once, four of each kind (odd players send the closed document), and the
    // join makes each round wait for the last: 3 rounds of 8 give the 24 expected refusals.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                const std::string& perData = i % 2 ? closed : open;
                const Reply r = Post(port, "/userupdate",
                                     "user_id=" + ids[size_t(i)] +
                                         "&per_data=" + tavorix::http::PercentEncode(perData));
                if (Code(r) == "400") ++refused;
            });
        }
        for (auto& t : threads) t.join();
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The peak is the highest since the server started, so one reading after the rounds covers
    // them all.
    const auto after = ResidentMb(server.Pid());
    std::printf(
        "  %d of 24 uploads refused in %.2f s; resident before %.1f MB, peak %.1f MB, "
        "after %.1f MB\n",
        refused.load(), secs, before.second, after.first, after.second);
    server.Stop();
    return refused == 24 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string backend = "both";
    int players = 1000, clients = 64, updates = 3;
    bool kill = false, hostile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves i past it. A missing value gives an empty string,
        // which atoi reads as 0, so the limits below turn it into 1 for the numeric options.
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--backend")
            backend = value();
        else if (a == "--players")
            players = std::max(1, std::atoi(value().c_str()));
        else if (a == "--clients")
            clients = std::clamp(std::atoi(value().c_str()), 1, 512);
        else if (a == "--updates")
            updates = std::clamp(std::atoi(value().c_str()), 1, 100);
        else if (a == "--kill")
            kill = true;
        else if (a == "--hostile")
            hostile = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--backend sqlite|postgresql|both] [--players N] "
                         "[--clients N] [--updates N] [--kill] [--hostile]\n",
                         argv[0]);
            return 2;
        }
    }
    int status = 0;
    for (const std::string b : {"sqlite", "postgresql"}) {
        if (backend != "both" && backend != b) continue;
        // This mode replaces the load run, so the player, client, update and kill options have no
        // effect on it.
        if (hostile) {
            std::printf("%s: eight concurrent hostile save uploads, three rounds\n", b.c_str());
            std::fflush(stdout);
            status |= Hostile(b);
            continue;
        }
        std::printf("%s: %d players, %d clients, login + read + %d updates each%s\n", b.c_str(),
                    players, clients, updates, kill ? ", SIGKILL halfway" : "");
        std::fflush(stdout);
        const RunResult r = Run(b, players, clients, updates, kill);
        std::printf(
            "  %zu answered requests in %.2f s: %.0f requests/s, p50 %.2f ms, p99 %.2f ms, "
            "%zu failed tries\n",
            r.requests, r.seconds, r.seconds > 0 ? r.requests / r.seconds : 0.0, r.p50, r.p99,
            r.failures);
        std::printf("  checked %d players: %d acknowledged updates lost\n", r.checked, r.lost);
        // The second test catches a run that never got going: when PostgreSQL does not start,
        // nothing is lost but nothing is checked either. status is only ever raised, so a later
        // backend cannot hide an earlier failure.
        if (r.lost > 0 || r.checked != players) status = 1;
    }
    return status;
}
