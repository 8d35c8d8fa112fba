// The data manager against a real resource tree and data folder in temporary folders.
#include "data/data_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/aes_utils.h"
#include "data/game_config.h"
#include "data/row_reader.h"
#include "data/test_support.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/settings.h"

using nlohmann::json;
using namespace tavorix;
using namespace tavorix::testing;
using VintrelTools::AESUtils;

namespace {

// Both the dataFileKey setting and Encrypt use this key, so a file the tests write can be
// decrypted by the manager unless a test changes one of the two.
const std::string kKey = "data-manager-test-key-0123456789";

// One song row as an array of 17 columns that are read by position. The tests damage column 7
// (HP), 9 (lane profile), 10 (BPM) and 12 (EndTime) by index, so moving a column here means
// changing those indexes too. The hot and new flags are the texts "0" and "1", not numbers.
json Row(int levelId, const std::string& name, const std::string& difficulty = "normal",
         const std::string& hot = "0", const std::string& isNew = "0") {
    return json::array({levelId, name, "Artist", difficulty, "star", "", "audio/" + name + ".mp3",
                        100, "", "Easy", "120", 0, 90000, difficulty, hot, isNew, ""});
}

// Takes the row by value and returns the changed copy, so a damaged row can be written inline in a
// list.
json With(json row, size_t pos, json value) {
    row[pos] = std::move(value);
    return row;
}

// Song ids 7, 3, 9 and 12 on purpose out of order; song 3 has three difficulty rows.
json BuiltInList() {
    return json::array({Row(1007, "Seven", "normal", "1"), Row(1003, "Three", "normal", "0", "1"),
                        Row(2003, "Three", "hard", "1"), Row(1009, "Nine"),
                        Row(3003, "Three", "endless", "0", "1"), Row(1012, "Twelve"),
                        Row(1005, "Five")});
}

// Every test starts with valid settings, three lane profiles and the built-in list on disk, but no
// manager yet. The manager loads its files when Instance() first creates it, so a test must write
// its own files before that call, or reset the world and create it again.
class DataManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops a manager left from before; otherwise Instance() would hand back one that has
        // already loaded other files.
        engine::World::Reset();
        engine::Prefs::DeleteAll();
        // Override takes the value as JSON text, which is why the key carries its own quotes and
        // the IV is a bare array.
        engine::Settings::Override("dataFileKey", "\"" + kKey + "\"");
        engine::Settings::Override("dataFileIv", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,250]");
        engine::Settings::Override("contentServerUrl", "\"http://127.0.0.1:8765/\"");
        AESUtils::ResetIvSource();
        engine::SetResourceRoot(res.path().string());
        engine::SetDataDir(data.path().string());
        GameConfig::ResetPersistentPaths();
        // Column 9 of a song row must match one of these titles. The last row differs from the
        // first in the case of its title and in its weights, so a lookup that ignored case would
        // give 5 for "easy" instead of 9.
        WriteAll(res / "GameData/PathWeight.json",
                 R"([["Easy", 5, 3, 1, 0, "0.1;0.2"], ["Hard", 1, 3, 3, 2, "0.3"],
                     ["easy", 9, 9, 9, 9, "0.5"]])");
        // Has to come after the key and IV overrides, because the list is encrypted as it is
        // written.
        WriteBuiltIn(BuiltInList());
    }
    void TearDown() override {
        engine::World::Reset();
        engine::Prefs::DeleteAll();
        engine::Settings::ClearOverrides();
        AESUtils::ResetIvSource();
        engine::SetResourceRoot("");
        engine::SetDataDir("");
        GameConfig::ResetPersistentPaths();
    }
    // Produces the same form as a real list file: the JSON text of the rows, encrypted. Tests that
    // need text which is not a valid row array call AESEncrypt directly.
    static std::string Encrypt(const json& rows) { return AESUtils::AESEncrypt(rows.dump(), kKey); }
    void WriteBuiltIn(const json& rows) {
        WriteAll(res / "GameData/SongList_v2.txt", Encrypt(rows));
    }
    std::string Downloaded() const { return GameConfig::songlistPatch(); }
    // Reduces a list to its ids in order, so one comparison checks content, order and duplicates
    // together.
    static std::vector<int> LevelIds(const std::vector<SongDataPtr>& list) {
        std::vector<int> ids;
        for (const auto& s : list) ids.push_back(s->LevelID);
        return ids;
    }

    // As members of the fixture, both folders outlive TearDown, which first points the engine away
    // from them.
    TempDir res{"res"};
    TempDir data{"data"};
};

