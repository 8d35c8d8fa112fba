#include "music/level_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/random.h"

namespace music {
namespace {

struct Candidate {
    double time;
    float score;
};

// Lane-change weights for a change of 0, 1, 2 and 3 lanes by the section's energy: quiet
// passages drift, loud ones leap.
constexpr int kWeights[3][4] = {{4, 3, 1, 0}, {3, 4, 2, 0}, {2, 4, 3, 1}};

int EnergyAt(const SongAnalysis& a, double t) {
    for (const Section& s : a.sections)
        if (t >= s.start && t < s.end) return std::clamp(s.energy, 0, 2);
    return 1;
}

}  // namespace

uint64_t LevelMaker::SeedOf(const std::string& hash) {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < hash.size() && i < 16; ++i) {
        const char c = hash[i];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
        seed = (seed << 4) ^ uint64_t(v) ^ (seed >> 60);
    }
    return seed ? seed : 1;
}

float LevelMaker::LevelTempo(double t) {
    if (!(t > 0)) return 120.0f;
    while (t >= 180.0) t /= 2.0;
    while (t < 70.0) t *= 2.0;
    return float(t);
}

double LevelMaker::MinGapSeconds(float bpm, Difficulty d) {
    const double beat = 60.0 / bpm;
    // 0.56 rather than 0.55: a gap is rounded to whole milliseconds in the file.
    return d == Difficulty::Normal ? beat : std::max(0.56 * beat, 0.2);
}

LevelMaker::Level LevelMaker::Make(const SongAnalysis& a, const std::string& hash, Difficulty d) {
    Level level;
    level.bpm = LevelTempo(a.tempo);
    const double beat = 60.0 / level.bpm;
    const double minGap = MinGapSeconds(level.bpm, d);
    // The three lead-in tiles take the first three beats; the first note comes a gap later.
    const double first = 3.0 * beat + minGap, last = a.duration - 0.5;
    const float floor = d == Difficulty::Normal ? 0.3f : 0.1f;

    // Onsets on a beat count for more: the tiles should follow the pulse as well as the notes.
    std::vector<Candidate> cands;
    size_t b = 0;
    for (const Onset& o : a.onsets) {
        if (o.time < first || o.time > last || o.strength < floor) continue;
        while (b < a.beats.size() && a.beats[b] < o.time - 0.06) ++b;
        const bool onBeat = b < a.beats.size() && std::fabs(a.beats[b] - o.time) <= 0.06;
        cands.push_back({o.time, o.strength + (onBeat ? 0.5f : 0.0f)});
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
    std::vector<double> chosen;
    auto fits = [&](double t) {
        auto it = std::lower_bound(chosen.begin(), chosen.end(), t);
        if (it != chosen.end() && *it - t < minGap) return false;
        if (it != chosen.begin() && t - *(it - 1) < minGap) return false;
        return true;
    };
    for (const Candidate& c : cands)
        if (fits(c.time)) chosen.insert(std::lower_bound(chosen.begin(), chosen.end(), c.time), c.time);
    // Long silences between tiles take the beats in them.
    for (double t : a.beats) {
        if (t < first || t > last) continue;
        auto it = std::lower_bound(chosen.begin(), chosen.end(), t);
        const double prev = it == chosen.begin() ? first - minGap : *(it - 1);
        const double next = it == chosen.end() ? last + minGap : *it;
        if (next - prev > 4.0 * beat && fits(t)) chosen.insert(it, t);
    }
    // Whole milliseconds, as the file stores them; rounding never closes a gap below the minimum
    // because the minimum carries a margin.
    std::vector<int32_t> times;
    for (double t : chosen) {
        const int32_t ms = int32_t(std::lround(t * 1000.0));
        if (times.empty() || ms - times.back() >= int32_t(std::floor(minGap * 1000.0))) times.push_back(ms);
    }
    if (times.size() < 12)
        throw ImportError("too few clear beats for a level (" + std::to_string(times.size()) + ")");

    engine::RandomStream rng(SeedOf(hash) ^ (d == Difficulty::Hard ? 0x5A5Aull : 0));
    int lane = 2;
    for (size_t i = 0; i < times.size(); ++i) {
        // The game's own lane lottery: each change k listed w[k] times to the right and w[k]
        // times to the left (no change twice as likely as its weight says).
        const int* w = kWeights[EnergyAt(a, times[i] / 1000.0)];
        std::vector<int> lottery;
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < w[k]; ++m) {
                lottery.push_back(k);
                lottery.push_back(-k);
            }
        int change = 0;
        for (int tries = 0; tries < 64; ++tries) {
            change = lottery[size_t(rng.Range(0, int(lottery.size())))];
            if (lane + change >= 1 && lane + change <= 4) break;
            change = 0;
        }
        lane += change;
        float off = 0.5f;
        if (lane < 2)
            off = 0.5f;
        else if (lane > 3)
            off = -0.5f;
        else
            off = rng.Range(0, 2) == 0 ? 0.5f : -0.5f;
        level.rows.push_back({times[i], lane, off, false});
    }
    const size_t n = level.rows.size();
    for (size_t k : {n * 3 / 10, n * 6 / 10, n - 1}) level.rows[k].star = true;

    nlohmann::json rows = nlohmann::json::array();
    for (const LevelRow& r : level.rows) {
        char off[16];
        std::snprintf(off, sizeof off, "%.1f", double(r.offset));
        // Time, lane, type (file value: 1 normal, 2 star), length, offset, hit interval, speed.
        rows.push_back(nlohmann::json::array(
            {r.timeMs, std::to_string(r.lane), r.star ? 2 : 1, 0, off, 0, 0}));
    }
    level.json = rows.dump() + "\n";
    return level;
}

}  // namespace music
