// Song, level and path-weight rows, and the per-level preferences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/note_data.h"
#include "data/path_data.h"
#include "data/row_reader.h"
#include "data/song_data.h"
#include "data/test_support.h"
#include "engine/prefs.h"
#include "engine/settings.h"

using nlohmann::json;
using namespace tavorix;

namespace {

// A song row with numbers written both ways, as the content files do.
json SongRow(json levelId = 2003, std::string name = "Good 4 U") {
    // All 17 positions are present. The empty ones, 5 and 16, have defaults, whereas an empty HP
    // at position 7 is an error.
    return json::array({levelId, name, "Some Band", "normal", "star", "", "songs/good4u.mp3", 100,
                        "https://cdn.example.org/p/good4u.jpg", "Easy", 128.5, "0", 150000,
                        "normal;hard", "1", "0", ""});
}

// Works on its own copy of the row, so nested calls can change two positions, as the start and end
// time cases do.
json With(json row, size_t pos, json value) {
    row[pos] = std::move(value);
    return row;
}

// Clears the preferences before and after each test, because SongData reads scores, stars and
// favourites from them. The server address has a path but no closing slash, so joining an address
// has to supply one.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Prefs::DeleteAll();
        engine::Settings::Override("contentServerUrl", "\"http://127.0.0.1:8765/base\"");
    }
    void TearDown() override {
        engine::Prefs::DeleteAll();
        engine::Settings::ClearOverrides();
    }
};

}  // namespace

TEST_F(RecordsTest, SongRowFillsEveryField) {
    const SongData s(SongRow());
    EXPECT_EQ(s.LevelID, 2003);
    // The song id is the part of the level id below the thousands: 2003 gives 3, as do 1003 and
    // 3003.
    EXPECT_EQ(s.SongID, 3);
    EXPECT_EQ(s.SongName, "Good 4 U");
    EXPECT_EQ(s.Artist, "Some Band");
    EXPECT_EQ(s.Difficulty, SongDifficulty::Normal);
    EXPECT_EQ(s.UnlockType, SongUnlockType::Star);
    EXPECT_EQ(s.UnlockNum, 0);  // empty position 5
    EXPECT_EQ(s.HP, 100);
    EXPECT_EQ(s.RandomPath, "Easy");
    EXPECT_FLOAT_EQ(s.SongBPM, 128.5f);
    EXPECT_EQ(s.StartTime, 0);
    EXPECT_EQ(s.EndTime, 150000);
    // One text position holds the whole list, split at the semicolons.
    EXPECT_EQ(s.DifficultyType, (std::vector<std::string>{"normal", "hard"}));
    EXPECT_TRUE(s.IsHotSong);
    EXPECT_FALSE(s.IsNewSong);
    EXPECT_FLOAT_EQ(s.Speed, 1.0f);  // empty position 16
    // No score has been stored for this level, so it reads as 0.
    EXPECT_EQ(s.LevelScore(), 0);
    EXPECT_FALSE(s.isDailySong || s.isAd);

    // Difficulty rows of one song share the song id.
    EXPECT_EQ(SongData(SongRow("1003")).SongID, SongData(SongRow(3003)).SongID);
    // Numbers are accepted as text or as JSON numbers in the same position, so either form of a
    // content file loads.
    EXPECT_EQ(SongData(With(SongRow(), 5, "250")).UnlockNum, 250);
    EXPECT_FLOAT_EQ(SongData(With(SongRow(), 16, 1.5)).Speed, 1.5f);
    EXPECT_FLOAT_EQ(SongData(With(SongRow(), 10, "90")).SongBPM, 90.0f);
    EXPECT_EQ(SongData(With(SongRow(), 12, 98000.0)).EndTime, 98000);  // integral JSON float
    // A song built without a row has the same neutral speed as one whose speed position is empty.
    EXPECT_FLOAT_EQ(SongData().Speed, 1.0f);
}

