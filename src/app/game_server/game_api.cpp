/*
 * Turns HTTP requests into calls on a Storage and writes the results back, mostly as JSON. Install
 * binds paths to handlers, which decode a form, query or JSON body and check its fields before
 * they touch the storage. The game's endpoints reply through Answer, where the outcome stands in
 * the body's "head"; the sandbox identity endpoints use the HTTP status instead. SandboxLogin
 * stores the hash of a new token, and GraphMe and PlatformMe hash the token they receive to find
 * the same identity. Caller and CountryOf answer questions about addresses, the latter from GeoIP
 * databases opened once in the constructor.
 */
#include "app/game_server/game_api.h"

#include <GeoIP.h>
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "app/game_server/save_codec.h"
#include "data/utf8_text.h"
#include "engine/log.h"

namespace tavorix::gameserver {

using nlohmann::json;

// Sole owner of the GeoIP handles. Either pointer stays null when its file is unreadable or does
// not open, so a lookup has to test it first, as CountryOf does. A copy would delete the same
// handles twice; GameApi therefore holds one instance through a unique_ptr.
struct GeoDb {
    GeoIP* v4 = nullptr;
    GeoIP* v6 = nullptr;
    ~GeoDb() {
        if (v4) GeoIP_delete(v4);
        if (v6) GeoIP_delete(v6);
    }
};

namespace {

// Every answer goes out as valid UTF-8 whatever a stored text holds (an account made before
// names were checked): a byte that is not UTF-8 becomes U+FFFD instead of failing the answer.
std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The HTTP status is 200 even for a refusal: the client learns the outcome from head.code, which
// is a text ("400"), not a number. Without a data argument, "data" is an empty object rather than
// null.
http::Response Answer(const std::string& code, const std::string& msg, json data = json::object()) {
    json body = {{"head", {{"code", code}, {"msg", msg}}}, {"data", std::move(data)}};
    return http::Text(200, Dump(body), "application/json");
}

// A JSON body from a client: nothing the endpoints take nests deeper than a few levels, and a
// body of "[[[[..." must not cost a tree of a million arrays. Discarded when it is not JSON or
// nests deeper than that.
json ParseBody(const std::string& body) {
    // The parser reports the outermost container at depth 0, so eight nested levels pass (depths 0
    // to 7) and the opening of a ninth throws.
    constexpr int kMaxDepth = 8;
    // Throwing is what ends the parse. Returning false from the callback would only drop that
    // value while the parser went on through the rest of the body. The final false argument of
    // parse covers syntax errors alone, so this exception still comes out and is caught below.
    struct TooDeep {};
    try {
        return json::parse(
            body,
            [](int depth, json::parse_event_t ev, json&) {
                if ((ev == json::parse_event_t::object_start ||
                     ev == json::parse_event_t::array_start) &&
                    depth >= kMaxDepth)
                    throw TooDeep{};
                return true;
            },
            false);
    } catch (const TooDeep&) {
        return json(json::value_t::discarded);
    }
}

// A field of a form post (or of the query for GET).
std::string Field(const std::map<std::string, std::string>& form, const char* name) {
    // An absent field and an empty one both come back as "". Where the difference matters, as with
    // aim_user_id and fields, the handler asks count() first.
    auto it = form.find(name);
    return it == form.end() ? "" : it->second;
}

// On a body that does not decode, out is left as it was and the caller answers with an error.
bool FormOf(const http::Request& req, std::map<std::string, std::string>& out) {
    auto form = http::ParseForm(req.body);
    if (!form) return false;
    out = std::move(*form);
    return true;
}

// Gives 64 lower-case hexadecimal digits for the 32-byte digest. Sandbox tokens are stored and
// looked up in this form, so a change to the digest or to the letter case would orphan the tokens
// already stored.
std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < n; ++i) {
        // High half of the byte first: 0xaf gives "af".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// Tells addresses that a country database cannot place, so that CountryOf can answer with the
// configured default. A text that is not a numeric address gives false.
bool PrivateAddress(const std::string& a) {
    in_addr v4{};
    if (inet_pton(AF_INET, a.c_str(), &v4) == 1) {
        const uint32_t ip = ntohl(v4.s_addr);
        // In host order a right shift leaves just the network prefix to compare. For the /12
        // block, (172 << 4) | 1 covers 172.16 to 172.31, since the second byte's high half must be
        // 1; for the /10 block, (100 << 2) | 1 covers 100.64 to 100.127.
        return (ip >> 24) == 10 || (ip >> 24) == 127 || (ip >> 24) == 0 ||
               (ip >> 20) == ((172u << 4) | 1) || (ip >> 16) == ((192u << 8) | 168) ||
               (ip >> 16) == ((169u << 8) | 254) || (ip >> 22) == ((100u << 2) | 1);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, a.c_str(), &v6) == 1) {
        const unsigned char* b = v6.s6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6))
            return true;
        if ((b[0] & 0xfe) == 0xfc) return true;  // unique local
        // An IPv4 address in its mapped IPv6 form is judged by the IPv4 rules. The last four bytes
        // are written as dotted text, which the first inet_pton accepts, so the recursion goes one
        // level deep.
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, b + 12, text, sizeof text);
            return PrivateAddress(text);
        }
    }
    return false;
}

