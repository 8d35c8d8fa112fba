/*
 * Synthesises the game's short effects as mono sample buffers, with no recorded audio involved.
 * Each effect starts as a silent buffer of fixed length; tones, bells and filtered noise are then
 * summed into it at chosen times, and a final pass scales and softly saturates the mix before it
 * is stored under its name. Layers can be added in any order up to that pass, which must come last
 * because it measures the loudest sample. The noise layers use fixed seeds, so repeated runs draw
 * the same noise.
 */
#include "contentgen/sfx.h"

#include <algorithm>
#include <cmath>

#include "contentgen/dsp.h"

namespace contentgen {

namespace {

enum class Wave { Sine, Square, Saw, Triangle };

// The buffer never grows after construction. The layer methods return the clip itself so that
// calls can be chained, and since Done rescales everything, their gains matter only relative to
// each other within one clip.
class Clip {
public:
    explicit Clip(double seconds) : s_(static_cast<size_t>(seconds * kSampleRate)) {}

    // A tone gliding exponentially from f0 to f1, with an attack and an exponential decay.
    Clip& Tone(double at, double dur, double f0, double f1, Wave wave, double gain,
               double attack = 0.003, double tau = 0.1) {
        // A fresh oscillator for each call, so layers share no phase.
        Osc o;
        const int n = static_cast<int>(dur * kSampleRate);
        const int64_t start = static_cast<int64_t>(at * kSampleRate);
        for (int i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / kSampleRate;
            // Equal times give equal pitch ratios: 1800 to 900 passes about 1273 Hz halfway, not
            // 1350. Both frequencies must be non-zero and of the same sign; passing the same value
            // twice holds a steady note.
            o.SetFreq(f0 * std::pow(f1 / f0, t / dur));
            double v = 0;
            switch (wave) {
                case Wave::Sine:
                    v = o.Sine();
                    break;
                case Wave::Square:
                    // Square and saw are scaled down against sine and triangle, so the same gain
                    // adds less of them to the mix.
                    v = o.Pulse(0.5) * 0.6;
                    break;
                case Wave::Saw:
                    v = o.Saw() * 0.6;
                    break;
                case Wave::Triangle:
                    v = o.Triangle();
                    break;
            }
            // The decay runs from t = 0, not from the end of the attack. A long swell therefore
            // needs a large tau: with tau 10, the level after 0.5 s is still about 0.95.
            double env = std::min(1.0, t / attack) * std::exp(-t / tau);
            double tail = std::min(1.0, (dur - t) / 0.004);  // no click at the end
            Put(start + i, v * env * tail * gain);
        }
        return *this;
    }
    // A struck bell: two-operator FM.
    Clip& Bell(double at, double f, double gain, double tau = 0.35, double ratio = 2.76) {
        // Six time constants bring the level down to about 0.0025, so no closing fade is applied
        // here, unlike in Tone and Noise.
        const int n = static_cast<int>(tau * 6 * kSampleRate);
        const int64_t start = static_cast<int64_t>(at * kSampleRate);
        for (int i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / kSampleRate;
            // The modulation dies 2.5 times as fast as the loudness, so the strike is bright and
            // the ring settles towards a plain sine. A ratio that is not a whole number gives the
            // inharmonic partials of metal.
            double index = 2.2 * std::exp(-t / (tau * 0.4));
            double v = std::sin(2 * kPi * f * t + index * std::sin(2 * kPi * f * ratio * t));
            Put(start + i, v * std::min(1.0, t / 0.002) * std::exp(-t / tau) * gain);
        }
        return *this;
    }
    // Filtered noise: band centre sweeping from c0 to c1.
    Clip& Noise(double at, double dur, double c0, double c1, double q, double gain,
                double attack = 0.002, double tau = 0.1, uint32_t seed = 7) {
        // The qualifier is needed because this method's own name hides the generator type inside
        // the class.
        contentgen::Noise rnd(seed);
        Svf f;
        const int n = static_cast<int>(dur * kSampleRate);
        const int64_t start = static_cast<int64_t>(at * kSampleRate);
        for (int i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / kSampleRate;
            // The filter is retuned once per 16 samples to save work; i = 0 is included, so it is
            // set before the first sample passes through.
            if (i % 16 == 0) f.Set(c0 * std::pow(c1 / c0, t / dur), q);
            f.Process(rnd.Next());
            double env = std::min(1.0, t / attack) * std::exp(-t / tau);
            double tail = std::min(1.0, (dur - t) / 0.004);
            Put(start + i, f.band * env * tail * gain);
        }
        return *this;
    }

