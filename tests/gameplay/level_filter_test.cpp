// The level filter: which rows of a level file become tiles.
#include "gameplay/level_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/row_reader.h"

namespace tavorix {
namespace {

using nlohmann::json;

std::vector<NoteData> Keep(const json& rows, float bpm) {
    std::vector<NoteData> out;
    LevelFilter f(out, bpm);
    for (const auto& r : rows) f.Filter(r);
    return out;
}

std::vector<int> Times(const std::vector<NoteData>& notes) {
    std::vector<int> t;
    for (auto& n : notes) t.push_back(n.Time);
    return t;
}

TEST(LevelFilter, NoteWithinPointThreeBeatsIsDroppedAndPassesItsStarBack) {
    // 120 bpm: a beat is 500 ms, 0.2 beat is 100 ms.
    auto plain = Keep(json::parse(R"([[1000,"",1],[1100,"",1],[2000,"",1]])"), 120);
    EXPECT_EQ(Times(plain), (std::vector<int>{1000, 2000}));
    EXPECT_EQ(plain[0].Type, NoteType::Normal);

    auto star = Keep(json::parse(R"([[1000,"",1],[1100,"",2],[2000,"",1]])"), 120);
    ASSERT_EQ(Times(star), (std::vector<int>{1000, 2000}));
    EXPECT_EQ(star[0].Type, NoteType::Star);
    EXPECT_EQ(star[1].Type, NoteType::Normal);
}

TEST(LevelFilter, SlowTempoBandLetsSixOfEveryTwentyOneThrough) {
    // 100 bpm, a kept note at 1000 ms, then 40 notes half a beat (300 ms) apart.
    json rows = json::array({json::array({1000, "", 1})});
    for (int i = 1; i <= 40; ++i) rows.push_back(json::array({1000 + 300 * i, "", 1}));
    std::vector<int> expect = {1000};
    for (int i = 1; i <= 6; ++i) expect.push_back(1000 + 300 * i);
    for (int i = 8; i <= 34; i += 2) expect.push_back(1000 + 300 * i);
    for (int i = 36; i <= 40; ++i) expect.push_back(1000 + 300 * i);

    std::vector<NoteData> out;
    LevelFilter f(out, 100);
    for (const auto& r : rows) f.Filter(r);
    EXPECT_EQ(Times(out), expect);
    // 36 kept from a full beat, 37..40 counted as band notes 0..3 after the wrap at note 35.
    EXPECT_EQ(f.bandCounter(), 4);
}

TEST(LevelFilter, FastTempoDropsEveryBandNoteButKeepsBandStars) {
    // 150 bpm: a beat is 400 ms; 0.4 beat is 160 ms (inside the 0.3..0.55 band).
    auto out =
        Keep(json::parse(R"([[1000,"",1],[1160,"",1],[1320,"",2],[1480,"",1],[2000,"",3]])"), 150);
    EXPECT_EQ(Times(out), (std::vector<int>{1000, 1320, 2000}));
    EXPECT_EQ(out[1].Type, NoteType::Star);
    EXPECT_EQ(out[2].Type, NoteType::Slider);
}

TEST(LevelFilter, CoinRowsNeverBecomeNotesAndTwinRowsAreBothKept) {
    auto out = Keep(
        json::parse(R"([[1000,"1",1],[1000,"3",1],[1500,"",5],[1600,"","5"],[2000,"",1]])"), 120);
    EXPECT_EQ(Times(out), (std::vector<int>{1000, 1000, 2000}));
    EXPECT_EQ(out[1].Path, "3");
}

TEST(LevelFilter, ANoteAtTimeZeroCountsAsNoReference) {
    // The kept note at 0 cannot be told from "none yet", so the next row (only 100 ms later)
    // becomes the reference and is kept too.
    auto out = Keep(json::parse(R"([[0,"",1],[100,"",1],[150,"",1]])"), 120);
    EXPECT_EQ(Times(out), (std::vector<int>{0, 100}));
}

TEST(LevelFilter, ABadRowStopsTheLoadAndKeepsWhatCameBefore) {
    std::vector<NoteData> out;
    LevelFilter f(out, 120);
    f.Filter(json::parse(R"([1000,"",1])"));
    f.Filter(json::parse(R"([2000,"",1])"));
    EXPECT_THROW(f.Filter(json::parse(R"(["soon","",1])")), RowError);
    EXPECT_EQ(Times(out), (std::vector<int>{1000, 2000}));
}

TEST(LevelFilter, LanesAndOffsetsTheTrackCannotUseStopTheLoad) {
    // Rows are [Time, Path, Type, Length, Offset]; the track would otherwise meet these values
    // only in the middle of a run (a lane of 7 even sends the lane draw round for ever).
    for (const char* bad : {R"([2000,"7",1])", R"([2000,"-1",1])", R"([2000,"left",1])",
                            R"([2000,"",1,0,"wide"])", R"([2000,"2",1,0,"nan"])"}) {
        std::vector<NoteData> out;
        LevelFilter f(out, 120);
        f.Filter(json::parse(R"([1000,"",1])"));
        EXPECT_THROW(f.Filter(json::parse(bad)), RowError) << bad;
        EXPECT_EQ(Times(out), (std::vector<int>{1000})) << bad;
    }
    EXPECT_EQ(
        Times(Keep(json::parse(R"([[1000,"0",1],[2000,"4",1,0,"0.3"],[3000,"1",1,0,""]])"), 120)),
        (std::vector<int>{1000, 2000, 3000}));
}

TEST(LevelFilter, ADroppedNotesLaneAndOffsetAreNeverLookedAt) {
    // Each bad value sits on a note the filter drops, so the track never meets it and the level
    // loads. 120 bpm: a beat is 500 ms.
    struct Case {
        const char* why;
        const char* rows;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {"0.2 beat after a kept note", R"([[1000,"",1],[1100,"7",1],[2000,"",1]])", {1000, 2000}},
        {"a star too close passes back only its star",
         R"([[1000,"2",1],[1100,"left",2,0,"wide"],[2000,"",1]])",
         {1000, 2000}},
        {"a band note at a fast tempo",
         R"([[1000,"",1],[1200,"9",1,0,"nan"],[2000,"",1]])",
         {1000, 2000}},
        {"a coin row", R"([[1000,"",1],[1500,"-3",5,0,"x"],[2000,"",1]])", {1000, 2000}},
    };
    for (const Case& c : cases) {
        std::vector<NoteData> out;
        EXPECT_NO_THROW(out = Keep(json::parse(c.rows), 120)) << c.why;
        EXPECT_EQ(Times(out), c.kept) << c.why;
    }
    auto star = Keep(json::parse(cases[1].rows), 120);
    ASSERT_EQ(star.size(), 2u);
    EXPECT_EQ(star[0].Type, NoteType::Star);
    EXPECT_EQ(star[0].Path, "2");

    // At a slow tempo the band's seventh note is dropped, its bad lane with it; the sixth one is
    // kept and checked. 100 bpm: a beat is 600 ms, half a beat 300 ms.
    json band = json::array({json::array({1000, "", 1})});
    for (int i = 1; i <= 7; ++i)
        band.push_back(json::array({1000 + 300 * i, i == 7 ? "8" : "", 1}));
    EXPECT_EQ(Keep(band, 100).size(), 7u);
    band[6][1] = "8";
    EXPECT_THROW(Keep(band, 100), RowError);
}

TEST(LevelFilter, NoteTimesAreMeasuredWithoutOverflowAndKeptOnlyWithinAnHour) {
    // A row far before its predecessor is only a negative gap: dropped, not wrapped round into
    // a huge one and kept.
    EXPECT_EQ(Times(Keep(json::parse(R"([[1000,"",1],[-2147483648,"",1],[2000,"",1]])"), 120)),
              (std::vector<int>{1000, 2000}));
    EXPECT_EQ(Times(Keep(json::parse(R"([[1000,"",1],[3600000,"",1]])"), 120)),
              (std::vector<int>{1000, 3600000}));
    for (const char* bad : {R"([[1000,"",1],[2000000000,"",1]])", R"([[1000,"",1],[3600001,"",1]])",
                            R"([[-5,"",1]])", R"([[-2147483648,"",1]])"}) {
        EXPECT_THROW(Keep(json::parse(bad), 120), RowError) << bad;
    }
}

TEST(LevelFilter, EveryDifficultyUsesTheHardFile) {
    SongData song(json::parse(
        R"([1003,"Neon Tide","A","normal","star","","http://h/u",0,"http://h/i","p",120,0,1000,"","","",""])"));
    EXPECT_EQ(GetLvFileName(song), "Neon Tide-hard");
}

}  // namespace
}  // namespace tavorix
