/*
 * Signs the player in and keeps the id, name and avatar. Login starts the session, AuthCallback
 * takes its result, getUserInfo asks for the profile, and OnGraphAnswer checks it, saves it and
 * fetches the picture; each way out of that chain goes through Answer, which frees loggingIn_ and
 * tells the waiting callers. The saved flag behind IsLoggedIn decides at the next Init whether the
 * stored profile is loaded. AppleLogin is a separate, shorter path with its own keys and a single
 * callback.
 */
#include "services/fb_manager.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/render/texture.h"
#include "services/kit_host.h"
#include "services/kit_http.h"
#include "services/sandbox_social.h"

namespace VintrelTools {

namespace fs = std::filesystem;

std::string FBManager::AvatarFolder() {
    return engine::CacheDir() + "/avatar/";
}

void FBManager::Init() {
    if (SandboxSocial::IsInitialized())
        SandboxSocial::ActivateApp();
    else
        SandboxSocial::Init([this] { InitCallback(); }, [this](bool shown) { OnHideLumo(shown); });
    // Set without waiting for InitCallback, so it says that Init has run, not that the sign-in
    // service is up.
    isInit = true;
    if (IsLoggedIn()) {
        userInfo.userId = engine::Prefs::GetString(idKey);
        userInfo.name = engine::Prefs::GetString(nameKey);
        userInfo.avatarPatch = engine::Prefs::GetString(avatarPathKey);
        userInfo.avatarUrl = engine::Prefs::GetString(avatarUrlKey);
        engine::LogInfoF("signed in as ", userInfo.name, " (", userInfo.userId, ")");
        if (refreshAvatar) refreshAvatar();
    } else {
        // Signed out, this is the bare folder and not a file; GetAvatarSp tests for a regular file
        // and so returns null until a sign-in sets a real path.
        userInfo.avatarPatch = AvatarFolder();
        std::error_code ec;
        fs::create_directories(userInfo.avatarPatch, ec);
        if (ec) engine::LogErrorF("cannot create ", userInfo.avatarPatch, ": ", ec.message());
    }
    engine::LogInfo("social sign-in started");
}

void FBManager::InitCallback() {
    if (SandboxSocial::IsInitialized())
        SandboxSocial::ActivateApp();
    else
        engine::LogError("social sign-in failed to start");
}

void FBManager::OnHideLumo(bool isGameShown) {
    // Game time stands still while the sign-in covers the game and runs at normal speed once it is
    // shown again.
    engine::Time::SetTimeScale(isGameShown ? 1.0f : 0.0f);
}

bool FBManager::IsLoggedIn() const {
    // The flag is stored as text: a missing key, or anything other than "true", reads as signed
    // out.
    return engine::Prefs::GetString(loggedInKey) == "true";
}

void FBManager::Login(std::function<void(bool)> result) {
    if (IsLoggedIn()) return;
    if (loggingIn_) {
        // Two logins at once would be two identities for one player and two answers.
        if (result) joined_.push_back(std::move(result));
        return;
    }
    loggingIn_ = true;
    loginEven = std::move(result);
    if (SandboxSocial::IsLoggedIn()) {
        getUserInfo();
        engine::Prefs::SetString(loggedInKey, "true");
        return;
    }
    // The answer may come after this manager is gone; the Ref then gives null and the answer is
    // dropped.
    SandboxSocial::LogInWithReadPermissions(
        {"public_profile"},
        [self = engine::Ref<FBManager>(this)](const SandboxSocial::LoginResult& r) {
            if (auto* m = self.Get()) m->AuthCallback(r.error);
        });
}

void FBManager::Fail() {
    Answer(false);
}

void FBManager::Answer(bool ok) {
    // Cleared before the callbacks run, so one that hears false can call Login again and start a
    // new attempt instead of joining the finished one.
    loggingIn_ = false;
    auto first = loginEven;
    // The list is moved to a local because a callback may call Login and add to joined_, which
    // would break the loop over it.
    auto others = std::move(joined_);
    joined_.clear();
    if (first) first(ok);
    for (auto& fn : others) fn(ok);
}

void FBManager::AuthCallback(const std::string& error) {
    // The session decides, not the error text: error is only logged when there is no session.
    if (SandboxSocial::IsLoggedIn()) {
        userInfo.userId = SandboxSocial::AccessTokenUserId();
        // Written before the request, so that a failed profile answer, which sets it to "false",
        // has the last word.
        engine::Prefs::SetString(loggedInKey, "true");
        getUserInfo();
        return;
    }
    engine::LogErrorF("login error: ", error);
    Fail();
}

void FBManager::getUserInfo() {
    SandboxSocial::API(graphQuery,
                       [self = engine::Ref<FBManager>(this)](const SandboxSocial::GraphResult& g) {
                           if (auto* m = self.Get()) m->OnGraphAnswer(g.rawResult, g.error);
                       });
}

void FBManager::OnGraphAnswer(const std::string& raw, const std::string& error) {
    if (raw.empty()) {
        engine::LogErrorF("sign-in: no user information: ", error);
        // The sign-in did not complete: nothing may say it did.
        engine::Prefs::SetString(loggedInKey, "false");
        Fail();
        return;
    }
    // Works on a copy: a refused answer leaves userInfo as it was.
    FBUserInfo got = userInfo;
    try {
        const auto j = nlohmann::json::parse(raw);
        got.name = j.value("name", "");
        // at() throws when the id is missing, and get throws when it is not a string, while a
        // missing name just becomes empty.
        got.userId = j.at("id").get<std::string>();
        if (j.contains("picture") && j["picture"].contains("data"))
            got.avatarUrl = j["picture"]["data"].value("url", "");
    } catch (const std::exception& e) {
        engine::LogErrorF("sign-in: bad user information: ", e.what());
        // Drops an id that may come from the earlier userInfo, so a malformed answer cannot pass
        // the check below on old data.
        got.userId.clear();
    }
    // rfind with position 0 tests only the start of the text. No address at all is accepted: the
    // player then simply has no picture to fetch.
    const bool webAvatar = got.avatarUrl.empty() || got.avatarUrl.rfind("http://", 0) == 0 ||
                           got.avatarUrl.rfind("https://", 0) == 0;
    // The id becomes part of a file path below, so it must be checked before the path is built.
    // The log line cuts both values short because they come from outside.
    if (!engine::IsSafeFileName(got.userId) || !webAvatar) {
        engine::LogErrorF("sign-in: refused an answer with user id '", got.userId.substr(0, 60),
                          "' and avatar '", got.avatarUrl.substr(0, 100), "'");
        engine::Prefs::SetString(loggedInKey, "false");
        Fail();
        return;
    }
    got.avatarPatch = AvatarFolder() + got.userId + ".bytes";
    userInfo = got;
    engine::LogInfoF("signed in: ", userInfo.userId, " ", userInfo.name, " ", userInfo.avatarUrl);
    // Read before SaveUserInfo overwrites the key; afterwards the comparison below would always
    // match and a changed picture would never be fetched.
    const std::string urlBefore = engine::Prefs::GetString(avatarUrlKey);
    SaveUserInfo();
    // Callers are answered before the picture is there; refreshAvatar announces it separately.
    Answer(true);

    std::error_code ec;
    // Both must hold: the file is named by user id alone, so its existence does not show that it
    // came from the current address.
    if (fs::exists(userInfo.avatarPatch, ec) && userInfo.avatarUrl == urlBefore) {
        if (refreshAvatar) refreshAvatar();
        return;
    }
    if (userInfo.avatarUrl.empty()) return;
    fs::create_directories(AvatarFolder(), ec);
    avatarSp.reset();  // a new picture: the next GetAvatarSp loads it
    // refreshAvatar runs whether or not the download worked, so its handler must be ready for
    // GetAvatarSp to return null.
    KitHttp::DownloadAsync(userInfo.avatarUrl, userInfo.avatarPatch,
                           [self = engine::Ref<FBManager>(this)](bool) {
                               if (auto* m = self.Get())
                                   if (m->refreshAvatar) m->refreshAvatar();
                           });
}

void FBManager::SaveUserInfo() {
    auto put = [](const char* key, const std::string& v) {
        // Writes only what changed. The HasKey test also stores an empty value under a key that
        // does not exist yet, since both can read back the same.
        if (engine::Prefs::GetString(key) != v || !engine::Prefs::HasKey(key))
            engine::Prefs::SetString(key, v);
    };
    put(idKey, userInfo.userId);
    put(nameKey, userInfo.name);
    put(avatarPathKey, userInfo.avatarPatch);
    put(avatarUrlKey, userInfo.avatarUrl);
}

void FBManager::Logout() {
    // Only the flag and the session end here. The saved profile keys stay, but Init does not load
    // them while the flag is "false".
    engine::Prefs::SetString(loggedInKey, "false");
    SandboxSocial::LogOut();
}

engine::ui::SpritePtr FBManager::GetAvatarSp() {
    if (avatarSp) return avatarSp;
    std::error_code ec;
    if (userInfo.avatarPatch.empty() || !fs::is_regular_file(userInfo.avatarPatch, ec))
        return nullptr;
    try {
        auto tex = engine::Texture::LoadFile(userInfo.avatarPatch, "avatar");
        std::vector<uint8_t> px = tex->pixels();
        avatarSp = engine::ui::CreateSprite("avatar", tex->width(), tex->height(), std::move(px));
    } catch (const std::exception& e) {
        // avatarSp stays null after a bad picture, so the next call tries the file again.
        engine::LogErrorF("avatar picture cannot be shown: ", e.what());
    }
    return avatarSp;
}

// ---- Platform sign-in ---------------------------------------------------------------------------

AppleLogin* AppleLogin::Instance() {
    // The Ref reads null once the object is destroyed, so a new one is then made instead of a dead
    // pointer being returned.
    if (auto* a = _instance.Get()) return a;
    engine::GameObject* go = engine::GameObject::Create("AppleLogin");
    engine::DontDestroyOnLoad(go);
    auto* a = go->AddComponent<AppleLogin>();
    _instance = a;
    return a;
}

void AppleLogin::Login(std::function<void(bool, const std::string&, const std::string&)> callback) {
    _loginCallback = std::move(callback);
    SandboxSocial::PlatformLogin([self = engine::Ref<AppleLogin>(this)](const std::string& msg) {
        if (auto* a = self.Get()) a->LoginCallback(msg);
    });
}

void AppleLogin::LoginCallback(const std::string& str) {
    // "id;name". Without the separator the message is not a sign-in: it fails.
    const size_t sep = str.find(';');
    // Splits at the first separator only: "42;Ann" gives id "42" and name "Ann", and "42;A;B"
    // gives the name "A;B".
    const std::string id = sep == std::string::npos ? "" : str.substr(0, sep);
    const std::string name = sep == std::string::npos ? "" : str.substr(sep + 1);
    if (!id.empty()) {
        engine::Prefs::SetString(userIdKey, id);
        // A sign-in without a name, such as "42;", still succeeds and keeps the name saved
        // earlier.
        if (!name.empty()) engine::Prefs::SetString(userNameKey, name);
    }
    // Runs a copy, so a callback that calls Login again can replace _loginCallback without
    // destroying the function being run.
    if (auto fn = _loginCallback) fn(!id.empty(), id, name);
}

std::string AppleLogin::GetAppleUserId() {
    return engine::Prefs::GetString(userIdKey, "");
}

std::string AppleLogin::GetAppleUserName() {
    return engine::Prefs::GetString(userNameKey, "");
}

}  // namespace VintrelTools