// Counts the Favorite posts it hears and remembers their sender.
class FavoriteWatcher : public engine::Component {
public:
    // Listens as a component on the bus, with itself as the owner of the subscription. It hears
    // only what is posted after it was added to its object, so a test must create it before the
    // first change it wants counted.
    void Awake() override {
        SongFavoriteBus::Instance().AddListener(
            DataEvent::Favorite, this,
            [this](engine::Component* sender, FavoritePayload<SongDataPtr> p) {
                ++posts;
                lastSender = sender;
                lastSong = std::get<0>(p);
                lastFlag = std::get<1>(p);
            });
    }
    int posts = 0;
    engine::Component* lastSender = nullptr;
    SongDataPtr lastSong;
    bool lastFlag = false;
};

}  // namespace

// The songs keep the order of the file, with no sorting by id, and rows of every difficulty are in
// the one list.
TEST_F(DataManagerTest, LoadsTheBuiltInListAndTheProfilesOnCreation) {
    DataManager* dm = DataManager::Instance();
    EXPECT_EQ(dm->gameObject()->name(), "DataManager");
    EXPECT_TRUE(dm->gameObject()->persistent());
    EXPECT_EQ(LevelIds(dm->SongDataList()),
              (std::vector<int>{1007, 1003, 2003, 1009, 3003, 1012, 1005}));
    ASSERT_EQ(dm->PathDataList().size(), 3u);

    // Exact, case-sensitive, first match.
    ASSERT_TRUE(dm->GetPathListByTitle("Easy").has_value());
    EXPECT_EQ(dm->GetPathListByTitle("Easy")->CountWeight[0], 5);
    EXPECT_EQ(dm->GetPathListByTitle("easy")->CountWeight[0], 9);
    EXPECT_FALSE(dm->GetPathListByTitle("Medium").has_value());

    EXPECT_EQ(dm->GetLevelDataByLevelID(2003)->SongName, "Three");
    EXPECT_EQ(dm->GetLevelDataByLevelID(4003), nullptr);
}

// A refused name is the mild case for the built-in list: the row is logged and left out, while a
// bad number or an unknown profile there stops the creation with a RowError. One bad row sits near
// the front and one at the end, so the seven good rows on either side must survive.
TEST_F(DataManagerTest, AnUnsafeSongNameSkipsOnlyItsRow) {
    json rows = BuiltInList();
    rows.insert(rows.begin() + 1, Row(1020, "../../escape"));
    rows.push_back(Row(1021, "bad/name"));
    WriteBuiltIn(rows);
    ErrorLog log;
    DataManager* dm = DataManager::Instance();
    EXPECT_EQ(dm->SongDataList().size(), BuiltInList().size());
    EXPECT_EQ(dm->GetLevelDataByLevelID(1020), nullptr);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.Contains("1020"));
}

