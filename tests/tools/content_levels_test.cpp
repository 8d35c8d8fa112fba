// Level note files and song audio: every level reads with the game's note parser, keeps its
// three stars, and every tile sits on a sound in the decoded audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "data/note_data.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;
using nlohmann::json;
using tavorix::NoteData;
using tavorix::NoteType;

// Checks each song's note rows against the format rules and against the song's own decoded audio.
// The manifest supplies the songs, the served level is decrypted and parsed, and NoteData reads
// its rows, so a row the game would refuse fails here too. For the audio check, BandEnergy runs
// the samples once through three Biquad filters and stores the squared output; Rise then compares
// short windows of it around each row's time. Tests share no results: each one reads the manifest
// and its files afresh.
struct SongInfo {
    std::string name;
    double bpm;
    int64_t samples;
    int64_t lengthMs;
    bool builtIn;
};

// Keeps manifest order. Each value converts to its field's type on the way, and one of the wrong
// kind, such as a number for the name, throws.
std::vector<SongInfo> Songs() {
    std::vector<SongInfo> out;
    for (const json& s : Manifest()["songs"]) {
        out.push_back({s["name"], s["bpm"], s["samples"], s["lengthMs"], s["builtIn"]});
    }
    return out;
}

// Gives a cell's text whether the row stores a string or a number: 1200 and "1200" both come out
// as 1200. dump() alone would keep the quotes around a string.
std::string Text(const json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The "-hard" suffix is part of every level's file name, whichever difficulty a list row gives.
json ServedLevel(const SongInfo& s) {
    return json::parse(DecryptFile(ServerDir() / "TavorixColor/level" / (s.name + "-hard.json")));
}

TEST(ContentLevels, EveryLevelReadsAndKeepsThreeStarsAfterTheLeadIn) {
    REQUIRE_CONTENT();
    const auto songs = Songs();
    ASSERT_GE(songs.size(), 23u);
    for (const SongInfo& s : songs) {
        SCOPED_TRACE(s.name);
        const std::string file = s.name + "-hard.json";
        const std::string plain = DecryptFile(ServerDir() / "TavorixColor/level" / file);
        // Ties the copies together: the served level, and for a built-in song the shipped one,
        // must decrypt to exactly the plain source.
        EXPECT_EQ(plain, ReadText(PlainDir() / "Level" / file));
        if (s.builtIn) {
            EXPECT_EQ(DecryptFile(ResourcesDir() / "Level" / file), plain);
        }
        const json rows = json::parse(plain);
        // Coin rows count here. The assertion also guards the rows.front() call further down.
        ASSERT_GT(rows.size(), 40u);
        int stars = 0;
        int64_t last = -1;
        for (const json& row : rows) {
            // Coin rows are left out of the order and star checks, so last ends as the time of the
            // last real note.
            if (NoteData::IsCoinRow(row)) continue;
            NoteData n(row);  // throws on a row the game could not read
            // Equal times are allowed, since two notes may fall together. Starting last at -1 lets
            // a first note at time 0 pass.
            EXPECT_GE(n.Time, last) << "rows out of order at " << n.Time;
            last = n.Time;
            stars += n.Type == NoteType::Star;
        }
        EXPECT_EQ(stars, 3);
        // At 120 beats per minute a beat lasts 500 ms, so the first row must come after 1500 ms.
        // That row is read as a note, so it can't be a coin row.
        const double beatMs = 60000.0 / s.bpm;
        // The three lead-in tiles stand on beats 1 to 3; the first note tile comes after them.
        EXPECT_GT(NoteData(rows.front()).Time, 3 * beatMs);
        EXPECT_LT(last, s.lengthMs);
    }
}

// Each rare rule of the level format shows up somewhere in the real levels.
TEST(ContentLevels, RealLevelsUseEveryRuleOfTheFormat) {
    REQUIRE_CONTENT();
    // Tallies rows by rule name. The same spelling is looked up at the end, where a name never
    // counted reads as 0 and is reported.
    std::map<std::string, int> seen;
    std::set<std::string> lanes;
    for (const SongInfo& s : Songs()) {
        const json rows = ServedLevel(s);
        const double beatMs = 60000.0 / s.bpm;
        // Length of the current chain of close notes. It restarts with each song and is raised
        // only in songs slower than 120.
        int run = 0;
        int64_t prevTime = -1;
        std::string prevLane;
        NoteType prevType = NoteType::Normal;
        for (const json& row : rows) {
            if (row.size() < 7) seen["short row (" + std::to_string(row.size()) + ")"]++;
            if (row[0].is_string()) seen["numbers as texts"]++;
            // The size test comes first because short rows have no cells 3 or 6, and reading past
            // the end of a const JSON array is undefined.
            if (row.size() == 7 && row[3].is_string() && Text(row[3]).empty())
                seen["empty length"]++;
            if (row.size() == 7 && row[6].is_string() && Text(row[6]).empty())
                seen["empty speed"]++;
            if (row[1].is_number()) seen["lane as a number"]++;
            // Leaves the previous-note values untouched, so gaps and lane jumps are measured from
            // note to note across a coin row.
            if (NoteData::IsCoinRow(row)) {
                seen["coin row"]++;
                continue;
            }
            NoteData n(row);
            if (n.Path == "0") seen["lane 0"]++;
            if (!n.Path.empty() && n.Path != "0") lanes.insert(n.Path);
            // The empty checks must come before stoi, which throws on an empty string. With lanes
            // 1 to 4, a difference of 3 means a jump between 1 and 4.
            if (!prevLane.empty() && !n.Path.empty() && n.Path != "0" &&
                std::abs(std::stoi(n.Path) - std::stoi(prevLane)) == 3) {
                seen["three-lane jump"]++;
            }
            if (!n.Offset.empty()) seen["explicit offset"]++;
            if (n.MoveSpeed > 0) seen["sliding tile"]++;
            if (n.Type == NoteType::Slider) seen["slider"]++;
            if (n.Type == NoteType::MoreHit) seen["more-hit"]++;
            if (n.Type == NoteType::Boom) seen["boom"]++;
            // Gap in beats: at 120 beats per minute, 250 ms is 0.5. The huge value for a song's
            // first note keeps it out of every range below.
            const double gap = prevTime < 0 ? 1e9 : (n.Time - prevTime) / beatMs;
            if (gap == 0) seen["two notes at once"]++;
            if (gap > 0 && gap < 0.3) seen["note inside 0.3 beat"]++;
            // Depends on prevType still describing the note before this one, which is why the
            // three previous values are updated last.
            if (gap > 0 && gap < 0.3 && n.Type == NoteType::Star && prevType == NoteType::Normal) {
                seen["star handed back"]++;
            }
            // Close notes are 0.3 up to but not including 0.55 beat apart. Any other gap,
            // including 0, resets the run. The counter rises before the comparison, so the seventh
            // close note in a row is the first to count.
            if (gap >= 0.3 && gap < 0.55) {
                seen[s.bpm < 120 ? "band note, slow song" : "band note, fast song"]++;
                if (s.bpm < 120 && ++run > 6) seen["band run past six, slow song"]++;
            } else {
                run = 0;
            }
            prevTime = n.Time;
            // Lane 0 is stored as no lane, so the next note has nothing to jump from: lanes 1, 0,
            // 4 count no three-lane jump.
            prevLane = n.Path == "0" ? std::string() : n.Path;
            prevType = n.Type;
        }
    }
    for (const char* rule : {"short row (3)",
                             "short row (5)",
                             "numbers as texts",
                             "empty length",
                             "empty speed",
                             "lane as a number",
                             "coin row",
                             "lane 0",
                             "three-lane jump",
                             "explicit offset",
                             "sliding tile",
                             "slider",
                             "more-hit",
                             "boom",
                             "two notes at once",
                             "note inside 0.3 beat",
                             "star handed back",
                             "band note, slow song",
                             "band note, fast song",
                             "band run past six, slow song"}) {
        EXPECT_GT(seen[rule], 0) << "no level shows: " << rule;
    }
    // Exact equality: a lane outside 1 to 4 fails just as a lane never used does.
    EXPECT_EQ(lanes, (std::set<std::string>{"1", "2", "3", "4"}));
}

// Second-order filter (the usual audio-cookbook forms), to split the audio into bands.
class Biquad {
public:
    static Biquad LowPass(double hz, double rate) { return Make(hz, rate, 0.707, 0); }
    static Biquad BandPass(double hz, double rate) { return Make(hz, rate, 0.7, 1); }
    static Biquad HighPass(double hz, double rate) { return Make(hz, rate, 0.707, 2); }
    // Takes one sample and returns the filtered one. The result depends on the two samples before
    // it, so samples must be fed in order, and each band needs a filter of its own.
    double operator()(double x) {
        double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        // The older value moves first; the other way round, both history slots would hold the
        // newest sample.
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    static Biquad Make(double hz, double rate, double q, int kind) {
        // Here w is the angle the frequency turns per sample, for example about 0.712 radians for
        // 5000 Hz at 44100. A kind of 0 is low-pass, 1 is band-pass, anything else high-pass.
        const double w = 2 * M_PI * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
        Biquad f;
        // Every coefficient is divided by a0, which is why operator() has no division.
        const double a0 = 1 + alpha;
        // A constant input passes with gain 1 here, since the b values sum to 2(1-c)/a0, as do 1,
        // a1 and a2. In the other two kinds the b values sum to 0, so a constant is blocked.
        if (kind == 0) {
            f.b0_ = f.b2_ = (1 - c) / 2 / a0;
            f.b1_ = (1 - c) / a0;
        } else if (kind == 1) {
            f.b0_ = alpha / a0;
            f.b1_ = 0;
            f.b2_ = -alpha / a0;
        } else {
            f.b0_ = f.b2_ = (1 + c) / 2 / a0;
            f.b1_ = -(1 + c) / a0;
        }
        f.a1_ = -2 * c / a0;
        f.a2_ = (1 - alpha) / a0;
        return f;
    }
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    // A zero history means the signal is taken as silent before its first sample.
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Energy of three bands (low, mid, high) of the decoded audio, so a kick, a lead note or a hat
// each shows as a rise in its own band.
class BandEnergy {
public:
    explicit BandEnergy(const Pcm& pcm) : rate_(static_cast<double>(pcm.rate)) {
        // The filters live only for this constructor, so each song starts from silence. Samples
        // are read as one channel; the caller asserts mono before building this.
        Biquad low = Biquad::LowPass(150, rate_), mid = Biquad::BandPass(1000, rate_),
               high = Biquad::HighPass(5000, rate_);
        for (auto& b : bands_) b.resize(pcm.samples.size());
        for (size_t i = 0; i < pcm.samples.size(); ++i) {
            const double x = pcm.samples[i];
            // Each filter is called exactly once per sample, because a call also advances its
            // history. Squaring then turns the signal into energy, so Mean doesn't cancel positive
            // against negative.
            const double l = low(x), m = mid(x), h = high(x);
            bands_[0][i] = static_cast<float>(l * l);
            bands_[1][i] = static_cast<float>(m * m);
            bands_[2][i] = static_cast<float>(h * h);
        }
    }
    // How clearly a sound starts at `ms`: the loudest 5 ms within 15 ms of it over the mean of
    // the 35 ms before, in each band, as a multiple of that band's threshold (so 1 or more is an
    // onset). The low band needs a larger rise: its filter smears a kick over tens of ms.
    double Rise(double ms) const {
        // Indexed like bands_: low, mid, high.
        static const double threshold[3] = {4.0, 2.0, 2.0};
        double best = 0;
        for (int b = 0; b < 3; ++b) {
            // Stops 5 ms short of the time asked about, so an onset slightly early doesn't raise
            // its own reference level.
            double before = Mean(b, ms - 40, ms - 5), after = 0;
            // Tries seven windows of 5 ms starting at -2, 0, 2 up to 10 ms, so the last one ends
            // 15 ms after the time.
            for (double w = ms - 2; w < ms + 12; w += 2) after = std::max(after, Mean(b, w, w + 5));
            // One band is enough. If energy goes from 0.01 to 0.05, the ratio is 5: 1.25 in the
            // low band, 2.5 in the others. The tiny addend avoids a division by zero after
            // silence, and silence on both sides gives 0.
            best = std::max(best, after / (before + 1e-12) / threshold[b]);
        }
        return best;
    }

private:
    // Averages stored energy between two times, which are turned into sample indexes and clamped
    // to the audio. A window wholly outside gives 0, so for a time close to the start the
    // reference is silence and any sound counts as a large rise.
    double Mean(int band, double fromMs, double toMs) const {
        const auto& v = bands_[band];
        long a = std::max(0L, static_cast<long>(fromMs * rate_ / 1000));
        long b = std::min(static_cast<long>(v.size()), static_cast<long>(toMs * rate_ / 1000));
        if (b <= a) return 0;
        double sum = 0;
        for (long i = a; i < b; ++i) sum += v[static_cast<size_t>(i)];
        return sum / static_cast<double>(b - a);
    }
    double rate_;
    std::vector<float> bands_[3];
};

bool HasLameTag(const std::vector<uint8_t>& mp3) {
    // The tag frame is the first frame: "Xing" or "Info", followed by the encoder's "LAME".
    std::string head(mp3.begin(), mp3.begin() + std::min<size_t>(mp3.size(), 400));
    // Either word may mark the tag. "LAME" is searched only from there on, so the same letters
    // earlier don't count, and neither does a tag beyond the first 400 bytes.
    size_t tag = head.find("Xing");
    if (tag == std::string::npos) tag = head.find("Info");
    return tag != std::string::npos && head.find("LAME", tag) != std::string::npos;
}

TEST(ContentAudio, EveryTileSitsOnAnAudibleOnset) {
    REQUIRE_CONTENT();
    for (const SongInfo& s : Songs()) {
        SCOPED_TRACE(s.name);
        const auto mp3 = ReadBytes(ServerDir() / "TavorixColor/music" / (s.name + ".mp3"));
        if (s.builtIn) {
            EXPECT_EQ(ReadBytes(ResourcesDir() / "Musics" / (s.name + ".mp3")), mp3);
        }
        EXPECT_TRUE(HasLameTag(mp3)) << "no LAME/Xing tag: the length would be a guess";
        const Pcm pcm = DecodeMp3(mp3);
        // Both assertions must hold before the samples are used: the count is compared with one
        // channel's worth, and BandEnergy treats the samples as mono.
        ASSERT_EQ(pcm.rate, 44100);
        ASSERT_EQ(pcm.channels, 1);
        // Gapless decoding gives back exactly the synthesised samples.
        EXPECT_EQ(static_cast<int64_t>(pcm.samples.size()), s.samples);
        // Whole milliseconds: 44100 samples give 1000. Multiplying before dividing keeps the part
        // below a second.
        EXPECT_GE(static_cast<int64_t>(pcm.samples.size()) * 1000 / pcm.rate, s.lengthMs);

        const BandEnergy energy(pcm);
        const json rows = ServedLevel(s);
        size_t onBeat = 0, shiftedOnBeat = 0;
        for (const json& row : rows) {
            // Coin rows are not skipped here: every row of the level has to fall on a sound.
            const double t = std::stod(Text(row[0]));
            const double rise = energy.Rise(t);
            EXPECT_GE(rise, 1.0) << "no onset at " << t << " ms";
            onBeat += rise >= 1.0;
            // The same measure 35 ms late, where the onset falls into the "before" window, must
            // mostly fail, or the check above proves nothing.
            shiftedOnBeat += energy.Rise(t + 35) >= 1.0;
        }
        EXPECT_EQ(onBeat, rows.size());
        // Strictly less than half: of 100 rows at most 49 may still pass when shifted. A level
        // without rows also fails, as 0 is not less than 0.
        EXPECT_LT(shiftedOnBeat * 2, rows.size()) << "the onset measure does not discriminate";
    }
}

TEST(ContentAudio, EverySongHasAShortPreview) {
    REQUIRE_CONTENT();
    for (const SongInfo& s : Songs()) {
        SCOPED_TRACE(s.name);
        // Previews come from the shipped resources for every song, including those whose full
        // audio is only served.
        const Pcm pcm = DecodeMp3(ReadBytes(ResourcesDir() / "Songs" / (s.name + ".mp3")));
        const double seconds = static_cast<double>(pcm.samples.size()) / pcm.rate / pcm.channels;
        EXPECT_GE(seconds, 5.0);
        EXPECT_LE(seconds, 16.0);
        float peak = 0;
        for (float v : pcm.samples) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.2f) << "a silent preview";
    }
}

}  // namespace