TEST_F(RecordsTest, OnlyTheTextOneMarksAHotOrNewSong) {
    // The flag is compared as text: the number 1 becomes "1" and counts, while true becomes "true"
    // and does not. Parsing numbers would wrongly let " 1" and "01" through.
    const std::vector<std::pair<json, bool>> cases = {
        {"1", true},   {1, true},     {"0", false},  {"", false}, {"true", false},
        {true, false}, {" 1", false}, {"01", false}, {2, false},
    };
    for (const auto& [value, hot] : cases) {
        EXPECT_EQ(SongData(With(SongRow(), 14, value)).IsHotSong, hot) << value.dump();
        EXPECT_EQ(SongData(With(SongRow(), 15, value)).IsNewSong, hot) << value.dump();
    }
}

TEST_F(RecordsTest, BadSongRowsFailNamingTheField) {
    json shortRow = SongRow();
    // Removes the last position and leaves 16. A short row is refused even though an empty value
    // in that position would be fine.
    shortRow.erase(16);
    // The last entry is text the error message must contain. "3000000000" exceeds the 32-bit
    // maximum of 2147483647, 1001.5 must not be cut to 1001, and "nan" needs its own refusal
    // because common number parsers accept it.
    const std::vector<std::tuple<const char*, json, const char*>> cases = {
        {"16 positions", shortRow, "17 positions"},
        {"not an array", json::object({{"LevelID", 1}}), "array"},
        {"text level id", With(SongRow(), 0, "abc"), "LevelID"},
        {"level id out of range", With(SongRow(), 0, "3000000000"), "LevelID"},
        {"decimal level id", With(SongRow(), 0, 1001.5), "LevelID"},
        {"empty HP", With(SongRow(), 7, ""), "HP"},
        {"text tempo", With(SongRow(), 10, "fast"), "SongBPM"},
        {"not-a-number tempo", With(SongRow(), 10, "nan"), "SongBPM"},
        {"decimal start time", With(SongRow(), 11, "1.5"), "StartTime"},
        {"unlock number", With(SongRow(), 5, "ten"), "UnlockNum"},
        {"speed", With(SongRow(), 16, "x"), "Speed"},
        {"object in a position", With(SongRow(), 2, json::object()), "Artist"},
    };
    for (const auto& [what, row, field] : cases) {
        // A RowError is the only expected outcome. Acceptance is reported here, and another
        // exception type would end the test as a failure.
        try {
            SongData s(row);
            ADD_FAILURE() << what << " was accepted";
        } catch (const RowError& e) {
            EXPECT_NE(std::string(e.what()).find(field), std::string::npos)
                << what << ": " << e.what();
        }
    }
}

TEST_F(RecordsTest, TemposAndSongTimesARunCannotPlayAreBadRows) {
    struct Case {
        const char* what;
        json row;
    };
    // Several values sit just outside a limit: 29.9 and 300.5 for the tempo range of 30 to 300,
    // and 3600001 ms for the one-hour end. Others, such as 1e30 or 2000000000, fit their types, so
    // only the range check can stop them.
    const Case bad[] = {
        {"tempo 0", With(SongRow(), 10, 0)},
        {"tempo below 30", With(SongRow(), 10, "29.9")},
        {"tempo above 300", With(SongRow(), 10, 300.5)},
        {"absurd tempo", With(SongRow(), 10, "1e30")},
        {"negative tempo", With(SongRow(), 10, -120)},
        {"start before the song", With(SongRow(), 11, -1)},
        {"end before start", With(With(SongRow(), 11, 5000), 12, 4000)},
        {"no length", With(With(SongRow(), 11, 5000), 12, 5000)},
        {"end past an hour", With(SongRow(), 12, 3600001)},
        {"end of 2e9 ms", With(SongRow(), 12, 2000000000)},
    };
    for (const Case& c : bad) {
        EXPECT_THROW(SongData{c.row}, RowError) << c.what;
    }
    // The limits themselves are allowed: 30, 300 and exactly 3600000 ms.
    EXPECT_FLOAT_EQ(SongData(With(SongRow(), 10, 30)).SongBPM, 30.0f);
    EXPECT_FLOAT_EQ(SongData(With(SongRow(), 10, "300")).SongBPM, 300.0f);
    EXPECT_EQ(SongData(With(SongRow(), 12, 3600000)).EndTime, 3600000);
}

