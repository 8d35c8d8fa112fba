// Two copies of one account's save merged into one: balances as every device's earned minus
// spent, best results as maxima, owned things as unions, and saves of older builds (without
// counters) still taken in.
#include <gtest/gtest.h>

#include "data/save_data.h"
#include "data/utf8_text.h"
#include "data/wallet_counters.h"

namespace tavorix {
namespace {

CurrencyCounters Coins(int64_t earned, int64_t spent) {
    CurrencyCounters c;
    c[Currency::Coin] = {earned, spent};
    return c;
}

SaveData Device(const std::string& id, int64_t version, DeviceCounters counters) {
    SaveData d;
    d.version = version;
    d.device = id;
    d.counters = std::move(counters);
    d.person.coin = int32_t(BalanceOf(d.counters, Currency::Coin));
    return d;
}

// The loss the merge exists for: B took A's 500 coins once and earned 400 more; A spent 400
// of its own 1000 meanwhile. Whatever the versions and the order, both devices' changes stand.
TEST(MergeSaves, BalancesAreEveryDevicesEarnedMinusSpentWhateverTheVersions) {
    const SaveData a = Device("aaaa", 3, {{"aaaa", Coins(1000, 400)}});
    const SaveData b = Device("bbbb", 3, {{"aaaa", Coins(500, 0)}, {"bbbb", Coins(400, 0)}});
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        const SaveData m = MergeSaves(x, y);
        EXPECT_EQ(BalanceOf(m.counters, Currency::Coin), 1000);
        EXPECT_EQ(m.person.coin, 1000);  // what an older build reads
        EXPECT_EQ(m.counters.at("aaaa")[Currency::Coin], (CounterPair{1000, 400}));
        // Merging the result again with either side changes nothing.
        EXPECT_EQ(MergeSaves(m, x).counters, m.counters);
        EXPECT_EQ(MergeSaves(y, m).counters, m.counters);
    }
    SaveData older = b;
    older.version = 1;  // an upload older than what it meets still adds what it holds
    EXPECT_EQ(MergeSaves(a, older).person.coin, 1000);
}

TEST(MergeSaves, BestResultsAreMaximaOwnedThingsUnionsAndSettingsFollowTheNewerCopy) {
    SaveData a = Device("aaaa", 5, {{"aaaa", Coins(10, 0)}});
    a.person.name = "Ann";
    a.person.isVIP = true;
    a.person.star = 12;
    a.themeList = {2, 6};
    a.ballList = {1001};
    a.songList = {{1001, 3, 100, true, false}, {1002, 1, 900, true, true}};
    SaveData b = Device("bbbb", 4, {{"bbbb", Coins(5, 0)}});
    b.person.name = "";
    b.person.isRemoveAd = true;
    b.person.star = 20;
    b.themeList = {6, 4};
    b.ballList = {1003, 1001};
    b.songList = {{1002, 3, 500, true, false}, {9999, 2, 77, true, true}};
    const SaveData m = MergeSaves(b, a);
    EXPECT_EQ(m.version, 5);
    EXPECT_EQ(m.person.name, "Ann");
    EXPECT_TRUE(m.person.isVIP && m.person.isRemoveAd);
    EXPECT_FALSE(m.person.isUnlimited);
    EXPECT_EQ(m.person.star, 20);
    EXPECT_EQ(m.themeList, (std::vector<int32_t>{2, 4, 6}));
    EXPECT_EQ(m.ballList, (std::vector<int32_t>{1001, 1003}));
    const std::vector<SongSaveData> songs = {
        {1001, 3, 100, true, false}, {1002, 3, 900, true, true}, {9999, 2, 77, true, true}};
    EXPECT_EQ(m.songList, songs);  // 1002: the newer copy's favourite, the best of both results
    EXPECT_EQ(m.person.coin, 15);
}

TEST(MergeSaves, AnOlderBuildsSaveBringsItsBalancesInAsTheLargerValue) {
    SaveData legacy;  // no counters: coin and power are all it has
    legacy.version = 9;
    legacy.person.coin = 700;
    legacy.person.power = 2;
    const SaveData mine = Device("aaaa", 2, {{"aaaa", Coins(300, 0)}});
    const SaveData m = MergeSaves(mine, legacy);
    EXPECT_EQ(m.person.coin, 700);
    EXPECT_EQ(m.counters.at(kLegacyDevice)[Currency::Coin].earned, 400);
    EXPECT_EQ(m.person.power, 2);
    // Nothing of a legacy copy that holds less is taken; two legacy copies take the larger.
    legacy.person.coin = 100;
    EXPECT_EQ(MergeSaves(mine, legacy).counters.count(kLegacyDevice), 1u);  // power 2 > 0
    EXPECT_EQ(MergeSaves(mine, legacy).person.coin, 300);
    SaveData other = legacy;
    other.person.coin = 250;
    EXPECT_EQ(MergeSaves(legacy, other).person.coin, 250);
    EXPECT_TRUE(MergeSaves(legacy, other).counters.empty());
}

TEST(MergeSaves, TheNewFieldsSurviveTheJsonAndBadOnesAreDropped) {
    SaveData d = Device("dev-1", 7, {{"dev-1", Coins(9, 4)}});
    d.ballList = {1002};
    const SaveData back = SaveData::Parse(d.ToJson().dump());
    EXPECT_EQ(back, d);
    const SaveData bad = SaveData::Parse(
        R"({"version":1,"device":"../x","ballList":[1001,"x"],"counters":{"../x":{"coin":[1,0]},)"
        R"("ok":{"coin":[5,-1],"note":[3,1],"power":"x"}}})");
    EXPECT_EQ(bad.device, "");
    EXPECT_EQ(bad.ballList, (std::vector<int32_t>{1001}));
    ASSERT_EQ(bad.counters.size(), 1u);
    EXPECT_EQ(bad.counters.at("ok")[Currency::Coin], (CounterPair{0, 0}));
    EXPECT_EQ(bad.counters.at("ok")[Currency::Note], (CounterPair{3, 1}));
}

// Settings follow their latest change key by key, whichever copy is newer; a tie is settled by
// the value, so the order of merging never matters; bad entries and an older build's save
// (no settings) change nothing.
TEST(MergeSaves, SettingsFollowTheirLatestChangeKeyByKey) {
    SaveData older = Device("aaaa", 9, {});
    older.settings = {{"PlayerBgmVolume", {0.2, 500}}, {"PlayerVibration", {40, 100}},
                      {"PlayerSensitivity", {0.7, 300}}};
    SaveData newer = Device("bbbb", 2, {});
    newer.settings = {{"PlayerBgmVolume", {0.9, 400}}, {"PlayerVibration", {80, 200}},
                      {"PlayerSensitivity", {0.1, 300}}, {"PlayerQualityLevel", {2, 0}}};
    for (const auto& [x, y] : {std::pair{older, newer}, std::pair{newer, older}}) {
        const SavedSettings m = MergeSaves(x, y).settings;
        EXPECT_EQ(m.at("PlayerBgmVolume"), (SettingSave{0.2, 500})) << "the higher version lost";
        EXPECT_EQ(m.at("PlayerVibration"), (SettingSave{80, 200}));
        EXPECT_EQ(m.at("PlayerSensitivity"), (SettingSave{0.7, 300})) << "a tie: the same winner";
        EXPECT_EQ(m.at("PlayerQualityLevel"), (SettingSave{2, 0}));
        EXPECT_EQ(MergeSaves(MergeSaves(x, y), x).settings, m);
    }
    SaveData legacy = Device("cccc", 1, {});
    EXPECT_EQ(MergeSaves(legacy, older).settings, older.settings);
    EXPECT_EQ(SaveData::Parse(older.ToJson().dump()), older);
    const SaveData bad = SaveData::Parse(
        R"({"version":1,"settings":{"PlayerBgmVolume":[0.5,-3],"PlayerVibration":["x",4],)"
        R"("PlayerSensitivity":[0.3],"PlayerQualityLevel":[3,12],"":[1,1]}})");
    ASSERT_EQ(bad.settings.size(), 1u);
    EXPECT_EQ(bad.settings.at("PlayerQualityLevel"), (SettingSave{3, 12}));
}

TEST(ShortenUtf8, CutsBeforeAWholeCharacter) {
    using VintrelTools::Utils::ShortenUtf8;
    EXPECT_EQ(ShortenUtf8("abc", 128), "abc");
    EXPECT_EQ(ShortenUtf8("ab\xC3\xA9", 3), "ab");                  // é would be cut in half
    EXPECT_EQ(ShortenUtf8("\xE6\x97\xA5\xE6\x9C\xAC", 5), "\xE6\x97\xA5");
    EXPECT_EQ(ShortenUtf8(std::string(200, 'x'), 128).size(), 128u);
    EXPECT_EQ(ShortenUtf8("\xF0\x9F\x98\x80", 3), "");
}

}  // namespace
}  // namespace tavorix
