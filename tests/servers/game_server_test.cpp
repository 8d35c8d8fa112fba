// tavorix-game-server over real sockets, on SQLite and on a throw-away PostgreSQL: accounts
// made at first login, saves read and written by version, every refusal, the lookup pair, the
// sandbox identity and analytics, restarts, and two processes sharing one database.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/game_server/save_codec.h"
#include "app/http/http_server.h"
#include "data/save_data.h"
#include "servers/postgres_support.h"
#include "servers/server_support.h"

namespace {

using namespace servers_test;
using nlohmann::json;
using tavorix::gameserver::CompressSave;
using tavorix::gameserver::DecompressSave;
using tavorix::http::PercentEncode;

// Only the version and the coin balance vary, and the record carries neither a device name nor
// counters. The merge test relies on that, sending it as the kind of save an older build would
// make.
std::string SaveText(int version, int coin = 10) {
    return CompressSave(json{
        {"isUpdate", false},
        {"version", version},
        {"person", {{"coin", coin}}},
        {"themeList", json::array({2})},
        {"songList",
         json::array()}}.dump());
}

// Parses with exceptions off, so an answer that is not JSON comes back as a discarded value
// instead of throwing here. Code() turns that value into a readable mismatch; a test that indexes
// it directly gets a json exception, which gtest reports as a failure.
json Body(const Reply& r) {
    return json::parse(r.body, nullptr, false);
}

// Reads the protocol's own result from head.code, which is text and separate from the HTTP status:
// a refused save arrives as HTTP 200 with "400" in the head. When there is no head, the raw body
// is returned in its place, so the failing EXPECT_EQ prints what the server really sent.
std::string Code(const Reply& r) {
    const json j = Body(r);
    if (!j.is_object() || !j.contains("head")) return "no head: " + r.body;
    return j["head"]["code"].get<std::string>();
}

// Runs every TEST_P once per database name. A null pg_ stands for SQLite throughout, and Start()
// adds --db only when pg_ is set. SetUp leaves one server running, which a test may stop and
// replace; TearDown then searches the log for whatever the helpers collected in secrets_.
class ThreadedGameServer : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            pg_ = std::make_unique<PostgresProcess>();
            // The skip returns from SetUp at once, so the test body never runs and server_ stays
            // null. gtest still calls TearDown after a skip, which is why TearDown checks that
            // pointer first.
            if (!pg_->Running()) GTEST_SKIP() << pg_->Error();
        }
        server_ = Start();
        ASSERT_GT(server_->Port(), 0) << server_->Banner() << "\n" << server_->Log();
    }
    // Each call uses the same data directory, database and log path, which is how a restarted
    // server finds the accounts of the one before. Stop the running server first: in `server_ =
    // Start()` the new process is created before the old object is released, so the two would
    // otherwise overlap on the same data.
    std::unique_ptr<ServerProcess> Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--data-dir", (tmp_.Path() / "data").string(),
                                      "--default-country", "SE"};
        // The small default cap of 4096 bytes is added only if the caller brings no cap of its
        // own, so the flag is passed once and the outcome does not depend on how the server treats
        // a repeated option.
        if (std::find(extra.begin(), extra.end(), "--max-save-bytes") == extra.end()) {
            args.push_back("--max-save-bytes");
            args.push_back("4096");
        }
        if (pg_) {
            args.push_back("--db");
            args.push_back(pg_->Url());
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ServerProcess>(ServerBinary("tavorix-game-server"), args,
                                               tmp_.Path() / "server.log");
    }
    // After every protocol test: no user id, token or save the test handled shows in any line
    // the server logged (its request lines, refusals and failures alike).
    void TearDown() override {
        // Null when SetUp skipped for want of PostgreSQL; there is no log to read then.
        if (!server_) return;
        const std::string log = ReadFile(tmp_.Path() / "server.log");
        // An empty log would make every search below succeed without proving anything.
        ASSERT_FALSE(log.empty());
        for (const std::string& secret : secrets_)
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret << ":\n"
                                                           << log;
    }
    // Signs in by openid and returns the account's user id, or an empty string if the answer is
    // not a JSON object. The check is an EXPECT because gtest's ASSERT macros can only be used in
    // functions that return void.
    std::string Login(int port, const std::string& openid, const std::string& name = "Ann") {
        const Reply r =
            Post(port, "/third",
                 "openid=" + PercentEncode(openid) + "&user_name=" + PercentEncode(name));
        EXPECT_EQ(Code(r), "200") << r.body;
        const json j = Body(r);
        const std::string id = j.is_object() ? j["data"]["user"]["user_id"].get<std::string>() : "";
        // An empty id must stay out of the list: searching for an empty string matches at position
        // 0, so TearDown would report a leak in any log.
        if (!id.empty()) secrets_.push_back(id);
        return id;
    }
    // Asks for the player's own save unless `aim` names another account. With an empty id both
    // parameters go out empty, which is the "empty id" case of the refusal test.
    Reply Read(int port, const std::string& id, const std::string& aim = "") {
        return Get(port, "/user/msg?user_id=" + PercentEncode(id) +
                             "&aim_user_id=" + PercentEncode(aim.empty() ? id : aim));
    }
    Reply Update(int port, const std::string& id, const std::string& perData) {
        // Long enough not to stand in a log line by chance.
        if (perData.size() >= 16) secrets_.push_back(perData.substr(0, 24));
        // Percent-encoding is needed because form decoding turns a bare + into a space, which
        // would alter the save text on its way in.
        return Post(port, "/userupdate",
                    "user_id=" + PercentEncode(id) + "&per_data=" + PercentEncode(perData));
    }

    // Members are destroyed in reverse order, so the server object goes before the database it is
    // connected to and before the directory that holds its data and log. Keep this order when
    // adding members.
    TempDir tmp_;
    std::unique_ptr<PostgresProcess> pg_;
    std::unique_ptr<ServerProcess> server_;
    // Filled by Login() and Update(), and by the sandbox test with its access token. A test that
    // gets an id or token some other way must add it here for TearDown to look for it.
    std::vector<std::string> secrets_;
};