// A small solid-colour PNG, the colour taken from the id, so every sandbox player has an avatar
// of their own without any picture shipped.
std::string AvatarPng(const std::string& id) {
    // The checksum serves as a stable hash: the same id gives the same colour on each request, so
    // nothing has to be stored. Its low three bytes become red, green and blue.
    const uint32_t h = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(id.data()), static_cast<uInt>(id.size())));
    const unsigned w = 64;
    std::string raw;
    for (unsigned y = 0; y < w; ++y) {
        // Each PNG row starts with a filter byte, 0 for unfiltered. The raw data is therefore 64 *
        // (1 + 64 * 3) = 12352 bytes.
        raw += '\0';
        for (unsigned x = 0; x < w; ++x) {
            // A filled disc of radius 24 around (32, 32), on light grey. The subtraction is
            // unsigned and wraps for x below 32, but the square comes out right modulo 2^32: x = 0
            // gives 1024, as -32 would.
            const bool ring = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 24 * 24;
            raw += static_cast<char>(ring ? (h & 0xff) : 240);
            raw += static_cast<char>(ring ? ((h >> 8) & 0xff) : 240);
            raw += static_cast<char>(ring ? ((h >> 16) & 0xff) : 240);
        }
    }
    // compressBound gives the worst-case size, so the buffer cannot be too small. compress then
    // writes the real length into zlen, and the string is cut to it.
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::string z(zlen, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    z.resize(zlen);
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // A PNG chunk is length, type, data, checksum. The length counts the data alone, while the
    // checksum covers type and data together, hence the joined td.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string td = type + data;
        return be32(static_cast<uint32_t>(data.size())) + td +
               be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()),
                                                static_cast<uInt>(td.size()))));
    };
    // Width and height, then 8 bits per channel, colour type 2 (RGB without palette or alpha), and
    // the standard compression and filter methods without interlacing. The pixel loop above must
    // keep writing three bytes per pixel to match.
    std::string ihdr = be32(w) + be32(w) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) +
           chunk("IEND", "");
}

}  // namespace

// Upper-case digits are refused rather than folded, so an id has a single accepted spelling.
bool ValidUserId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool ValidText(const std::string& s, size_t maxBytes, bool allowEmpty) {
    if (s.size() > maxBytes || (!allowEmpty && s.empty())) return false;
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20, and make every non-ASCII name fail. The limit above counts bytes, not
    // characters.
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    // Both databases and every answer take text as UTF-8; PostgreSQL refuses anything else.
    return VintrelTools::Utils::IsValidUtf8(s);
}

