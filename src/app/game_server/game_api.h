#pragma once
// The endpoints of tavorix-game-server, installed on an HTTP server over a Storage.
//
//   POST /third        openid, user_name  -> {"head":{"code":"200"},"data":{"user":{"user_id":..}}}
//   POST /             imei, user_name    -> the same (quick login by device)
//   GET  /user/msg?user_id=ID&aim_user_id=ID -> {"head":..,"data":{"per_data":"..","version":N}}
//   POST /userupdate   user_id, per_data  -> {"head":..,"data":{"version":N}}
//   GET  /health, GET /ip, GET /geo/ADDR/json/ (also /ADDR/json/)
//   POST /identity/login -> access token; GET /identity/me?fields=id,name,picture{url}
//   GET  /identity/platform/me, /identity/avatar/ID.png; POST /analytics (JSON event batch)
//
// Every answer of the game's endpoints is a JSON object whose "head" → "code" is "200" on
// success and another code otherwise ("400" bad field, "403" another player's save, "404" no
// such account, "409" older save version, "413" save too large, "500" storage failure).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/game_server/storage.h"
#include "app/http/http_server.h"

namespace tavorix::gameserver {

struct ApiOptions {
    size_t maxSaveBytes = 256 * 1024;
    std::string defaultCountry = "US";  // for private and loopback addresses
    std::string geoipFile = "/usr/share/GeoIP/GeoIP.dat";
    std::string geoipV6File = "/usr/share/GeoIP/GeoIPv6.dat";
    std::string publicUrl;  // where clients reach this server, for avatar addresses
    // Proxies in front of this server (--trust-forwarded-for N): the caller is the address N
    // entries from the right of X-Forwarded-For. 0: the connection's own peer.
    unsigned trustForwardedHops = 0;
    size_t maxEventsPerBatch = 500;
};

class GameApi {
public:
    GameApi(Storage& storage, ApiOptions options);
    ~GameApi();
    void Install(http::Server& server);
    // "" when the address has no known country.
    std::string CountryOf(const std::string& address) const;

private:
    http::Response ThirdLogin(const http::Request& req);
    http::Response QuickLogin(const http::Request& req);
    http::Response UserMsg(const http::Request& req);
    http::Response UserUpdate(const http::Request& req);
    http::Response Ip(const http::Request& req) const;
    http::Response Geo(const http::Request& req, const std::string& address) const;
    http::Response SandboxLogin(const http::Request& req);
    http::Response GraphMe(const http::Request& req);
    http::Response PlatformMe(const http::Request& req);
    http::Response Analytics(const http::Request& req);
    std::string Caller(const http::Request& req) const;

    Storage& storage_;
    ApiOptions options_;
    std::unique_ptr<struct GeoDb> geo_;
};

// The client address of an X-Forwarded-For list behind `hops` proxies of ours: the entry `hops`
// from the right (the farthest proxy's view), or the first entry when there are fewer. nullopt
// when hops is 0 or that entry is not a numeric address.
std::optional<std::string> ForwardedClient(std::string_view header, unsigned hops);

// Ids made by this server: 32 lower-case hexadecimal digits.
bool ValidUserId(const std::string& id);
// Login keys and names from clients: bounded, without control characters.
bool ValidText(const std::string& s, size_t maxBytes, bool allowEmpty);

}  // namespace tavorix::gameserver