TEST_P(ThreadedGameServer, FirstLoginMakesTheAccountAndLaterLoginsFindIt) {
    const int port = server_->Port();
    const std::string id = Login(port, "fb-1001");
    EXPECT_EQ(id.size(), 32u);
    // The openid alone decides the account. The new name does not make a second one but replaces
    // the stored name, as the read at the end of this test shows.
    EXPECT_EQ(Login(port, "fb-1001", "Ann B"), id);
    EXPECT_NE(Login(port, "fb-1002"), id);
    // The quick login by device is another kind of key: the same text is another account.
    const Reply quick = Post(port, "/", "imei=fb-1001&user_name=Dev");
    EXPECT_EQ(Code(quick), "200");
    EXPECT_NE(Body(quick)["data"]["user"]["user_id"], id);

    const Reply r = Read(port, id);
    EXPECT_EQ(Code(r), "200");
    // An account that has never uploaded is not an error: the read succeeds with an empty save.
    EXPECT_EQ(Body(r)["data"]["per_data"], "");
    EXPECT_EQ(Body(r)["data"]["user_name"], "Ann B");
}

// An upload is merged into the stored copy, never put in its place: an older one from another
// device still adds its coins and themes, and nothing stored is lost.
TEST_P(ThreadedGameServer, UploadsMergeIntoTheStoredSaveWhateverTheirVersion) {
    const int port = server_->Port();
    const std::string id = Login(port, "fb-2001");
    // Builds a save as one named device would send it, with the earned coins both in the balance
    // and in the counters under that device's name. The counters let the merge tell coins of
    // different devices apart.
    auto device = [](int version, const std::string& dev, int earned, int theme) {
        return CompressSave(json{{"isUpdate", false},
                                 {"version", version},
                                 {"person", {{"coin", earned}}},
                                 {"themeList", json::array({theme})},
                                 {"songList", json::array()},
                                 {"device", dev},
                                 {"counters", {{dev, {{"coin", {earned, 0}}}}}}}
                                .dump());
    };
    const std::string v3 = device(3, "aaaa", 30, 2);
    EXPECT_EQ(Code(Update(port, id, v3)), "200");
    EXPECT_EQ(Body(Read(port, id))["data"]["per_data"], v3);  // the first copy as it came

    const Reply older = Update(port, id, device(2, "bbbb", 999, 5));
    EXPECT_EQ(Code(older), "200");
    // The answer reports the version now stored, the higher of 3 and 2, and not the one just sent.
    EXPECT_EQ(Body(older)["data"]["version"], 3);
    // Reads the save back through the server each time it is called and parses it with the game's
    // own SaveData, so the checks see what a player would load and not the bytes that were sent.
    auto stored = [&] {
        const auto text = DecompressSave(Body(Read(port, id))["data"]["per_data"], 1 << 20);
        return tavorix::SaveData::Parse(text.value_or(""));
    };
    // 30 coins counted for "aaaa" plus 999 for "bbbb" make 1029. Taking the larger balance would
    // give 999, and keeping only the newer save would give 30.
    EXPECT_EQ(stored().person.coin, 1029);
    EXPECT_EQ(stored().themeList, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(stored().version, 3);

    // The same upload again changes nothing; a save of an older build (no counters) adds only
    // what it holds beyond the stored balance.
    EXPECT_EQ(Code(Update(port, id, v3)), "200");
    // Device "aaaa" is already counted with 30, so its repeated upload adds nothing; a plain sum
    // would have reached 1059.
    EXPECT_EQ(stored().person.coin, 1029);
    EXPECT_EQ(Code(Update(port, id, SaveText(5, 50))), "200");
    // The balance of 50 lies below the stored 1029, so there is nothing beyond it to add. The
    // version still rises from 3 to 5, because it is merged separately from the coins.
    EXPECT_EQ(stored().person.coin, 1029);
    EXPECT_EQ(Body(Read(port, id))["data"]["version"], 5);

    // Versions the game cannot hold are refused and change nothing.
    for (const int64_t v : {int64_t(2147483648), int64_t(4294967296)}) {
        const std::string big =
            CompressSave(json{{"version", v}, {"person", {{"coin", 1}}}}.dump());
        EXPECT_EQ(Code(Update(port, id, big)), "400") << v;
    }
    EXPECT_EQ(Body(Read(port, id))["data"]["version"], 5);
}

TEST_P(ThreadedGameServer, RefusesBadIdsFieldsAndSaves) {
    const int port = server_->Port();
    const std::string id = Login(port, "fb-3001");
    // Version 1 is the baseline: the check after the table expects to find it unchanged, although
    // one of the refused uploads carries version 9.
    ASSERT_EQ(Code(Update(port, id, SaveText(1))), "200");
    const std::string other = Login(port, "fb-3002");

    // A request together with the answer it must get. The replies are fetched while the array is
    // being built, in order, so every request has already run before the first check.
    struct Case {
        const char* what;
        Reply reply;
        const char* code;
    };
    // Malformed ids get 400, well-formed ids that no account has get 404, and an existing account
    // asked for by another player gets 403. Case and length count: 32 lower-case letters pass as
    // an id, while 32 upper-case ones or 31 characters do not. The 5000-character save is over the
    // 4096 cap but still small enough as a request body, so the protocol answers 413 itself.
    const Case cases[] = {
        {"empty id", Read(port, ""), "400"},
        {"quote in id", Read(port, "' OR '1'='1"), "400"},
        {"id with a statement", Update(port, "x'; DROP TABLE accounts; --", SaveText(9)), "400"},
        {"upper-case id", Read(port, std::string(32, 'A')), "400"},
        {"short id", Read(port, id.substr(1)), "400"},
        {"unknown id", Read(port, std::string(32, 'a')), "404"},
        {"unknown id update", Update(port, std::string(32, 'b'), SaveText(1)), "404"},
        {"another player's save", Read(port, id, other), "403"},
        {"save over the cap", Update(port, id, std::string(5000, 'A')), "413"},
        {"not Base64", Update(port, id, "%%%not base64%%%"), "400"},
        {"not a save record", Update(port, id, CompressSave("[1,2,3]")), "400"},
        {"negative version", Update(port, id, CompressSave(R"({"version":-4})")), "400"},
        {"empty save", Update(port, id, ""), "400"},
        {"empty openid", Post(port, "/third", "openid=&user_name=x"), "400"},
        {"control character", Post(port, "/third", "openid=a%0Ab&user_name=x"), "400"},
        {"empty imei", Post(port, "/", "user_name=x"), "400"},
        // Text that is not UTF-8 is refused alike on both databases (it used to be stored on
        // SQLite and make every later read fail, and fail at once on PostgreSQL).
        {"name not UTF-8", Post(port, "/third", "openid=utf8-1&user_name=caf%C3"), "400"},
        {"openid not UTF-8", Post(port, "/third", "openid=%FF%FE&user_name=x"), "400"},
        {"overlong slash", Post(port, "/", "imei=dev-1&user_name=%C0%AF"), "400"},
        {"surrogate", Post(port, "/", "imei=%ED%A0%80&user_name=x"), "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Protocol refusals travel inside a normal HTTP 200 answer; only head.code tells them
        // apart.
        EXPECT_EQ(c.reply.status, 200) << c.reply.body;
        EXPECT_EQ(Code(c.reply), c.code) << c.reply.body;
    }
    // Nothing above reached the stored save or the tables: the refused login made no account.
    const Reply r = Read(port, id);
    EXPECT_EQ(Code(r), "200");
    EXPECT_EQ(Body(r)["data"]["version"], 1);
    const std::string fresh = Login(port, "utf8-1", "café");
    EXPECT_EQ(Code(Read(port, fresh)), "200");
    EXPECT_EQ(Body(Read(port, fresh))["data"]["user_name"], "café");
    // A body past the server's cap never gets to the form parser.
    EXPECT_EQ(Post(port, "/userupdate", std::string(40000, 'a')).status, 413);
}

TEST_P(ThreadedGameServer, SavesThatInflateIntoDeepNestingAreRefused) {
    // A few KB that inflate to 8 MB of nesting, open and closed with a version: refused (and
    // read as they stream past, never built into a tree).
    server_->Stop();
    // The larger cap lets the compressed texts in, so that they are judged by their content. Under
    // the default 4096 bytes a 413 for size could answer first and hide the nesting check.
    server_ = Start({"--max-save-bytes", "65536"});
    const int port = server_->Port();
    const std::string id = Login(port, "fb-nest");
    ASSERT_EQ(Code(Update(port, id, SaveText(2))), "200");
    // Brackets that are opened and never closed, so this text is not even complete JSON.
    const std::string open = CompressSave(std::string(8 << 20, '['));
    // Well-formed JSON with a version above the stored one, so it cannot be refused for a missing
    // bracket or an absent version. Its 17-character start, two runs of 4194272 brackets and the
    // final brace make 8388562 bytes, 46 short of 8 MiB.
    const std::string closed =
        CompressSave(R"({"version":9,"x":)" + std::string((4 << 20) - 32, '[') +
                     std::string((4 << 20) - 32, ']') + "}");
    // Both texts have to be under the cap, or the refusals below would say nothing about nesting.
    ASSERT_LT(open.size(), 65536u);
    ASSERT_LT(closed.size(), 65536u);
    EXPECT_EQ(Code(Update(port, id, open)), "400");
    EXPECT_EQ(Code(Update(port, id, closed)), "400");
    // Nesting as deep as a save may go is still a save.
    const std::string deepOk =
        CompressSave(R"({"version":3,"x":)" + std::string(15, '[') + std::string(15, ']') + "}");
    EXPECT_EQ(Code(Update(port, id, deepOk)), "200");
    EXPECT_EQ(Body(Read(port, id))["data"]["version"], 3);
}

TEST_P(ThreadedGameServer, AnswersTheLookupPairAndItsHealth) {
    const int port = server_->Port();
    EXPECT_EQ(Get(port, "/health").body, "ok\n");
    EXPECT_EQ(Get(port, "/ip").body, "127.0.0.1");
    // Loopback and private addresses belong to no country, so the answer is the SE that Start()
    // passes as --default-country. The paths cover the form with and without the /geo prefix, and
    // an IPv6 address.
    for (const char* path : {"/geo/127.0.0.1/json/", "/192.168.4.20/json/", "/geo/::1/json/"}) {
        SCOPED_TRACE(path);
        const Reply r = Get(port, path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(Body(r)["country_code"], "SE");
    }
    // The lookup pair reports errors as plain HTTP statuses, without the head that the account
    // endpoints use.
    EXPECT_EQ(Get(port, "/geo/not-an-address/json/").status, 400);
    EXPECT_EQ(Get(port, "/geo/1.2.3.4.5/json/").status, 400);
    // The check depends on a database installed on the host, so it runs only where that file
    // exists.
    if (std::filesystem::exists("/usr/share/GeoIP/GeoIP.dat")) {
        // Debian's country database places this documentation-free public address in GB.
        EXPECT_EQ(Body(Get(port, "/geo/81.2.69.142/json/"))["country_code"], "GB");
    }
}

TEST_P(ThreadedGameServer, SandboxSignInAnswersTheGraphRequestAndItsAvatar) {
    const int port = server_->Port();
    // As the game's sandbox sign-in asks: permissions in, a token and a user id out.
    const Reply login =
        Post(port, "/identity/login", R"({"permissions":["public_profile"]})", "application/json");
    ASSERT_EQ(login.status, 200) << login.body;
    const json who = Body(login);
    const std::string token = who["access_token"];
    // Handing the token to secrets_ makes TearDown search the log for it once more after the test
    // has ended.
    secrets_.push_back(token);
    const Reply me = Get(port, "/identity/me?fields=id,name,picture%7Burl%7D",
                         "Authorization: Bearer " + token + "\r\n");
    ASSERT_EQ(me.status, 200) << me.body;
    const json j = Body(me);
    EXPECT_EQ(j["id"], who["user_id"]);
    EXPECT_EQ(j["name"], who["name"]);
    const std::string url = j["picture"]["data"]["url"];
    // rfind with position 0 is a starts-with test. The avatar link has to be absolute and carry
    // the port this server really listens on, which differs from run to run.
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(port) + "/identity/avatar/", 0), 0u)
        << url;
    // Cuts scheme and host off the link, since Get() takes a path. A PNG file starts with one
    // non-text byte followed by the letters PNG, hence the comparison from offset 1.
    EXPECT_EQ(Get(port, url.substr(url.find("/identity/"))).body.substr(1, 3), "PNG");

    // The same endpoint also takes a form body with a chosen name, and the token may be sent as a
    // query parameter in place of the Authorization header.
    const Reply named = Post(port, "/identity/login", "name=Ann%20Lee");
    EXPECT_EQ(Body(named)["name"], "Ann Lee");
    EXPECT_EQ(Body(Get(port, "/identity/me?fields=name&access_token=" +
                                 Body(named)["access_token"].get<std::string>()))["name"],
              "Ann Lee");
    const Reply platform = Get(port, "/identity/platform/me");
    EXPECT_EQ(platform.status, 200);
    EXPECT_FALSE(Body(platform)["id"].get<std::string>().empty());

    // An unknown token and a missing one are both answered with HTTP 401.
    EXPECT_EQ(Get(port, "/identity/me?fields=id", "Authorization: Bearer nope\r\n").status, 401);
    EXPECT_EQ(Get(port, "/identity/me?fields=id").status, 401);
    EXPECT_EQ(Post(port, "/identity/login", "name=a%01b").status, 400);
    // The token is a secret: it is not in the log.
    EXPECT_EQ(server_->Log().find(token), std::string::npos);
}

TEST_P(ThreadedGameServer, TakesAnalyticsBatchesWholeOrNotAtAll) {
    const int port = server_->Port();
    // The three events show what is optional: a label or a time may be absent, the time may be a
    // number or a text, and the last event gives its name under "event" where the others use
    // "name".
    const Reply ok =
        Post(port, "/analytics",
             R"({"app":"TavorixColor","events":[{"name":"favorite","label":"12"},)"
             R"({"name":"down_version_fail","time":1766700000},)"
             R"({"time":"2026-12-25 20:00:00","app":"TavorixColor","event":"moregame"}]})",
             "application/json");
    EXPECT_EQ(Code(ok), "200");
    EXPECT_EQ(Body(ok)["data"]["accepted"], 3);
    struct Bad {
        std::string body;
        const char* says;  // the field the refusal names
    };
    // Events are numbered from 0 in the messages. In the "event 1" case the first event is valid,
    // yet the whole batch is refused. A wrong "app" is refused even when the list of events is
    // empty.
    const Bad bads[] = {
        {"not json", "expected"},
        {R"({"events":{}})", "expected"},
        {R"({"events":[{"label":"x"}]})", "event 0: \"name\" is missing"},
        {R"({"events":[{"name":7}]})", "event 0: \"name\" must be a text"},
        {R"({"app":5,"events":[{"name":"favorite"}]})", "\"app\" must be a text"},
        {R"({"app":["x"],"events":[]})", "\"app\" must be a text"},
        {R"({"events":[{"name":"a"},{"name":"b","label":{"x":1}}]})",
         "event 1: \"label\" must be a text"},
        {"{\"events\":[{\"name\":\"caf\xc3\"}]}", "expected"},  // not UTF-8: not JSON
        {R"({"events":[{"name":"ok","time":1.5}]})", "event 0: bad \"time\""},
        {R"({"events":[)" + std::string(5'000, '[') + std::string(5'000, ']') + "]}", "expected"},
    };
    for (const Bad& bad : bads) {
        // Cut to 80 characters because the last body holds 10,000 brackets and would flood the
        // output.
        SCOPED_TRACE(bad.body.substr(0, 80));
        const Reply r = Post(port, "/analytics", bad.body, "application/json");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Code(r), "400") << r.body;
        EXPECT_NE(Body(r)["head"]["msg"].get<std::string>().find(bad.says), std::string::npos)
            << r.body;
    }
}

TEST_P(ThreadedGameServer, AnsweredUpdatesSurviveARestartAndAKill) {
    std::string id = Login(server_->Port(), "fb-4001");
    const std::string v7 = SaveText(7);
    ASSERT_EQ(Code(Update(server_->Port(), id, v7)), "200");
    // An ordinary stop has to end with exit code 0; the kill further down gives the process no
    // chance to finish anything.
    EXPECT_EQ(server_->Stop(), 0);
    server_ = Start();
    ASSERT_GT(server_->Port(), 0);
    // The account's first upload is stored as it came, so the text can be compared byte for byte
    // after the restart.
    EXPECT_EQ(Body(Read(server_->Port(), id))["data"]["per_data"], v7);

    const std::string v8 = SaveText(8);
    ASSERT_EQ(Code(Update(server_->Port(), id, v8)), "200");
    // SIGKILL cannot be caught, so nothing can be written on the way out. Version 8 survives only
    // if it was already stored when the update was answered.
    server_->Stop(SIGKILL);
    server_ = Start();
    ASSERT_GT(server_->Port(), 0);
    // v8 was merged into v7: the record kept is v8's.
    const Reply after = Read(server_->Port(), id);
    EXPECT_EQ(Body(after)["data"]["version"], 8);
    // A merged save is written anew and need not equal the uploaded text, so the version is read
    // from the parsed record.
    const auto text = DecompressSave(Body(after)["data"]["per_data"], 1 << 20);
    EXPECT_EQ(tavorix::SaveData::Parse(text.value_or("")).version, 8);
}

TEST_P(ThreadedGameServer, HelpNamesTheEndpointsOptions) {
    const ProcessResult help = RunProgram({ServerBinary("tavorix-game-server").string(), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* flag : {"--db", "--data-dir", "--max-save-bytes", "--header-timeout"}) {
        EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
    }
    // A database address with an unsupported scheme has to end the program with exit code 1, not
    // make it fall back to SQLite. Port 0 lets the system pick a free port.
    EXPECT_EQ(RunProgram({ServerBinary("tavorix-game-server").string(), "--db", "mysql://x",
                          "--port", "0", "--data-dir", tmp_.Path().string()})
                  .exitCode,
              1);
}

// The lambda puts the database's name in each test's name, so a failure or a filter shows which
// one it concerns. gtest allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, ThreadedGameServer, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(ThreadedGameServerPostgres, TwoServerProcessesShareTheAccounts) {
    PostgresProcess pg;
    if (!pg.Running()) GTEST_SKIP() << pg.Error();
    TempDir tmp;
    // Each process gets its own data directory and log, so the database is the only thing through
    // which the two can see each other's accounts.
    auto start = [&](const char* name) {
        return std::make_unique<ServerProcess>(
            ServerBinary("tavorix-game-server"),
            std::vector<std::string>{"--db", pg.Url(), "--data-dir", (tmp.Path() / name).string()},
            tmp.Path() / (std::string(name) + ".log"));
    };
    auto a = start("a");
    auto b = start("b");
    ASSERT_GT(a->Port(), 0) << a->Log();
    ASSERT_GT(b->Port(), 0) << b->Log();

    const Reply la = Post(a->Port(), "/third", "openid=shared-1&user_name=Ann");
    const Reply lb = Post(b->Port(), "/third", "openid=shared-1&user_name=Ann");
    const std::string id = Body(la)["data"]["user"]["user_id"];
    // The second process finds the account that the first one made instead of creating its own for
    // the same openid.
    EXPECT_EQ(Body(lb)["data"]["user"]["user_id"], id);

    const std::string v4 = SaveText(4);
    EXPECT_EQ(
        Code(Post(b->Port(), "/userupdate", "user_id=" + id + "&per_data=" + PercentEncode(v4))),
        "200");
    // Written through one process and read through the other: a process that answered from its own
    // memory would still show the empty save here.
    EXPECT_EQ(
        Body(Get(a->Port(), "/user/msg?user_id=" + id + "&aim_user_id=" + id))["data"]["per_data"],
        v4);
    // An older save sent to the other process is merged there, the newer version kept.
    const Reply older =
        Post(a->Port(), "/userupdate", "user_id=" + id + "&per_data=" + PercentEncode(SaveText(3)));
    EXPECT_EQ(Code(older), "200");
    EXPECT_EQ(Body(older)["data"]["version"], 4);
}

}  // namespace
