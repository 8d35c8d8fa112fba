// tavorix-game-server: the game server of save sync (login, save read and update), the lookup
// pair (public-IP echo, country by address), the sandbox identity endpoint of sign-in and the
// analytics intake, on SQLite in its data folder or on PostgreSQL. Run with --help for the
// options; the README lists the endpoints.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/game_server/game_api.h"
#include "app/game_server/metered_storage.h"
#include "app/game_server/score_api.h"
#include "app/game_server/score_store.h"
#include "app/game_server/verifier.h"
#include "app/game_server/storage.h"
#include "app/http/server_main.h"
#include "engine/log.h"
#include "engine/settings.h"

namespace fs = std::filesystem;
using namespace tavorix;

namespace {

// TAVORIX_SERVER_OPTIONS_HELP is joined to the text by the compiler, so it has to be a string
// literal. The defaults named here are plain text, not read from the option structs: whoever
// changes a default has to change its line here too.
const char* kUsage =
    "usage: tavorix-game-server [options]\n"
    "The game server: login, save read and update, IP echo and country lookup, sandbox\n"
    "sign-in and analytics intake, GET /health.\n"
    "  --data-dir DIR        folder of the SQLite database (default\n"
    "                        $XDG_DATA_HOME/tavorix-game-server)\n"
    "  --db ADDRESS          sqlite:FILE (default sqlite:game-server.db in the data folder)\n"
    "                        or postgresql://USER@HOST:PORT/DB for several server processes\n"
    "  --db-connections N    database connections (default: one per thread)\n"
    "  --backup FILE         copy the SQLite database (brought to this server's schema) to\n"
    "                        FILE while other servers may go on using it, then exit\n"
    "  --port N              port, 0 for any free one (default: the port of the\n"
    "                        \"gameServerUrl\" setting)\n"
    "  --config FILE         settings file for the default port\n"
    "  --public-url URL      address clients use for this server (avatar addresses;\n"
    "                        default: http:// and the Host the client asked)\n"
    "  --max-save-bytes N    largest per_data accepted (default 262144)\n"
    "  --default-country CC  country code of private and loopback addresses (default US)\n"
    "  --geoip FILE          country database (default /usr/share/GeoIP/GeoIP.dat)\n"
    "  --trust-forwarded-for N  behind N proxies of yours (nginx alone: 1): the caller is\n"
    "                        the address N entries from the right of X-Forwarded-For\n"
    "                        (default 0: the connection's own address)\n" TAVORIX_SERVER_OPTIONS_HELP;

// A variable that is set but empty counts as unset. With HOME=/home/u and no XDG_DATA_HOME the
// result is /home/u/.local/share/tavorix-game-server; with neither, the folder is relative to the
// working directory, so it depends on where the server is started.
fs::path DefaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "tavorix-game-server";
    if (const char* h = std::getenv("HOME"); h && *h)
        return fs::path(h) / ".local/share/tavorix-game-server";
    return "tavorix-game-server";
}

// Settings that fail to load, or an address that yields no port, are logged and answered with
// 8766, so a missing settings file does not keep the server from starting.
int DefaultPort(const std::string& config) {
    try {
        engine::Settings::Load(config.empty() ? engine::Settings::DefaultPath() : config);
        return http::PortOfUrl(engine::Settings::GetString("gameServerUrl"));
    } catch (const std::exception& e) {
        engine::LogErrorF("no default port from the settings (", e.what(), "), using 8766");
        return 8766;
    }
}

}  // namespace

