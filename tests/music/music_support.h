#pragma once
// Songs made in the test: a drum-and-pluck pattern at a known tempo, so every onset is known,
// written as WAV through libsndfile and turned into the other formats by sox.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace music::testing {

struct MadeSong {
    std::vector<float> mono;  // at `rate`
    int rate = 44100;
    double bpm = 128;
    std::vector<double> onsets;  // seconds
};

// Kick on every beat, snare on two and four, a hat on every off-beat, a pluck on the sixteenth
// before each bar. `seed` varies the pluck's pitch only.
inline MadeSong MakeSong(double bpm, double seconds, int rate = 44100, uint32_t seed = 1) {
    MadeSong s;
    s.rate = rate;
    s.bpm = bpm;
    s.mono.assign(size_t(seconds * rate), 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double beat = 60.0 / bpm;
    auto add = [&](double at, double len, auto sample) {
        const size_t start = size_t(at * rate);
        for (size_t i = 0; i < size_t(len * rate) && start + i < s.mono.size(); ++i)
            s.mono[start + i] += sample(double(i) / rate);
    };
    const double pluckHz = 330.0 * std::pow(2.0, double(seed % 5) / 12.0);
    for (int b = 0; (b + 1) * beat < seconds - 1.0; ++b) {
        const double t = 0.5 + b * beat;
        s.onsets.push_back(t);
        add(t, 0.2, [](double x) { return float(0.8 * std::exp(-x / 0.04) * std::sin(2 * M_PI * 70 * x)); });
        if (b % 2 == 1)
            add(t, 0.15, [&](double x) { return float(0.4 * std::exp(-x / 0.04) * noise(rng)); });
        s.onsets.push_back(t + beat / 2);
        add(t + beat / 2, 0.05, [&](double x) { return float(0.25 * std::exp(-x / 0.012) * noise(rng)); });
        if (b % 4 == 3) {
            s.onsets.push_back(t + beat * 0.75);
            add(t + beat * 0.75, 0.2, [&](double x) { return float(0.35 * std::exp(-x / 0.08) * std::sin(2 * M_PI * pluckHz * x)); });
        }
    }
    std::sort(s.onsets.begin(), s.onsets.end());
    return s;
}

inline void WriteWav(const std::string& path, const std::vector<float>& mono, int rate, int channels = 1,
                     int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    std::vector<float> frames;
    frames.reserve(mono.size() * size_t(channels));
    for (float v : mono)
        for (int c = 0; c < channels; ++c) frames.push_back(v);
    sf_writef_float(f, frames.data(), sf_count_t(mono.size()));
    sf_close(f);
}

// sox converts by the target's extension; false when it fails.
inline bool Sox(const std::string& args) {
    return std::system(("sox " + args + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace music::testing