GameApi::GameApi(Storage& storage, ApiOptions options)
    : storage_(storage), options_(std::move(options)), geo_(std::make_unique<GeoDb>()) {
    // A database that cannot be read is not fatal: the handle stays null, and public addresses of
    // that family then have no known country.
    if (!options_.geoipFile.empty() && access(options_.geoipFile.c_str(), R_OK) == 0) {
        geo_->v4 = GeoIP_open(options_.geoipFile.c_str(), GEOIP_MEMORY_CACHE);
    }
    if (!options_.geoipV6File.empty() && access(options_.geoipV6File.c_str(), R_OK) == 0) {
        geo_->v6 = GeoIP_open(options_.geoipV6File.c_str(), GEOIP_MEMORY_CACHE);
    }
    engine::LogInfoF("game-server: country database ", geo_->v4 ? options_.geoipFile : "not found",
                     "; private addresses answer ", options_.defaultCountry);
}

// Defined here, where GeoDb is a complete type; the header only declares it, and the unique_ptr
// could not delete it there.
GameApi::~GameApi() = default;

// The handlers capture this, so the GameApi has to outlive the server's use of these routes.
void GameApi::Install(http::Server& s) {
    s.Route("GET", "/health", [this](const http::Request&) {
        return storage_.Ping() ? http::Text(200, "ok\n") : http::Text(503, "database down\n");
    });
    s.Route("POST", "/third", [this](const http::Request& r) { return ThirdLogin(r); });
    s.Route("POST", "/", [this](const http::Request& r) { return QuickLogin(r); });
    s.Route("GET", "/user/msg", [this](const http::Request& r) { return UserMsg(r); });
    s.Route("POST", "/userupdate", [this](const http::Request& r) { return UserUpdate(r); });
    s.Route("GET", "/ip", [this](const http::Request& r) { return Ip(r); });
    // The sandbox social network: its login, its graph "me" request, the platform sign-in.
    s.Route("POST", "/identity/login", [this](const http::Request& r) { return SandboxLogin(r); });
    s.Route("GET", "/identity/me", [this](const http::Request& r) { return GraphMe(r); });
    s.Route("GET", "/identity/platform/me",
            [this](const http::Request& r) { return PlatformMe(r); });
    s.Route("POST", "/analytics", [this](const http::Request& r) { return Analytics(r); });
    s.RoutePrefix("GET", "/identity/avatar/", [](const http::Request& r) {
        std::string id = r.path.substr(std::string("/identity/avatar/").size());
        // Five characters is the shortest usable name: one for the id and four for ".png".
        if (id.size() < 5 || id.compare(id.size() - 4, 4, ".png") != 0)
            return http::Text(404, "not found\n");
        id.resize(id.size() - 4);
        // The id is not looked up in the storage: any well-formed one gets a picture, and its
        // colour follows from the text alone.
        if (!ValidText(id, 64, false) || id.find('/') != std::string::npos)
            return http::Text(404, "not found\n");
        return http::Text(200, AvatarPng(id), "image/png");
    });
    // The geolocation path, under /geo/ as the shipped settings name it and at the root as a
    // public service of this kind answers it.
    s.RoutePrefix("GET", "/", [this](const http::Request& r) {
        std::string p = r.path;
        // Keeps the slash after "/geo", so both forms end up alike: "/geo/ADDR/json/" becomes
        // "/ADDR/json/". Of those 11 characters the tail takes 6 and the leading slash 1, which
        // leaves the 4 of "ADDR".
        if (p.rfind("/geo/", 0) == 0) p = p.substr(4);
        const std::string tail = "/json/";
        // The extra 1 is the leading slash, so at least one character must remain as the address.
        if (p.size() > tail.size() + 1 &&
            p.compare(p.size() - tail.size(), tail.size(), tail) == 0) {
            return Geo(r, p.substr(1, p.size() - tail.size() - 1));
        }
        return http::Text(404, "not found\n");
    });
}

