// The world boards' costs, outside CI. Two figures:
//  - the verifier's throughput: bot runs of the built-in levels recorded with tavorix-tool, each
//    verified as the game server verifies a submission (tavorix-tool verify in a child process
//    with its limits, the content tree linked into a fresh folder), one at a time on one core
//    (pin the run with taskset -c N for a clean figure) or --parallel K at once;
//  - a board read at --scores stored scores (default 1,000,000) on one level of a throw-away
//    PostgreSQL (and --sqlite for the embedded file): the top 100 alone, and the top 100 with an
//    account's rank and five neighbours either side, for accounts near the top, in the middle and
//    at the bottom; median and 99th percentile over --reads reads each.
//
//   build/bench/bench_score_boards [--replays 20] [--parallel 1] [--scores 1000000] [--reads 200]
//                                  [--sqlite] [--skip-verify] [--skip-board]
#include <libpq-fe.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/game_server/score_store.h"
#include "app/game_server/storage.h"
#include "app/game_server/verifier.h"
#include "servers/postgres_support.h"
#include "servers/server_support.h"

using namespace servers_test;
using namespace tavorix::gameserver;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string Sha256File(const fs::path& p) {
    const std::string bytes = ReadFile(p);
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        hex += b;
    }
    return hex;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

json Verify(int replays, int parallel) {
    TempDir tmp;
    const fs::path build(TAVORIX_BUILD_DIR);
    const std::string tool = tavorix_test::ToolBin();
    const std::string config = std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json";
    struct Job {
        ScoreSubmission sub;
        std::string replay;
    };
    std::vector<Job> jobs;
    const int levels[] = {1001, 2001};
    for (int i = 0; i < replays; ++i) {
        const fs::path dir = tmp.Path() / ("play" + std::to_string(i));
        const int level = levels[i % 2];
        const auto r = RunProgram({tool, "--config", config, "--resource-root",
                                   (build / "resources").string(), "--data-dir", dir.string(),
                                   "simulate", "--level-id", std::to_string(level), "--bot", "human",
                                   "--seed", std::to_string(100 + i), "--save-replay"});
        if (r.exitCode != 0) throw std::runtime_error("simulate failed: " + r.err);
        Job j;
        j.replay = ReadFile(dir / "Replays/run-000001.json");
        const json rec = json::parse(j.replay);
        const json& res = rec["result"];
        j.sub.levelHash = Sha256File(build / "resources/Level" /
                                     (rec["song"].get<std::string>() + "-hard.json"));
        j.sub.claim = {level, res["Score"].get<int>(), res["Star"].get<int>(),
                       res["Crown"].get<int>()};
        jobs.push_back(std::move(j));
    }
    VerifierOptions o;
    o.tool = tool;
    o.content = build / "content-server";
    o.resourceRoot = build / "resources";
    o.config = config;
    o.workDir = tmp.Path();
    std::atomic<size_t> next{0};
    std::atomic<int> listed{0};
    std::vector<double> each(jobs.size());
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
                const ChildVerdict v = RunVerifierChild(o, jobs[i].sub, jobs[i].replay);
                each[i] = v.seconds;
                if (v.verdict.listed) ++listed;
                else std::fprintf(stderr, "replay %zu: %s %s\n", i, v.verdict.code.c_str(),
                                  v.verdict.detail.c_str());
            }
        });
    for (auto& t : threads) t.join();
    const double wall = Seconds(Clock::now() - start);
    std::sort(each.begin(), each.end());
    return {{"replays", jobs.size()},
            {"listed", listed.load()},
            {"parallel", parallel},
            {"seconds", wall},
            {"replaysPerSecond", double(jobs.size()) / wall},
            {"replaysPerSecondPerProcess", double(jobs.size()) / wall / parallel},
            {"medianSecondsEach", each[each.size() / 2]}};
}

struct Pg {
    PGconn* c;
    explicit Pg(const std::string& url) : c(PQconnectdb(url.c_str())) {}
    ~Pg() { PQfinish(c); }
    void Exec(const std::string& sql) {
        PGresult* r = PQexec(c, sql.c_str());
        const auto st = PQresultStatus(r);
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(why);
    }
};

// Median and 99th percentile of `reads` calls of f, in milliseconds.
template <typename F>
json Latency(int reads, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < reads; ++i) {
        const auto t = Clock::now();
        f(i);
        ms.push_back(Seconds(Clock::now() - t) * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    return {{"medianMs", ms[ms.size() / 2]}, {"p99Ms", ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]}};
}

