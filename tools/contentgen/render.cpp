// Instruments and the mix. Each event is rendered on its own into a bus starting exactly at the
// sample of its millisecond, so the attack the level points at is where the file says it is.
#include <algorithm>
#include <cmath>

#include "contentgen/dsp.h"
#include "contentgen/music.h"

namespace contentgen {

namespace {

constexpr double kDt = 1.0 / kSampleRate;

// Drops samples outside the bus, so instruments can write their full length without checking where
// the song ends.
void Add(std::vector<float>& bus, int64_t at, double v) {
    if (at >= 0 && at < static_cast<int64_t>(bus.size()))
        bus[static_cast<size_t>(at)] += static_cast<float>(v);
}

// Noise depends only on the start sample and the instrument, so a rebuild gives identical audio.
// The instrument sits in the top byte so that a kick and a snare on the same sample do not share
// their noise.
uint32_t SeedFor(const Event& e, int64_t start) {
    return static_cast<uint32_t>(start * 2654435761u) ^ (static_cast<uint32_t>(e.instr) << 24) ^
           0x5bd1e995u;
}

void Kick(std::vector<float>& bus, int64_t start, const Event& e) {
    const int n = static_cast<int>(0.45 * kSampleRate);
    double phase = 0;
    Noise noise(SeedFor(e, start));
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        // The pitch falls from 163 Hz towards 48 Hz, passing about 90 Hz after 32 ms.
        double f = 48.0 + 115.0 * std::exp(-t / 0.032);
        // Phase is summed step by step, in cycles, because the frequency changes on every sample;
        // multiplying f by t instead would bend the sweep.
        phase += f * kDt;
        double body = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.16);
        double click = noise.Next() * std::exp(-t / 0.0025) * 0.35;
        // A 0.8 ms ramp from zero, which avoids a click yet leaves the hit on its millisecond.
        double attack = std::min(1.0, t / 0.0008);
        Add(bus, start + i, std::tanh(1.6 * (body + click)) * attack * e.velocity * 0.95);
    }
}

void Snare(std::vector<float>& bus, std::vector<float>& send, int64_t start, const Event& e) {
    const int n = static_cast<int>(0.32 * kSampleRate);
    Noise noise(SeedFor(e, start));
    Svf bp;
    bp.Set(2400.0, 0.8);
    Osc t1, t2;
    t1.SetFreq(185.0);
    t2.SetFreq(320.0);
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        double tone = (t1.Sine() * 0.6 + t2.Sine() * 0.4) * std::exp(-t / 0.05);
        // Called to advance the filter; the band and high outputs are read from its fields below.
        bp.Process(noise.Next());
        // The noise outlasts the two tones, 0.1 against 0.05 seconds of decay, so the hit starts
        // with a pitch and ends as hiss.
        double hiss = (bp.band * 1.4 + bp.high * 0.35) * std::exp(-t / 0.1);
        double v = (tone * 0.55 + hiss * 0.75) * std::min(1.0, t / 0.0008) * e.velocity * 0.62;
        Add(bus, start + i, v);
        // The send bus feeds the reverb; each instrument's factor here sets how distant it sounds.
        Add(send, start + i, v * 0.35);
    }
}

void Clap(std::vector<float>& bus, std::vector<float>& send, int64_t start, const Event& e) {
    const int n = static_cast<int>(0.35 * kSampleRate);
    Noise noise(SeedFor(e, start));
    Svf bp;
    bp.Set(1300.0, 1.1);
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        // Three quick bursts, then the room.
        double env = 0;
        for (int k = 0; k < 3; ++k) {
            double u = t - k * 0.009;
            // Bursts start at 0, 9 and 18 ms. Taking the maximum instead of the sum keeps overlaps
            // from building up: at 10 ms the first is down to 0.08 and the second, at 0.78, wins.
            if (u >= 0) env = std::max(env, std::exp(-u / 0.004));
        }
        // The tail starts with the third burst and takes over about 2.5 ms later. Without the
        // final factor it would hold at 0.55 from the very start and blur the bursts.
        env = std::max(
            env, 0.55 * std::exp(-std::max(0.0, t - 0.018) / 0.09) * (t >= 0.018 ? 1.0 : 0.0));
        bp.Process(noise.Next());
        double v = bp.band * 2.2 * env * e.velocity * 0.6;
        Add(bus, start + i, v);
        Add(send, start + i, v * 0.4);
    }
}

void Hat(std::vector<float>& bus, int64_t start, const Event& e, bool open) {
    const double decay = open ? 0.16 : 0.028;
    // Both lengths are a little over four decay times, so the sound is near 1% of its level when
    // it is cut.
    const int n = static_cast<int>((open ? 0.7 : 0.12) * kSampleRate);
    Noise noise(SeedFor(e, start));
    Svf hp;
    hp.Set(7800.0, 0.9);
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        hp.Process(noise.Next());
        Add(bus, start + i, hp.high * std::exp(-t / decay) * e.velocity * 0.22);
    }
}

