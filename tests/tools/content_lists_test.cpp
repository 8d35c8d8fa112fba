// The shipped and served data files, read the way the game reads them.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "data/path_data.h"
#include "data/song_data.h"
#include "engine/settings.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;
using nlohmann::json;
using tavorix::SongData;

// Reads the song lists, path profiles, tasks, names and version file, and checks that they agree
// with each other and with the files they point at. A list is decrypted, turned into SongData rows
// by ParseSongs and grouped by BySong, which shares the records rather than copying them.
// ServedFile then maps a row's addresses to paths in the served tree, using the content server
// address from the settings. The tests share no data and can run in any order.
std::vector<std::shared_ptr<SongData>> ParseSongs(const std::string& plain) {
    std::vector<std::shared_ptr<SongData>> out;
    for (const json& row : json::parse(plain)) out.push_back(std::make_shared<SongData>(row));
    return out;
}

// Songs in list order, each with its rows in list order (what the data manager hands out).
std::vector<std::vector<std::shared_ptr<SongData>>> BySong(
    const std::vector<std::shared_ptr<SongData>>& rows) {
    std::vector<std::vector<std::shared_ptr<SongData>>> songs;
    std::map<int, size_t> index;
    for (const auto& r : rows) {
        // A song seen for the first time gets the next free slot, which emplace_back must create
        // before the row is added. Song ids 5, 7, 5 give two groups, with both rows of 5 in the
        // first. The map sorts by id, but the result keeps the order of first appearance.
        auto [it, fresh] = index.try_emplace(r->SongID, songs.size());
        if (fresh) songs.emplace_back();
        songs[it->second].push_back(r);
    }
    return songs;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the percent sign, so one cut short at the end of the text is
        // copied as it is. "%20" becomes a space. If no hex digit follows, stoi throws.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The served file an absolute content address points at.
fs::path ServedFile(const std::string& url) {
    // EXPECT is used because ASSERT can't return from a function with a result. After a mismatch
    // the code goes on, and an address shorter than the base makes substr throw.
    const std::string base = engine::Settings::GetString("contentServerUrl");
    EXPECT_EQ(url.compare(0, base.size(), base), 0) << url;
    // Decoding comes after the base is cut off, so the comparison above sees the address exactly
    // as the list writes it.
    return ServerDir() / PercentDecode(url.substr(base.size()));
}

std::string Md5Hex(const std::vector<uint8_t>& b) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(b.data(), b.size(), d, &n, EVP_md5(), nullptr);
    std::ostringstream s;
    // Writes each half of a byte as its own digit, which keeps leading zeros: 0x0a gives "0a",
    // where printing it as one number would give "a".
    for (unsigned int i = 0; i < n; ++i) s << std::hex << (d[i] >> 4) << (d[i] & 15);
    return s.str();
}

// Reads the served copy, as does the daily one below. The first test holds both equal to the
// shipped copies, so the later checks apply to those as well.
std::string MainListPlain() {
    return DecryptFile(ServerDir() / "TavorixColor/conf/SongList_v2.json");
}
std::string DailyListPlain() {
    return DecryptFile(ServerDir() / "TavorixColor/conf/DailySongList.json");
}