json BoardReads(bool sqlite, int scores, int reads) {
    TempDir tmp;
    std::unique_ptr<PostgresProcess> pg;
    std::string db;
    if (!sqlite) {
        pg = std::make_unique<PostgresProcess>();
        if (!pg->Running()) throw std::runtime_error("postgresql: " + pg->Error());
        db = pg->Url();
    }
    auto accounts = OpenStorage(db, tmp.Path(), 1);
    const auto fillStart = Clock::now();
    // Accounts named p<i> with ids of 32 hex digits, and one listed score each on level 1001;
    // scores spread over 0..999,999 with ties.
    const std::string fill =
        "INSERT INTO accounts (user_id, login_kind, login_key, user_name, created_at, updated_at) "
        "SELECT lpad(to_hex(i), 32, '0'), 'openid', 'k' || i, 'p' || i, 0, 0 "
        "FROM generate_series(1, " + std::to_string(scores) + ") i; "
        "INSERT INTO scores (level_id, user_id, score, star, crown, tiebreak, submission_id, "
        "listed_at) SELECT 1001, lpad(to_hex(i), 32, '0'), (i::bigint * 7919) % 1000000, 3, 0, -i, i, 0 "
        "FROM generate_series(1, " + std::to_string(scores) + ") i; "
        "INSERT INTO score_levels VALUES (1001, " + std::to_string(scores) + "); "
        "INSERT INTO score_buckets SELECT level_id, score / 256, COUNT(*) FROM scores "
        "GROUP BY level_id, score / 256;";
    if (pg) {
        Pg c(db);
        c.Exec(fill);
        c.Exec("VACUUM ANALYZE");
    } else {
        // SQLite has no generate_series here: a recursive CTE, and printf for the hex ids.
        std::string s = fill;
        auto replace = [&](const std::string& a, const std::string& b) {
            for (size_t at; (at = s.find(a)) != std::string::npos;) s.replace(at, a.size(), b);
        };
        replace("lpad(to_hex(i), 32, '0')", "printf('%032x', i)");
        replace("i::bigint", "i");
        replace("FROM generate_series(1, " + std::to_string(scores) + ") i",
                "FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(scores) + ") SELECT i FROM n)");
        const std::string script = "BEGIN; " + s + " COMMIT; ANALYZE;";
        const auto r = RunProgram({"/usr/bin/sqlite3", (tmp.Path() / "game-server.db").string(),
                                   script});
        if (r.exitCode != 0) throw std::runtime_error("sqlite3: " + r.err);
    }
    const double fillSeconds = Seconds(Clock::now() - fillStart);
    auto store = OpenScoreStore(db, tmp.Path(), 1);
    // Accounts by where they stand: the best score is the id whose (i * 7919) % 10^6 is highest.
    auto idOf = [](int i) {
        char b[40];
        std::snprintf(b, sizeof b, "%032x", i);
        return std::string(b);
    };
    // Read once to find accounts near the top, in the middle and at the bottom.
    json out = {{"backend", pg ? "postgresql" : "sqlite"}, {"scores", scores},
                {"fillSeconds", fillSeconds}};
    out["top100"] = Latency(reads, [&](int) { store->Read(1001, 100, "", 5); });
    int64_t checkRank = 0;
    for (const auto& [name, fraction] :
         std::vector<std::pair<std::string, double>>{{"nearTop", 0.0001}, {"middle", 0.5},
                                                     {"bottom", 0.9999}}) {
        // Ids whose score puts them near that place (score falls as the place rises).
        const int target = int((1.0 - fraction) * 999999);
        std::vector<std::string> ids;
        for (int i = 1; i <= scores && ids.size() < 20; ++i)
            if (std::abs((int64_t(i) * 7919) % 1000000 - target) < 200) ids.push_back(idOf(i));
        if (ids.empty()) continue;
        out[name] = Latency(reads, [&](int k) {
            const tavorix::gameserver::Board b = store->Read(1001, 100, ids[size_t(k) % ids.size()], 5);
            checkRank = b.own ? b.own->rank : -1;
        });
        out[name]["rankSeen"] = checkRank;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int replays = 20, parallel = 1, scores = 1000000, reads = 200;
    bool sqlite = false, skipVerify = false, skipBoard = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--replays") replays = std::max(1, value());
        else if (a == "--parallel") parallel = std::max(1, value());
        else if (a == "--scores") scores = std::max(1, value());
        else if (a == "--reads") reads = std::max(1, value());
        else if (a == "--sqlite") sqlite = true;
        else if (a == "--skip-verify") skipVerify = true;
        else if (a == "--skip-board") skipBoard = true;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    try {
        json out;
        if (!skipVerify) out["verify"] = Verify(replays, parallel);
        if (!skipBoard) out["board"] = BoardReads(sqlite, scores, reads);
        std::printf("%s\n", out.dump(1).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_score_boards: %s\n", e.what());
        return 1;
    }
    return 0;
}