void Crash(std::vector<float>& bus, std::vector<float>& send, int64_t start, const Event& e) {
    const int n = static_cast<int>(2.4 * kSampleRate);
    Noise noise(SeedFor(e, start));
    Svf hp;
    hp.Set(4200.0, 0.7);
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        hp.Process(noise.Next());
        double v =
            hp.high * (0.3 * std::exp(-t / 0.05) + 0.7 * std::exp(-t / 0.55)) * e.velocity * 0.2;
        Add(bus, start + i, v);
        Add(send, start + i, v * 0.5);
    }
}

void Bass(std::vector<float>& bus, int64_t start, const Event& e, double beatSec) {
    // Length is in beats, the envelope in seconds: at 120 bpm a half-beat note holds for 0.25
    // seconds.
    const double gate = e.length * beatSec;
    Adsr env{0.003, 0.18, 0.7, 0.05};
    const int n = static_cast<int>(env.Length(gate) * kSampleRate);
    double f = MidiToHz(e.pitch);
    Osc saw, sub;
    saw.SetFreq(f);
    sub.SetFreq(f);
    Svf lp;
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        // Retuned every 16 samples to save work. Sample 0 is included, so the filter is set before
        // its first use. At full velocity the cutoff falls from 1620 Hz towards 220, and softer
        // notes start duller.
        if (i % 16 == 0) lp.Set(220.0 + 1400.0 * std::exp(-t / 0.07) * e.velocity, 1.3);
        // The sine skips the filter, so the note keeps its weight after the cutoff has dropped.
        double v = lp.Process(saw.Saw() * 0.7) + sub.Sine() * 0.55;
        Add(bus, start + i, v * env.At(t, gate) * e.velocity * 0.42);
    }
}

void Pad(std::vector<float>& bus, std::vector<float>& send, int64_t start, const Event& e,
         double beatSec) {
    const double gate = e.length * beatSec;
    Adsr env{0.35, 0.8, 0.75, 0.5};
    const int n = static_cast<int>(env.Length(gate) * kSampleRate);
    std::vector<Osc> oscs;
    for (int p : e.chord) {
        for (double cents : {-7.0, 7.0}) {
            Osc o;
            // Pitch is in semitones, so 7 cents is 0.07; each chord note gets one saw slightly
            // flat and one slightly sharp.
            o.SetFreq(MidiToHz(p + cents / 100.0));
            // Spread starting points keep the saws from all jumping together at the onset.
            o.SetPhase(0.37 * static_cast<double>(oscs.size()));
            oscs.push_back(o);
        }
    }
    Svf lp;
    lp.Set(1500.0, 0.6);
    Svf lp2;
    lp2.Set(2200.0, 0.6);
    // Keeps big chords no louder than small ones: three notes make six oscillators, each at a
    // sixth. It divides by their count, so a pad event needs at least one chord note.
    const double scale = 1.0 / static_cast<double>(oscs.size());
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        double s = 0;
        for (auto& o : oscs) s += o.Saw();
        double v = lp2.Process(lp.Process(s * scale)) * env.At(t, gate) * e.velocity * 0.3;
        Add(bus, start + i, v);
        Add(send, start + i, v * 0.8);
    }
}

// The short breath of noise at the start of every lead note: it makes quick runs articulate
// (each note is heard starting, even over a held note or a crash).
void Chiff(std::vector<float>& bus, int64_t start, const Event& e, double level) {
    // The extra XOR gives this noise a different seed from the string's own burst, which starts at
    // the same sample.
    Noise noise(SeedFor(e, start) ^ 0xA5A5u);
    Svf bp;
    bp.Set(3200.0, 1.2);
    const int n = static_cast<int>(0.012 * kSampleRate);
    for (int i = 0; i < n; ++i) {
        double t = i * kDt;
        bp.Process(noise.Next());
        // Goes only to the dry bus, so the reverb does not smear the onset.
        Add(bus, start + i, bp.band * std::exp(-t / 0.0025) * std::min(1.0, t / 0.0004) * level);
    }
}