std::optional<std::string> ForwardedClient(std::string_view header, unsigned hops) {
    if (hops == 0) return std::nullopt;
    // Each proxy appends the address it saw; only the last `hops` entries were written by
    // proxies of ours, and anything left of them by whoever sent the request.
    std::vector<std::string> entries;
    size_t start = 0;
    // The comparison is <= so that an empty header still yields one (empty) entry. That keeps
    // entries[0] below valid, and the empty text then fails the address check. For a list A, B, C
    // and two hops, the pick is index 3 - 2 = 1, which is B.
    while (start <= header.size()) {
        size_t comma = header.find(',', start);
        if (comma == std::string_view::npos) comma = header.size();
        std::string e(header.substr(start, comma - start));
        while (!e.empty() && (e.front() == ' ' || e.front() == '\t')) e.erase(0, 1);
        while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) e.pop_back();
        entries.push_back(std::move(e));
        start = comma + 1;
    }
    // Fewer entries than proxies: the request came past some of them; the first entry is then
    // the farthest one a proxy of ours wrote.
    const std::string& pick = entries.size() >= hops ? entries[entries.size() - hops] : entries[0];
    // Only the parse result counts here. The 16-byte IPv6 buffer also has room for the 4 bytes an
    // IPv4 parse writes, so one variable does for both.
    in6_addr any{};
    if (inet_pton(AF_INET, pick.c_str(), &any) == 1 || inet_pton(AF_INET6, pick.c_str(), &any) == 1)
        return pick;
    return std::nullopt;
}

// Falls back to the connection's peer when forwarding is off, the header is absent, or the chosen
// entry is not a numeric address. Both /ip and the analytics records take their address from here.
std::string GameApi::Caller(const http::Request& req) const {
    if (options_.trustForwardedHops > 0) {
        if (auto f = req.Header("x-forwarded-for")) {
            if (auto client = ForwardedClient(*f, options_.trustForwardedHops)) return *client;
        }
    }
    return req.peer;
}

http::Response GameApi::ThirdLogin(const http::Request& req) {
    std::map<std::string, std::string> form;
    if (!FormOf(req, form)) return Answer("400", "form does not decode");
    const std::string openid = Field(form, "openid"), name = Field(form, "user_name");
    if (!ValidText(openid, 128, false)) return Answer("400", "bad openid");
    if (!ValidText(name, 128, true)) return Answer("400", "bad user_name");
    // The kind goes along with the key, and QuickLogin passes "imei" where this passes "openid".
    // The name in the answer is the one just sent, not one read back from the storage.
    const std::string id = storage_.Login("openid", openid, name);
    return Answer("200", "ok", {{"user", {{"user_id", id}, {"user_name", name}}}});
}

http::Response GameApi::QuickLogin(const http::Request& req) {
    std::map<std::string, std::string> form;
    if (!FormOf(req, form)) return Answer("400", "form does not decode");
    const std::string imei = Field(form, "imei"), name = Field(form, "user_name");
    if (!ValidText(imei, 128, false)) return Answer("400", "bad imei");
    if (!ValidText(name, 128, true)) return Answer("400", "bad user_name");
    const std::string id = storage_.Login("imei", imei, name);
    return Answer("200", "ok", {{"user", {{"user_id", id}, {"user_name", name}}}});
}

http::Response GameApi::UserMsg(const http::Request& req) {
    const std::string id = Field(req.query, "user_id");
    // An absent aim_user_id means the caller's own save, while one that is present but empty fails
    // ValidUserId and is answered with 400.
    const std::string aim = req.query.count("aim_user_id") ? Field(req.query, "aim_user_id") : id;
    if (!ValidUserId(id) || !ValidUserId(aim)) return Answer("400", "bad user id");
    // Without a session of its own the server lets an account read only its own save.
    if (aim != id) return Answer("403", "another player's save");
    const auto account = storage_.Find(id);
    if (!account) return Answer("404", "no such user");
    return Answer("200", "ok",
                  {{"user_id", id},
                   {"user_name", account->userName},
                   {"per_data", account->perData},
                   {"version", account->saveVersion}});
}

