/*
 * Checks how Settings layers its sources and words its errors, using real files in a temporary
 * folder and real environment variables. A typical test writes JSON, calls Settings::Load, reads
 * through the typed getters and compares either the value or the text of the SettingsError.
 * Sources win in rising order: the config, the player's file, the environment, then Override.
 * Settings is static state shared by the tests, so a test loads its own config before it reads,
 * and the fixture clears overrides afterwards. CheckAgainst and CheckRanges report problems as a
 * list of texts, which is matched by fragments.
 */
#include "engine/settings.h"

#include "engine/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using engine::Settings;
using engine::SettingsError;
using testutil::ScopedEnv;
using testutil::TempDir;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Overrides outlast a test because they are static; googletest runs TearDown even after a
    // failed ASSERT, so none leaks into the next test. The loaded file is not reset here.
    void TearDown() override { Settings::ClearOverrides(); }

    // The name is fixed, so a second call in one test overwrites the first config and returns the
    // same path. A new Load is what brings the new text into force.
    std::string WriteConfig(const std::string& text) { return dir.Write("tavorix.json", text); }

    // The message of the SettingsError thrown by fn (fails the test when none is thrown).
    static std::string ErrorOf(const std::function<void()>& fn) {
        // An exception of another type passes through and googletest reports it as a failure. When
        // nothing is thrown the failure is recorded without stopping the test, and the empty
        // result makes the caller's searches for message parts fail too.
        try {
            fn();
        } catch (const SettingsError& e) {
            return e.what();
        }
        ADD_FAILURE() << "no SettingsError thrown";
        return "";
    }

    // googletest builds a new fixture for each test, so tests never see each other's files; the
    // folder is deleted with the fixture.
    TempDir dir;
};

// Good and deliberately awkward values side by side. "big" is 2^64-1, which fits an unsigned
// 64-bit integer but not a signed one; 256 in "badBytes" is one past the largest byte; "name"
// holds a number so that reading it as a string fails. The wrong values do no harm at load time,
// since types are checked when a key is read.
const char* kConfig = R"({
  "url": "http://127.0.0.1:8765/",
  "count": 12,
  "ratio": 0.25,
  "flag": true,
  "iv": [0, 1, 127, 255],
  "key": "AbC",
  "big": 18446744073709551615,
  "badBytes": [1, 256],
  "name": 5
})";

TEST_F(SettingsTest, ReadsTypedValuesFromTheFile) {
    std::string path = WriteConfig(kConfig);
    Settings::Load(path);
    EXPECT_TRUE(Settings::IsLoaded());
    EXPECT_EQ(Settings::LoadedPath(), path);
    EXPECT_EQ(Settings::GetString("url"), "http://127.0.0.1:8765/");
    EXPECT_EQ(Settings::GetInt("count"), 12);
    EXPECT_DOUBLE_EQ(Settings::GetDouble("ratio"), 0.25);
    EXPECT_DOUBLE_EQ(Settings::GetDouble("count"), 12.0);  // an integer is a number too
    EXPECT_TRUE(Settings::GetBool("flag"));
    // GetBytes accepts two forms: a list of numbers, tested here at both ends of the byte range,
    // and a string, whose characters become the bytes, so "AbC" gives 65, 98, 67.
    EXPECT_EQ(Settings::GetBytes("iv"), (std::vector<uint8_t>{0, 1, 127, 255}));
    EXPECT_EQ(Settings::GetBytes("key"), (std::vector<uint8_t>{'A', 'b', 'C'}));
    EXPECT_TRUE(Settings::Has("flag"));
    EXPECT_FALSE(Settings::Has("nothing"));
    // A fallback is returned for an absent key, while a present one ignores it: "count" still
    // gives 12, not -3.
    EXPECT_EQ(Settings::GetString("nothing", "fb"), "fb");
    EXPECT_EQ(Settings::GetInt("nothing", -3), -3);
    EXPECT_EQ(Settings::GetInt("count", -3), 12);
}