// The first call filters the rows by difficulty, numbers the matches through listIndex and keeps
// the result. Later calls return that same list and ignore their argument, so the difficulty of
// the first request decides for the manager's lifetime.
TEST_F(DataManagerTest, PageListsAreBuiltOnceFromEveryRow) {
    DataManager* dm = DataManager::Instance();
    const auto& all = dm->GetAllSongList("normal");
    EXPECT_EQ(LevelIds(all), (std::vector<int>{1007, 1003, 1009, 1012, 1005}));
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->listIndex, int(i));
    // Row 2003 keeps the default 0, which is also the index of the first normal song, so listIndex
    // means a position only for rows in the page list.
    EXPECT_EQ(dm->GetLevelDataByLevelID(2003)->listIndex, 0) << "only normal rows are numbered";
    // Whatever is asked later, the first list stands.
    EXPECT_EQ(&dm->GetAllSongList("hard"), &all);
    EXPECT_EQ(LevelIds(dm->GetAllSongList("hard")), LevelIds(all));

    // Hot and new look at rows of every difficulty.
    EXPECT_EQ(LevelIds(dm->GetHotSongList()), (std::vector<int>{1007, 2003}));
    EXPECT_EQ(LevelIds(dm->GetNewSongList()), (std::vector<int>{1003, 3003}));
    // The same records, not copies.
    EXPECT_EQ(dm->GetHotSongList()[0], dm->SongDataList()[0]);
}

// A song id is shared by the levels of all its difficulties: 1003, 2003 and 3003 all belong to
// song 3. An id without rows is cached as an empty list too, which is why two lookups leave two
// entries in LevelDic.
TEST_F(DataManagerTest, LevelListsBySongIdAreCached) {
    DataManager* dm = DataManager::Instance();
    const auto& three = dm->GetLevelListBySongID(3);
    EXPECT_EQ(LevelIds(three), (std::vector<int>{1003, 2003, 3003}));
    EXPECT_EQ(&dm->GetLevelListBySongID(3), &three);
    const auto& none = dm->GetLevelListBySongID(42);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(&dm->GetLevelListBySongID(42), &none);
    EXPECT_EQ(dm->LevelDic().size(), 2u);
}

TEST_F(DataManagerTest, ADownloadedListReplacesTheBuiltInOne) {
    WriteAll(Downloaded(), Encrypt(json::array({Row(1030, "Downloaded")})));
    // If the built-in list were read at all, its damage would fail the creation.
    WriteAll(res / "GameData/SongList_v2.txt", "damaged");
    DataManager* dm = DataManager::Instance();
    EXPECT_EQ(LevelIds(dm->SongDataList()), std::vector<int>{1030});
    EXPECT_TRUE(fs::exists(Downloaded()));
}

// The mark at the front and the line break at the end are not part of the Base64 text. They must
// be ignored without a log line, or a good download would be deleted for how it was saved.
TEST_F(DataManagerTest, ADownloadedListSavedWithAByteOrderMarkIsReadAndKept) {
    WriteAll(Downloaded(),
             "\xEF\xBB\xBF" + Encrypt(json::array({Row(1030, "Downloaded")})) + "\r\n");
    ErrorLog log;
    EXPECT_EQ(LevelIds(DataManager::Instance()->SongDataList()), std::vector<int>{1030});
    EXPECT_TRUE(fs::exists(Downloaded()));
    EXPECT_TRUE(log.lines().empty());
}