void Lead(std::vector<float>& bus, std::vector<float>& send, int64_t start, const Event& e,
          double beatSec, LeadTimbre timbre) {
    const double gate = e.length * beatSec;
    const double f = MidiToHz(e.pitch);
    const double vel = e.velocity * (e.accent ? 1.1 : 1.0);
    Chiff(bus, start, e, 0.35 * vel);
    switch (timbre) {
        case LeadTimbre::SawLead: {
            Adsr env{0.003, 0.12, 0.45, 0.05};
            const int n = static_cast<int>(env.Length(gate) * kSampleRate);
            Osc a, b;
            a.SetFreq(MidiToHz(e.pitch - 0.08));
            b.SetFreq(MidiToHz(e.pitch + 0.08));
            // Half a cycle apart at the start, so the two saws do not jump at the same moment.
            b.SetPhase(0.5);
            Svf lp;
            for (int i = 0; i < n; ++i) {
                double t = i * kDt;
                if (i % 16 == 0) {
                    // Vibrato waits a quarter of a second, so quick runs stay steady and only held
                    // notes waver, by up to 15 cents.
                    double vib = t > 0.25 ? 0.15 * std::sin(2.0 * kPi * 5.2 * t) : 0.0;
                    a.SetFreq(MidiToHz(e.pitch - 0.08 + vib));
                    b.SetFreq(MidiToHz(e.pitch + 0.08 + vib));
                    lp.Set(700.0 + 5200.0 * std::exp(-t / 0.07), 1.8);
                }
                double v = lp.Process(a.Saw() + b.Saw()) * 0.5 * env.At(t, gate) * vel * 0.5;
                Add(bus, start + i, v);
                Add(send, start + i, v * 0.4);
            }
            return;
        }
        case LeadTimbre::SquarePluck: {
            Adsr env{0.002, 0.16, 0.3, 0.09};
            const int n = static_cast<int>(env.Length(gate) * kSampleRate);
            Osc a, sub;
            a.SetFreq(f);
            // An octave below the written pitch, for body under the thin pulse.
            sub.SetFreq(f * 0.5);
            Svf lp;
            for (int i = 0; i < n; ++i) {
                double t = i * kDt;
                if (i % 16 == 0) lp.Set(450.0 + 5200.0 * std::exp(-t / 0.06), 2.2);
                double v = lp.Process(a.Pulse(0.3) * 0.8 + sub.Triangle() * 0.3) * env.At(t, gate) *
                           vel * 0.45;
                Add(bus, start + i, v);
                Add(send, start + i, v * 0.45);
            }
            return;
        }
        case LeadTimbre::Bell: {
            // Two-operator FM: bright strike that mellows.
            Adsr env{0.002, 0.5, 0.25, 0.25};
            const int n = static_cast<int>(env.Length(gate) * kSampleRate);
            Osc car, mod;
            car.SetFreq(f);
            // A modulator at exactly twice the carrier keeps the overtones harmonic.
            mod.SetFreq(f * 2.0);
            double phase = 0;
            for (int i = 0; i < n; ++i) {
                double t = i * kDt;
                // The modulation depth sets the brightness: 3.4 at the strike, about 1.5 after
                // 0.15 seconds, settling at 0.4.
                double index = 0.4 + 3.0 * std::exp(-t / 0.15);
                double m = mod.Sine() * index;
                phase += f * kDt;
                // Phase counts cycles and is scaled to radians; m is already in radians and is
                // added after that.
                double v = std::sin(2.0 * kPi * phase + m) * env.At(t, gate) * vel * 0.4;
                Add(bus, start + i, v);
                Add(send, start + i, v * 0.45);
            }
            (void)car;
            return;
        }
        case LeadTimbre::String: {
            // Plucked string: a noise burst circulating in a damped delay line.
            const int period = std::max(2, static_cast<int>(std::lround(kSampleRate / f)));
            // One period of the note long, which sets the pitch: 441 Hz at 44100 samples a second
            // would take 100 slots. The minimum of 2 keeps the line usable for very high notes.
            std::vector<double> line(static_cast<size_t>(period));
            Noise noise(SeedFor(e, start));
            double prev = 0;
            for (auto& x : line) {
                double r = noise.Next();
                // Averaging neighbours softens the burst, so the pluck is less harsh.
                x = 0.5 * (r + prev);
                prev = r;
            }
            Adsr env{0.001, 1.0, 1.0, 0.08};
            // The string rings 0.1 seconds past its gate. The same lengthened gate has to go to At
            // below, or the release would not match the rendered length.
            const int n = static_cast<int>(env.Length(gate + 0.1) * kSampleRate);
            size_t pos = 0;
            double last = 0;
            Svf body;
            body.Set(3200.0, 0.7);
            for (int i = 0; i < n; ++i) {
                double t = i * kDt;
                double x = line[pos];
                // Each trip round the line averages neighbouring samples and loses 0.4%, so high
                // overtones fade first, as on a real string. The result replaces the sample just
                // read and is heard again one period later.
                double y = 0.996 * 0.5 * (x + last);
                last = x;
                line[pos] = y;
                if (++pos == line.size()) pos = 0;
                double v = body.Process(x) * env.At(t, gate + 0.1) * vel * 0.8;
                Add(bus, start + i, v);
                Add(send, start + i, v * 0.35);
            }
            return;
        }
    }
}

}  // namespace