// A failed Load must change nothing. An implementation that dropped the old settings before
// parsing the new file would pass the message checks but fail the two checks at the end of the
// loop.
TEST_F(SettingsTest, BadFilesAreNamedAndKeepThePreviousSettings) {
    std::string good = WriteConfig(kConfig);
    Settings::Load(good);

    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> mustMention;
    };
    std::string missing = dir / "absent.json";
    std::string broken = dir.Write("broken.json", "{\n  \"a\": 1,\n  \"b\": ,\n}\n");
    std::string array = dir.Write("array.json", "[1, 2]");
    std::string empty = dir.Write("empty.json", "");
    // The syntax is valid JSON, but 1e400 is beyond the largest double, about 1.8e308, so this
    // must be refused rather than become infinity.
    std::string huge = dir.Write("huge.json", "{\"ratio\": 1e400}");
    std::vector<Case> cases = {
        {"number out of range", huge, {huge, "1e400"}},
        {"missing", missing, {missing}},
        {"folder", dir.Path(), {dir.Path()}},
        {"malformed", broken, {broken, "line 3", "column 8"}},
        {"not an object", array, {array, "object"}},
        {"empty", empty, {empty, "line 1"}},
    };
    for (const auto& c : cases) {
        std::string msg = ErrorOf([&] { Settings::Load(c.file); });
        for (const auto& part : c.mustMention)
            EXPECT_NE(msg.find(part), std::string::npos) << c.name << ": " << msg;
        // Path and value are checked separately, so a Load that replaced one and not the other is
        // caught as well.
        EXPECT_EQ(Settings::LoadedPath(), good) << c.name;
        EXPECT_EQ(Settings::GetInt("count"), 12) << c.name;
    }
}

TEST_F(SettingsTest, MissingAndMistypedKeysNameKeyAndFile) {
    std::string path = WriteConfig(kConfig);
    Settings::Load(path);
    struct Case {
        const char* key;
        std::function<void()> read;
    };
    // Each entry pairs a key with a read that must throw. No conversion is attempted between
    // types: 12 is not a true flag, 0.25 does not become 0, and 256 is not wrapped to a byte.
    std::vector<Case> cases = {
        {"absentKey", [] { Settings::GetString("absentKey"); }},
        {"absentKey", [] { Settings::GetBytes("absentKey"); }},
        {"count", [] { Settings::GetString("count"); }},
        {"url", [] { Settings::GetInt("url"); }},
        {"ratio", [] { Settings::GetInt("ratio"); }},  // no silent truncation
        {"big", [] { Settings::GetInt("big"); }},      // beyond int64
        {"url", [] { Settings::GetDouble("url"); }},
        {"count", [] { Settings::GetBool("count"); }},
        {"badBytes", [] { Settings::GetBytes("badBytes"); }},
        {"flag", [] { Settings::GetBytes("flag"); }},
        // A fallback covers absence only, never a wrong type.
        {"name", [] { Settings::GetString("name", "x"); }},
        {"url", [] { Settings::GetInt("url", 1); }},
    };
    for (const auto& c : cases) {
        std::string msg = ErrorOf(c.read);
        // The key is searched for with its quotes, because a bare word such as "url" or "count"
        // could turn up elsewhere in the message and hide a missing name.
        EXPECT_NE(msg.find(std::string("'") + c.key + "'"), std::string::npos) << msg;
        EXPECT_NE(msg.find(path), std::string::npos) << msg;
    }
}