// These faults spoil the list as a whole, so nothing of it is used: the file is deleted, the error
// is logged and the built-in rows are loaded in the same creation, with no exception for the
// caller.
TEST_F(DataManagerTest, AnUnusableDownloadedListIsDeletedAndTheBuiltInOneServesAtOnce) {
    // The cases fail at different stages: decoding, decryption, parsing, the shape of the JSON,
    // and finally the rows. A list with rows but no normal one counts as unusable because the song
    // page would be empty. 1e400 is beyond the range of a double, and the deep nesting would
    // exhaust the stack of code that walks it recursively.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not Base64", "%%% not an encrypted list %%%"},
        {"another key", AESUtils::AESEncrypt(BuiltInList().dump(), "some-other-key")},
        {"not JSON", AESUtils::AESEncrypt("[[1001, \"x\"", kKey)},
        {"not an array", AESUtils::AESEncrypt("{\"rows\": []}", kKey)},
        {"a number out of range", AESUtils::AESEncrypt("[[1e400]]", kKey)},
        {"no rows", Encrypt(json::array())},
        {"no normal row", Encrypt(json::array({Row(2030, "Hard only", "hard")}))},
        {"every name refused", Encrypt(json::array({Row(1030, "a/b"), Row(1031, "..")}))},
        {"nested a million deep",
         AESUtils::AESEncrypt(std::string(1'000'000, '[') + std::string(1'000'000, ']'), kKey)},
    };
    for (const auto& [what, content] : cases) {
        // Without the reset, the second case would get the manager of the first and never read its
        // own file.
        engine::World::Reset();
        WriteAll(Downloaded(), content);
        ErrorLog log;
        DataManager* dm = DataManager::Instance();
        EXPECT_FALSE(fs::exists(Downloaded())) << what;
        EXPECT_TRUE(log.Contains("删除有问题的文件:" + Downloaded() + "  Exception:")) << what;
        // An exact match also shows that no row of the rejected download stayed in front of the
        // built-in ones.
        EXPECT_EQ(LevelIds(dm->SongDataList()),
                  (std::vector<int>{1007, 1003, 2003, 1009, 3003, 1012, 1005}))
            << what;
        EXPECT_FALSE(dm->GetAllSongList("normal").empty()) << what;
    }
}

// For a download, a bad row costs only itself as long as a usable normal row remains. Eight rows
// go in, those at positions 1, 3, 4, 5 and 6 are refused, and positions 0, 2 and 7 are left.
TEST_F(DataManagerTest, ABadRowOfADownloadedListIsSkippedAndTheRestKept) {
    json noHp = Row(1031, "No HP");
    noHp[7] = "";  // HP must not be empty
    json noProfile = Row(1033, "Nowhere");
    noProfile[9] = "Medium";  // no such lane profile
    const json rows =
        json::array({Row(1030, "First"), noHp, Row(1032, "Second"), noProfile,
                     With(Row(1034, "Stalls"), 10, "0"), With(Row(1035, "Endless"), 12, 2e9),
                     json::array({"not", "a", "row"}), Row(1036, "Third")});
    WriteAll(Downloaded(), Encrypt(rows));
    ErrorLog log;
    DataManager* dm = DataManager::Instance();
    EXPECT_EQ(LevelIds(dm->SongDataList()), (std::vector<int>{1030, 1032, 1036}));
    EXPECT_TRUE(fs::exists(Downloaded()));
    // One line for each refused row. The row numbers in the messages count from zero, so "row 1 "
    // is the one with level id 1031; the space after the number keeps it from matching a longer
    // number.
    ASSERT_EQ(log.lines().size(), 5u);
    for (const char* piece :
         {"row 1 ", "row 3 ", "Medium", "row 4 ", "SongBPM", "row 5 ", "EndTime", "row 6 "})
        EXPECT_TRUE(log.Contains(piece)) << piece;
}

