#include "music/analysis.h"

#include <aubio/aubio.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace music {
namespace {

// Onset detection at 44.1 kHz looks at 1024 samples every 256 (5.8 ms); other rates keep about
// the same durations in powers of two.
uint_t HopFor(int rate) {
    uint_t hop = 64;
    while (hop * 2 <= uint_t(std::lround(256.0 * rate / 44100.0))) hop *= 2;
    if (double(hop * 2) - 256.0 * rate / 44100.0 < 256.0 * rate / 44100.0 - double(hop)) hop *= 2;
    return std::max<uint_t>(hop, 32);
}

struct AubioOnset {
    aubio_onset_t* p;
    ~AubioOnset() { del_aubio_onset(p); }
};
struct AubioTempo {
    aubio_tempo_t* p;
    ~AubioTempo() { del_aubio_tempo(p); }
};
struct Fvec {
    fvec_t* p;
    ~Fvec() { del_fvec(p); }
};
struct Meter {
    ebur128_state* p;
    ~Meter() { ebur128_destroy(&p); }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Sections: a second's energy, smoothed over 8 s, cut in thirds by the song's own spread;
// a section shorter than 8 s joins the one before.
std::vector<Section> Sections(const std::vector<double>& secondEnergy, double duration) {
    std::vector<Section> out;
    const size_t n = secondEnergy.size();
    if (n == 0) return out;
    std::vector<double> smooth(n);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        size_t k = 0;
        for (size_t j = (i >= 4 ? i - 4 : 0); j < std::min(n, i + 4); ++j, ++k) sum += secondEnergy[j];
        smooth[i] = sum / double(std::max<size_t>(k, 1));
    }
    std::vector<double> sorted = smooth;
    std::sort(sorted.begin(), sorted.end());
    const double lo = sorted[n / 3], hi = sorted[(2 * n) / 3];
    for (size_t i = 0; i < n; ++i) {
        const int level = smooth[i] > hi ? 2 : smooth[i] > lo ? 1 : 0;
        if (!out.empty() && out.back().energy == level) {
            out.back().end = double(i + 1);
        } else {
            out.push_back({double(i), double(i + 1), level});
        }
    }
    std::vector<Section> merged;
    for (const Section& s : out) {
        if (!merged.empty() && (s.end - s.start < 8.0 || merged.back().energy == s.energy)) {
            merged.back().end = s.end;
        } else if (merged.empty() || s.end - s.start >= 8.0) {
            merged.push_back(s);
        }
    }
    if (merged.size() >= 2 && merged.front().end - merged.front().start < 8.0) {
        merged[1].start = 0;
        merged.erase(merged.begin());
    }
    merged.back().end = duration;
    return merged;
}

// How strongly the onsets repeat with period q: the length of the mean of their strengths as
// points on a circle of circumference q (1 when every onset falls on one phase).
struct Resonance {
    double value = 0, period = 0, phase = 0;
};
Resonance ResonanceNear(const std::vector<Onset>& onsets, double q) {
    Resonance best;
    double total = 0;
    for (const Onset& o : onsets) total += o.strength;
    if (total <= 0) return best;
    // Beat times come on the analysis hop, so the tracker's period is a little off; a steady
    // song shows its true period as the sharpest of those within 3 %.
    for (int k = -30; k <= 30; ++k) {
        const double p = q * (1.0 + k * 0.001);
        double re = 0, im = 0;
        for (const Onset& o : onsets) {
            const double ang = 2.0 * M_PI * o.time / p;
            re += o.strength * std::cos(ang);
            im += o.strength * std::sin(ang);
        }
        const double r = std::sqrt(re * re + im * im) / total;
        if (r > best.value) best = {r, p, std::atan2(im, re)};
    }
    return best;
}

// The tempo from aubio's beats, checked against the onsets: its period made exact, and a
// tracker that locked on to dotted beats (a three-against-two reading, which aubio's tracker
// gives for some fast songs) put right when the onsets repeat far more clearly at 2/3 or 3/2 of
// its period. A beat is judged with its half (the off-beats that fill it): kick and hat on
// alternate eighths cancel at the beat's own period but add up at the half. Octave readings
// are left as they are: the level maker brings those into range. Onsets that repeat at no
// period at all (a hum, noise) are no rhythm to play to.
void ChooseTempo(SongAnalysis& a, double trackedPeriod) {
    auto judge = [&](double q, Resonance& at) {
        at = ResonanceNear(a.onsets, q);
        return at.value + ResonanceNear(a.onsets, at.period / 2).value;
    };
    Resonance tracked;
    const double trackedScore = judge(trackedPeriod, tracked);
    Resonance chosen = tracked;
    double chosenScore = trackedScore;
    for (double f : {2.0 / 3.0, 1.5}) {
        const double q = trackedPeriod * f;
        if (q < 60.0 / 220.0 || q > 60.0 / 50.0) continue;
        Resonance r;
        const double score = judge(q, r);
        if (score > 2.0 * trackedScore && score > chosenScore) {
            chosen = r;
            chosenScore = score;
        }
    }
    if (chosenScore < 0.1) throw ImportError("no steady rhythm found to build a level on");
    a.tempo = 60.0 / chosen.period;
    if (chosen.period == tracked.period) return;
    // The tracker's beats stand at the wrong spacing: lay a steady grid on the onsets' phase.
    a.beats.clear();
    double t = std::fmod(chosen.phase / (2.0 * M_PI) * chosen.period, chosen.period);
    if (t < 0) t += chosen.period;
    for (; t < a.duration; t += chosen.period) a.beats.push_back(t);
}

}  // namespace

