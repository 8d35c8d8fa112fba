// Levels made from an analysis: every tile survives the game's own thinning, the gaps respect
// the run's shortest flight, and the same song always gives the same level.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "gameplay/level_filter.h"
#include "music/level_maker.h"

namespace music::testing {
namespace {

// A steady song: beats at `bpm`, an onset on every eighth with every fourth one strong.
SongAnalysis Steady(double bpm, double seconds) {
    SongAnalysis a;
    a.duration = seconds;
    a.tempo = bpm;
    const double beat = 60.0 / bpm;
    for (double t = 0.3; t < seconds; t += beat) a.beats.push_back(t);
    int k = 0;
    for (double t = 0.3; t < seconds; t += beat / 2, ++k)
        a.onsets.push_back({t, k % 4 == 0 ? 1.0f : k % 2 == 0 ? 0.6f : 0.35f});
    a.sections = {{0, seconds / 2, 0}, {seconds / 2, seconds, 2}};
    return a;
}

const std::string kHashA(64, 'a');
const std::string kHashB = "0123456789abcdef" + std::string(48, '0');

TEST(LevelMaker, EveryTileSurvivesTheGamesThinningAtEveryTempo) {
    for (double bpm : {72.0, 100.0, 119.0, 120.0, 128.0, 174.0}) {
        for (auto d : {LevelMaker::Difficulty::Normal, LevelMaker::Difficulty::Hard}) {
            SCOPED_TRACE(::testing::Message() << bpm << " bpm, " << (d == LevelMaker::Difficulty::Hard ? "hard" : "normal"));
            const LevelMaker::Level level = LevelMaker::Make(Steady(bpm, 90), kHashA, d);
            std::vector<tavorix::NoteData> kept;
            tavorix::LevelFilter filter(kept, level.bpm);
            const nlohmann::json rows = nlohmann::json::parse(level.json);
            for (const auto& row : rows) filter.Filter(row);
            ASSERT_EQ(kept.size(), level.rows.size());
            const double beat = 60.0 / level.bpm;
            EXPECT_GT(level.rows.front().timeMs / 1000.0, 3 * beat) << "inside the lead-in tiles";
            int stars = 0;
            std::set<int> lanes;
            for (size_t i = 0; i < kept.size(); ++i) {
                stars += kept[i].Type == tavorix::NoteType::Star;
                lanes.insert(std::stoi(kept[i].Path));
                if (i > 0) {
                    EXPECT_GE((kept[i].Time - kept[i - 1].Time) / 1000.0 + 1e-9,
                              std::floor(LevelMaker::MinGapSeconds(level.bpm, d) * 1000) / 1000.0);
                }
            }
            EXPECT_EQ(stars, 3);
            EXPECT_GE(*lanes.begin(), 1);
            EXPECT_LE(*lanes.rbegin(), 4);
            EXPECT_GT(lanes.size(), 2u) << "the lanes never change";
        }
    }
}

TEST(LevelMaker, HardHoldsMoreTilesThanNormalAndTheHashFixesTheLanes) {
    // Three-three-two: onsets at 0, 0.75 and 1.5 of every two beats, the first on the beat and
    // strong. Normal keeps a beat between tiles and takes only the strong ones; hard fits the
    // dotted ones between them.
    SongAnalysis a = Steady(110, 60);
    a.onsets.clear();
    const double beat = 60.0 / 110;
    for (double bar = 0.3; bar < 60; bar += 2 * beat)
        for (const auto& [at, strength] : {std::pair{0.0, 1.0f}, {0.75, 0.6f}, {1.5, 0.6f}})
            a.onsets.push_back({bar + at * beat, strength});
    const auto normal = LevelMaker::Make(a, kHashA, LevelMaker::Difficulty::Normal);
    const auto hard = LevelMaker::Make(a, kHashA, LevelMaker::Difficulty::Hard);
    EXPECT_GE(hard.rows.size(), normal.rows.size() * 19 / 10);
    EXPECT_EQ(LevelMaker::Make(a, kHashA, LevelMaker::Difficulty::Hard).json, hard.json);
    EXPECT_NE(LevelMaker::Make(a, kHashB, LevelMaker::Difficulty::Hard).json, hard.json);
    // The normal level takes the strong onsets: those on the beat.
    for (const LevelRow& r : normal.rows) {
        const double fromFirstBeat = r.timeMs / 1000.0 - 0.3;
        const double beats = fromFirstBeat / beat;
        EXPECT_NEAR(beats / 2, std::round(beats / 2), 0.01) << r.timeMs;
    }
}

TEST(LevelMaker, PlaysTempoReadingsInARangeAndRefusesSongsWithoutTiles) {
    const std::pair<double, float> tempos[] = {{64, 128}, {256, 128}, {90, 90}, {180, 90}, {35, 70}};
    for (const auto& [reading, played] : tempos) EXPECT_FLOAT_EQ(LevelMaker::LevelTempo(reading), played);
    SongAnalysis sparse = Steady(120, 60);
    sparse.onsets.resize(20);  // all in the first ten seconds, most before the lead-in ends
    sparse.beats.resize(12);
    EXPECT_THROW(LevelMaker::Make(sparse, kHashA, LevelMaker::Difficulty::Normal), ImportError);
}

}  // namespace
}  // namespace music::testing
