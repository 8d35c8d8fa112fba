// Social and platform sign-in against a test identity endpoint: the four keys, the avatar and
// its re-download rule, failed and hostile answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/core/game_object.h"
#include "services/sdk_manager.h"
#include "kit_test_support.h"
#include "services/fb_manager.h"
#include "services/kit_http.h"
#include "services/sandbox_social.h"
#include "web_test_server.h"

using namespace VintrelTools;

namespace {

// A 1x1 PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae"
    "B`\x82",
    69);

// Each test steers the server through loginAnswer, meAnswer and avatarName, signs in, then checks
// the stored preferences, the avatar folder and the request counters.
class SignInThreadedTest : public kittest::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        SandboxSocial::Reset();
        // Routes are registered before the server starts, and the manager is created last, once
        // the address setting points at this server.
        web.server.Post("/identity/login",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            ++logins;
                            // The login request has to name the public_profile permission
                            // somewhere in its body, or it gets a 400.
                            if (req.body.find("public_profile") == std::string::npos) {
                                res.status = 400;
                                return;
                            }
                            res.set_content(loginAnswer, "application/json");
                        });
        web.server.Get("/identity/me", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the token check, so a request refused with 401 counts too.
            ++graphs;
            std::lock_guard<std::mutex> l(mu);
            fields = req.get_param_value("fields");
            if (req.get_header_value("Authorization") != "Bearer tok-123") {
                res.status = 401;
                return;
            }
            // The marker is replaced in a copy, so meAnswer keeps it for the next request. With
            // the defaults the picture address becomes the server's own /pic/u42.png; an answer
            // without the marker goes out as it stands.
            std::string a = meAnswer;
            const std::string mark = "AVATAR";
            if (auto p = a.find(mark); p != std::string::npos)
                a.replace(p, mark.size(), web.Url("/pic/") + avatarName);
            res.set_content(a, "application/json");
        });
        // Any picture name gets the same bytes, so a renamed avatar differs in its address and in
        // nothing else.
        web.server.Get("/pic/(.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++avatars;
            res.set_content(kPng, "image/png");
        });
        web.server.Get("/identity/platform/me",
                       [](const httplib::Request&, httplib::Response& res) {
                           // The name holds a semicolon on purpose, because id and name are later
                           // split at one.
                           res.set_content(R"({"id":"p-77","name":"Ana; B"})", "application/json");
                       });
        web.Start();
        // Url() needs the port that Start() has just bound. The inner quotes make the setting's
        // value a string.
        engine::Settings::Override("identityUrl", "\"" + web.Url("/identity/") + "\"");
        SDKManager::SetSingletonTypes<FBManager>();
        engine::GameObject::Create("SDKManager")->AddComponent<SDKManager>();
        Settle();
    }
    void TearDown() override {
        // Requests must have ended before the state they report to is reset.
        KitHttp::WaitIdle();
        SandboxSocial::Reset();
        KitFixture::TearDown();
    }
    // Lets the worker finish and the main thread take its answers.
    static void Settle() {
        // One sign-in takes several requests (login, profile, picture), and an answer handled on
        // the main thread may start the next one. Waiting and running therefore alternate, four
        // rounds of 0.05 each.
        for (int i = 0; i < 4; ++i) {
            KitHttp::WaitIdle();
            Run(0.05);
        }
    }
    // Gives nullopt when the callback did not run, which tells an ignored login from a failed one.
    // The callback writes to a local by reference, so Settle() has to come before the return.
    std::optional<bool> LogIn() {
        std::optional<bool> answer;
        FBManager::GetInstance()->Login([&answer](bool ok) { answer = ok; });
        Settle();
        return answer;
    }
    // A later launch: the manager again, from the stored keys.
    void Relaunch() {
        // Preferences, files and the server's counters outlive this, so what the new manager knows
        // comes from storage. Fetch the instance again afterwards instead of keeping an older
        // pointer.
        engine::World::Reset();
        tavorix::Loom::Initialize();
        engine::GameObject::Create("SDKManager")->AddComponent<SDKManager>();
        Settle();
    }

    kittest::WebServer web;
    // What the server thread reads and the test writes; sockets give the sanitizer no order.
    std::mutex mu;
    // The token has to match the one /identity/me checks for.
    std::string loginAnswer = R"({"access_token":"tok-123","user_id":"u42"})";
    std::string meAnswer = R"({"id":"u42","name":"Mira","picture":{"data":{"url":"AVATAR"}}})";
    std::string avatarName = "u42.png";
    // Raised on the server thread and read by the test, hence atomic.
    std::atomic<int> logins{0}, graphs{0}, avatars{0};
    std::string fields;
};