http::Response GameApi::UserUpdate(const http::Request& req) {
    std::map<std::string, std::string> form;
    if (!FormOf(req, form)) return Answer("400", "form does not decode");
    const std::string id = Field(form, "user_id"), perData = Field(form, "per_data");
    if (!ValidUserId(id)) return Answer("400", "bad user id");
    // The size is checked before SaveVersionOf and MergeUpload see the text, so an oversized
    // upload is never parsed.
    if (perData.size() > options_.maxSaveBytes) {
        return Answer("413", "per_data over " + std::to_string(options_.maxSaveBytes) + " bytes");
    }
    const auto version = SaveVersionOf(perData);
    if (!version) return Answer("400", "per_data is not a save record");
    // The game keeps its save version in 32 bits; a larger one stored here would make every
    // later sync of the account fail on the device.
    if (*version > kMaxSaveVersion) return Answer("400", "save version out of range");
    // Merged into what is stored, never replacing it: an upload from another device, or one
    // older than the stored copy, still adds what it alone holds and takes nothing away.
    bool badUpload = false;
    int64_t stored = -1;
    // The storage hands the stored per_data to the callback and takes back the version and text to
    // keep, or nullopt when the two cannot be merged. badUpload carries that refusal out of the
    // callback, as SaveResult is not consulted for it.
    const SaveResult result = storage_.MergeSave(
        id,
        [&](const std::string& storedPerData, int64_t)
            -> std::optional<std::pair<int64_t, std::string>> {
            auto merged = MergeUpload(storedPerData, perData);
            if (!merged) badUpload = true;
            return merged;
        },
        stored);
    // Has to come before the switch: after a refused merge the result does not describe a save,
    // and the client must hear 400.
    if (badUpload) return Answer("400", "per_data is not a save record");
    switch (result) {
        case SaveResult::Stored:
        // An older upload is a success for the client too. It gets the version that MergeSave
        // reported through stored, not the one it sent.
        case SaveResult::OlderVersion:
            return Answer("200", "ok", {{"version", stored}});
        case SaveResult::NoSuchUser:
            return Answer("404", "no such user");
    }
    return Answer("500", "unreachable");
}

http::Response GameApi::Ip(const http::Request& req) const {
    return http::Text(200, Caller(req));
}

// Private ranges are settled before any database is asked. An IPv4 address goes to the v4 database
// alone: when that is not loaded the result is "", with no try of the v6 one.
std::string GameApi::CountryOf(const std::string& address) const {
    if (PrivateAddress(address)) return options_.defaultCountry;
    const char* code = nullptr;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        if (geo_->v4) code = GeoIP_country_code_by_addr(geo_->v4, address.c_str());
    } else if (geo_->v6) {
        code = GeoIP_country_code_by_addr_v6(geo_->v6, address.c_str());
    }
    return code ? code : "";
}

http::Response GameApi::Geo(const http::Request&, const std::string& address) const {
    in6_addr any{};
    // Only numeric addresses go on, so no host name reaches the GeoIP calls from here. An address
    // without a known country is still answered with HTTP 200, but with status "fail" and an empty
    // country_code.
    if (inet_pton(AF_INET, address.c_str(), &any) != 1 &&
        inet_pton(AF_INET6, address.c_str(), &any) != 1) {
        return http::Text(400, json{{"status", "fail"}, {"message", "not an address"}}.dump(),
                          "application/json");
    }
    const std::string code = CountryOf(address);
    return http::Text(
        200,
        json{{"status", code.empty() ? "fail" : "success"}, {"ip", address}, {"country_code", code}}
            .dump(-1, ' ', false, json::error_handler_t::replace),
        "application/json");
}

