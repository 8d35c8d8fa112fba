// Which song rows may be played, and the two song suggestions.
#include "data/aes_utils.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/song_data.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/settings.h"
#include "player/player_local_data.h"
#include "player/player_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using engine::Prefs;
using tavorix::PlayerLocalData;
using tavorix::SongData;
using tavorix::SongDataPtr;

namespace {

SongDataPtr Row(int levelID, const std::string& difficulty, const std::string& unlockType,
                int unlockNum, int stars = 0) {
    auto sd = std::make_shared<SongData>(nlohmann::json::array(
        {levelID, "Song " + std::to_string(levelID % 1000), "Band", difficulty, unlockType,
         unlockNum, "", 100, "", "Easy", 120, 0, 60000, "normal", "0", "0", ""}));
    sd->SetLevelStar(stars);
    return sd;
}

// A main list and the level rows of each of its songs, as the data manager gives them.
class Catalog {
public:
    // The normal row goes first among its song's rows, as in the song list.
    SongDataPtr AddSong(int songID, const std::string& unlockType, int unlockNum, int stars) {
        SongDataPtr normal = Row(1000 + songID, "normal", unlockType, unlockNum, stars);
        main.push_back(normal);
        levels[songID].push_back(normal);
        return normal;
    }
    SongDataPtr AddLevel(int songID, int levelHundreds, const std::string& difficulty,
                         const std::string& unlockType, int unlockNum, int stars) {
        SongDataPtr row =
            Row(levelHundreds * 1000 + songID, difficulty, unlockType, unlockNum, stars);
        levels[songID].push_back(row);
        return row;
    }
    SongDataPtr NextMain(int idx) {
        return PlayerLocalData::GetNextPlaySongDataMain(
            idx, main,
            [this](int32_t songId) -> const std::vector<SongDataPtr>& { return levels[songId]; });
    }
    SongDataPtr NextOffer(int idx) { return PlayerLocalData::GetNextPlaySongData(idx, main); }

    std::vector<SongDataPtr> main;
    std::map<int32_t, std::vector<SongDataPtr>> levels;
};

class SongsTest : public testutil::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Prefs::SetInt("firstEnterGame", 1);
        PlayerLocalData::InitData();
    }
};

}  // namespace

TEST_F(SongsTest, UnlockRulesByUnlockType) {
    struct Case {
        const char* type;
        int unlockNum;
        int playerStar;
        bool stored;  // levelID + "UnlockSong" is 1
        bool vip;
        bool expected;
    };
    const Case cases[] = {
        {"star", 12, 12, false, false, true},  {"star", 12, 11, false, false, false},
        {"star", 12, 11, true, false, false},  // a stored unlock does not stand in for stars
        {"star", 0, 0, false, false, true},    {"clearHard", 999, 0, false, false, true},
        {"coin", 0, 0, false, false, true},  // free coin song
        {"coin", 300, 0, false, false, false}, {"coin", 300, 0, true, false, true},
        {"video", 0, 0, false, false, false},  // a video song always needs its video
        {"video", 0, 0, true, false, true},    {"", 0, 0, true, false, false},
        {"Coin", 0, 0, true, false, false},  // the texts are exact
        {"other", 5, 0, false, true, true},  // VIP plays everything
        {"star", 60, 0, false, true, true},
    };
    int levelID = 1001;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.type << " " << c.unlockNum << ", stars " << c.playerStar << ", stored "
                     << c.stored << ", vip " << c.vip);
        SongDataPtr sd = Row(levelID++, "normal", c.type, c.unlockNum);
        PlayerLocalData::SetPlayerStar(c.playerStar);
        PlayerLocalData::SetIsVIP(c.vip);
        if (c.stored) PlayerLocalData::UnlockSong(*sd);
        EXPECT_EQ(Prefs::GetInt(std::to_string(sd->LevelID) + "UnlockSong"), c.stored ? 1 : 0);
        EXPECT_EQ(PlayerLocalData::IsSongUnlock(*sd), c.expected);
    }
    PlayerLocalData::UnlockSong(4321);
    EXPECT_EQ(Prefs::GetInt("4321UnlockSong"), 1);
}

TEST_F(SongsTest, MainSuggestionWalksUnlockedRowsFromThePosition) {
    Catalog cat;
    // 0: done normal, hard cleared-by-rule, endless at 1 star -> its endless row
    cat.AddSong(1, "coin", 0, 3);
    cat.AddLevel(1, 2, "hard", "clearHard", 0, 0);
    SongDataPtr endless1 = cat.AddLevel(1, 3, "endless", "clearHard", 0, 1);
    // 1: done normal, then a locked coin row stops the walk before the endless row
    cat.AddSong(2, "coin", 0, 3);
    cat.AddLevel(2, 2, "hard", "coin", 500, 0);
    cat.AddLevel(2, 3, "endless", "clearHard", 0, 0);
    // 2: locked by stars, so never proposed even below 3 stars
    cat.AddSong(3, "star", 40, 0);
    // 3: playable, below 3 stars
    SongDataPtr normal4 = cat.AddSong(4, "coin", 0, 2);
    // 4: a hard row below 3 stars is not proposed; all done otherwise
    cat.AddSong(5, "coin", 0, 3);
    cat.AddLevel(5, 2, "hard", "clearHard", 0, 0);
    cat.AddLevel(5, 3, "endless", "clearHard", 0, 3);

    EXPECT_EQ(cat.NextMain(0), endless1);
    EXPECT_EQ(cat.NextMain(1), normal4);
    EXPECT_EQ(cat.NextMain(3), normal4);
    // Songs before the position are not considered: from 4 on all is done -> the first song.
    EXPECT_EQ(cat.NextMain(4), cat.main.front());
    // A position outside the list starts from the top.
    EXPECT_EQ(cat.NextMain(5), endless1);
    EXPECT_EQ(cat.NextMain(-3), endless1);

    PlayerLocalData::SetPlayerStar(40);  // song 3 opens
    EXPECT_EQ(cat.NextMain(1), cat.main[2]);

    endless1->SetLevelStar(3);
    EXPECT_EQ(cat.NextMain(0), cat.main[2]);

    EXPECT_EQ(Catalog().NextMain(0), nullptr);
}