TEST_F(SignInThreadedTest, FirstLoginWritesTheKeysAndDownloadsTheAvatarOnce) {
    int refreshed = 0;
    FBManager::GetInstance()->refreshAvatar = [&] { ++refreshed; };
    EXPECT_FALSE(FBManager::GetInstance()->IsLoggedIn());
    EXPECT_EQ(LogIn(), std::optional<bool>(true));
    {
        std::lock_guard<std::mutex> l(mu);
        EXPECT_EQ(fields, "id,name,picture{url}");
    }
    auto* fb = FBManager::GetInstance();
    EXPECT_TRUE(fb->IsLoggedIn());
    EXPECT_EQ(engine::Prefs::GetString("VintrelTools_facebookIsLoggedIn"), "true");
    EXPECT_EQ(engine::Prefs::GetString("VintrelTools_facebookID"), "u42");
    EXPECT_EQ(engine::Prefs::GetString("VintrelTools_facebookName"), "Mira");
    // The file is named after the user id, not after the picture's address: u42.png is saved as
    // u42.bytes.
    const std::string file = (dataDir / "avatar" / "u42.bytes").string();
    EXPECT_EQ(engine::Prefs::GetString("VintrelTools_facebookAvatarPath"), file);
    EXPECT_EQ(engine::Prefs::GetString("VintrelTools_facebookAvatarUrl"), web.Url("/pic/u42.png"));
    EXPECT_EQ(avatars.load(), 1);
    EXPECT_EQ(std::filesystem::file_size(file), kPng.size());
    EXPECT_EQ(refreshed, 1);
    auto sp = fb->GetAvatarSp();
    ASSERT_TRUE(sp);
    // A width of 1 shows the saved bytes were decoded as the picture.
    EXPECT_EQ(sp->width, 1);
    // Signed in already: a second Login does nothing.
    EXPECT_EQ(LogIn(), std::nullopt);
    EXPECT_EQ(logins.load(), 1);

    // A later launch reads the keys back without asking the server.
    Relaunch();
    EXPECT_TRUE(FBManager::GetInstance()->IsLoggedIn());
    EXPECT_EQ(FBManager::GetInstance()->GetUserInfo().name, "Mira");
    EXPECT_EQ(FBManager::GetInstance()->GetUserInfo().avatarPatch, file);
    // Still the one profile request from the first login.
    EXPECT_EQ(graphs.load(), 1);
}

TEST_F(SignInThreadedTest, AvatarIsDownloadedAgainOnlyWhenItsAddressChanged) {
    ASSERT_EQ(LogIn(), std::optional<bool>(true));
    ASSERT_EQ(avatars.load(), 1);
    // The first name equals the default, so the count stays at 1 although the player logged out in
    // between; the second changes the address and makes it 2.
    for (const char* name : {"u42.png", "u42-new.png"}) {
        SCOPED_TRACE(name);
        const int before = avatars.load();
        FBManager::GetInstance()->Logout();
        {
            std::lock_guard<std::mutex> l(mu);
            avatarName = name;
        }
        ASSERT_EQ(LogIn(), std::optional<bool>(true));
        EXPECT_EQ(avatars.load(), before + (std::string(name) == "u42.png" ? 0 : 1));
    }
    // The file gone: downloaded again even at the same address.
    std::filesystem::remove(dataDir / "avatar" / "u42.bytes");
    FBManager::GetInstance()->Logout();
    const int before = avatars.load();
    ASSERT_EQ(LogIn(), std::optional<bool>(true));
    // The address is still u42-new.png, so the missing file alone causes this download, from 2 to
    // 3.
    EXPECT_EQ(avatars.load(), before + 1);
}

