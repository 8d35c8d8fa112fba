#pragma once
// Our own social sign-in in place of the social network's SDK: the game server's sandbox
// identity endpoint (setting "identityUrl", by default the game server's "identity/").
//
//   POST <identityUrl>login   {"permissions": ["public_profile"]}
//        -> {"access_token": "...", "user_id": "..."}
//   GET  <identityUrl>me?fields=id,name,picture{url}    Authorization: Bearer <token>
//        -> {"id": "...", "name": "...", "picture": {"data": {"url": "http://..."}}}
//   GET  <identityUrl>platform/me                        (the platform sign-in)
//        -> {"id": "...", "name": "..."}
//
// The access token stays in memory (the SDK's own login state) and is never logged or stored.
// Answers arrive on the main thread; a request the server does not answer reports an error.
#include <functional>
#include <string>
#include <vector>

namespace VintrelTools {

class SandboxSocial {
public:
    struct LoginResult {
        std::string error;  // "" on success
        bool cancelled = false;
    };
    struct GraphResult {
        std::string rawResult;  // "" when no answer came
        std::string error;
    };

    static void Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideUnity);
    static bool IsInitialized() { return initialized; }
    static void ActivateApp();
    static bool IsLoggedIn() { return !token.empty(); }
    static void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                         std::function<void(const LoginResult&)> done);
    static void LogOut();
    static const std::string& AccessTokenUserId() { return userId; }
    static void API(const std::string& query, std::function<void(const GraphResult&)> done);
    // The platform sign-in's answer: "id;name", or "" on failure.
    static void PlatformLogin(std::function<void(const std::string& message)> done);

    static std::string BaseUrl();
    static void Reset();

private:
    static inline bool initialized = false;
    static inline std::string token, userId;
};

}  // namespace VintrelTools