// The list holds kMaxSongRows + 502 rows, two bad ones in front and kMaxSongRows + 500 good ones.
// The cap is applied to rows read, not to songs accepted, so kMaxSongRows - 2 songs come out and
// the surplus at the end is dropped with a message.
TEST_F(DataManagerTest, ADownloadedListIsReadUpToItsRowCapAndHugeTextsCostOnlyTheirRow) {
    json rows = json::array();
    rows.push_back(Row(1030, std::string(10'000'000, 'n')));  // a name past any file name
    rows.push_back(With(Row(1031, "Long artist"), 2, std::string(5000, 'a')));
    for (int i = 0; i < int(DataManager::kMaxSongRows) + 500; ++i)
        rows.push_back(Row(100'000 + i, "Song " + std::to_string(i)));
    WriteAll(Downloaded(), Encrypt(rows));
    ErrorLog log;
    DataManager* dm = DataManager::Instance();
    // The two bad rows count towards the cap, and cost only themselves.
    ASSERT_EQ(dm->SongDataList().size(), DataManager::kMaxSongRows - 2);
    EXPECT_EQ(dm->SongDataList().front()->LevelID, 100'000);
    EXPECT_TRUE(fs::exists(Downloaded()));
    EXPECT_TRUE(log.Contains(std::to_string(DataManager::kMaxSongRows + 502) +
                             " rows; only the first " + std::to_string(DataManager::kMaxSongRows) +
                             " are read"));
    EXPECT_TRUE(log.Contains("5000 bytes long"));
    // The ten-million-byte name must not be copied into the log in full.
    for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 1000u);
}

// The same fault only skips a row in a downloaded list. In the built-in list it ends the creation,
// and the message has to name the missing profile.
TEST_F(DataManagerTest, BuiltInSongsMustNameAnExistingProfile) {
    json rows = BuiltInList();
    rows[3][9] = "Medium";
    WriteBuiltIn(rows);
    try {
        DataManager::Instance();
        ADD_FAILURE() << "a built-in song without a profile was accepted";
    } catch (const RowError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Medium\" does not exist"), std::string::npos)
            << e.what();
    }
}

// A wrong setting says nothing about the file, which may be perfectly good. So the error goes to
// the caller, with no deletion and no fallback to the built-in list.
TEST_F(DataManagerTest, AMalformedKeyOrIvSettingIsReportedAndKeepsTheDownloadedFile) {
    // Encrypted once while the settings are still valid; inside the loop one of them is broken.
    const std::string good = Encrypt(json::array({Row(1030, "Downloaded")}));
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"dataFileKey", "\"short\""},
        {"dataFileIv", "[1,2,3]"},                                    // 3 bytes, not 16
        {"dataFileIv", "{\"bytes\": 16}"},                            // not bytes at all
        {"dataFileIv", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,300]"},  // not a byte
    };
    for (const auto& [key, value] : cases) {
        engine::World::Reset();
        AESUtils::ResetIvSource();
        // Both settings are made valid again before one is replaced, so each case has exactly one
        // fault and none carries over from the case before.
        engine::Settings::Override("dataFileKey", "\"" + kKey + "\"");
        engine::Settings::Override("dataFileIv", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,250]");
        engine::Settings::Override(key, value);
        WriteAll(Downloaded(), good);
        EXPECT_ANY_THROW(DataManager::Instance()) << key << " " << value;
        EXPECT_TRUE(fs::exists(Downloaded())) << key << " " << value;
    }
}

// Nothing stands in for the built-in files, so each failure leaves Instance() as an exception. The
// world is reset between the steps so that each one creates the manager again.
TEST_F(DataManagerTest, BuiltInFailuresReachTheCaller) {
    WriteAll(res / "GameData/SongList_v2.txt", "damaged");
    EXPECT_THROW(DataManager::Instance(), VintrelTools::CipherError);

    engine::World::Reset();
    WriteBuiltIn(BuiltInList());
    fs::remove(res / "GameData/PathWeight.json");
    EXPECT_ANY_THROW(DataManager::Instance());

    engine::World::Reset();
    WriteAll(res / "GameData/PathWeight.json", R"([["Easy", 5, 3, 1, 0, "0.1"]])");
    json rows = BuiltInList();
    // Column 10 is the BPM, and rows[2] is level 2003. This same damaged list is written again for
    // the last step.
    rows[2][10] = "fast";
    WriteBuiltIn(rows);
    EXPECT_THROW(DataManager::Instance(), RowError);

    // A number no type can hold is the loader's own error, not the JSON parser's.
    engine::World::Reset();
    WriteAll(res / "GameData/SongList_v2.txt", AESUtils::AESEncrypt("[[1e400]]", kKey));
    EXPECT_THROW(DataManager::Instance(), RowError);
    WriteBuiltIn(rows);

    // The loaders deliver the rows before a bad one, then fail.
    std::vector<int> seen;
    // The callback gets one row at a time and builds the song itself. Rows 1007 and 1003 are
    // recorded, then the SongData constructor throws on "fast" before the third push_back, and the
    // loader lets that error through. The resource path is given without its .txt ending.
    EXPECT_THROW(DataManager::LoadResourDataDecrypt("GameData/SongList_v2",
                                                    [&](const json& row) {
                                                        SongData song(row);
                                                        seen.push_back(song.LevelID);
                                                    }),
                 RowError);
    EXPECT_EQ(seen, (std::vector<int>{1007, 1003}));
}