TEST_F(SignInThreadedTest, BadAnswersFailTheLoginAndTouchNoFile) {
    struct Case {
        const char* login;
        const char* me;
    };
    // The first two rows fail at the login answer, the rest at the profile. The id becomes part of
    // a file name, so one with path parts must be refused, and a picture address that is not a web
    // address fails the whole login.
    const Case cases[] = {
        {R"({"access_token":"","user_id":"u42"})", R"({"id":"u42"})"},  // no token
        {"not json", R"({"id":"u42"})"},
        {R"({"access_token":"tok-123","user_id":"u42"})", R"({"name":"No Id"})"},
        {R"({"access_token":"tok-123","user_id":"u42"})", R"({"id":"../../evil","name":"x"})"},
        {R"({"access_token":"tok-123","user_id":"u42"})",
         R"({"id":"u9","name":"x","picture":{"data":{"url":"file:///etc/passwd"}}})"},
        {R"({"access_token":"wrong","user_id":"u42"})", R"({"id":"u42"})"},  // graph says 401
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.me);
        // Keeps a row from starting with what the one before left in the sandbox.
        SandboxSocial::LogOut();
        {
            std::lock_guard<std::mutex> l(mu);
            loginAnswer = c.login;
            meAnswer = c.me;
        }
        EXPECT_EQ(LogIn(), std::optional<bool>(false));
        EXPECT_FALSE(FBManager::GetInstance()->IsLoggedIn());
        EXPECT_FALSE(engine::Prefs::HasKey("VintrelTools_facebookID"));
    }
    EXPECT_EQ(avatars.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(dataDir / "evil.bytes"));
    // is_empty throws for a missing path, so the folder itself has to exist even when no avatar
    // was saved.
    EXPECT_TRUE(std::filesystem::is_empty(dataDir / "avatar"));
}

TEST_F(SignInThreadedTest, ServerThatIsNotThereFailsTheLogin) {
    // Set after the manager was created, so this also relies on the address being read at login.
    // The answer must be false, not a callback that never comes.
    engine::Settings::Override("identityUrl", "\"http://127.0.0.1:1/identity/\"");
    EXPECT_EQ(LogIn(), std::optional<bool>(false));
    EXPECT_FALSE(FBManager::GetInstance()->IsLoggedIn());
}

TEST_F(SignInThreadedTest, PlatformSignIn) {
    struct Got {
        bool ok;
        std::string id, name;
    };
    std::vector<Got> got;
    auto* a = AppleLogin::Instance();
    // This callback stays in use: the direct LoginCallback calls further down report to it as
    // well.
    a->Login([&](bool ok, const std::string& id, const std::string& name) {
        got.push_back({ok, id, name});
    });
    Settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok);
    EXPECT_EQ(got[0].id, "p-77");
    EXPECT_EQ(got[0].name, "Ana; B");  // the first semicolon separates
    EXPECT_EQ(AppleLogin::GetAppleUserId(), "p-77");
    EXPECT_EQ(AppleLogin::GetAppleUserName(), "Ana; B");
    // An empty id, or no separator at all, fails and stores nothing.
    engine::Prefs::DeleteAll();
    for (const char* msg : {";Bo", "p-78"}) {
        // ";Bo" splits into an empty id and the name Bo; "p-78" has no semicolon to split at.
        a->LoginCallback(msg);
        EXPECT_FALSE(got.back().ok);
    }
    // The preferences were wiped after the good sign-in, so an empty id here means the failed
    // messages wrote none.
    EXPECT_EQ(AppleLogin::GetAppleUserId(), "");
    EXPECT_EQ(AppleLogin::GetAppleUserName(), "");
}

}  // namespace