int main(int argc, char** argv) {
    http::Server::Options server;
    server.name = "game-server";
    // SIZE_MAX stands for "not set on the command line"; it is replaced by a cap worked out from
    // the save size once the options are read.
    server.maxBodyBytes = SIZE_MAX;
    gameserver::ApiOptions api;
    fs::path dataDir = DefaultDataDir();
    std::string db, config, backup;
    std::optional<int> port;
    unsigned connections = 0;
    gameserver::ScoreApiOptions scoreApi;
    gameserver::VerifierOptions verify;
    // Optional, so that an explicit 0 (no verifiers) can be told from an option that was not
    // given.
    std::optional<unsigned> verifierThreads;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    verify.memoryBytes = 0;  // a sanitizer's shadow memory needs terabytes of address space
#endif
    // The tool is looked for beside the running executable, whatever the working directory; if the
    // link cannot be read, it is ./tavorix-tool. This is set before the options are read so that
    // --verifier can replace it. The condition is always true: the if only keeps ec local.
    if (std::error_code ec; true) {
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        verify.tool = (ec ? fs::path(".") : self.parent_path()) / "tavorix-tool";
    }
    // Writes straight into the locals above, so their defaults must be in place before
    // ParseCommandLine runs it.
    auto option = [&](engine::CommandLine& cl) {
        if (cl.Is("--data-dir")) {
            dataDir = cl.NonEmptyValue();
        } else if (cl.Is("--db")) {
            db = cl.NonEmptyValue();
        } else if (cl.Is("--db-connections")) {
            connections = static_cast<unsigned>(cl.Integer(1, 256));
        } else if (cl.Is("--port")) {
            port = static_cast<int>(cl.Integer(0, 65535));
        } else if (cl.Is("--config")) {
            config = cl.NonEmptyValue();
        } else if (cl.Is("--public-url")) {
            api.publicUrl = cl.NonEmptyValue();
        } else if (cl.Is("--max-save-bytes")) {
            api.maxSaveBytes = static_cast<size_t>(cl.Integer(1, 64LL << 20));
        } else if (cl.Is("--default-country")) {
            api.defaultCountry = cl.NonEmptyValue();
        } else if (cl.Is("--geoip")) {
            api.geoipFile = cl.NonEmptyValue();
        } else if (cl.Is("--backup")) {
            backup = cl.NonEmptyValue();
        } else if (cl.Is("--trust-forwarded-for")) {
            // Both APIs get the same hop count, so they agree on which forwarded address is the
            // caller's.
            api.trustForwardedHops = static_cast<unsigned>(cl.Integer(0, 16));
            scoreApi.trustForwardedHops = api.trustForwardedHops;
        } else if (cl.Is("--content")) {
            verify.content = cl.NonEmptyValue();
        } else if (cl.Is("--verifiers")) {
            verifierThreads = static_cast<unsigned>(cl.Integer(0, 256));
        } else if (cl.Is("--verifier")) {
            verify.tool = cl.NonEmptyValue();
        } else if (cl.Is("--verifier-resources")) {
            verify.resourceRoot = cl.NonEmptyValue();
        } else if (cl.Is("--verifier-config")) {
            verify.config = cl.NonEmptyValue();
        } else if (cl.Is("--verify-cpu-seconds")) {
            verify.cpuSeconds = static_cast<unsigned>(cl.Integer(1, 3600));
        } else if (cl.Is("--verify-wall-seconds")) {
            verify.wallSeconds = static_cast<unsigned>(cl.Integer(1, 7200));
        } else if (cl.Is("--verify-memory-mb")) {
            // Megabytes to bytes: 512 becomes 536870912. The largest value, 1 << 20, gives 2^40
            // bytes, which is why the shift is done in 64 bits.
            verify.memoryBytes = uint64_t(cl.Integer(0, 1 << 20)) << 20;
        } else if (cl.Is("--max-replay-bytes")) {
            scoreApi.maxReplayBytes = static_cast<size_t>(cl.Integer(1, 64LL << 20));
        } else if (cl.Is("--score-rate")) {
            scoreApi.perAccountPerMinute = static_cast<unsigned>(cl.Integer(1, 100000));
        } else if (cl.Is("--score-rate-address")) {
            scoreApi.perAddressPerMinute = static_cast<unsigned>(cl.Integer(1, 1000000));
        } else {
            cl.Unknown();
        }
    };
    // A returned value is the exit code and ends the program here; an empty one means go on.
    if (auto rc = http::ParseCommandLine(argc, argv, "tavorix-game-server", kUsage, server, option))
        return *rc;
    // Resolved only after parsing, since --config may follow other options. The test is for
    // presence, so --port 0 is kept, and with any --port the settings file is not read here.
    server.port = port ? *port : DefaultPort(config);
    // Unless set, the body cap follows the save cap: a whole save with its form encoding fits
    // (each byte at most three when escaped), and nothing much larger is read.
    if (server.maxBodyBytes == SIZE_MAX) {
        // With a save cap of 262144 bytes this gives 790528.
        server.maxBodyBytes = api.maxSaveBytes * 3 + 4096;
        // A run's submission: its packed replay, form-encoded, and the few fields beside it.
        server.maxBodyBytesByPath["/scores"] = scoreApi.maxReplayBytes * 3 + 4096;
    }
    // A count given by the user wins, 0 included; otherwise a content folder alone turns on one
    // verifier, and no folder means none.
    verify.threads = verifierThreads ? *verifierThreads : (verify.content.empty() ? 0 : 1);
    if (verify.threads > 0 && verify.content.empty()) {
        std::fprintf(stderr, "tavorix-game-server: --verifiers needs --content DIR\n");
        return 2;
    }
    // Follows the final wall limit, so it must come after parsing: 60 seconds give a lease of 150,
    // well past the longest a run may take.
    verify.leaseSeconds = int64_t(verify.wallSeconds) * 2 + 30;

    // Declared before everything that holds a reference to them, so they are destroyed last.
    std::unique_ptr<gameserver::Storage> storage;
    std::unique_ptr<gameserver::ScoreStore> scores;
    try {
        // Without --db-connections the count is one per server thread. Each store gets its own
        // count, and the score store adds one per verifier: 4 connections and 2 verifiers make 4
        // here and 6 there.
        storage = gameserver::OpenStorage(db, dataDir, connections ? connections : server.threads);
        scores = gameserver::OpenScoreStore(db, dataDir,
                                            (connections ? connections : server.threads) +
                                                verify.threads);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavorix-game-server: %s\n", e.what());
        return 1;
    }
    // Runs before any verifier or listener is started, and ends the program either way.
    if (!backup.empty()) {
        try {
            storage->Backup(backup);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tavorix-game-server: %s\n", e.what());
            return 1;
        }
        std::printf("backed up to %s\n", backup.c_str());
        return 0;
    }
    engine::LogInfoF("game-server: storage ", storage->Backend(),
                     storage->Backend() == "sqlite" ? " in " + dataDir.string() : std::string());
    // Both APIs go through this wrapper, so its metrics cover the storage calls of both; the score
    // store is passed to them unwrapped.
    gameserver::MeteredStorage metered(*storage);
    // These live outside the setup callback because the routes and metric sources go on using them
    // after it returns.
    std::unique_ptr<gameserver::GameApi> game;
    std::unique_ptr<gameserver::ScoreApi> boards;
    std::unique_ptr<gameserver::Verifiers> verifiers;
    if (verify.threads > 0) {
        engine::LogInfoF("game-server: ", verify.threads, " verifier(s) on ", verify.content.string(),
                         " with ", verify.tool.string());
        verifiers = std::make_unique<gameserver::Verifiers>(*scores, verify);
    }
    const int rc = http::RunServer(server, [&](http::Server& s) {
        game = std::make_unique<gameserver::GameApi>(metered, api);
        game->Install(s);
        // The pointer is tested at each call, as it stays null when no verifier threads were asked
        // for.
        boards = std::make_unique<gameserver::ScoreApi>(metered, *scores, scoreApi, [&] {
            if (verifiers) verifiers->Wake();
        });
        boards->Install(s);
        s.Metrics().AddSource([&] { return metered.MetricsText(); });
        s.Metrics().AddSource([&] {
            std::string text = boards->MetricsText();
            if (verifiers) text += verifiers->MetricsText();
            // If the queue length cannot be read, the throw comes before anything is appended, so
            // the gauge is left out whole and the other metrics are still reported.
            try {
                text += "# HELP tavorix_score_queue_length Submissions waiting for a verifier.\n"
                        "# TYPE tavorix_score_queue_length gauge\ntavorix_score_queue_length " +
                        std::to_string(scores->QueueLength()) + "\n";
            } catch (const std::exception&) {
            }
            return text;
        });
    });
    // Ends the verifiers while the score store they refer to still exists.
    verifiers.reset();
    return rc;
}