namespace {

// A numeric id like a social network's.
std::string SandboxId() {
    // Two hexadecimal digits make one decimal digit: "ff" is 255 and gives '5'. Sixteen digits use
    // up 32 characters, so RandomHexId has to return at least that many.
    const std::string hex = RandomHexId();
    std::string id;
    for (size_t i = 0; i < 16; ++i) {
        id += static_cast<char>('0' + std::stoi(hex.substr(i * 2, 2), nullptr, 16) % 10);
    }
    // A leading zero would be lost if a client read the id as a number.
    if (id[0] == '0') id[0] = '1';
    return id;
}

}  // namespace

http::Response GameApi::SandboxLogin(const http::Request& req) {
    // The body is JSON ({"permissions": [...], "name": optional}) or a form with "name".
    std::string name;
    // JSON is tried first. A discarded parse is not an object, so a form body falls through to the
    // next branch.
    if (const auto j = ParseBody(req.body); j.is_object()) {
        if (j.contains("name")) {
            if (!j["name"].is_string())
                return http::Text(400, R"({"error":"\"name\" must be a text"})",
                                  "application/json");
            name = j["name"].get<std::string>();
        }
    } else if (auto form = http::ParseForm(req.body)) {
        name = Field(*form, "name");
    } else {
        return http::Text(400, R"({"error":"body does not decode"})", "application/json");
    }
    const std::string id = SandboxId();
    // The id has 16 digits, so the default name ends in its last four. It is filled in before the
    // check below, which refuses an empty name.
    if (name.empty()) name = "Sandbox Player " + id.substr(12);
    if (!ValidText(name, 128, false)) {
        return http::Text(400, R"({"error":"bad name"})", "application/json");
    }
    // The token is kept only as its hash.
    const std::string token = RandomHexId() + RandomHexId();
    storage_.AddIdentity(id, name, Sha256Hex(token));
    return http::Text(
        200,
        json{{"access_token", token}, {"user_id", id}, {"id", id}, {"name", name}}.dump(
            -1, ' ', false, json::error_handler_t::replace),
        "application/json");
}

http::Response GameApi::PlatformMe(const http::Request& req) {
    // With a sandbox token, that identity; without one, a new platform identity each time (the
    // game keeps the id it is given).
    if (auto auth = req.Header("authorization"); auth && auth->rfind("Bearer ", 0) == 0) {
        if (const auto who = storage_.IdentityByToken(Sha256Hex(std::string(auth->substr(7))))) {
            return http::Text(200, Dump(json{{"id", who->id}, {"name", who->name}}),
                              "application/json");
        }
        return http::Text(401, R"({"error":{"message":"invalid access token","code":190}})",
                          "application/json");
    }
    // This identity is not added to the storage. With the "apl." prefix the id is 20 characters
    // long, so substr(16) again gives its last four digits.
    const std::string id = "apl." + SandboxId();
    return http::Text(200, json{{"id", id}, {"name", "Sandbox Player " + id.substr(16)}}.dump(),
                      "application/json");
}

