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
#include "app/game_server/storage.h"
#include "app/http/server_main.h"
#include "engine/log.h"
#include "engine/settings.h"

namespace fs = std::filesystem;
using namespace tavorix;

namespace {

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

fs::path DefaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "tavorix-game-server";
    if (const char* h = std::getenv("HOME"); h && *h)
        return fs::path(h) / ".local/share/tavorix-game-server";
    return "tavorix-game-server";
}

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
    server.maxBodyBytes = SIZE_MAX;
    gameserver::ApiOptions api;
    fs::path dataDir = DefaultDataDir();
    std::string db, config, backup;
    std::optional<int> port;
    unsigned connections = 0;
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
            api.trustForwardedHops = static_cast<unsigned>(cl.Integer(0, 16));
        } else {
            cl.Unknown();
        }
    };
    if (auto rc = http::ParseCommandLine(argc, argv, "tavorix-game-server", kUsage, server, option))
        return *rc;
    server.port = port ? *port : DefaultPort(config);
    // Unless set, the body cap follows the save cap: a whole save with its form encoding fits
    // (each byte at most three when escaped), and nothing much larger is read.
    if (server.maxBodyBytes == SIZE_MAX) server.maxBodyBytes = api.maxSaveBytes * 3 + 4096;

    std::unique_ptr<gameserver::Storage> storage;
    try {
        storage = gameserver::OpenStorage(db, dataDir, connections ? connections : server.threads);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavorix-game-server: %s\n", e.what());
        return 1;
    }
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
    gameserver::MeteredStorage metered(*storage);
    std::unique_ptr<gameserver::GameApi> game;
    return http::RunServer(server, [&](http::Server& s) {
        game = std::make_unique<gameserver::GameApi>(metered, api);
        game->Install(s);
        s.Metrics().AddSource([&] { return metered.MetricsText(); });
    });
}