// Flags are stored under the level id followed by "IsFavorite". The list is sorted by song id; in
// file order it would be 1007, 1003, 1009.
TEST_F(DataManagerTest, TheFirstFavouritesRequestHoldsEveryFlaggedRowBySongId) {
    engine::Prefs::SetInt("1009IsFavorite", 1);
    engine::Prefs::SetInt("1007IsFavorite", 1);
    DataManager* dm = DataManager::Instance();
    // Marked before the page was ever requested: the request still has all three, in order.
    dm->GetLevelDataByLevelID(1003)->SetFavorite(true);
    EXPECT_EQ(LevelIds(dm->GetFavoriteSongList()), (std::vector<int>{1003, 1007, 1009}));
}

// Once the list has been requested it is kept up to date by each SetFavorite call, so the request
// below must come before the changes for this to be tested.
TEST_F(DataManagerTest, FavouriteChangesKeepTheListInStep) {
    for (int id : {1003, 1007, 1009}) engine::Prefs::SetInt(std::to_string(id) + "IsFavorite", 1);
    DataManager* dm = DataManager::Instance();
    auto* watcher = engine::GameObject::Create("Watcher")->AddComponent<FavoriteWatcher>();
    ASSERT_EQ(LevelIds(dm->GetFavoriteSongList()), (std::vector<int>{1003, 1007, 1009}));

    const SongDataPtr five = dm->GetLevelDataByLevelID(1005);
    // The change is made on the song, but the post comes from the manager. Song 5 is placed
    // between 3 and 7, not at the end.
    five->SetFavorite(true);
    EXPECT_EQ(engine::Prefs::GetInt("1005IsFavorite"), 1);
    EXPECT_EQ(watcher->posts, 1);
    EXPECT_EQ(watcher->lastSender, dm);
    EXPECT_EQ(watcher->lastSong, five);
    EXPECT_TRUE(watcher->lastFlag);
    EXPECT_EQ(LevelIds(dm->GetFavoriteSongList()), (std::vector<int>{1003, 1005, 1007, 1009}));

    dm->GetLevelDataByLevelID(1012)->SetFavorite(true);  // past every id: appended
    EXPECT_EQ(LevelIds(dm->GetFavoriteSongList()),
              (std::vector<int>{1003, 1005, 1007, 1009, 1012}));
    five->SetFavorite(true);  // marked again: still listed once
    EXPECT_EQ(dm->GetFavoriteSongList().size(), 5u);

    // Level 2003 has the same song id as the listed 1003, so a removal that compared song ids
    // would wrongly drop 1003.
    dm->GetLevelDataByLevelID(2003)->SetFavorite(false);  // not listed: nothing changes
    EXPECT_EQ(dm->GetFavoriteSongList().size(), 5u);
    // The default of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(engine::Prefs::GetInt("2003IsFavorite", -1), 0);
    five->SetFavorite(false);
    EXPECT_FALSE(five->IsFavorite());
    EXPECT_EQ(LevelIds(dm->GetFavoriteSongList()), (std::vector<int>{1003, 1007, 1009, 1012}));
    EXPECT_EQ(watcher->posts, 5);  // one per call, listed or not
}