    // Call once, after all layers: it reshapes the buffer in place, and a second call would
    // saturate it again.
    std::vector<float> Done(double peak = 0.8) {
        // The tiny floor keeps a silent clip from dividing by zero.
        float m = 1e-6f;
        for (float v : s_) m = std::max(m, std::fabs(v));
        // The loudest sample lands on peak, and quieter ones are lifted by the curve: at half the
        // maximum with peak 0.8, the result is about 0.52 instead of 0.4.
        for (float& v : s_) v = static_cast<float>(std::tanh(v / m * 1.2) / std::tanh(1.2) * peak);
        return s_;
    }

private:
    // Adds instead of overwriting, which is what mixes the layers. Samples outside the clip are
    // dropped, so a bell may ring past the end without its caller trimming it.
    void Put(int64_t i, double v) {
        if (i >= 0 && i < static_cast<int64_t>(s_.size()))
            s_[static_cast<size_t>(i)] += static_cast<float>(v);
    }
    std::vector<float> s_;
};

double Note(int midi) {
    return MidiToHz(midi);
}

}  // namespace

std::vector<SoundEffect> MakeSoundEffects() {
    std::vector<SoundEffect> fx;
    // The layer methods return an lvalue reference, so callers use std::move to hand over the
    // buffer; without it the clip would be copied into the parameter.
    auto add = [&](const char* name, Clip c, double peak = 0.8) {
        fx.push_back({name, c.Done(peak)});
    };

    // Interface.
    add("tap", std::move(Clip(0.08).Tone(0, 0.08, 1800, 900, Wave::Sine, 1.0, 0.001, 0.018)), 0.6);
    add("popIn", std::move(Clip(0.16).Tone(0, 0.16, 380, 1100, Wave::Sine, 1.0, 0.002, 0.06)), 0.6);
    add("popOut", std::move(Clip(0.16).Tone(0, 0.16, 1000, 340, Wave::Sine, 1.0, 0.002, 0.06)),
        0.6);
    add("btn1", std::move(Clip(0.22)
                              .Tone(0, 0.22, 2400, 300, Wave::Square, 1.0, 0.001, 0.06)
                              .Noise(0, 0.08, 3000, 1500, 1.0, 0.6, 0.001, 0.02, 11)));
    add("btn2", std::move(Clip(0.26)
                              .Tone(0, 0.26, 1800, 180, Wave::Saw, 1.0, 0.001, 0.07)
                              .Noise(0, 0.1, 2000, 900, 1.0, 0.5, 0.001, 0.03, 12)));
    add("btn3", std::move(Clip(0.32)
                              .Tone(0, 0.32, 1200, 90, Wave::Square, 1.0, 0.001, 0.09)
                              .Noise(0, 0.14, 1200, 400, 0.8, 0.7, 0.001, 0.05, 13)));
    // Two buzzes with a 20 ms gap: the first ends at 0.18 s, the second runs from 0.2 s to the
    // clip's end.
    add("error",
        std::move(Clip(0.42)
                      .Tone(0, 0.18, 220, 210, Wave::Square, 0.8, 0.003, 0.2)
                      .Tone(0.2, 0.22, 165, 155, Wave::Square, 0.8, 0.003, 0.2)),
        0.6);

    // Start and unlock.
    add("start", std::move(Clip(0.9)
                               .Noise(0, 0.5, 400, 6000, 1.2, 0.5, 0.3, 10.0, 21)
                               .Bell(0.45, Note(76), 0.8, 0.25)
                               .Bell(0.45, Note(83), 0.5, 0.25)));
    {
        Clip c(1.0);
        const int arp[] = {72, 76, 79, 84};
        // Strikes fall at 0, 0.08, 0.16 and 0.24 s. Each bell lasts 1.8 s, so they overlap into a
        // chord and are cut at 1.0 s.
        for (int i = 0; i < 4; ++i) c.Bell(i * 0.08, Note(arp[i]), 0.7, 0.3);
        c.Noise(0, 0.6, 3000, 9000, 1.0, 0.15, 0.05, 0.2, 22);
        add("unlock_song", std::move(c));
    }

    // Stars and rewards.
    add("getStar", std::move(Clip(0.8)
                                 .Bell(0, Note(84), 0.8, 0.25)
                                 .Bell(0.07, Note(91), 0.6, 0.25)
                                 .Noise(0, 0.5, 6000, 10000, 1.5, 0.12, 0.01, 0.15, 31)));
    add("star", std::move(Clip(0.6).Bell(0, Note(88), 0.9, 0.2).Bell(0.03, Note(95), 0.4, 0.18)));
    add("star_01", std::move(Clip(0.9).Bell(0, Note(79), 0.9, 0.3)));
    add("star_02", std::move(Clip(0.9).Bell(0, Note(83), 0.9, 0.3).Bell(0.06, Note(88), 0.4, 0.3)));
    add("star_03", std::move(Clip(1.2)
                                 .Bell(0, Note(86), 0.9, 0.35)
                                 .Bell(0.06, Note(91), 0.5, 0.35)
                                 .Bell(0.12, Note(98), 0.4, 0.35)));
    {
        Clip c(1.6);
        const int fan[] = {67, 72, 76, 79, 84};
        for (int i = 0; i < 5; ++i) {
            // The first four notes last 0.14 s but start 0.09 s apart, so neighbours overlap by
            // 0.05 s. The fifth starts at 0.36 s and is held until 1.36 s, inside the 1.6 s clip.
            c.Tone(i * 0.09, i == 4 ? 1.0 : 0.14, Note(fan[i]), Note(fan[i]), Wave::Square, 0.5,
                   0.004, i == 4 ? 0.45 : 0.08);
            c.Bell(i * 0.09, Note(fan[i] + 12), 0.3, 0.2);
        }
        add("fullCombo", std::move(c));
    }
    {
        Clip c(2.0);
        for (int p : {60, 64, 67, 72})
            c.Tone(0, 1.9, Note(p), Note(p), Wave::Triangle, 0.4, 0.02, 0.6);
        // A second chord sounds over the long one from the same instant but fades within 0.3 s, so
        // the opening tension resolves into the chord beneath.
        for (int p : {55, 59, 62}) c.Tone(0, 0.3, Note(p), Note(p), Wave::Triangle, 0.3, 0.01, 0.1);
        c.Bell(0.0, Note(84), 0.4, 0.5);
        add("complete", std::move(c));
    }
    // The notes meet at 0.08 s. The first has a tau well above its length, so it is still strong
    // when its 4 ms closing fade makes way for the second.
    add("getgold",
        std::move(Clip(0.45)
                      .Tone(0, 0.08, Note(83), Note(83), Wave::Square, 0.6, 0.001, 0.2)
                      .Tone(0.08, 0.35, Note(88), Note(88), Wave::Square, 0.6, 0.001, 0.12)),
        0.6);
    add("getEnergy", std::move(Clip(0.7)
                                   .Tone(0, 0.5, 300, 1500, Wave::Triangle, 0.8, 0.02, 0.4)
                                   .Bell(0.35, Note(86), 0.5, 0.2)));
    add("pay", std::move(Clip(0.7)
                             .Noise(0, 0.05, 4000, 3000, 1.0, 0.5, 0.001, 0.02, 41)
                             .Bell(0.04, Note(93), 0.8, 0.22, 3.5)
                             .Bell(0.12, Note(88), 0.6, 0.22, 3.5)));
    add("brokeCoin", std::move(Clip(0.5)
                                   .Bell(0, Note(96), 0.6, 0.12, 4.1)
                                   .Noise(0, 0.3, 5000, 1500, 1.3, 0.8, 0.001, 0.06, 42)
                                   .Tone(0.02, 0.2, 1400, 700, Wave::Square, 0.3, 0.001, 0.05)));

    // Landings.
    add("passGold",
        std::move(Clip(0.3)
                      .Bell(0, Note(84), 0.7, 0.08)
                      .Tone(0, 0.05, 3000, 1500, Wave::Sine, 0.3, 0.0005, 0.01)),
        0.55);
    // Landing sounds get peaks of 0.45 to 0.55, below the 0.8 default.
    add("passCool", std::move(Clip(0.3).Bell(0, Note(79), 0.6, 0.07)), 0.45);
    add("passGold3",
        std::move(Clip(0.4).Bell(0, Note(86), 0.7, 0.1).Bell(0.04, Note(91), 0.4, 0.1)), 0.55);
    add("passGold4",
        std::move(Clip(0.4)
                      .Bell(0, Note(88), 0.7, 0.1)
                      .Bell(0.035, Note(93), 0.4, 0.1)
                      .Bell(0.07, Note(96), 0.3, 0.1)),
        0.55);
    add("passGold4_2",
        std::move(Clip(0.4).Bell(0, Note(91), 0.7, 0.1).Bell(0.035, Note(96), 0.4, 0.1)), 0.55);
    add("miss", std::move(Clip(0.7)
                              .Tone(0, 0.65, 330, 110, Wave::Saw, 0.8, 0.005, 0.35)
                              .Noise(0, 0.3, 800, 200, 0.8, 0.4, 0.005, 0.12, 51)));
    // The highest peak of the set. The low sine supplies the thump while the noise band sinks from
    // 1800 to 80 Hz.
    add("bomb",
        std::move(Clip(1.4)
                      .Noise(0, 1.4, 1800, 80, 0.7, 1.0, 0.002, 0.35, 61)
                      .Tone(0, 0.6, 120, 35, Wave::Sine, 1.0, 0.002, 0.25)),
        0.9);
    {
        Clip c(1.8);
        // Noise and saw swell for most of their 1.2 s, as tau 10 leaves the decay almost flat; the
        // bells strike at 1.1 s, just before both end.
        c.Noise(0, 1.2, 300, 8000, 1.5, 0.6, 0.8, 10.0, 71);
        c.Tone(0, 1.2, 200, 800, Wave::Saw, 0.35, 1.0, 10.0);
        for (int p : {72, 76, 79, 84}) c.Bell(1.1, Note(p), 0.4, 0.25);
        add("fever", std::move(c));
    }
    return fx;
}

}  // namespace contentgen
