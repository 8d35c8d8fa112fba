// The world boards end to end, on SQLite and on a throw-away PostgreSQL: a run recorded by the
// game's own bot is posted to tavorix-game-server, its verifier re-runs it with tavorix-tool
// against the build's content tree, and only a run that replays to its claim is listed; forged,
// edited, foreign, cut and oversized runs are refused with their codes, a flood is rate-limited,
// and the board ranks by score with the asked player's place and neighbours.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/game_server/save_codec.h"
#include "app/game_server/score_store.h"
#include "app/http/http_server.h"
#include "servers/postgres_support.h"
#include "servers/server_support.h"

namespace {

using namespace servers_test;
using nlohmann::json;
using tavorix::gameserver::CompressSave;
using tavorix::http::PercentEncode;

// Parses without exceptions: a body that is not JSON gives a discarded value, for which
// is_object() is false. Callers that expect a possible bad body test that before they index into
// it.
json Body(const Reply& r) {
    return json::parse(r.body, nullptr, false);
}

// Reads the code the server puts in the body's head, which is text ("200", "413") and separate
// from the HTTP status in Reply::status. Without a head the whole body is returned after "no head:
// ", so the failing comparison prints what the server did say.
std::string Code(const Reply& r) {
    const json j = Body(r);
    if (!j.is_object() || !j.contains("head")) return "no head: " + r.body;
    return j["head"]["code"].get<std::string>();
}

fs::path BuildPath(const std::string& rel) {
    return fs::path(TAVORIX_BUILD_DIR) / rel;
}

// The bot's run of a built-in level, recorded as the game records every run.
struct Recording {
    // The parsed run file; a discarded value when it could not be parsed, which the test checks
    // with is_object().
    json replay;
    std::string levelHash;
};

// Plays the level with the bot through the tool's simulate command and reads back the file it
// saved. The file name is fixed at run-000001.json, so dir should be a folder that holds no
// earlier runs. The same seed is passed on as given, and a failed tool run is reported with its
// error output while the function still returns.
Recording RecordRun(const fs::path& dir, int levelId, int seed) {
    const auto r = RunProgram({tavorix_test::ToolBin(), "--config",
                               std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json",
                               "--resource-root", BuildPath("resources").string(), "--data-dir",
                               dir.string(), "simulate", "--level-id", std::to_string(levelId),
                               "--bot", "human", "--seed", std::to_string(seed), "--save-replay"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Recording rec;
    rec.replay = json::parse(ReadFile(dir / "Replays/run-000001.json"), nullptr, false);
    // The replay names its song, and that name picks the level file to hash; an unparsed replay
    // gives an empty name, so no level file is found below.
    const std::string song = rec.replay.is_object() ? rec.replay["song"].get<std::string>() : "";
    const auto hash = RunProgram({"/usr/bin/sha256sum",
                                  BuildPath("resources/Level/" + song + "-hard.json").string()});
    // sha256sum prints 64 hex digits followed by the file name, so the first 64 characters are the
    // digest. If the program printed nothing the result is shorter, and the test's check for a
    // size of 64 stops there.
    rec.levelHash = hash.out.substr(0, 64);
    return rec;
}

// Runs its tests once per backend name. GetParam() decides whether a PostgreSQL process is
// started, and a null pg_ is what later tells StartServer to leave out "--db".
class ScoreBoard : public ::testing::TestWithParam<std::string> {
protected:
    // A missing content build or a PostgreSQL that cannot be started skips the test instead of
    // failing it; a skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build made no content";
        if (GetParam() == "postgresql") {
            pg_ = std::make_unique<PostgresProcess>();
            if (!pg_->Running()) GTEST_SKIP() << pg_->Error();
        }
    }
    void StartServer(std::vector<std::string> extra) {
        std::vector<std::string> args{
            "--data-dir",           (tmp_.Path() / "data").string(),
            "--content",            BuildPath("content-server").string(),
            "--verifier",           tavorix_test::ToolBin(),
            "--verifier-resources", BuildPath("resources").string(),
            "--verifier-config",    std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json",
            "--verifiers",          "2",
            "--max-replay-bytes",   "400000"};
        if (pg_) args.insert(args.end(), {"--db", pg_->Url()});
        // The test's own arguments go last. Two tests pass "--verifiers" "0" although the list
        // above already holds "2", so they count on the later value being the one in force.
        args.insert(args.end(), extra.begin(), extra.end());
        server_ = std::make_unique<ServerProcess>(ServerBinary("tavorix-game-server"), args,
                                                  tmp_.Path() / "server.log");
        ASSERT_GT(server_->Port(), 0) << server_->Banner() << "\n" << server_->Log();
    }
    // Signs in through the third-party login and returns the account id that submissions carry. A
    // reply without data.user.user_id makes get throw, which ends the test as failed at this point
    // rather than later with an empty id.
    std::string Login(const std::string& openid, const std::string& name) {
        const Reply r = Post(server_->Port(), "/third",
                             "openid=" + PercentEncode(openid) + "&user_name=" + PercentEncode(name));
        return Body(r)["data"]["user"]["user_id"].get<std::string>();
    }
    struct Claim {
        // What the player says the run achieved, sent as form fields beside the replay, so a test
        // can make the two disagree.
        int level, score, star, crown;
    };
    // Takes the claim from the replay's own result, which makes it honest by construction. The
    // replay must hold a complete result: keys are read from a const object, where a missing one
    // is not created. Note the mixed case of the keys, "level" but "Score".
    static Claim ClaimOf(const json& replay) {
        const json& r = replay["result"];
        return {r["level"].get<int>(), r["Score"].get<int>(), r["Star"].get<int>(),
                r["Crown"].get<int>()};
    }
    // Builds the form by hand. The run id and the packed replay are percent-encoded, because
    // characters such as '&', '=' or '+' would change how the form is read; user and hash go in as
    // they are, so tests must pass plain text there. The replay arrives already packed, which lets
    // a test send one that is cut or does not decode.
    Reply Submit(const std::string& user, const std::string& run, const std::string& packed,
                 const Claim& c, const std::string& hash) {
        return Post(server_->Port(), "/scores",
                    "user_id=" + user + "&run_id=" + PercentEncode(run) +
                        "&level_id=" + std::to_string(c.level) +
                        "&score=" + std::to_string(c.score) + "&star=" + std::to_string(c.star) +
                        "&crown=" + std::to_string(c.crown) + "&level_hash=" + hash +
                        "&replay=" + PercentEncode(packed));
    }
    // The run's state once a verifier has judged it: "listed" or the refusal code.
    std::string Verdict(const std::string& user, const std::string& run) {
        // Judging happens after the post has been answered, so the state is polled every 50 ms for
        // up to 120 seconds. The steady clock keeps the limit right even if the system time is
        // changed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < until) {
            const json j = Body(Get(server_->Port(), "/scores/run?user_id=" + user +
                                                         "&run_id=" + PercentEncode(run)));
            // Any other state, or a reply that is not an object, means another round.
            if (j.is_object() && (j["state"] == "listed" || j["state"] == "refused"))
                return j["state"] == "listed" ? "listed" : j["code"].get<std::string>();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Matches none of the expected verdicts, so a run left unjudged fails its comparison with
        // a readable reason.
        return "not judged";
    }
    // Reads one counter from the text of /metrics. The leading line break and trailing space make
    // the match a whole series name with its labels, not the start of a longer one. For "\nx 5"
    // with series "x" the match is at 0, and 0 + 1 + 2 = 3 is the index of the "5". A series that
    // is not printed counts as 0.
    uint64_t Metric(const std::string& series) {
        const std::string text = Get(server_->Port(), "/metrics").body;
        const size_t at = text.find("\n" + series + " ");
        return at == std::string::npos ? 0 : std::stoull(text.substr(at + series.size() + 2));
    }

    // Members are destroyed in reverse order, so the server stops first, then the database it
    // talks to, and the folder with their files goes last. Keep this order when adding members.
    TempDir tmp_;
    std::unique_ptr<PostgresProcess> pg_;
    std::unique_ptr<ServerProcess> server_;
};

// One recorded run serves as the source of every forgery: copies are altered, posted under their
// own run ids, and judged later, and the board and the counters are checked once the verdicts are
// in.
TEST_P(ScoreBoard, OnlyARunThatReplaysToItsClaimIsListed) {
    StartServer({});
    const Recording rec = RecordRun(tmp_.Path() / "play", 1001, 3);
    ASSERT_TRUE(rec.replay.is_object());
    ASSERT_EQ(rec.levelHash.size(), 64u);
    const std::string ann = Login("fb-ann", "Ann");
    const Claim honest = ClaimOf(rec.replay);
    ASSERT_GT(honest.score, 0);

    // The pointer move halfway through the run, pushed 500 px aside: fast, but a finger's speed.
    auto middleMove = [](json& replay) -> json& {
        // Collects the indexes of the pointer moves and returns a reference to the middle one, so
        // the caller edits the replay in place. With 7 moves it takes index 3. A replay without
        // moves makes at(0) throw, which fails the test instead of editing some other input.
        std::vector<size_t> moves;
        for (size_t i = 0; i < replay["inputs"].size(); ++i)
            if (replay["inputs"][i][1] == "pointer" && replay["inputs"][i][2] == "move")
                moves.push_back(i);
        return replay["inputs"][moves.at(moves.size() / 2)];
    };
    struct Case {
        const char* name;
        // Alters the three things a submission is made of, in place; what it leaves alone stays
        // honest.
        std::function<void(json& replay, Claim& claim, std::string& hash)> forge;
        std::string postCode, verdict;
    };
    // The post is answered "200" in all of these cases, since a forgery shows up when the verifier
    // judges the run. The honest case comes first and proves that the same path does list a true
    // run.
    const std::vector<Case> cases = {
        {"honest", [](json&, Claim&, std::string&) {}, "200", "listed"},
        {"claim above the replay", [](json&, Claim& c, std::string&) { c.score += 10; }, "200",
         "claim"},
        {"score changed in the replay and the claim",
         [](json& r, Claim& c, std::string&) {
             // Replay and claim are raised together so that they agree with each other, which
             // leaves the re-run as the thing that contradicts them.
             r["result"]["Score"] = r["result"]["Score"].get<int>() + 5000;
             c.score += 5000;
         },
         "200", "mismatch"},
        {"one input edited",
         [&](json& r, Claim&, std::string&) {
             json& in = middleMove(r);
             in[4] = in[4].get<double>() + 500.0;
         },
         "200", "mismatch"},
        {"a pointer that jumps across the screen",
         [&](json& r, Claim&, std::string&) {
             json& in = middleMove(r);
             // The same input as in the case above, moved eight times as far: the expected code
             // changes from "mismatch" to "impossible-input".
             in[4] = in[4].get<double>() + 4000.0;
         },
         "200", "impossible-input"},
        {"replay of the level retitled as another level",
         [](json& r, Claim& c, std::string&) {
             // The level is changed in all three places that name it, so they agree. The hash sent
             // is still that of level 1001, and the expected verdict is "mismatch", not
             // "level-hash".
             r["level"] = 4001;
             r["result"]["level"] = 4001;
             c.level = 4001;
         },
         "200", "mismatch"},
        {"played on another level file",
         [](json&, Claim&, std::string& h) { h = std::string(64, 'a'); }, "200", "level-hash"},
        {"another version", [](json& r, Claim&, std::string&) { r["gameVersion"] = "9.9.9"; },
         "200", "unknown-version"},
    };
    // Verdicts are awaited after everything has been posted, so the verifiers can work through the
    // queue in the meantime.
    std::vector<std::pair<std::string, std::string>> runs;  // run id, expected verdict
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so one forgery does not carry over into the next.
        json replay = rec.replay;
        Claim claim = honest;
        std::string hash = rec.levelHash;
        c.forge(replay, claim, hash);
        // The ids run from run-1 to run-8, and run-1 is the honest run, which is sent a second
        // time further down.
        const std::string run = "run-" + std::to_string(++n);
        const Reply r = Submit(ann, run, CompressSave(replay.dump()), claim, hash);
        ASSERT_EQ(Code(r), c.postCode) << r.body;
        runs.emplace_back(run, c.verdict);
    }
    // Cut or swollen replays never reach a verifier, or reach it and are refused.
    const std::string text = rec.replay.dump();
    // Cutting the packed text breaks the packing itself and is refused at the post with 400.
    // Cutting the JSON before packing gives a pack that opens properly, so the post accepts it and
    // the verifier refuses it as "malformed".
    const std::string packed = CompressSave(text);
    EXPECT_EQ(Code(Submit(ann, "cut-pack", packed.substr(0, packed.size() / 2), honest,
                          rec.levelHash)),
              "400");
    EXPECT_EQ(Code(Submit(ann, "cut-json", CompressSave(text.substr(0, text.size() / 2)), honest,
                          rec.levelHash)),
              "200");
    runs.emplace_back("cut-json", "malformed");
    // Over the packed cap; and small when packed but 40 MB unpacked.
    std::string noise;
    for (uint32_t x = 1; noise.size() < 600000;) {
        // The multiplication wraps at 32 bits on purpose. The top 6 bits pick one of 64
        // characters: from x = 1 the first value is 1015568748, shifted right by 26 gives 15, and
        // '!' + 15 is '0'. At about 6 bits of content per character, 600000 characters cannot pack
        // much below 450000 bytes, which is over the 400000 passed as --max-replay-bytes.
        x = x * 1664525u + 1013904223u;
        noise += char('!' + (x >> 26));
    }
    EXPECT_EQ(Code(Submit(ann, "big-pack", CompressSave(noise), honest, rec.levelHash)), "413");
    EXPECT_EQ(Code(Submit(ann, "big-json", CompressSave(std::string(40 << 20, ' ')), honest,
                          rec.levelHash)),
              "413");
    // A run sent again changes nothing and says where the first one stands.
    const Reply again = Submit(ann, "run-1", packed, honest, rec.levelHash);
    // A repeat is answered like a first submission; the "known" counter at the end tells them
    // apart.
    EXPECT_EQ(Code(again), "200");

    for (const auto& [run, verdict] : runs) EXPECT_EQ(Verdict(ann, run), verdict) << run;

    const json board = Body(Get(server_->Port(), "/scores/1001?around=" + ann));
    ASSERT_TRUE(board.is_object()) << board;
    // Ann had nine runs accepted for judging, yet one row is there: the honest run.
    ASSERT_EQ(board["rows"].size(), 1u) << board;
    EXPECT_EQ(board["rows"][0]["score"], honest.score);
    EXPECT_EQ(board["rows"][0]["name"], "Ann");
    EXPECT_EQ(board["player"]["rank"], 1);
    EXPECT_EQ(board["players"], 1);
    EXPECT_TRUE(Body(Get(server_->Port(), "/scores/4001"))["rows"].empty());
    EXPECT_EQ(board.dump().find(ann), std::string::npos) << "a board never shows account ids";
    // The three are the raised score, the edited input and the retitled level. The two too-large
    // ones are big-pack and big-json, and the one known run is the second run-1.
    EXPECT_EQ(Metric("tavorix_score_verdicts_total{code=\"mismatch\"}"), 3u);
    EXPECT_EQ(Metric("tavorix_score_submissions_total{result=\"too-large\"}"), 2u);
    EXPECT_EQ(Metric("tavorix_score_submissions_total{result=\"known\"}"), 1u);
}

TEST_P(ScoreBoard, AFloodIsRateLimitedByAccountAndByAddress) {
    // With no verifiers nothing leaves the queue, so its length at the end must equal the number
    // of accepted runs.
    StartServer({"--score-rate", "20", "--score-rate-address", "30", "--verifiers", "0"});
    const std::string ann = Login("fb-flood", "Flood"), bob = Login("fb-bob", "Bob");
    const std::string packed = CompressSave("{}");
    const Claim claim{1001, 99999, 3, 0};
    const std::string hash(64, '0');
    const auto start = std::chrono::steady_clock::now();
    std::map<std::string, int> answers;
    // Ann's accepted runs use up her 20 and take 20 of the address's 30. Her refused tries must
    // not draw on the address as well, or Bob, who posts from the same address, would find nothing
    // left.
    for (int i = 0; i < 1000; ++i)
        ++answers[Code(Submit(ann, "f" + std::to_string(i), packed, claim, hash))];
    // The address has 10 left of its 30 for every other account behind it.
    int bobs = 0;
    for (int i = 0; i < 40; ++i)
        bobs += Code(Submit(bob, "b" + std::to_string(i), packed, claim, hash)) == "200";
    // Buckets fill again by the minute: what the seconds of the test gave back may pass too.
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
    // Measured after both loops, so the time is never too short for the bounds below. After 15
    // seconds, a quarter of a minute, Ann may have at most 20 + 5 + 1 = 26 accepted and Bob 10 + 7
    // + 1 = 18.
    ASSERT_LT(minutes, 1.0);
    EXPECT_GE(answers["200"], 20);
    EXPECT_LE(answers["200"], 20 + int(20 * minutes) + 1);
    // Adding up to 1000 shows that no answer other than 200 or 429 came back.
    EXPECT_EQ(answers["200"] + answers["429"], 1000);
    EXPECT_GE(bobs, 10);
    EXPECT_LE(bobs, 10 + int(30 * minutes) + 1);
    // 1040 is Ann's 1000 tries plus Bob's 40; whatever was not accepted must have been counted as
    // rate-limited.
    EXPECT_EQ(Metric("tavorix_score_submissions_total{result=\"rate-limited\"}"),
              uint64_t(1040 - answers["200"] - bobs));
    EXPECT_EQ(Metric("tavorix_score_queue_length"), uint64_t(answers["200"] + bobs));
    // Queued, never listed: no verifier here has judged them.
    EXPECT_TRUE(Body(Get(server_->Port(), "/scores/1001"))["rows"].empty());
}

TEST_P(ScoreBoard, BadFieldsAndUnknownAccountsAreRefusedWithTheirCodes) {
    StartServer({"--verifiers", "0"});
    const std::string ann = Login("fb-fields", "Ann");
    const std::string packed = CompressSave("{}"), hash(64, 'b');
    const Claim ok{1001, 100, 1, 0};
    EXPECT_EQ(Code(Submit("not-an-id", "r", packed, ok, hash)), "400");
    // 32 letters 'c' have the form of an account id but belong to nobody, hence 404, while
    // "not-an-id" fails on its form with 400.
    EXPECT_EQ(Code(Submit(std::string(32, 'c'), "r", packed, ok, hash)), "404");
    // The id is percent-encoded on the way, so the space and the slash arrive intact and are
    // refused for what they are.
    EXPECT_EQ(Code(Submit(ann, "bad run/id", packed, ok, hash)), "400");
    EXPECT_EQ(Code(Submit(ann, "r", packed, ok, "ABC")), "400");
    // The braces fill level, score, star and crown in that order: here the score is negative, and
    // in the next line the star count is 1001.
    EXPECT_EQ(Code(Submit(ann, "r", packed, {1001, -5, 1, 0}, hash)), "400");
    EXPECT_EQ(Code(Submit(ann, "r", packed, {1001, 100, 1001, 0}, hash)), "400");
    EXPECT_EQ(Code(Submit(ann, "r", "", ok, hash)), "400");
    EXPECT_EQ(Code(Submit(ann, "r", "!!not base64!!", ok, hash)), "400");
    // From here on the HTTP status is checked; the posts above are checked by the code in the
    // body.
    EXPECT_EQ(Get(server_->Port(), "/scores/abc").status, 400);
    EXPECT_EQ(Get(server_->Port(), "/scores/1001?around=x'or'1").status, 400);
    EXPECT_EQ(Get(server_->Port(), "/scores/run?user_id=" + ann + "&run_id=none").status, 404);
}

// The backend name becomes the suffix of the test name, where GoogleTest accepts letters, digits
// and underscores, so a new value must keep to those.
INSTANTIATE_TEST_SUITE_P(Backends, ScoreBoard, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