double PlaybackGainDb(double loudness, double peak) {
    if (!(loudness > -70.0)) return 0.0;  // silence: nothing to bring up
    double gain = std::clamp(SongAnalysis::kReferenceLufs - loudness, -24.0, 12.0);
    if (peak > 0) gain = std::min(gain, -20.0 * std::log10(peak));
    return gain;
}

SongAnalysis AnalyzeAudio(AudioReader& reader, const Progress& progress,
                          const std::atomic<bool>* cancel) {
    SongAnalysis a;
    a.sampleRate = reader.sampleRate();
    a.channels = reader.channels();
    const int ch = a.channels;
    const uint_t rate = uint_t(a.sampleRate);
    const uint_t hop = HopFor(a.sampleRate);

    // Spectral flux on log-compressed magnitudes, a high threshold and 60 ms between onsets:
    // measured on the generated songs (bench/music_analysis.sh) against hfc and complex
    // domain, thresholds 0.2 to 0.6 and gaps of 25 to 80 ms, the best F-measure clean and
    // degraded alike.
    AubioOnset onset{new_aubio_onset("specflux", hop * 4, hop, rate)};
    AubioTempo tempo{new_aubio_tempo("specflux", hop * 4, hop, rate)};
    if (!onset.p || !tempo.p) throw ImportError("the onset analyser could not start");
    aubio_onset_set_threshold(onset.p, 0.4f);
    aubio_onset_set_minioi_ms(onset.p, 60.0f);
    aubio_onset_set_compression(onset.p, 1.0f);
    aubio_onset_set_silence(onset.p, -60.0f);
    Fvec in{new_fvec(hop)}, onsetOut{new_fvec(1)}, tempoOut{new_fvec(2)};

    Meter meter{ebur128_init(unsigned(ch), static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK)};
    if (!meter.p) throw ImportError("the loudness meter could not start");
    if (ch == 1) ebur128_set_channel(meter.p, 0, EBUR128_DUAL_MONO);

    std::vector<float> block(size_t(hop) * size_t(ch));
    std::vector<double> secondEnergy;
    double energyAcc = 0;
    int64_t energyCount = 0;
    std::vector<float> strengths;
    int64_t done = 0;
    const int64_t total = std::max<int64_t>(reader.frames(), 1);
    int64_t nextReport = 0;

    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) throw ImportError("cancelled");
        const int n = reader.Read(block.data(), int(hop));
        if (n <= 0) break;
        ebur128_add_frames_float(meter.p, block.data(), size_t(n));
        for (int i = 0; i < int(hop); ++i) {
            float m = 0;
            if (i < n) {
                for (int c = 0; c < ch; ++c) m += block[size_t(i) * size_t(ch) + size_t(c)];
                m /= float(ch);
            }
            in.p->data[i] = m;
            energyAcc += double(m) * m;
            if (++energyCount == int64_t(rate)) {
                secondEnergy.push_back(energyAcc / double(rate));
                energyAcc = 0;
                energyCount = 0;
            }
        }
        aubio_onset_do(onset.p, in.p, onsetOut.p);
        if (onsetOut.p->data[0] != 0) {
            a.onsets.push_back({double(aubio_onset_get_last_s(onset.p)), 0.0f});
            strengths.push_back(aubio_onset_get_descriptor(onset.p));
        }
        aubio_tempo_do(tempo.p, in.p, tempoOut.p);
        if (tempoOut.p->data[0] != 0) a.beats.push_back(double(aubio_tempo_get_last_s(tempo.p)));
        done += n;
        if (progress && done >= nextReport) {
            progress(std::min(1.0, double(done) / double(total)));
            nextReport = done + int64_t(rate) * 5;
        }
    }
    if (energyCount > int64_t(rate) / 4) secondEnergy.push_back(energyAcc / double(energyCount));
    a.duration = double(done) / double(rate);
    if (done == 0) throw ImportError("the file holds no audio that could be decoded");

    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(meter.p, &lufs) != EBUR128_SUCCESS) lufs = -HUGE_VAL;
    a.loudness = std::isfinite(lufs) ? lufs : -70.0;
    double peak = 0;
    for (int c = 0; c < ch; ++c) {
        double p = 0;
        if (ebur128_sample_peak(meter.p, unsigned(c), &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    a.peak = peak;
    a.gainDb = PlaybackGainDb(a.loudness, a.peak);
    if (a.loudness <= -70.0) throw ImportError("silent: there is nothing to play to");

    // Strength relative to the song's own strong onsets (its 90th percentile), so a quiet
    // master and a loud one give the same level.
    if (!strengths.empty()) {
        std::vector<float> s = strengths;
        std::nth_element(s.begin(), s.begin() + (s.size() * 9) / 10, s.end());
        const float ref = std::max(s[(s.size() * 9) / 10], 1e-9f);
        for (size_t i = 0; i < a.onsets.size(); ++i)
            a.onsets[i].strength = std::clamp(strengths[i] / ref, 0.0f, 1.0f);
    }
    // aubio's first answers can sit a hair before zero.
    for (Onset& o : a.onsets) o.time = std::max(0.0, o.time);

    std::vector<double> ibi;
    for (size_t i = 1; i < a.beats.size(); ++i) {
        const double d = a.beats[i] - a.beats[i - 1];
        if (d > 0.2 && d < 2.0) ibi.push_back(d);
    }
    if (a.onsets.size() < 16 || a.beats.size() < 8 || ibi.empty())
        throw ImportError("no steady rhythm found to build a level on");
    ChooseTempo(a, Median(ibi));
    a.sections = Sections(secondEnergy, a.duration);
    if (progress) progress(1.0);
    return a;
}

nlohmann::json SongAnalysis::ToJson() const {
    nlohmann::json j;
    j["version"] = kVersion;
    j["duration"] = duration;
    j["sampleRate"] = sampleRate;
    j["channels"] = channels;
    j["tempo"] = tempo;
    j["beats"] = beats;
    std::vector<double> t;
    std::vector<float> s;
    for (const Onset& o : onsets) {
        t.push_back(o.time);
        s.push_back(o.strength);
    }
    j["onsets"] = t;
    j["onsetStrength"] = s;
    j["loudness"] = loudness;
    j["peak"] = peak;
    j["gainDb"] = gainDb;
    nlohmann::json secs = nlohmann::json::array();
    for (const Section& x : sections) secs.push_back({{"start", x.start}, {"end", x.end}, {"energy", x.energy}});
    j["sections"] = secs;
    return j;
}

SongAnalysis SongAnalysis::FromJson(const nlohmann::json& j) {
    if (!j.is_object() || j.value("version", 0) != kVersion)
        throw std::runtime_error("an analysis of another version");
    SongAnalysis a;
    try {
        a.duration = j.at("duration").get<double>();
        a.sampleRate = j.at("sampleRate").get<int>();
        a.channels = j.at("channels").get<int>();
        a.tempo = j.at("tempo").get<double>();
        a.beats = j.at("beats").get<std::vector<double>>();
        const auto t = j.at("onsets").get<std::vector<double>>();
        const auto s = j.at("onsetStrength").get<std::vector<float>>();
        if (t.size() != s.size()) throw std::runtime_error("onsets and strengths differ in count");
        for (size_t i = 0; i < t.size(); ++i) a.onsets.push_back({t[i], s[i]});
        a.loudness = j.at("loudness").get<double>();
        a.peak = j.at("peak").get<double>();
        a.gainDb = j.at("gainDb").get<double>();
        for (const auto& x : j.at("sections"))
            a.sections.push_back({x.at("start").get<double>(), x.at("end").get<double>(),
                                  x.at("energy").get<int>()});
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("a damaged analysis: ") + e.what());
    }
    if (!(a.tempo >= 30 && a.tempo <= 300) || !(a.duration > 0))
        throw std::runtime_error("an analysis with an impossible tempo or length");
    return a;
}

}  // namespace music
