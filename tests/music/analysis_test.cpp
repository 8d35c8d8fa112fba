// What the analysis hears in songs of known tempo and onsets, in every format and shape it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "music/analysis.h"
#include "music/evaluation.h"
#include "music/level_maker.h"
#include "music_support.h"

namespace music::testing {
namespace {
namespace fs = std::filesystem;

class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavorix-music-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

struct FormatCase {
    const char* name;
    int rate, channels;
    const char* soxTarget;  // "" keeps the WAV
    double durationSlack;   // MP3 encoders may pad the end
};

TEST_F(AnalysisTest, FindsTempoOnsetsAndLengthInEveryFormatAndShape) {
    const FormatCase cases[] = {
        {"wav 44.1 kHz mono", 44100, 1, "", 0.01},
        {"wav 8 kHz mono", 8000, 1, "", 0.01},
        {"wav 96 kHz six channels", 96000, 6, "", 0.01},
        {"flac 48 kHz stereo", 48000, 2, "x.flac", 0.01},
        {"ogg 22.05 kHz stereo", 22050, 2, "x.ogg", 0.05},
        {"mp3 44.1 kHz stereo", 44100, 2, "x.mp3", 0.1},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MadeSong song = MakeSong(128, 30, c.rate);
        const std::string wav = dir + "/src.wav";
        WriteWav(wav, song.mono, c.rate, c.channels);
        std::string path = wav;
        if (*c.soxTarget) {
            path = dir + "/" + c.soxTarget;
            ASSERT_TRUE(Sox(wav + " " + path)) << "sox could not write " << path;
        }
        auto reader = OpenAudio(path);
        EXPECT_EQ(reader->sampleRate(), c.rate);
        EXPECT_EQ(reader->channels(), c.channels);
        const SongAnalysis a = AnalyzeAudio(*reader);
        EXPECT_NEAR(a.duration, 30.0, c.durationSlack + 30.0 * 0.002);
        // An octave reading is the tracker's right; the level plays at the tempo brought in range.
        EXPECT_TRUE(TempoMatches(LevelMaker::LevelTempo(a.tempo), 128)) << a.tempo;
        std::vector<double> times;
        for (const Onset& o : a.onsets) times.push_back(o.time);
        const OnsetScore s = ScoreOnsets(times, song.onsets);
        // The noise hats of this pattern give some doubled onsets at the low rates (8 and
        // 22 kHz: F 0.84); the generated songs are measured in bench/music_analysis.sh.
        EXPECT_GE(s.f, 0.8) << "precision " << s.precision << " recall " << s.recall;
        EXPECT_GT(a.loudness, -40);
        EXPECT_LT(a.loudness, 0);
        ASSERT_FALSE(a.sections.empty());
        EXPECT_DOUBLE_EQ(a.sections.back().end, a.duration);
        // The cache form reads back as the same answer.
        const SongAnalysis back = SongAnalysis::FromJson(a.ToJson());
        EXPECT_EQ(back.onsets.size(), a.onsets.size());
        EXPECT_DOUBLE_EQ(back.tempo, a.tempo);
    }
}

TEST(PlaybackGain, BringsSongsToTheReferenceWithoutClipping) {
    const double ref = SongAnalysis::kReferenceLufs;
    struct Case {
        double lufs, peak, gain;
    } cases[] = {
        {ref + 5, 1.0, -5},          // loud master: turned down
        {-40, 0.05, 12},             // very quiet: at most +12 dB
        {ref - 6, 0.9, -20 * std::log10(0.9)},  // would clip: held at the peak
        {-70, 0.0, 0},               // silence: left alone
        {ref - 40, 0.001, 12},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PlaybackGainDb(c.lufs, c.peak), c.gain, 1e-9) << c.lufs << " LUFS, peak " << c.peak;
}

TEST(OnsetScoring, MatchesEachTrueOnsetOnceWithinTheTolerance) {
    // 0.0 matches 0.04; 1.0 has nothing within 50 ms (0.94 is 60 ms off); 2.0 and 2.03 both
    // sit near 2.01, which matches only one of them.
    const OnsetScore s = ScoreOnsets({0.04, 0.94, 2.01, 3.5}, {0.0, 1.0, 2.0, 2.03});
    EXPECT_EQ(s.matched, 2);
    EXPECT_DOUBLE_EQ(s.precision, 0.5);
    EXPECT_DOUBLE_EQ(s.recall, 0.5);
    EXPECT_DOUBLE_EQ(s.f, 0.5);
    EXPECT_TRUE(TempoMatches(124, 128));
    EXPECT_FALSE(TempoMatches(64, 128));
}

}  // namespace
}  // namespace music::testing
