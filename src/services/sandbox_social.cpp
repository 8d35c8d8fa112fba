/*
 * Signs the player in over HTTP and keeps the resulting token and user id in static state. Init
 * must find an address before LogInWithReadPermissions will send anything, and a good login answer
 * stores the token that API then sends with each query. PlatformLogin stands apart: it needs
 * neither Init nor a token and leaves the login state alone. Requests work out the address afresh
 * through BaseUrl.
 */
#include "services/sandbox_social.h"

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/settings.h"
#include "events/loom.h"
#include "services/kit_http.h"

namespace VintrelTools {

namespace {

// The graph query as an address: braces are not allowed in a URL as they stand.
std::string EncodeQuery(const std::string& q) {
    // Only braces and spaces are replaced, so "me?fields=picture{url}" becomes
    // "me?fields=picture%7Burl%7D". The "?", "=" and "&" must pass unchanged because the input is
    // a path with its query, not a single value.
    std::string out;
    for (char c : q) {
        if (c == '{')
            out += "%7B";
        else if (c == '}')
            out += "%7D";
        else if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

}  // namespace

// Returns an address that ends in "/", so callers can append a path directly, or "" when there is
// none. A game server address ending in "/api" gives "/api/identity/"; a non-empty "identityUrl"
// is used without that suffix.
std::string SandboxSocial::BaseUrl() {
    try {
        if (!engine::Settings::IsLoaded()) return "";
        std::string url = engine::Settings::GetString("identityUrl", "");
        if (url.empty()) {
            url = engine::Settings::GetString("gameServerUrl", "");
            if (url.empty()) return "";
            if (url.back() != '/') url += '/';
            url += "identity/";
        }
        if (url.back() != '/') url += '/';
        return url;
    } catch (const engine::SettingsError& e) {
        engine::LogErrorF("sign-in address: ", e.what());
        return "";
    }
}

void SandboxSocial::Init(std::function<void()> onInitComplete, std::function<void(bool)>) {
    // The completion callback is queued even when no address was found, so a caller must check
    // IsInitialized() to learn whether the start worked.
    initialized = !BaseUrl().empty();
    if (!initialized) engine::LogError("social sign-in: no identity address configured");
    if (onInitComplete) tavorix::Loom::QueueOnMainThread(std::move(onInitComplete));
}

void SandboxSocial::ActivateApp() {
    engine::LogInfo("social sign-in: app active");
}

void SandboxSocial::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                             std::function<void(const LoginResult&)> done) {
    if (!initialized) {
        // Called directly, before this method returns, while API and PlatformLogin queue their
        // early refusals.
        if (done) done(LoginResult{"the social sign-in is not started", false});
        return;
    }
    nlohmann::json body;
    body["permissions"] = permissions;
    KitHttp::PostJsonAsync(BaseUrl() + "login", body.dump(), [done](const KitHttp::Result& r) {
        LoginResult out;
        if (!r.ok()) {
            // The status stands in when the request gave no error text, for example "HTTP 500".
            out.error = r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error;
        } else {
            try {
                const auto j = nlohmann::json::parse(r.body);
                // A missing field throws, and both values are checked before either is stored. A
                // bad answer thus reports an error and leaves the earlier token and user id as
                // they were.
                const std::string t = j.at("access_token").get<std::string>();
                const std::string id = j.at("user_id").get<std::string>();
                if (t.empty() || id.empty()) throw std::runtime_error("empty token or user id");
                token = t;
                userId = id;
            } catch (const std::exception& e) {
                out.error = std::string("bad login answer: ") + e.what();
            }
        }
        if (done) done(out);
    });
}

void SandboxSocial::LogOut() {
    // Local only: the server is not told.
    token.clear();
    userId.clear();
}

void SandboxSocial::API(const std::string& query, std::function<void(const GraphResult&)> done) {
    if (token.empty()) {
        if (done)
            tavorix::Loom::QueueOnMainThread([done] { done(GraphResult{"", "not logged in"}); });
        return;
    }
    // The token travels in a header, not in the address.
    KitHttp::GetAsync(BaseUrl() + EncodeQuery(query),
                      [done](const KitHttp::Result& r) {
                          GraphResult g;
                          if (r.ok())
                              g.rawResult = r.body;
                          else
                              g.error =
                                  r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error;
                          if (done) done(g);
                      },
                      {"Authorization: Bearer " + token});
}

void SandboxSocial::PlatformLogin(std::function<void(const std::string&)> done) {
    const std::string base = BaseUrl();
    if (base.empty()) {
        if (done) tavorix::Loom::QueueOnMainThread([done] { done(""); });
        return;
    }
    KitHttp::GetAsync(base + "platform/me", [done](const KitHttp::Result& r) {
        std::string msg;
        if (r.ok()) {
            try {
                const auto j = nlohmann::json::parse(r.body);
                // A missing field becomes empty text, so an answer with only the id "7" gives
                // "7;". A field of the wrong type throws, and the message stays "".
                msg = j.value("id", "") + ";" + j.value("name", "");
            } catch (const std::exception& e) {
                engine::LogErrorF("platform sign-in: bad answer: ", e.what());
            }
        } else {
            engine::LogErrorF("platform sign-in failed: ",
                              r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error);
        }
        if (done) done(msg);
    });
}

void SandboxSocial::Reset() {
    // Unlike LogOut(), this also undoes Init, so logging in is refused until Init runs again.
    initialized = false;
    token.clear();
    userId.clear();
}

}  // namespace VintrelTools
