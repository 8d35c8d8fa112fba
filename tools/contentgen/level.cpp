#include "contentgen/level.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "contentgen/rng.h"

namespace contentgen {

namespace {

std::string Decimal(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Rows are written in several equivalent shapes (short rows, strings for numbers, empty texts
// for zeros), all of which the game reads alike.
std::string RowText(const LevelRow& r, Rng& rng) {
    const bool tail = r.length != 0 || !r.offset.empty() || r.hitInterval != 0 || r.moveSpeed != 0;
    std::ostringstream s;
    int shape = rng.Below(4);
    if (!tail && shape == 0) {
        s << '[' << r.time << ",\"" << r.path << "\"," << r.type << ']';
        return s.str();
    }
    if (shape == 1 || shape == 0) {
        // Strings throughout, empty texts for zeros.
        auto text = [](long long v) { return v == 0 ? std::string() : std::to_string(v); };
        s << "[\"" << r.time << "\",\"" << r.path << "\",\"" << r.type << "\",\"" << text(r.length)
          << "\",\"" << r.offset << "\",\"" << text(r.hitInterval) << "\",\""
          << (r.moveSpeed == 0 ? std::string() : Decimal(r.moveSpeed)) << "\"]";
        return s.str();
    }
    if (shape == 2 && r.hitInterval == 0 && r.moveSpeed == 0) {
        // Stops after the offset.
        s << '[' << r.time << ",\"" << r.path << "\"," << r.type << ',' << r.length << ",\""
          << r.offset << "\"]";
        return s.str();
    }
    // All seven positions, numbers as numbers; an explicit lane sometimes as a number too.
    s << '[' << r.time << ',';
    if (!r.path.empty() && rng.Chance(0.4)) {
        s << r.path;
    } else {
        s << '"' << r.path << '"';
    }
    s << ',' << r.type << ',' << r.length << ",\"" << r.offset << "\"," << r.hitInterval << ','
      << Decimal(r.moveSpeed) << ']';
    return s.str();
}

int LaneOfPitch(int pitch, int lo, int hi) {
    if (hi <= lo) return 2;
    int lane = 1 + (pitch - lo) * 4 / (hi - lo + 1);
    return std::clamp(lane, 1, 4);
}

}  // namespace

std::vector<KeptNote> FilterLevel(const std::vector<LevelRow>& rows, double bpm) {
    std::vector<KeptNote> kept;
    bool havePrev = false;
    KeptNote prev{0, kNormal};
    int band = 0;
    const double beat = 60.0 / bpm;
    for (const LevelRow& r : rows) {
        if (!havePrev || (prev.time == 0 && prev.type == kNormal)) {
            prev = {r.time, r.type};
            havePrev = true;
        }
        if (r.type == kCoin) continue;
        KeptNote note{r.time, r.type};
        double gap = static_cast<double>(note.time - prev.time) / 1000.0;
        if (note.time == prev.time) {
            kept.push_back(note);
        } else if (gap < 0.3 * beat) {
            if (note.type == kStar && !kept.empty()) kept.back().type = kStar;
        } else if (gap < 0.55 * beat && note.type != kStar) {
            if (bpm < 120 && band <= 5) {
                prev = note;
                kept.push_back(note);
            }
            band = band == 20 ? 0 : band + 1;
        } else {
            prev = note;
            kept.push_back(note);
        }
    }
    return kept;
}

Level BuildLevel(const Composition& song, const LevelFeatures& features, uint64_t seed) {
    Rng rng(seed);
    const double bpm = song.style.bpm;
    const int64_t beatMs = song.BeatToMs(1.0);
    std::vector<LevelRow> rows;
    std::set<int64_t> leadTimes;

    // Pitch range of each section, for lanes that follow the melody.
    std::map<int, std::pair<int, int>> range;
    for (const Event& e : song.events) {
        if (e.instr != Instr::Lead) continue;
        auto [it, fresh] = range.try_emplace(e.section, e.pitch, e.pitch);
        if (!fresh) {
            it->second.first = std::min(it->second.first, e.pitch);
            it->second.second = std::max(it->second.second, e.pitch);
        }
        leadTimes.insert(song.BeatToMs(e.beat));
    }
    std::set<int64_t> crashTimes;
    for (const Event& e : song.events) {
        if (e.instr == Instr::Crash) crashTimes.insert(song.BeatToMs(e.beat));
    }

    int chorusCount = 0;
    int lastChorusSection = -1;
    for (const Event& e : song.events) {
        const Section& sec = song.sections[static_cast<size_t>(e.section)];
        const int64_t t = song.BeatToMs(e.beat);
        if (sec.kind == SectionKind::Intro) {
            // The count-in: kicks and snares on the beat grid from the second bar on.
            bool drum = e.instr == Instr::Kick || e.instr == Instr::Snare || e.instr == Instr::Clap;
            double frac = e.beat * 2.0 - std::floor(e.beat * 2.0);
            if (!drum || e.beat < 4.0 || frac != 0.0) continue;
            if (!rows.empty() && rows.back().time == t) continue;
            LevelRow r;
            r.time = t;
            r.source = e.instr;
            rows.push_back(r);
            continue;
        }
        if (e.instr != Instr::Lead) continue;
        if (sec.kind == SectionKind::Chorus && e.section != lastChorusSection) {
            lastChorusSection = e.section;
            ++chorusCount;
        }
        LevelRow r;
        r.time = t;
        r.source = Instr::Lead;
        const int64_t lenMs = song.BeatToMs(e.beat + e.length) - t;
        if (e.length >= 1.5) {
            r.type = kSlider;
            r.length = static_cast<int>(lenMs);
            if (sec.kind == SectionKind::Break) {
                static const double speeds[] = {1.5, 0.0, 2.0, 1.0};
                r.moveSpeed = speeds[rng.Below(4)];
            }
        } else if (sec.kind == SectionKind::Chorus && crashTimes.count(t)) {
            r.type = kBoom;
        } else if (sec.kind == SectionKind::Chorus && std::fmod(e.beat, 8.0) == 0.0) {
            // The first note of each two-bar phrase of a chorus.
            r.type = kMoreHit;
            r.hitInterval = static_cast<int>(beatMs / 2);
        }
        if (sec.kind == SectionKind::Chorus && chorusCount % 2 == 1) {
            // Odd choruses follow the melody with explicit lanes, now and then nudged sideways.
            auto [lo, hi] = range[e.section];
            r.path = std::to_string(LaneOfPitch(e.pitch, lo, hi));
            if (rng.Chance(0.2)) {
                static const char* offsets[] = {"0", "0.3", "-0.3", "0.45", "-0.2", "0.15"};
                r.offset = offsets[rng.Below(6)];
            }
        } else if (sec.kind == SectionKind::Verse) {
            if (rng.Chance(0.35)) r.path = "0";
            if (e.length >= 0.9 && r.type == kNormal && rng.Chance(0.3)) r.moveSpeed = 1.0;
        }
        rows.push_back(r);
    }

    // Coins on verse hi-hats that carry no tile (the game skips coin rows when it loads).
    if (features.coinRows > 0) {
        std::vector<int64_t> spots;
        for (const Event& e : song.events) {
            if (e.instr != Instr::HatClosed) continue;
            if (song.sections[static_cast<size_t>(e.section)].kind != SectionKind::Verse) continue;
            int64_t t = song.BeatToMs(e.beat);
            auto near = leadTimes.lower_bound(t - beatMs / 4);
            if (near != leadTimes.end() && *near <= t + beatMs / 4) continue;
            spots.push_back(t);
        }
        for (int k = 0; k < features.coinRows && !spots.empty(); ++k) {
            size_t idx = spots.size() * static_cast<size_t>(k + 1) /
                         static_cast<size_t>(features.coinRows + 1);
            LevelRow r;
            r.time = spots[idx];
            r.type = kCoin;
            r.source = Instr::HatClosed;
            rows.push_back(r);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LevelRow& a, const LevelRow& b) { return a.time < b.time; });

    // Three stars, spread over the song, on notes the game keeps.
    auto gapBefore = [&](size_t i) {
        return i == 0 ? 1e9 : static_cast<double>(rows[i].time - rows[i - 1].time) / beatMs;
    };
    std::vector<size_t> starAt;
    for (double frac : {0.3, 0.62, 0.93}) {
        const long want = static_cast<long>(frac * static_cast<double>(rows.size()));
        bool pickup = features.starAfterPickup && starAt.size() == 1;
        // Nearest suitable row to the wanted place, looking later first.
        for (long d = 0; d < 2 * static_cast<long>(rows.size()); ++d) {
            long at = want + (d % 2 == 0 ? d / 2 : -(d / 2 + 1));
            if (at < 1 || at >= static_cast<long>(rows.size())) continue;
            size_t i = static_cast<size_t>(at);
            if (!starAt.empty() && i <= starAt.back()) continue;
            const LevelRow& r = rows[i];
            if (r.type == kCoin || r.type == kStar || r.source != Instr::Lead) continue;
            if (pickup) {
                // The note right after a sixteenth pickup: the game drops it and moves the star
                // onto the pickup.
                if (gapBefore(i) >= 0.3 || rows[i - 1].type != kNormal) continue;
            } else if (gapBefore(i) < 0.55 || (i + 1 < rows.size() && rows[i + 1].time == r.time)) {
                continue;
            }
            starAt.push_back(i);
            break;
        }
    }
    if (starAt.size() != 3) throw std::runtime_error("could not place three stars");
    for (size_t i : starAt) {
        rows[i].type = kStar;
        rows[i].length = 0;
        rows[i].moveSpeed = 0;
        rows[i].hitInterval = 0;
    }

    if (features.twinNotes) {
        // One chord in the second chorus played as two tiles at once, on the outer lanes.
        for (size_t i = rows.size() / 2; i + 1 < rows.size(); ++i) {
            LevelRow& r = rows[i];
            if (r.type != kNormal || r.source != Instr::Lead || gapBefore(i) < 1.0) continue;
            if (rows[i + 1].time - r.time < beatMs) continue;
            r.path = "1";
            r.offset.clear();
            r.moveSpeed = 0;
            LevelRow twin = r;
            twin.path = "4";
            rows.insert(rows.begin() + static_cast<long>(i) + 1, twin);
            break;
        }
    }

    // What ships must hold up in the game: the first tile after the three lead-in beats, no
    // coin first, and three stars after thinning.
    if (rows.empty() || rows.front().time <= 3 * beatMs || rows.front().type == kCoin) {
        throw std::runtime_error("level starts too early");
    }
    auto kept = FilterLevel(rows, bpm);
    if (std::count_if(kept.begin(), kept.end(),
                      [](const KeptNote& k) { return k.type == kStar; }) != 3) {
        throw std::runtime_error("level keeps other than three stars");
    }

    Level level;
    std::ostringstream out;
    out << "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        out << RowText(rows[i], rng) << (i + 1 < rows.size() ? ",\n" : "\n");
    }
    out << "]\n";
    level.rows = std::move(rows);
    level.json = out.str();
    return level;
}

}  // namespace contentgen
