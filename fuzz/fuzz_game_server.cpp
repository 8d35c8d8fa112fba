// The game server's request dispatch, without sockets: each input is up to 16 requests, one a
// line, sent through the server's own routes to its SQLite storage. In a line, the first byte
// picks the endpoint and the rest is the body (or the query, or the whole target); "$0" to "$2"
// stand for the ids of three accounts made at start, and "$V" followed by digits for a packed
// save record of that version. After every request:
//   - no request is answered 500 or escapes as an exception (bad input is a 400);
//   - an account never vanishes and its stored save version never goes down;
//   - an answer that says it is JSON parses as JSON.
#include <nlohmann/json.hpp>

#include "app/game_server/game_api.h"
#include "app/game_server/save_codec.h"
#include "app/game_server/storage.h"
#include "app/http/http_server.h"
#include "fuzz_support.h"

using namespace tavorix;
using nlohmann::json;

namespace {

struct World {
    std::unique_ptr<gameserver::Storage> storage;
    std::unique_ptr<gameserver::GameApi> api;
    std::unique_ptr<http::Server> server;
    std::vector<std::string> ids;
    std::vector<int64_t> versions;
};

World& W() {
    static World w;
    return w;
}

std::string Expand(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size()) {
            const char c = text[i + 1];
            if (c >= '0' && c <= '2') {
                out += W().ids[size_t(c - '0')];
                ++i;
                continue;
            }
            if (c == 'V') {
                size_t j = i + 2;
                int64_t v = 0;
                while (j < text.size() && j < i + 12 && text[j] >= '0' && text[j] <= '9')
                    v = v * 10 + (text[j++] - '0');
                out += http::PercentEncode(gameserver::CompressSave(
                    json{{"isUpdate", false}, {"version", v}, {"songList", json::array()}}.dump()));
                i = j - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

http::Request RequestOf(uint8_t kind, const std::string& rest) {
    http::Request r;
    r.peer = "127.0.0.1";
    struct Route {
        const char* method;
        const char* target;  // the rest is the body; "" targets take the rest as the target
    };
    static const Route routes[] = {
        {"POST", "/third"},
        {"POST", "/"},
        {"GET", "/user/msg?"},
        {"POST", "/userupdate"},
        {"POST", "/analytics"},
        {"POST", "/identity/login"},
        {"GET", "/identity/me?"},
        {"GET", ""},
        {"GET", "/identity/platform/me"},
        {"HEAD", ""},
        {"GET", "/geo/"},
        {"DELETE", ""},
    };
    const Route& route = routes[kind % (sizeof routes / sizeof routes[0])];
    r.method = route.method;
    const std::string t = route.target;
    if (t.empty()) {
        r.target = rest;
    } else if (t.back() == '?' || t == "/geo/") {
        r.target = t + rest;
    } else {
        r.target = t;
        r.body = rest;
    }
    if (kind & 0x80) r.headers["authorization"] = "Bearer " + rest.substr(0, 64);
    return r;
}

void Check(const http::Request& req, const http::Response& res) {
    if (res.status >= 500)
        fuzzutil::Fault(("a " + std::to_string(res.status) + " answer to " + req.method + " " +
                         req.target.substr(0, 60))
                            .c_str());
    bool isJson = false;
    for (const auto& [name, value] : res.headers)
        if (name == "Content-Type" && value.rfind("application/json", 0) == 0) isJson = true;
    if (isJson && res.status == 200 && !json::accept(res.body))
        fuzzutil::Fault("a JSON answer that does not parse");
    if (isJson && res.status == 200 && res.body.find("\"head\"") != std::string::npos) {
        const json j = json::parse(res.body);
        if (j.contains("head") && j["head"].value("code", "") == "500")
            fuzzutil::Fault("an answer with code 500");
    }
    World& w = W();
    for (size_t i = 0; i < w.ids.size(); ++i) {
        const auto account = w.storage->Find(w.ids[i]);
        if (!account) fuzzutil::Fault("an account vanished");
        if (account->saveVersion < w.versions[i]) fuzzutil::Fault("a stored version went down");
        w.versions[i] = account->saveVersion;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::SetLogToStderr(false);
    World& w = W();
    w.storage = gameserver::OpenSqliteStorage(fuzzutil::Scratch() + "/game-server.db", 2);
    gameserver::ApiOptions o;
    o.geoipFile.clear();
    o.geoipV6File.clear();
    w.api = std::make_unique<gameserver::GameApi>(*w.storage, o);
    http::Server::Options so;
    so.accessLog = false;
    w.server = std::make_unique<http::Server>(so);
    w.api->Install(*w.server);
    for (const char* key : {"fuzz-a", "fuzz-b", "fuzz-c"}) {
        w.ids.push_back(w.storage->Login("openid", key, key));
        w.versions.push_back(-1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzzutil::Text(data, size);
    size_t start = 0;
    for (int n = 0; n < 16 && start < input.size(); ++n) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        http::Request req = RequestOf(uint8_t(line[0]), Expand(line.substr(1)));
        // As the server does: a path or query that does not decode is a 400 before any route.
        const auto q = req.target.find('?');
        auto path = http::PercentDecode(req.target.substr(0, q), false);
        auto query = http::ParseForm(q == std::string::npos ? "" : req.target.substr(q + 1));
        if (!path || !query) continue;
        req.path = *path;
        req.query = *query;
        http::Response res;
        try {
            res = W().server->Dispatch(req);
        } catch (const std::exception& e) {
            fuzzutil::Fault(("an exception (a 500): " + std::string(e.what())).c_str());
        }
        Check(req, res);
    }
    return 0;
}