http::Response GameApi::GraphMe(const http::Request& req) {
    std::string token = Field(req.query, "access_token");
    // A bearer header wins over the access_token in the query. With neither, the token is empty
    // and the storage is not asked at all.
    if (auto auth = req.Header("authorization"); auth && auth->rfind("Bearer ", 0) == 0) {
        token = std::string(auth->substr(7));
    }
    const auto who = token.empty() ? std::nullopt : storage_.IdentityByToken(Sha256Hex(token));
    if (!who) {
        return http::Text(401, R"({"error":{"message":"invalid access token","code":190}})",
                          "application/json");
    }
    const std::string fields = req.query.count("fields") ? Field(req.query, "fields") : "id,name";
    json me = json::object();
    // The fields are found as substrings, so the nested form "picture{url}" selects the picture
    // without a parser for the braces.
    if (fields.find("id") != std::string::npos) me["id"] = who->id;
    if (fields.find("name") != std::string::npos) me["name"] = who->name;
    if (fields.find("picture") != std::string::npos) {
        // Without a configured address, the one the client itself used (only a plain host and
        // port is taken from it).
        std::string base = options_.publicUrl;
        if (base.empty()) {
            std::string host(req.Header("host").value_or("127.0.0.1"));
            const bool plain =
                !host.empty() && host.size() < 256 &&
                host.find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                    std::string::npos;
            base = "http://" + (plain ? host : std::string("127.0.0.1"));
        }
        me["picture"] = {{"data", {{"url", base + "/identity/avatar/" + who->id + ".png"}}}};
    }
    return http::Text(200, Dump(me), "application/json");
}

http::Response GameApi::Analytics(const http::Request& req) {
    const auto body = ParseBody(req.body);
    // contains() has to come before the lookup: body is const, and operator[] on a const json must
    // not be given an absent key.
    if (!body.is_object() || !body.contains("events") || !body["events"].is_array()) {
        return Answer("400", "expected {\"app\":..., \"events\":[...]}");
    }
    std::string app;
    if (body.contains("app")) {
        if (!body["app"].is_string()) return Answer("400", "\"app\" must be a text");
        app = body["app"].get<std::string>();
    }
    if (!ValidText(app, 64, true)) return Answer("400", "bad app");
    const json& list = body["events"];
    if (list.size() > options_.maxEventsPerBatch)
        return Answer("413", "too many events in one batch");
    // Events are gathered first and stored only after the whole list has passed, so one bad event
    // refuses the batch and nothing of it is kept.
    std::vector<AnalyticsEvent> events;
    for (size_t i = 0; i < list.size(); ++i) {
        const json& e = list[i];
        const std::string where = "event " + std::to_string(i);
        if (!e.is_object()) return Answer("400", where + " is not an object");
        std::string bad;
        // Reads one text field of the event. An absent optional field is just "". A problem goes
        // into bad instead of ending the handler, and the first one found is kept, so the message
        // names the earliest field at fault.
        auto text = [&](const char* key, size_t maxBytes, bool allowEmpty) -> std::string {
            if (!e.contains(key)) {
                if (!allowEmpty && bad.empty()) bad = where + ": \"" + key + "\" is missing";
                return {};
            }
            if (!e[key].is_string()) {
                if (bad.empty()) bad = where + ": \"" + key + "\" must be a text";
                return {};
            }
            std::string t = e[key].get<std::string>();
            if (!ValidText(t, maxBytes, allowEmpty) && bad.empty())
                bad = where + ": bad \"" + key + "\"";
            return t;
        };
        // "event" is the name as the game's own analytics file writes it.
        const std::string name = text(e.contains("event") ? "event" : "name", 100, false),
                          label = text("label", 256, true), value = text("value", 256, true);
        // One test covers the three reads above, because bad stays empty only when all of them
        // passed.
        if (!bad.empty()) return Answer("400", bad);
        // The client's time, a number or a text as the client writes it.
        std::string time;
        if (e.contains("time")) {
            // Numbers are turned into text so that both forms are stored alike: 1700 becomes
            // "1700". A fractional number is refused, and an absent time stays empty.
            if (e["time"].is_number_integer()) {
                time = std::to_string(e["time"].get<int64_t>());
            } else if (e["time"].is_string() && ValidText(e["time"].get<std::string>(), 64, true)) {
                time = e["time"].get<std::string>();
            } else {
                return Answer("400", where + ": bad \"time\"");
            }
        }
        events.push_back({app, name, label, value, time});
    }
    storage_.AddEvents(events, Caller(req));
    return Answer("200", "ok", {{"accepted", events.size()}});
}

}  // namespace tavorix::gameserver