TEST_F(SettingsTest, EnvironmentOverridesFileAndOverrideWinsOverBoth) {
    Settings::Load(WriteConfig(R"({"contentServerUrl": "http://file/", "seed": 0})"));
    {
        // These variables are set after Load, so they take effect only if the environment is
        // consulted when a key is read, not copied while loading.
        ScopedEnv url("TAVORIX_CONTENT_SERVER_URL", "http://env:1/");  // not JSON: a string
        ScopedEnv seed("TAVORIX_SEED", "42");                          // JSON: a number
        // The file has no such key. The read of "onlyInEnv" finds it by turning the key into the
        // variable's name, and the text parses as a JSON list.
        ScopedEnv extra("TAVORIX_ONLY_IN_ENV", "[3, 4]");
        EXPECT_EQ(Settings::GetString("contentServerUrl"), "http://env:1/");
        EXPECT_EQ(Settings::GetInt("seed"), 42);
        EXPECT_EQ(Settings::GetBytes("onlyInEnv"), (std::vector<uint8_t>{3, 4}));

        // Override takes JSON text, so a string value carries its own quotes inside the C++
        // literal.
        Settings::Override("seed", "7");
        Settings::Override("contentServerUrl", "\"http://override/\"");
        EXPECT_EQ(Settings::GetInt("seed"), 7);
        EXPECT_EQ(Settings::GetString("contentServerUrl"), "http://override/");

        // A bad environment value is blamed on the variable, not the file.
        ScopedEnv bad("TAVORIX_BAD_NUMBER", "\"text\"");
        std::string msg = ErrorOf([] { Settings::GetInt("badNumber"); });
        EXPECT_NE(msg.find("TAVORIX_BAD_NUMBER"), std::string::npos) << msg;
        EXPECT_NE(msg.find("'badNumber'"), std::string::npos) << msg;
    }
    // The variables were restored at the end of the block; with the overrides gone too, the file's
    // values show through again, unchanged by the layers above.
    Settings::ClearOverrides();
    EXPECT_EQ(Settings::GetString("contentServerUrl"), "http://file/");
    EXPECT_EQ(Settings::GetInt("seed"), 0);
}

// Some addresses are derived: when a key has no value of its own, it is built from a base address
// plus a fixed path.
TEST_F(SettingsTest, EveryAddressFollowsItsBaseUnlessSetItself) {
    Settings::Load(WriteConfig(R"({"serverBaseUrl": "http://cdn.example:81/a",
                                   "gameServerBaseUrl": "https://gs.example/",
                                   "termsUrl": "http://docs.example/tos"})"));
    const std::pair<const char*, const char*> expected[] = {
        {"contentServerUrl", "http://cdn.example:81/a/"},
        {"termsUrl", "http://docs.example/tos"},  // set by itself: that one alone moves
        {"privacyUrl", "http://cdn.example:81/a/protocol/privacy.txt"},
        {"rateUrl", "http://cdn.example:81/a/store/com.tavorix.hop"},
        {"storeUrl", "http://cdn.example:81/a/store/"},
        {"promotionUrl", "http://cdn.example:81/a/promotion/"},
        {"gameServerUrl", "https://gs.example/"},
        {"ipEchoUrl", "https://gs.example/ip"},
        {"ipGeoUrl", "https://gs.example/geo"},
        {"identityUrl", "https://gs.example/identity/"},
    };
    for (const auto& [key, url] : expected) {
        // Has must agree with GetString: a derived address counts as present although no file
        // names its key.
        EXPECT_TRUE(Settings::Has(key)) << key;
        EXPECT_EQ(Settings::GetString(key), url) << key;
    }
    // An old key in the environment still moves its one address; the base moves the rest.
    // The sign-in follows the game server's address wherever that is set.
    {
        // The derivation has two steps here: the game server's base gives gameServerUrl, which in
        // turn gives identityUrl. Setting the middle one therefore moves the sign-in, while
        // ipGeoUrl hangs directly on the base and stays.
        ScopedEnv sync("TAVORIX_GAME_SERVER_URL", "http://sync.example/");
        EXPECT_EQ(Settings::GetString("identityUrl"), "http://sync.example/identity/");
        EXPECT_EQ(Settings::GetString("ipGeoUrl"), "https://gs.example/geo");
    }
    {
        ScopedEnv one("TAVORIX_IP_ECHO_URL", "http://echo.example/");
        // The variable replaces the file's base before anything is derived from it, and again the
        // missing slash is supplied.
        ScopedEnv base("TAVORIX_GAME_SERVER_BASE_URL", "http://gs2.example");
        EXPECT_EQ(Settings::GetString("ipEchoUrl"), "http://echo.example/");
        EXPECT_EQ(Settings::GetString("ipGeoUrl"), "http://gs2.example/geo");
    }
    // A base of the wrong type is blamed on the base; no base, no address.
    Settings::Override("serverBaseUrl", "42");
    const std::string msg = ErrorOf([] { Settings::GetString("privacyUrl"); });
    EXPECT_NE(msg.find("'serverBaseUrl'"), std::string::npos) << msg;
    Settings::ClearOverrides();
    // This config has neither base, and Load replaces the former one as a whole, so nothing is
    // left to derive promotionUrl from and the fallback applies.
    Settings::Load(WriteConfig(R"({"seed": 0})"));
    EXPECT_FALSE(Settings::Has("promotionUrl"));
    EXPECT_EQ(Settings::GetString("promotionUrl", "none"), "none");
}

TEST_F(SettingsTest, ThePlayersFileWinsOverTheConfigAndLosesToTheEnvironment) {
    Settings::Load(WriteConfig(R"({"contentServerUrl": "http://file/", "seed": 1, "count": 2})"));
    // Unlike the config, the player's file is optional: absence is reported by false, not by an
    // exception.
    EXPECT_FALSE(Settings::LoadPlayerFile(dir / "missing.json"));
    const std::string player = dir.Write("player.json", R"({"seed": 5, "count": 9})");
    EXPECT_TRUE(Settings::LoadPlayerFile(player));
    ScopedEnv seed("TAVORIX_SEED", "42");
    // "seed" exists in three layers, 1 in the config, 5 in the player's file and 42 in the
    // environment, and the highest wins. "count" has no variable, so 9 from the player's file
    // hides the config's 2.
    EXPECT_EQ(Settings::GetInt("seed"), 42);
    EXPECT_EQ(Settings::GetInt("count"), 9);
    EXPECT_EQ(Settings::GetString("contentServerUrl"), "http://file/");
    // A mistyped value names the player's file, not the config.
    dir.Write("player.json", R"({"count": "many"})");
    // Loading succeeds because the text is valid JSON; the wrong type surfaces at the read. The
    // new content replaces the earlier player layer.
    Settings::LoadPlayerFile(player);
    std::string msg = ErrorOf([] { Settings::GetInt("count"); });
    EXPECT_NE(msg.find(player), std::string::npos) << msg;
    // A malformed file is an error and leaves no layer behind.
    dir.Write("player.json", "{ not json");
    msg = ErrorOf([&] { Settings::LoadPlayerFile(player); });
    EXPECT_NE(msg.find("line 1"), std::string::npos) << msg;
    // Here a failed load differs from Settings::Load: the previous player layer is dropped rather
    // than kept, so the read gets 2 from the config and not the "many" loaded before.
    EXPECT_EQ(Settings::GetInt("count"), 2);
    // Loading the config again starts without the layer.
    dir.Write("player.json", R"({"count": 9})");
    Settings::LoadPlayerFile(player);
    // Load discards the player layer, so a program that wants both has to call LoadPlayerFile
    // after Load.
    Settings::Load(WriteConfig(R"({"count": 3})"));
    EXPECT_EQ(Settings::GetInt("count"), 3);
}

// Pins the word-splitting rules. A run of capitals stays one word and its last capital starts the
// next, so rawURLPath gives RAW_URL_PATH; a digit stays with the letters before it; punctuation
// becomes an underscore, but a leading one is not doubled after the prefix. Different keys can
// share a variable, as "_comment" and "comment" do.
TEST(SettingsEnvName, CamelCaseBecomesUpperSnake) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"contentServerUrl", "TAVORIX_CONTENT_SERVER_URL"},
        {"seed", "TAVORIX_SEED"},
        {"dataFileIv", "TAVORIX_DATA_FILE_IV"},
        {"ipEchoUrl", "TAVORIX_IP_ECHO_URL"},
        {"admobAppId", "TAVORIX_ADMOB_APP_ID"},
        {"rawURLPath", "TAVORIX_RAW_URL_PATH"},
        {"level2Name", "TAVORIX_LEVEL2_NAME"},
        {"_comment", "TAVORIX_COMMENT"},
        {"a.b-c", "TAVORIX_A_B_C"},
    };
    for (const auto& [key, env] : cases) EXPECT_EQ(Settings::EnvName(key), env) << key;
}

// The environment outranks the file here too, so a TAVORIX_SEED set in the shell that runs the
// tests would change what this test reads.
TEST_F(SettingsTest, ShippedConfigHasEveryDeploymentKey) {
    std::string path = Settings::DefaultPath();
    EXPECT_EQ(path, std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
    Settings::Load(path);
    // Reading without a fallback makes both an absent key and a wrong type throw. An address
    // derived from one of the bases passes as well.
    for (const char* key :
         {"serverBaseUrl", "gameServerBaseUrl", "contentServerUrl", "gameServerUrl", "termsUrl",
          "privacyUrl", "rateUrl", "promotionUrl", "ipEchoUrl", "ipGeoUrl", "identityUrl",
          "admobAppId", "admobBannerId", "admobInterstitialId", "admobRewardedId", "lumoGameId",
          "analyticsName", "storeUrl", "resourceRoot"})
        EXPECT_NO_THROW(Settings::GetString(key)) << key;
    EXPECT_EQ(Settings::GetString("dataFileKey").size(), 32u);
    EXPECT_EQ(Settings::GetBytes("dataFileIv").size(), 16u);
    EXPECT_EQ(Settings::GetInt("seed"), 0);
    EXPECT_EQ(Settings::GetString("resourceRoot"), "");
}

// CheckAgainst compares the loaded settings with a reference file and looks for prefixed variables
// that match no known key.
TEST_F(SettingsTest, CheckAgainstTheShippedFileNamesMissingKeysAndStrayVariables) {
    const std::string shipped = dir.Write("shipped.json", R"({
      "_comment": "notes are not keys",
      "gameServerUrl": "http://127.0.0.1:8766/",
      "contentServerUrl": "http://127.0.0.1:8765/",
      "dataFileKey": "Sup3rSecretKeyValue",
      "seed": 0
    })");
    Settings::Load(WriteConfig(R"({"contentServerUrl": "http://cdn/", "extraKey": 1})"));
    // seed comes from its variable, so only the two keys nobody supplies are reported; the
    // variable of the loaded file's own extra key is known, the misspelt one is not.
    ScopedEnv seed("TAVORIX_SEED", "7");
    ScopedEnv extra("TAVORIX_EXTRA_KEY", "2");
    ScopedEnv typo("TAVORIX_GAME_SERVER_ULR", "http://x/");
    // An address that follows a base may be set alone though no file names it.
    ScopedEnv promo("TAVORIX_PROMOTION_URL", "http://promo/");
    // The list has the shape of a process environment: writable "NAME=value" strings ended by a
    // null pointer. HOME lacks the prefix and must cause no finding.
    char seedVar[] = "TAVORIX_SEED=7", extraVar[] = "TAVORIX_EXTRA_KEY=2",
         typoVar[] = "TAVORIX_GAME_SERVER_ULR=http://x/", promoVar[] = "TAVORIX_PROMOTION_URL=x",
         other[] = "HOME=/root";
    char* env[] = {seedVar, extraVar, typoVar, promoVar, other, nullptr};
    const std::vector<std::string> findings = Settings::CheckAgainst(shipped, env);
    // This has to stop the test on failure, since the lines below index the list. Missing keys
    // come first, in alphabetical rather than file order, and stray variables follow.
    ASSERT_EQ(findings.size(), 3u) << testing::PrintToString(findings);
    EXPECT_NE(findings[0].find("lacks the key 'dataFileKey'"), std::string::npos) << findings[0];
    EXPECT_NE(findings[1].find("lacks the key 'gameServerUrl'"), std::string::npos) << findings[1];
    // A finding about a missing key also names the variable that could supply it.
    EXPECT_NE(findings[1].find("TAVORIX_GAME_SERVER_URL"), std::string::npos) << findings[1];
    EXPECT_NE(findings[2].find("TAVORIX_GAME_SERVER_ULR names no setting"), std::string::npos)
        << findings[2];
    // Findings may name a key but must not quote its value; searching for the beginning of the
    // value also catches a shortened one.
    for (const std::string& f : findings)
        EXPECT_EQ(f.find("Sup3rSecret"), std::string::npos) << "a secret in: " << f;

    // The shipped file itself against itself is clean; an unreadable reference is one finding.
    Settings::Load(shipped);
    char* none[] = {nullptr};
    // The misspelt variable is still set in the process, yet nothing is reported: stray names are
    // taken from the list passed in.
    EXPECT_TRUE(Settings::CheckAgainst(shipped, none).empty());
    const auto unreadable = Settings::CheckAgainst(dir.Path() + "/absent.json", none);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_NE(unreadable[0].find("absent.json"), std::string::npos);
}

TEST_F(SettingsTest, ThreadedReadersSeeWholeValuesWhileTheyChange) {
    Settings::Load(WriteConfig(R"({"url": "http://a/"})"));
    // The two values differ in length and content, so a read that mixed them would equal neither.
    const std::string a = "http://first-server.example/", b = "http://second/";
    Settings::Override("url", a);
    // Readers sleep until the next write and read as it lands, so they meet the writer's lock
    // without crowding it out: a reader that spins holds the shared lock so often on a small
    // machine that the writer waits minutes for its turn.
    constexpr int kWrites = 2000;
    std::atomic<int> written{0};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            int seen = 0;
            while (seen < kWrites) {
                // The wait returns at once if the count has already moved past "seen", so no
                // wake-up is lost. A reader may skip writes, but the last stored value, 2000, ends
                // its loop.
                written.wait(seen);
                seen = written.load();
                std::string v = Settings::GetString("url");
                if (v != a && v != b) ++bad;
                ++reads;
            }
        });
    for (int i = 1; i <= kWrites; ++i) {
        // Odd rounds write a, even rounds b. The value goes in before the count is published, so a
        // woken reader finds that write or a later one.
        Settings::Override("url", i % 2 ? a : b);
        written.store(i);
        written.notify_all();
    }
    // The threads hold references to locals of this test, so they must finish before it returns;
    // joining also makes the counters final.
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    // Even a thread that starts after the last write reads once: its "seen" is 0, the wait returns
    // immediately and it loads 2000. Four readers thus give at least 4.
    EXPECT_GE(reads, 4) << "every reader read at least once";
}

}  // namespace

namespace {

TEST_F(SettingsTest, ValuesOutsideTheirRangeAreNamedWithFileKeyValueAndRange) {
    // The shipped settings keep to the shipped ranges.
    Settings::Load(Settings::DefaultPath());
    EXPECT_TRUE(Settings::CheckRanges(Settings::DefaultRangesPath()).empty())
        << testing::PrintToString(Settings::CheckRanges(Settings::DefaultRangesPath()));

    struct Case {
        const char* key;
        const char* value;  // JSON
        const char* says;
    };
    // A case's text must appear in the finding, so wrong kind and wrong size are told apart: 1.5
    // is "not a whole number" while 0 is "out of range". Port 99999 exceeds the largest port,
    // 65535. "0.5,0.9" fails on its count of numbers, "0.5,0.9,1.5" on its third value.
    const Case cases[] = {
        {"downloadMaxBytes", "-5", "-5 is out of range; allowed: whole numbers from 1048576"},
        {"downloadMaxBytes", "0", "0 is out of range"},
        {"downloadMaxBytes", "1.5", "is not a whole number"},
        {"analyticsFileCapBytes", "-1", "-1 is out of range"},
        {"adsLumoFillRate", "-3", "-3 is out of range; allowed: numbers from 0 to 1"},
        {"adsLumoFillRate", "\"high\"", "is not a number"},
        {"adsShowSeconds", "-10", "-10 is out of range"},
        {"seed", "-5", "-5 is out of range"},
        {"contentServerUrl", "\"ht!tp://::::\"", "is not an http:// or https:// address"},
        {"contentServerUrl", "\"http://\"", "is not an http://"},
        {"contentServerUrl", "\"http://a b/\"", "is not an http://"},
        {"gameServerUrl", "\"http://127.0.0.1:99999/\"", "is not an http://"},
        {"identityUrl", "\"ftp://x/\"", "or \"\""},
        {"adsAdmobFillRates", "\"a,b,c\"", "\"a,b,c\" is not 3 comma-separated numbers"},
        {"adsAdmobFillRates", "\"0.5,0.9\"", "is not 3 comma-separated"},
        {"adsAdmobFillRates", "\"0.5,0.9,1.5\"", "each from 0 to 1"},
        {"dataFileIv", "[1,2,3]", "is not a list of 16 numbers"},
        {"dataFileKey", "\"short\"", "(a secret value) is 5 bytes long; allowed: exactly 32"},
        {"analyticsName", "\"\"", "is 0 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // Without this the previous case's bad value would remain and give a second finding.
        Settings::ClearOverrides();
        Settings::Override(c.key, c.value);
        const auto findings = Settings::CheckRanges(Settings::DefaultRangesPath());
        ASSERT_EQ(findings.size(), 1u) << testing::PrintToString(findings);
        EXPECT_NE(findings[0].find(std::string("key '") + c.key + "'"), std::string::npos)
            << findings[0];
        EXPECT_NE(findings[0].find(c.says), std::string::npos) << findings[0];
        EXPECT_EQ(findings[0].find("short"), std::string::npos) << "a secret shown";
    }
    // From the file and from the environment, each named as the place the value comes from.
    Settings::ClearOverrides();
    // The file is nearly empty, yet just two findings are expected: a key with a range but no
    // value is not reported. The seed of 3 is hidden by the variable's -1, so the blame falls on
    // the variable.
    Settings::Load(WriteConfig(R"({"downloadMaxBytes": 0, "seed": 3})"));
    ScopedEnv seed("TAVORIX_SEED", "-1");
    const auto findings = Settings::CheckRanges(Settings::DefaultRangesPath());
    ASSERT_EQ(findings.size(), 2u) << testing::PrintToString(findings);
    EXPECT_NE(findings[0].find("key 'downloadMaxBytes' in settings file '" + dir.Path()),
              std::string::npos)
        << findings[0];
    EXPECT_NE(findings[1].find("environment variable TAVORIX_SEED"), std::string::npos)
        << findings[1];
}

}  // namespace