TEST_F(RecordsTest, UnsafeSongNamesAreSkippedWithAnErrorLine) {
    // The level file "NAME-hard.json" is the longest file name: 245 bytes of name fill 255.
    const std::vector<std::string> unsafe = {"a/b",
                                             "..",
                                             ".",
                                             "a\\b",
                                             "x\ny",
                                             "tab\there",
                                             "",
                                             std::string("n\0n", 3),
                                             std::string(246, 'n')};
    for (const auto& name : unsafe) {
        tavorix::testing::ErrorLog log;
        // The constructor throws without logging. FromRow() turns that one exception into a null
        // result and a log line, so the count below is one for both calls.
        EXPECT_THROW(SongData(SongRow(1001, name)), UnsafeSongNameError);
        EXPECT_EQ(SongData::FromRow(SongRow(1001, name)), nullptr);
        EXPECT_EQ(log.lines().size(), 1u) << name;
    }
    {
        tavorix::testing::ErrorLog log;
        // 246 bytes of name and the ten of "-hard.json" make 256, one more than a file name may
        // have.
        SongData::FromRow(SongRow(1001, std::string(246, 'n')));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("256 bytes"), std::string::npos) << log.lines()[0];
    }
    // Dots inside a longer name are harmless, and the two escaped bytes are a UTF-8 letter, not
    // control characters. A name of 245 bytes just fits.
    for (const std::string& name :
         std::vector<std::string>{"Good 4 U", "Caf\xC3\xA9 Nights", "Wait...", "Oh.. Yeah", "a..b",
                                  std::string(101, 'n'), std::string(245, 'n')}) {
        ASSERT_NE(SongData::FromRow(SongRow(1001, name)), nullptr) << name;
    }
    // A bad row is not a skip: it still fails.
    EXPECT_THROW(SongData::FromRow(With(SongRow(), 7, "")), RowError);
}

TEST_F(RecordsTest, RelativeAddressesAreResolvedAgainstTheContentServer) {
    const SongData s(SongRow());
    // The address is joined below the server's "/base" path with one slash, while the image
    // address is absolute and stays unchanged.
    EXPECT_EQ(s.SongUrl, "http://127.0.0.1:8765/base/songs/good4u.mp3");
    EXPECT_EQ(s.ImgUrl, "https://cdn.example.org/p/good4u.jpg");
    // A leading slash does not jump to the root of the host: "/base" is kept. The scheme is
    // recognised in capitals too, a space is passed on unescaped, and an empty address stays empty
    // instead of becoming the bare server address.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/songs/a.mp3", "http://127.0.0.1:8765/base/songs/a.mp3"},
        {"a b.mp3", "http://127.0.0.1:8765/base/a b.mp3"},
        {"http://other.example/a.mp3", "http://other.example/a.mp3"},
        {"HTTPS://other.example/a.mp3", "HTTPS://other.example/a.mp3"},
        {"", ""},
    };
    for (const auto& [given, want] : cases) {
        EXPECT_EQ(SongData(With(SongRow(), 6, given)).SongUrl, want) << given;
        EXPECT_EQ(SongData(With(SongRow(), 8, given)).ImgUrl, want) << given;
    }
}