TEST_F(SongsTest, GameOverOfferIsTheNextLockedCoinOrVideoSong) {
    Catalog cat;
    cat.AddSong(1, "coin", 0, 0);    // 0: free
    cat.AddSong(2, "coin", 100, 0);  // 1: locked coin
    cat.AddSong(3, "star", 10, 0);   // 2: locked, but by stars
    cat.AddSong(4, "video", 0, 0);   // 3: locked video
    cat.AddSong(5, "coin", 50, 0);   // 4: bought already
    PlayerLocalData::UnlockSong(*cat.main[4]);

    EXPECT_EQ(cat.NextOffer(0), cat.main[1]);
    EXPECT_EQ(cat.NextOffer(1), cat.main[3]);  // the star song is skipped
    EXPECT_EQ(cat.NextOffer(3), cat.main[1]);  // nothing after it: from the start again
    EXPECT_EQ(cat.NextOffer(-10), cat.main[1]);

    // Nothing to offer: the song after the position, or the last one.
    PlayerLocalData::SetIsVIP(true);
    EXPECT_EQ(cat.NextOffer(1), cat.main[2]);
    EXPECT_EQ(cat.NextOffer(4), cat.main[4]);
    EXPECT_EQ(cat.NextOffer(2147483647), cat.main[4]);
    EXPECT_EQ(cat.NextOffer(-5), cat.main[0]);

    EXPECT_EQ(Catalog().NextOffer(0), nullptr);
}

// ---- Through the data manager ---------------------------------------------------------------

namespace {

const std::string kKey = "player-songs-test-key-0123456789";

nlohmann::json ListRow(int levelID, const std::string& name, const std::string& difficulty,
                       const std::string& unlockType, int unlockNum) {
    return nlohmann::json::array({levelID, name, "Band", difficulty, unlockType, unlockNum, "", 100,
                                  "", "Easy", "120", 0, 90000, difficulty, "0", "0", ""});
}

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A real data manager over a shipped song list in a temporary resource tree.
class SuggestionsFromTheSongList : public SongsTest {
protected:
    void SetUp() override {
        SongsTest::SetUp();
        engine::World::Reset();
        engine::Settings::Override("dataFileKey", "\"" + kKey + "\"");
        engine::Settings::Override("dataFileIv", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]");
        engine::Settings::Override("contentServerUrl", "\"http://127.0.0.1:8765/\"");
        VintrelTools::AESUtils::ResetIvSource();
        engine::SetResourceRoot(res / "");
        engine::SetDataDir(data / "");
        tavorix::GameConfig::ResetPersistentPaths();
        WriteFile(res / "GameData/PathWeight.json", R"([["Easy", 5, 3, 1, 0, "0.1"]])");
        // The hard row of song 1 comes first in the file: it must not reach the main list.
        const auto rows = nlohmann::json::array({
            ListRow(2001, "One", "hard", "clearHard", 0),
            ListRow(1001, "One", "normal", "star", 0),
            ListRow(3001, "One", "endless", "clearHard", 0),
            ListRow(1002, "Two", "normal", "coin", 200),
            ListRow(1003, "Three", "normal", "video", 0),
        });
        WriteFile(res / "GameData/SongList_v2.txt",
                  VintrelTools::AESUtils::AESEncrypt(rows.dump(), kKey));
    }
    void TearDown() override {
        engine::World::Reset();
        engine::Settings::ClearOverrides();
        VintrelTools::AESUtils::ResetIvSource();
        engine::SetResourceRoot("");
        engine::SetDataDir("");
        tavorix::GameConfig::ResetPersistentPaths();
        SongsTest::TearDown();
    }
    testutil::TempDir res, data;
};

}  // namespace

TEST_F(SuggestionsFromTheSongList, UseTheMainListAndTheSongsLevelRows) {
    Prefs::SetInt("1001LevelStar", 3);
    Prefs::SetInt("2001LevelStar", 3);
    auto* dm = tavorix::DataManager::Instance();
    ASSERT_EQ(dm->SongDataList().size(), 5u);

    // Song 1: its first row (hard, done) then the normal row (done), then endless at 0 stars.
    SongDataPtr main0 = PlayerLocalData::GetNextPlaySongDataMain(0);
    ASSERT_NE(main0, nullptr);
    EXPECT_EQ(main0->LevelID, 3001);
    // From position 1 on, both songs are locked: the first song of the main list.
    SongDataPtr main1 = PlayerLocalData::GetNextPlaySongDataMain(1);
    ASSERT_NE(main1, nullptr);
    EXPECT_EQ(main1->LevelID, 1001);

    SongDataPtr offer0 = PlayerLocalData::GetNextPlaySongData(0);
    SongDataPtr offer1 = PlayerLocalData::GetNextPlaySongData(1);
    ASSERT_NE(offer0, nullptr);
    ASSERT_NE(offer1, nullptr);
    EXPECT_EQ(offer0->LevelID, 1002);
    EXPECT_EQ(offer1->LevelID, 1003);
}