std::vector<float> Render(const Composition& song) {
    // A loop renders a few seconds past its end and folds them onto its start, so the echoes
    // and releases of the last bar ring on into the first when it repeats.
    const size_t loopLength = static_cast<size_t>(song.TotalSamples());
    // Only the menu loop gets the extra 4 seconds; they are folded back and cut off below.
    const size_t total = loopLength + (song.style.menuLoop ? 4 * kSampleRate : 0);
    const double beatSec = 60.0 / song.style.bpm;
    std::vector<float> drums(total), bass(total), pad(total), lead(total), send(total);
    for (const Event& e : song.events) {
        // Starts are rounded to the millisecond grid first, then turned into samples; going
        // straight from beats to samples could differ from the level file.
        int64_t start = song.MsToSample(song.BeatToMs(e.beat));
        switch (e.instr) {
            case Instr::Kick:
                Kick(drums, start, e);
                break;
            case Instr::Snare:
                Snare(drums, send, start, e);
                break;
            case Instr::Clap:
                Clap(drums, send, start, e);
                break;
            case Instr::HatClosed:
                Hat(drums, start, e, false);
                break;
            case Instr::HatOpen:
                Hat(drums, start, e, true);
                break;
            case Instr::Crash:
                Crash(drums, send, start, e);
                break;
            case Instr::Bass:
                Bass(bass, start, e, beatSec);
                break;
            case Instr::Pad:
                Pad(pad, send, start, e, beatSec);
                break;
            case Instr::Lead:
                Lead(lead, send, start, e, beatSec, song.style.lead);
                break;
        }
    }
    // A quiet dotted-eighth echo behind the lead.
    {
        // Three quarters of a beat, so 0.375 seconds at 120 bpm.
        const size_t delay = static_cast<size_t>(std::lround(0.75 * beatSec * kSampleRate));
        std::vector<float> echo(total);
        double lpState = 0;
        for (size_t i = 0; i < total; ++i) {
            // Echo reads its own earlier output, so each repeat returns at 0.35 of the last, and
            // the pass must run forwards.
            double in = i >= delay ? lead[i - delay] + echo[i - delay] * 0.35 : 0.0;
            // A one-pole low-pass inside the feedback path, so every repeat is duller than the one
            // before.
            lpState += 0.35 * (in - lpState);
            echo[i] = static_cast<float>(lpState);
        }
        for (size_t i = 0; i < total; ++i) send[i] += echo[i] * 0.3f;
        // Added only once the echo is complete; mixing it into the lead earlier would feed it back
        // a second time.
        for (size_t i = 0; i < total; ++i) lead[i] += echo[i] * 0.18f;
    }
    std::vector<float> mix(total);
    for (size_t i = 0; i < total; ++i) {
        mix[i] = drums[i] * 0.9f + bass[i] * 0.8f + pad[i] * 0.8f + lead[i] * 0.85f;
    }
    Reverb reverb;
    // Runs before the fold, so reverb in the extra seconds is carried to the start of the loop
    // too.
    reverb.Process(send, mix, 0.8f, 0.35f, 0.5f);
    if (song.style.menuLoop) {
        // The first sample past the end lands on sample 0, and so on. This has to come before
        // saturation and peak measurement, because it raises the level of the opening.
        for (size_t i = loopLength; i < total; ++i) mix[i - loopLength] += mix[i];
        mix.resize(loopLength);
    }
    // Gentle saturation with the DC it leaves taken out, then normalise to just under full scale.
    float peak = 1e-6f;
    double dcIn = 0, dcOut = 0;
    for (float& v : mix) {
        double x = std::tanh(v * 1.1f);
        // Passes changes and lets a constant offset leak away. The peak is taken after this step,
        // since removing the offset shifts the waveform.
        dcOut = x - dcIn + 0.9995 * dcOut;
        dcIn = x;
        v = static_cast<float>(dcOut);
        peak = std::max(peak, std::fabs(v));
    }
    // A measured peak of 1.24 gives a gain of 0.75, so the loudest sample lands at 0.93.
    const float gain = 0.93f / peak;
    for (float& v : mix) v *= gain;
    // The last half second fades so the file ends in silence (a loop ends where it began).
    const size_t fade =
        song.style.menuLoop ? 0 : std::min(mix.size(), static_cast<size_t>(kSampleRate / 2));
    // Counts back from the end: the last sample is multiplied by 0, and the factor climbs to
    // almost 1 at the start of the fade. A song shorter than the fade is covered by the size limit
    // above.
    for (size_t i = 0; i < fade; ++i) {
        mix[mix.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    }
    return mix;
}

}  // namespace contentgen