TEST_F(RecordsTest, LevelPreferencesAreReadAndWrittenThrough) {
    // Each key is the level id followed by a fixed name, so the difficulty rows of one song keep
    // separate scores, stars and favourite flags.
    engine::Prefs::SetInt("2003LevelScore", 4200);
    engine::Prefs::SetInt("2003LevelStar", 2);
    engine::Prefs::SetInt("2003IsFavorite", 1);
    engine::Prefs::SetInt("1003IsFavorite", 2);  // only 1 means favourite
    const SongData s(SongRow());
    EXPECT_EQ(s.LevelScore(), 4200);
    EXPECT_EQ(s.LevelStar(), 2);
    EXPECT_TRUE(s.IsFavorite());
    EXPECT_FALSE(SongData(SongRow(1003)).IsFavorite());

    SongData t(SongRow(1004));
    t.SetLevelScore(900);
    t.SetLevelStar(3);
    EXPECT_EQ(engine::Prefs::GetInt("1004LevelScore"), 900);
    EXPECT_EQ(engine::Prefs::GetInt("1004LevelStar"), 3);
    // A second object built from the same row sees the new values, which shows that the setters
    // store them in the preferences and not merely in the object.
    const SongData again(SongRow(1004));
    EXPECT_EQ(again.LevelScore(), 900);
    EXPECT_EQ(again.LevelStar(), 3);
}

TEST(NoteRows, PositionsReadAsFarAsTheRowGoes) {
    struct Case {
        json row;
        int time;
        std::string path;
        NoteType type;
        int length;
        std::string offset;
        int hit;
        float move;
    };
    // Rows have one to seven positions. Positions that are missing, or empty after the type, read
    // as zero or empty text, and a missing type means Normal. An offset stays text, so the number
    // 0.5 becomes "0.5".
    const std::vector<Case> cases = {
        {{1000}, 1000, "", NoteType::Normal, 0, "", 0, 0},
        {{"1500", "2", 2}, 1500, "2", NoteType::Star, 0, "", 0, 0},
        {{1500, "", "3", ""}, 1500, "", NoteType::Slider, 0, "", 0, 0},
        {{2000, "4", 4, 120, "-0.30", 50, 1.25},
         2000,
         "4",
         NoteType::MoreHit,
         120,
         "-0.30",
         50,
         1.25f},
        {{2000, "0", "6", "", "", "", ""}, 2000, "0", NoteType::Boom, 0, "", 0, 0},
        {{2000, "1", 1, "7", 0.5, "8", "0.75"}, 2000, "1", NoteType::Normal, 7, "0.5", 8, 0.75f},
    };
    for (const auto& c : cases) {
        const NoteData n(c.row);
        EXPECT_EQ(n.Time, c.time) << c.row.dump();
        EXPECT_EQ(n.Path, c.path) << c.row.dump();
        EXPECT_EQ(n.Type, c.type) << c.row.dump();
        EXPECT_EQ(n.Length, c.length) << c.row.dump();
        EXPECT_EQ(n.Offset, c.offset) << c.row.dump();
        EXPECT_EQ(n.HitInterval, c.hit) << c.row.dump();
        EXPECT_FLOAT_EQ(n.MoveSpeed, c.move) << c.row.dump();
    }
    // Time is required, so an empty row fails. A type position that is present but empty fails
    // too, although leaving it out is allowed. The last case is a JSON text, not a row.
    for (const json& bad : {json::array(), json::array({"x"}), json::array({1000, "", ""}),
                            json::array({1000, "", 1, "long"}),
                            json::array({1000, "", 1, 0, "", 0, "fast"}), json("1000")}) {
        EXPECT_THROW(NoteData{bad}, RowError) << bad.dump();
    }
}