TEST(ContentLists, ServedAndBuiltInListsDecryptToTheirPlainSource) {
    REQUIRE_CONTENT();
    for (const char* name : {"SongList_v2.json", "DailySongList.json"}) {
        SCOPED_TRACE(name);
        const std::string plain = ReadText(PlainDir() / "GameData" / name);
        EXPECT_EQ(DecryptFile(ServerDir() / "TavorixColor/conf" / name), plain);
        EXPECT_EQ(DecryptFile(ResourcesDir() / "GameData" / name), plain);
        // One line of Base64, as the game's loaders expect.
        const std::string enc = ReadText(ServerDir() / "TavorixColor/conf" / name);
        // A line break is not in this set, so even one at the very end of the file fails.
        EXPECT_EQ(enc.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
    }
}

TEST(ContentLists, MainListHoldsTheSongsTheGameNeeds) {
    REQUIRE_CONTENT();
    const auto rows = ParseSongs(MainListPlain());
    const auto songs = BySong(rows);
    ASSERT_GE(songs.size(), 16u);

    // Kept across all songs, so a level id used twice is caught even when the two rows belong to
    // different songs.
    std::set<int> levelIds, starThresholds;
    std::set<std::string> unlockTypes;
    bool coinFree = false, coinPaid = false, slow = false, fast = false, good4u = false;
    size_t multiRow = 0, hot = 0, fresh = 0, online = 0, builtIn = 0;
    for (const auto& song : songs) {
        // Safe on every group, as BySong creates one only when it has a row to put in it.
        const SongData& first = *song.front();
        SCOPED_TRACE(first.SongName);
        EXPECT_EQ(first.Difficulty, "normal");  // index 0 is the song's normal level
        multiRow += song.size() > 1;
        // A tempo of exactly 120 counts as fast, the same split the level tests use.
        slow |= first.SongBPM < 120;
        fast |= first.SongBPM >= 120;
        EXPECT_GE(first.SongBPM, 85.0f);
        EXPECT_LE(first.SongBPM, 175.0f);
        EXPECT_GE(first.EndTime - first.StartTime, 60000);
        EXPECT_LE(first.EndTime - first.StartTime, 150000);
        good4u |= first.SongName == "Good 4 U";
        hot += first.IsHotSong;
        fresh += first.IsNewSong;
        for (size_t i = 0; i < song.size(); ++i) {
            const SongData& r = *song[i];
            EXPECT_TRUE(levelIds.insert(r.LevelID).second) << "LevelID " << r.LevelID << " twice";
            // The last three digits of a level id are the song id: level 2007 can belong only to
            // song 7. This also keeps every song id below 1000.
            EXPECT_EQ(r.LevelID % 1000, r.SongID);
            EXPECT_TRUE(r.Difficulty == "normal" || r.Difficulty == "hard" ||
                        r.Difficulty == "online" || r.Difficulty == "endless")
                << r.Difficulty;
            EXPECT_EQ(r.EndTime, first.EndTime);
            // The hot and new pages look at every row: only the first may carry the flags.
            EXPECT_TRUE(i == 0 || !(r.IsHotSong || r.IsNewSong)) << r.LevelID;
            online += r.Difficulty == "online";
            unlockTypes.insert(r.UnlockType);
            if (r.UnlockType == "star") starThresholds.insert(r.UnlockNum);
            // The conditional picks which flag is set, so a single line records both free and paid
            // coin levels.
            if (r.UnlockType == "coin") (r.UnlockNum == 0 ? coinFree : coinPaid) = true;
            EXPECT_TRUE(fs::is_regular_file(ServedFile(r.SongUrl))) << r.SongUrl;
            EXPECT_TRUE(fs::is_regular_file(ServedFile(r.ImgUrl))) << r.ImgUrl;
        }
        // One level file per song, whatever its rows' difficulties, so this is checked outside the
        // row loop.
        const std::string level = first.SongName + "-hard.json";
        EXPECT_TRUE(fs::is_regular_file(ServerDir() / "TavorixColor/level" / level));
        const bool audioIn = fs::exists(ResourcesDir() / "Musics" / (first.SongName + ".mp3"));
        const bool levelIn = fs::exists(ResourcesDir() / "Level" / level);
        // A song must ship both audio and level or neither, since either one alone wouldn't make
        // it playable without the server.
        EXPECT_EQ(audioIn, levelIn) << "built in by halves";
        builtIn += audioIn && levelIn;
    }
    // Half is enough: with 16 songs, 8 must have more than one row.
    EXPECT_GE(multiRow * 2, songs.size()) << "most songs have more than one level";
    EXPECT_TRUE(slow && fast);
    EXPECT_TRUE(good4u);
    EXPECT_GE(hot, 2u);
    EXPECT_GE(fresh, 2u);
    EXPECT_GE(online, 3u) << "the battle draws among the online levels";
    EXPECT_GE(builtIn, 4u);
    EXPECT_LT(builtIn, songs.size()) << "some songs must come from the content server";
    // Compares the whole set, so an unlock type outside these four fails just as a missing one
    // does.
    EXPECT_EQ(unlockTypes, (std::set<std::string>{"star", "coin", "video", "clearHard"}));
    EXPECT_GE(starThresholds.size(), 3u);
    EXPECT_TRUE(coinFree && coinPaid);
    // The very first run plays the first song's first level: it must be open and built in.
    const SongData& opener = *songs.front().front();
    // Grouping keeps list order, so this is the very first row of the list. A threshold of 0 is
    // accepted only for stars and coins; the other two types don't qualify.
    EXPECT_TRUE((opener.UnlockType == "star" || opener.UnlockType == "coin") &&
                opener.UnlockNum == 0);
    EXPECT_TRUE(fs::exists(ResourcesDir() / "Musics" / (opener.SongName + ".mp3")));
}

TEST(ContentLists, DailyListHasNormalAndEndlessRowsPerSong) {
    REQUIRE_CONTENT();
    const auto daily = BySong(ParseSongs(DailyListPlain()));
    ASSERT_GE(daily.size(), 7u);
    std::set<int> mainIds;
    // Collects every level id of the main list, not only each song's first, because any row's keys
    // could collide.
    for (const auto& r : ParseSongs(MainListPlain())) mainIds.insert(r->LevelID);
    for (const auto& song : daily) {
        SCOPED_TRACE(song.front()->SongName);
        std::set<std::string> kinds;
        for (const auto& r : song) {
            kinds.insert(r->Difficulty);
            // Today's song is reset each day through its level keys: they must not be a main
            // list level's keys.
            EXPECT_FALSE(mainIds.count(r->LevelID)) << r->LevelID;
            EXPECT_TRUE(fs::is_regular_file(ServedFile(r->SongUrl)));
        }
        EXPECT_EQ(song.front()->Difficulty, "normal");
        // Other difficulties may appear beside these two, but a song without either one fails.
        EXPECT_TRUE(kinds.count("normal") && kinds.count("endless"));
        EXPECT_TRUE(fs::is_regular_file(ServerDir() / "TavorixColor/level" /
                                        (song.front()->SongName + "-hard.json")));
    }
    // The first day's song works offline.
    EXPECT_TRUE(fs::exists(ResourcesDir() / "Musics" / (daily.front().front()->SongName + ".mp3")));
}

TEST(ContentLists, VersionFileCarriesTheServedListsMd5) {
    REQUIRE_CONTENT();
    const json v = json::parse(ReadText(ServerDir() / "TavorixColor/conf/version_v2.json"));
    for (const char* key : {"version", "md5", "dailysongmd5", "update"}) {
        // Has to stop the test when a key is missing, since reading an absent key of a const JSON
        // object is undefined.
        ASSERT_TRUE(v.contains(key)) << key;
        EXPECT_TRUE(v[key].is_string())
            << key;  // "update" as a JSON boolean would never read as "true"
    }
    // The sum is taken over the file as served, still encrypted, not over the decrypted text.
    // Encrypting the same list differently would therefore need a new version file.
    EXPECT_EQ(v["md5"], Md5Hex(ReadBytes(ServerDir() / "TavorixColor/conf/SongList_v2.json")));
    EXPECT_EQ(v["dailysongmd5"],
              Md5Hex(ReadBytes(ServerDir() / "TavorixColor/conf/DailySongList.json")));
    EXPECT_TRUE(v["update"] == "false" || v["update"] == "true");
}

TEST(ContentLists, PathWeightProfilesParseAndEverySongNamesOne) {
    REQUIRE_CONTENT();
    // Plain JSON, read through the game's record (which refuses profiles the lane draw hangs on).
    std::set<std::string> titles;
    for (const json& row : json::parse(ReadText(ResourcesDir() / "GameData/PathWeight.json"))) {
        // A profile the record refuses throws here and ends the test at that row.
        tavorix::PathData p(row);
        EXPECT_TRUE(titles.insert(p.Title).second) << p.Title << " twice";
        EXPECT_FALSE(p.SingleOffset.empty());
    }
    EXPECT_GE(titles.size(), 4u);
    // Main and daily rows are joined so one loop covers both. The name must match a title exactly,
    // including case.
    auto rows = ParseSongs(MainListPlain());
    for (const auto& r : ParseSongs(DailyListPlain())) rows.push_back(r);
    for (const auto& r : rows)
        EXPECT_TRUE(titles.count(r->RandomPath)) << r->LevelID << " " << r->RandomPath;
}

TEST(ContentLists, TaskFileCoversEveryTaskAndRewardType) {
    REQUIRE_CONTENT();
    // Accepts a value written as a string or as a number, so "3" and 3 are read alike. The numeric
    // fields then go through stoi, which throws on text that isn't a number and so fails the test.
    auto text = [](const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    std::set<int> ids, dailyTypes, achievementTypes, rewards;
    const json tasks = json::parse(ReadText(ResourcesDir() / "GameData/task.json"));
    ASSERT_TRUE(tasks.is_array());
    for (const json& t : tasks) {
        for (const char* key :
             {"id", "sec", "taskNum", "rewardNum", "isAchievement", "type", "rewardType"}) {
            ASSERT_TRUE(t.contains(key)) << t.dump() << " lacks " << key;
        }
        EXPECT_TRUE(ids.insert(std::stoi(text(t["id"]))).second);
        EXPECT_NE(text(t["sec"]).find("{0}"), std::string::npos) << text(t["sec"]);
        EXPECT_GT(std::stoi(text(t["taskNum"])), 0);
        EXPECT_GT(std::stoi(text(t["rewardNum"])), 0);
        // The value decides between the two sets below: only "1" means an achievement. Anything
        // else, even a JSON true, which reads as "true", is counted as a daily task.
        const int type = std::stoi(text(t["type"]));
        (text(t["isAchievement"]) == "1" ? achievementTypes : dailyTypes).insert(type);
        rewards.insert(std::stoi(text(t["rewardType"])));
    }
    // Both kinds must use exactly these types, so a type 7 fails as surely as a missing 4.
    const std::set<int> allTypes{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(dailyTypes, allTypes);
    EXPECT_EQ(achievementTypes, allTypes);
    EXPECT_EQ(rewards, (std::set<int>{1, 2}));
}

TEST(ContentLists, NameFileHasEnoughDistinctUsableNames) {
    REQUIRE_CONTENT();
    std::istringstream in(ReadText(ResourcesDir() / "GameData/11000_general_names.txt"));
    std::set<std::string> names;
    std::string line;
    // A line break at the end of the file adds no empty line, but a blank line in the middle is
    // read as an empty name and fails the length check.
    while (std::getline(in, line, '\n')) {
        // The leaderboard drops names of three characters or fewer; none should need dropping.
        EXPECT_GT(line.size(), 3u) << "'" << line << "'";
        // Only '\n' ends a line here, so a Windows line ending leaves '\r' on the name. The length
        // check alone would miss it: "abc\r" has four bytes and passes.
        EXPECT_EQ(line.find('\r'), std::string::npos);
        EXPECT_TRUE(names.insert(line).second) << line << " twice";
    }
    EXPECT_GE(names.size(), 2000u);
}

}  // namespace
