#pragma once
// Social sign-in: the signed-in user's id, name and avatar, kept across launches in the
// preference store; the avatar is downloaded once per avatar address into "avatar/" of the data
// folder as the user id + ".bytes". Behind it stands our sandbox sign-in (sandbox_social.h).
//
//   FBManager::GetInstance()->Login([](bool ok) { ... });
//   if (FBManager::GetInstance()->IsLoggedIn()) name = ...->GetUserInfo().name;
//
// A kit singleton; main thread only. An answer without an id, or with an id that cannot be a
// file name, or an avatar address that is not http(s), fails the sign-in and touches no file.
// One login is in flight at a time: a Login asked while one is under way (a second tap) starts
// nothing and gets that login's answer.
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/sprite.h"
#include "services/singleton.h"

namespace VintrelTools {

struct FBUserInfo {
    std::string userId, name, avatarUrl, avatarPatch;
};

class FBManager : public Singleton<FBManager> {
public:
    static constexpr const char* graphQuery = "me?fields=id,name,picture{url}";
    static constexpr const char* loggedInKey = "VintrelTools_facebookIsLoggedIn";
    static constexpr const char* idKey = "VintrelTools_facebookID";
    static constexpr const char* nameKey = "VintrelTools_facebookName";
    static constexpr const char* avatarPathKey = "VintrelTools_facebookAvatarPath";
    static constexpr const char* avatarUrlKey = "VintrelTools_facebookAvatarUrl";

    FBUserInfo userInfo;
    std::function<void()> refreshAvatar;
    bool isInit = false;
    engine::ui::SpritePtr avatarSp;
    std::function<void(bool)> loginEven;

    void Init() override;
    void InitCallback();
    void OnHideLumo(bool isGameShown);
    bool IsLoggedIn() const;
    void Login(std::function<void(bool)> result);
    bool LoggingIn() const { return loggingIn_; }
    void Logout();
    void AuthCallback(const std::string& error);
    void getUserInfo();
    void SaveUserInfo();
    engine::ui::SpritePtr GetAvatarSp();
    const FBUserInfo& GetUserInfo() const { return userInfo; }

    static std::string AvatarFolder();

private:
    void OnGraphAnswer(const std::string& raw, const std::string& error);
    void Fail();
    // Ends the login in flight: every caller that asked for it hears the answer once.
    void Answer(bool ok);
    bool loggingIn_ = false;
    std::vector<std::function<void(bool)>> joined_;  // the callers after the first
};

// The platform sign-in: answers through LoginCallback("id;name").
class AppleLogin : public engine::Component {
public:
    static constexpr const char* userIdKey = "PlayerAppleUserId";
    static constexpr const char* userNameKey = "PlayerAppleUserName";
    // Created on first use on a persistent "AppleLogin" object.
    static AppleLogin* Instance();
    void Login(std::function<void(bool, const std::string&, const std::string&)> callback);
    void LoginCallback(const std::string& str);
    static std::string GetAppleUserId();
    static std::string GetAppleUserName();

private:
    static inline engine::Ref<AppleLogin> _instance;
    std::function<void(bool, const std::string&, const std::string&)> _loginCallback;
};

}  // namespace VintrelTools
