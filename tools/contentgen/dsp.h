#pragma once
// Small signal-processing pieces the instruments are built from: band-limited oscillators,
// a state-variable filter, envelopes, a noise source and a plate-like reverb.
#include <cmath>
#include <cstdint>
#include <vector>

namespace contentgen {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSampleRate = 44100;

inline double MidiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Deterministic white noise (xorshift32), one stream per voice.
class Noise {
public:
    explicit Noise(uint32_t seed = 0x9E3779B9u) : s_(seed ? seed : 1u) {}
    float Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return static_cast<float>(static_cast<int32_t>(s_)) * (1.0f / 2147483648.0f);
    }

private:
    uint32_t s_;
};

// Correction for the step of a naive saw or pulse, so high notes do not alias into mud.
inline double PolyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

class Osc {
public:
    void SetFreq(double hz) { dt_ = hz / kSampleRate; }
    void SetPhase(double p) { phase_ = p - std::floor(p); }
    double Saw() {
        double v = 2.0 * phase_ - 1.0 - PolyBlep(phase_, dt_);
        Advance();
        return v;
    }
    double Pulse(double width) {
        double v = phase_ < width ? 1.0 : -1.0;
        v += PolyBlep(phase_, dt_);
        double t2 = phase_ + 1.0 - width;
        t2 -= std::floor(t2);
        v -= PolyBlep(t2, dt_);
        Advance();
        return v;
    }
    double Triangle() {
        double v = phase_ < 0.5 ? 4.0 * phase_ - 1.0 : 3.0 - 4.0 * phase_;
        Advance();
        return v;
    }
    double Sine() {
        double v = std::sin(2.0 * kPi * phase_);
        Advance();
        return v;
    }
    double Phase() const { return phase_; }

private:
    void Advance() {
        phase_ += dt_;
        if (phase_ >= 1.0) phase_ -= 1.0;
    }
    double phase_ = 0.0;
    double dt_ = 0.0;
};

// Topology-preserving state-variable filter (stable under fast cutoff sweeps).
class Svf {
public:
    void Set(double cutoffHz, double q) {
        cutoffHz = std::fmin(std::fmax(cutoffHz, 20.0), kSampleRate * 0.45);
        g_ = std::tan(kPi * cutoffHz / kSampleRate);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g_ * (g_ + k_));
    }
    // Returns low-pass; band and high are left in the members.
    double Process(double x) {
        double v3 = x - ic2_;
        double v1 = a1_ * ic1_ + g_ * a1_ * v3;
        double v2 = ic2_ + g_ * v1;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        low = v2;
        band = v1;
        high = x - k_ * v1 - v2;
        return low;
    }
    double low = 0, band = 0, high = 0;

private:
    double g_ = 0.1, k_ = 1.4, a1_ = 1.0;
    double ic1_ = 0, ic2_ = 0;
};

// Attack-decay-sustain-release with exponential decay and release, times in seconds.
struct Adsr {
    double attack = 0.005, decay = 0.2, sustain = 0.6, release = 0.1;
    // Level at time t after note-on, for a note held for `gate` seconds.
    double At(double t, double gate) const {
        auto held = [&](double u) {
            if (u < attack) return u / attack;
            double d = u - attack;
            return sustain + (1.0 - sustain) * std::exp(-d / std::fmax(decay, 1e-4));
        };
        if (t < gate) return held(t);
        return held(gate) * std::exp(-(t - gate) / std::fmax(release, 1e-4));
    }
    double Length(double gate) const { return gate + release * 7.0; }
};

// Schroeder-style reverb: parallel damped combs into series all-passes.
class Reverb {
public:
    Reverb() {
        const int combs[] = {1557, 1617, 1491, 1422, 1277, 1356};
        const int passes[] = {556, 441, 341};
        for (int n : combs) combs_.push_back({std::vector<float>(n, 0.0f), 0, 0.0f});
        for (int n : passes) passes_.push_back({std::vector<float>(n, 0.0f), 0, 0.0f});
    }
    void Process(const std::vector<float>& in, std::vector<float>& out, float feedback, float damp,
                 float wet) {
        for (size_t i = 0; i < in.size(); ++i) {
            float x = in[i] * 0.2f;
            float sum = 0.0f;
            for (auto& c : combs_) {
                float y = c.buf[c.pos];
                c.filt = y * (1.0f - damp) + c.filt * damp;
                c.buf[c.pos] = x + c.filt * feedback;
                if (++c.pos == c.buf.size()) c.pos = 0;
                sum += y;
            }
            for (auto& a : passes_) {
                float b = a.buf[a.pos];
                float y = -sum + b;
                a.buf[a.pos] = sum + b * 0.5f;
                if (++a.pos == a.buf.size()) a.pos = 0;
                sum = y;
            }
            out[i] += sum * wet;
        }
    }

private:
    struct Line {
        std::vector<float> buf;
        size_t pos;
        float filt;
    };
    std::vector<Line> combs_, passes_;
};

}  // namespace contentgen