TEST(NoteRows, CoinRowsAreRecognisedAndNotesCompareByTimeAndType) {
    // Type 5 marks a coin, written as a number or as exact text. A row too short to have a type is
    // simply not a coin row and causes no error.
    EXPECT_TRUE(NoteData::IsCoinRow({1000, "", 5}));
    EXPECT_TRUE(NoteData::IsCoinRow({1000, "", "5"}));
    EXPECT_FALSE(NoteData::IsCoinRow({1000, "", 4}));
    EXPECT_FALSE(NoteData::IsCoinRow({1000, "5"}));
    EXPECT_FALSE(NoteData::IsCoinRow({1000, "", " 5"}));

    // Notes a and b differ in path and offset yet count as equal, since only time and type are
    // compared; c differs in type alone. Code that needs the same lane as well must compare it
    // separately.
    const NoteData a({1000, "1", 2}), b({1000, "3", 2, 0, "0.2"}), c({1000, "1", 1});
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
    // A note can also be made from a type alone, with time zero and empty texts.
    NoteData d(NoteType::Star);
    EXPECT_EQ(d.Time, 0);
    EXPECT_TRUE(d.Path.empty() && d.Offset.empty());
    d.SetType(NoteType::Slider);
    EXPECT_EQ(d.Type, NoteType::Slider);
}

TEST(PathRows, ProfilesAndTheirLimits) {
    // The four weights may mix numbers and text, and zero is allowed for some of them. The offsets
    // are one text split at semicolons.
    const PathData p({"Easy", 5, "3", 1, 0, "0.1;0.25;0.4"});
    EXPECT_EQ(p.Title, "Easy");
    EXPECT_EQ(p.CountWeight, (std::array<int32_t, 4>{5, 3, 1, 0}));
    EXPECT_EQ(p.SingleOffset, (std::vector<float>{0.1f, 0.25f, 0.4f}));
    // A single offset may be a plain number, which gives a list of one. The first weight is zero
    // here, which is accepted because the second is not.
    EXPECT_EQ(PathData({"One", 0, 2, 0, 0, 0.3}).SingleOffset, std::vector<float>{0.3f});
    EXPECT_EQ(PathData({"Most", 1000, 0, 0, 0, 0.3}).CountWeight[0], 1000);

    // At least one of the first two weights must be positive, as "NoMove" shows. An empty offset
    // list, a bad entry within it, a missing position, and weights that are text, negative or huge
    // are refused as well.
    for (const json& bad :
         {json::array({"NoMove", 0, 0, 4, 4, "0.1"}),  // the lane draw would hang
          json::array({"Empty", 1, 1, 1, 1, ""}), json::array({"Bad", 1, 1, 1, 1, "0.1;x"}),
          json::array({"Short", 1, 1, 1, 1}), json::array({"Text", "a", 1, 1, 1, "0.1"}),
          json::array({"Negative", 2, -1, 1, 1, "0.1"}),
          json::array({"Huge", 2000000000, 1, 1, 1, "0.1"})}) {
        EXPECT_THROW(PathData{bad}, RowError) << bad.dump();
    }
}

// The note type itself is the index, so the order of the table entries must follow the enum
// values; moving an entry in either place would give notes the wrong score. Coin and Boom also
// have entries and score 0, so looking them up is valid.
TEST(ScoreTables, IndexedByNoteType) {
    EXPECT_EQ(ScoreConfig::Perfect[NoteType::Normal], 150);
    EXPECT_EQ(ScoreConfig::Perfect[NoteType::Star], 250);
    EXPECT_EQ(ScoreConfig::Perfect[NoteType::Slider], 150);
    EXPECT_EQ(ScoreConfig::Perfect[NoteType::MoreHit], 150);
    EXPECT_EQ(ScoreConfig::Cool[NoteType::Normal], 100);
    EXPECT_EQ(ScoreConfig::Cool[NoteType::Star], 150);
    EXPECT_EQ(ScoreConfig::Cool[NoteType::Slider], 100);
    EXPECT_EQ(ScoreConfig::Cool[NoteType::MoreHit], 100);
    EXPECT_EQ(ScoreConfig::Perfect[NoteType::Coin], 0);
    EXPECT_EQ(ScoreConfig::Cool[NoteType::Boom], 0);
}
