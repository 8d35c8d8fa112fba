// The composer: a chord progression per section, a drum pattern, a bass line and a lead melody
// built from a two-bar motif that repeats with variations, all in the song's scale.
#include <algorithm>
#include <array>
#include <cmath>

#include "contentgen/dsp.h"
#include "contentgen/music.h"
#include "contentgen/rng.h"

namespace contentgen {

namespace {

// Semitone offsets of the seven scale steps above the tonic, in rising order from 0. The tables
// are function statics, so the returned reference stays valid. The last return covers a value
// outside the enum.
const std::array<int, 7>& ScaleOf(Mode mode) {
    static const std::array<int, 7> major{0, 2, 4, 5, 7, 9, 11};
    static const std::array<int, 7> minor{0, 2, 3, 5, 7, 8, 10};
    static const std::array<int, 7> dorian{0, 2, 3, 5, 7, 9, 10};
    static const std::array<int, 7> mixolydian{0, 2, 4, 5, 7, 9, 10};
    switch (mode) {
        case Mode::Major:
            return major;
        case Mode::Minor:
            return minor;
        case Mode::Dorian:
            return dorian;
        case Mode::Mixolydian:
            return mixolydian;
    }
    return major;
}

// Semitones above the tonic of a scale step (steps may be negative or above an octave).
int StepToSemitone(Mode mode, int step) {
    const auto& scale = ScaleOf(mode);
    // Division rounds towards negative infinity, so idx stays in 0..6 for negative steps too. Step
    // 9 gives octave 1 and idx 2, in major 4 + 12 = 16; step -1 gives octave -1 and idx 6, in
    // major 11 - 12 = -1. Plain step / 7 would give octave 0 and a negative index for -1.
    int octave = step >= 0 ? step / 7 : -((-step + 6) / 7);
    int idx = step - octave * 7;
    return scale[static_cast<size_t>(idx)] + 12 * octave;
}

// Each row holds the chord roots of four bars as scale steps counted from 0, so 4 is the chord on
// the fifth note of the scale. ChordOf indexes rows modulo 4, so a row needs four entries, and Run
// needs at least two different rows whenever a mode has more than one.
std::vector<std::vector<int>> ProgressionsOf(Mode mode) {
    switch (mode) {
        case Mode::Major:
            return {{0, 4, 5, 3}, {0, 5, 3, 4}, {5, 3, 0, 4},
                    {0, 3, 5, 4}, {3, 0, 4, 5}, {0, 2, 3, 4}};
        case Mode::Minor:
            return {{0, 5, 2, 6}, {0, 3, 5, 4}, {0, 6, 5, 6}, {0, 2, 6, 3}, {5, 6, 0, 0}};
        case Mode::Dorian:
            return {{0, 3, 0, 3}, {0, 6, 3, 0}, {0, 2, 3, 6}};
        case Mode::Mixolydian:
            return {{0, 6, 3, 0}, {0, 3, 6, 3}, {0, 4, 6, 3}};
    }
    return {{0, 4, 5, 3}};
}

// A chord is the triad of steps 0, 2 and 4 above its root, in whatever octave. The second modulo
// makes the remainder non-negative: step -2 over chord 3 gives -5, then 2, which is a chord tone.
bool IsChordTone(int step, int chordDegree) {
    int rel = ((step - chordDegree) % 7 + 7) % 7;
    return rel == 0 || rel == 2 || rel == 4;
}

// Searches outwards from step and tries the lower neighbour first, so ties fall downwards: step 3
// over chord 0 gives 2, not 4. Candidates outside lo..hi are skipped, and if none lies within
// seven steps the clamped step is returned even though it is no chord tone.
int NearestChordTone(int step, int chordDegree, int lo, int hi) {
    for (int d = 0; d < 8; ++d) {
        for (int s : {step - d, step + d}) {
            if (s >= lo && s <= hi && IsChordTone(s, chordDegree)) return s;
        }
    }
    return std::clamp(step, lo, hi);
}

// One bar in sixteenths, one character per step, with '.' as a rest. Drums and Bass read indices 0
// to 15 without a length check, so each string must have 16 characters.
struct DrumPattern {
    const char* kick;
    const char* snare;
    const char* hat;
    const char* bass;  // 'x' root, 'o' octave, 'f' fifth
    bool clap;
};

DrumPattern PatternOf(DrumStyle style) {
    switch (style) {
        case DrumStyle::FourFloor:
            return {"x...x...x...x...", "....x.......x...", "..x...x...x...x.", "x.x.o.x.x.x.o.x.",
                    true};
        case DrumStyle::Backbeat:
            return {"x......x..x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "x..x..x...f.x...",
                    false};
        case DrumStyle::HalfTime:
            return {"x.........x.....", "........x.......", "x.x.x.x.x.x.x.x.", "x.....x...f.....",
                    false};
        case DrumStyle::Breakbeat:
            return {"x.....x...x..x..", "....x.......x..x", "x.xxx.x.x.xxx.x.", "x..x...x..f...x.",
                    false};
    }
    // Reached only for a value outside the enum. The recursion ends at once because Backbeat has
    // its own case.
    return PatternOf(DrumStyle::Backbeat);
}

// The two vectors run in parallel: steps[i] is the pitch of the onset slots[i]. Slots are in
// rising order, which the note lengths in EmitPhrase and the matching in Vary depend on.
struct Phrase {
    std::vector<int> slots;  // onsets on the eighth grid of two bars (0..15)
    std::vector<int> steps;  // scale steps of the notes
};

// Builds one composition from one style. The random choices all draw from the single generator
// rng_, so adding, removing or reordering a draw changes every choice after it, even in unrelated
// parts.
class Composer {
public:
    explicit Composer(const SongStyle& style) : style_(style), rng_(style.seed) {}

    Composition Run() {
        Composition c;
        c.style = style_;
        PlanSections(c);
        auto progs = ProgressionsOf(style_.mode);
        progA_ = rng_.Pick(progs);
        progB_ = rng_.Pick(progs);
        // Redraws until the chorus has other chords than the rest of the song. The size check
        // keeps a mode with a single progression from looping forever.
        if (progs.size() > 1) {
            while (progB_ == progA_) progB_ = rng_.Pick(progs);
        }
        const DrumPattern pat = PatternOf(style_.drums);
        for (size_t si = 0; si < c.sections.size(); ++si) {
            // The reference stays valid through the loop because the part writers append to
            // c.events and leave c.sections alone.
            const Section& s = c.sections[si];
            for (int b = 0; b < s.bars; ++b) {
                int bar = s.startBar + b;
                int chord = ChordOf(s, b);
                Drums(c, static_cast<int>(si), s, b, bar, pat);
                Bass(c, static_cast<int>(si), s, b, bar, chord, pat);
                Pad(c, static_cast<int>(si), s, b, bar, chord);
            }
            // The lead is written once per section rather than per bar, because its phrases span
            // two bars and repeat within the section.
            Lead(c, static_cast<int>(si), s);
        }
        // The parts were appended section by section and instrument by instrument, so they are put
        // in time order here. Events on the same beat follow the order of the Instr values, and
        // the stable sort keeps equal ones, such as two hits of one drum, in the order they were
        // written.
        std::stable_sort(c.events.begin(), c.events.end(), [](const Event& a, const Event& b) {
            if (a.beat != b.beat) return a.beat < b.beat;
            return static_cast<int>(a.instr) < static_cast<int>(b.instr);
        });
        return c;
    }

private:
    void PlanSections(Composition& c) {
        // A bar of four beats lasts 240 / bpm seconds, so 90 seconds at 120 bpm is 45 bars.
        int target = static_cast<int>(std::lround(style_.lengthSeconds * style_.bpm / 240.0));
        std::vector<Section> out;
        int bar = 0;
        auto add = [&](SectionKind k, int bars) {
            out.push_back({k, bar, bars});
            bar += bars;
        };
        if (style_.menuLoop) {
            // The menu loop: verse and chorus only, so the end joins the start.
            add(SectionKind::Verse, 8);
            add(SectionKind::Chorus, 8);
            c.sections = out;
            c.totalBars = bar;
            // Without a tail TotalSamples ends exactly on the last bar line, as a loop needs. This
            // path ignores lengthSeconds and always gives 16 bars.
            c.tailSeconds = 0.0;
            return;
        }
        int intro = style_.bpm >= 140 ? 4 : 2;
        add(SectionKind::Intro, intro);
        const SectionKind cycle[] = {SectionKind::Verse,  SectionKind::Chorus, SectionKind::Verse,
                                     SectionKind::Chorus, SectionKind::Break,  SectionKind::Chorus};
        // Two bars are held back for the outro. For 45 bars with an intro of 2, 41 remain: verse,
        // chorus, verse, chorus and break use 36, and the next chorus does not fit in the 5 left.
        // A short chorus takes 4 of them and the outro gets 2 + 1 = 3 bars, which makes 45 again.
        int remaining = target - intro - 2;
        for (int i = 0;; ++i) {
            SectionKind k = cycle[i % 6];
            int bars = k == SectionKind::Break ? 4 : 8;
            if (remaining < bars) break;
            add(k, bars);
            remaining -= bars;
        }
        // What is left here is less than the section that did not fit, so below 8. After this step
        // at most 3 bars remain for the outro to absorb, which keeps the total on target.
        if (remaining >= 4) {
            add(SectionKind::Chorus, 4);
            remaining -= 4;
        }
        add(SectionKind::Outro, 2 + remaining);
        c.sections = out;
        c.totalBars = bar;
    }

    // The one source of harmony for bass, pad and lead, which keeps them on the same chord. Bars
    // count from the start of the section, and outside break and outro the chords repeat every
    // four bars. A break holds each chord for two bars, so its 4 bars use only the first two
    // chords of progA_. The outro stays on the tonic.
    int ChordOf(const Section& s, int barInSection) const {
        if (s.kind == SectionKind::Outro) return 0;
        const auto& prog = s.kind == SectionKind::Chorus ? progB_ : progA_;
        if (s.kind == SectionKind::Break) return prog[static_cast<size_t>((barInSection / 2) % 4)];
        return prog[static_cast<size_t>(barInSection % 4)];
    }

    // For events without a chord or lead flags. Drum hits pass 0 for length and pitch.
    void Put(Composition& c, Instr instr, double beat, double len, int pitch, float vel,
             int section) {
        Event e;
        e.instr = instr;
        e.beat = beat;
        e.length = len;
        e.pitch = pitch;
        e.velocity = vel;
        e.section = section;
        c.events.push_back(std::move(e));
    }

    void Drums(Composition& c, int si, const Section& s, int b, int bar, const DrumPattern& pat) {
        double base = bar * 4.0;
        bool lastBarOfSection = b == s.bars - 1;
        // The conditions are in this order so that a random number is drawn only in the last bar
        // of a verse or chorus.
        bool fill = lastBarOfSection &&
                    (s.kind == SectionKind::Verse || s.kind == SectionKind::Chorus) &&
                    rng_.Chance(0.8);
        const Instr snareInstr = pat.clap ? Instr::Clap : Instr::Snare;
        // The outro has one crash and kick on its first beat and no drums after that, while the
        // held bass, pad and lead notes ring out.
        if (s.kind == SectionKind::Outro) {
            if (b == 0) {
                Put(c, Instr::Crash, base, 0, 0, 0.9f, si);
                Put(c, Instr::Kick, base, 0, 0, 1.0f, si);
            }
            return;
        }
        if ((s.kind == SectionKind::Chorus || s.kind == SectionKind::Break) && b == 0) {
            Put(c, Instr::Crash, base, 0, 0, s.kind == SectionKind::Break ? 0.6f : 0.85f, si);
        }
        for (int step = 0; step < 16; ++step) {
            double beat = base + step * 0.25;
            bool inFill = fill && step >= 12;
            // A break replaces the pattern with quiet hats on the eighths and one snare hit on the
            // third beat, so the style's kick is not heard there.
            if (s.kind == SectionKind::Break) {
                if (step % 2 == 0) Put(c, Instr::HatClosed, beat, 0, 0, 0.45f, si);
                if (step == 8) Put(c, snareInstr, beat, 0, 0, 0.7f, si);
                continue;
            }
            bool introFirstBar = s.kind == SectionKind::Intro && b == 0;
            if (pat.kick[step] == 'x') Put(c, Instr::Kick, beat, 0, 0, 1.0f, si);
            // The fill takes over the last beat with a snare roll rising through 0.50, 0.63, 0.76
            // and 0.89. The kick above still plays, but the pattern's snare and hats are skipped
            // for these four steps.
            if (inFill) {
                Put(c, snareInstr, beat, 0, 0, 0.5f + 0.13f * static_cast<float>(step - 12), si);
                continue;
            }
            // Hits on a beat are loud and those between beats are ghost notes, such as step 15 of
            // the Breakbeat pattern. The first intro bar leaves the snare out.
            if (pat.snare[step] == 'x' && !introFirstBar) {
                Put(c, snareInstr, beat, 0, 0, step % 4 == 0 ? 0.95f : 0.55f, si);
            }
            if (pat.hat[step] == 'x') {
                // In a chorus the hats halfway between beats are open. Odd sixteenths where the
                // pattern rests may get a very quiet closed hat through the branch below, so only
                // choruses use random numbers here.
                bool open = s.kind == SectionKind::Chorus && step % 4 == 2;
                Put(c, open ? Instr::HatOpen : Instr::HatClosed, beat, 0, 0,
                    step % 4 == 0 ? 0.8f : 0.6f, si);
            } else if (s.kind == SectionKind::Chorus && step % 2 == 1 && rng_.Chance(0.35)) {
                Put(c, Instr::HatClosed, beat, 0, 0, 0.3f, si);
            }
        }
    }

    void Bass(Composition& c, int si, const Section& s, int b, int bar, int chord,
              const DrumPattern& pat) {
        double base = bar * 4.0;
        int root = style_.rootMidi - 12 + StepToSemitone(style_.mode, chord);
        // Folds high chords down so that the bass root lies between 16 and 5 semitones below
        // rootMidi. With rootMidi 60 in major, chord 4 stays at 55, while chord 5 would be 57 and
        // becomes 45.
        if (root > style_.rootMidi - 5) root -= 12;
        if (s.kind == SectionKind::Intro && b == 0) return;
        // The outro holds the tonic for one bar and then leaves the bass silent, whatever the
        // length of the section.
        if (s.kind == SectionKind::Outro) {
            if (b == 0) Put(c, Instr::Bass, base, 4.0, style_.rootMidi - 12, 1.0f, si);
            return;
        }
        if (s.kind == SectionKind::Break) {
            Put(c, Instr::Bass, base, 3.8, root, 0.8f, si);
            return;
        }
        int fifth = style_.rootMidi - 12 + StepToSemitone(style_.mode, chord + 4);
        while (fifth < root) fifth += 12;
        std::vector<int> onsets;
        for (int step = 0; step < 16; ++step) {
            if (pat.bass[step] != '.') onsets.push_back(step);
        }
        for (size_t i = 0; i < onsets.size(); ++i) {
            int step = onsets[i];
            // A note lasts until the next onset or the end of the bar, at most 8 sixteenths, and
            // is cut to 90 percent so that repeated pitches separate. In HalfTime the onset at 10
            // has 6 sixteenths left, which gives 1.35 beats.
            int next = i + 1 < onsets.size() ? onsets[i + 1] : 16;
            char kind = pat.bass[step];
            int pitch = kind == 'o' ? root + 12 : kind == 'f' ? fifth : root;
            // In a chorus, root notes on the second and fourth beats jump up an octave, such as
            // step 12 of Backbeat. Pattern notes marked 'o' or 'f' keep their pitch.
            if (s.kind == SectionKind::Chorus && kind == 'x' && step % 8 == 4) pitch = root + 12;
            double len = std::min(next - step, 8) * 0.25 * 0.9;
            Put(c, Instr::Bass, base + step * 0.25, len, pitch, step == 0 ? 1.0f : 0.85f, si);
        }
    }

    // Writes at most one chord event per bar. The outro holds one chord for the whole section, and
    // a break writes one every second bar, in step with the two-bar chords of ChordOf; the other
    // bars return before anything is added.
    void Pad(Composition& c, int si, const Section& s, int b, int bar, int chord) {
        double base = bar * 4.0;
        Event e;
        e.instr = Instr::Pad;
        e.beat = base;
        e.section = si;
        e.velocity = s.kind == SectionKind::Break ? 1.0f : 0.75f;
        if (s.kind == SectionKind::Outro) {
            if (b != 0) return;
            e.length = 4.0 * s.bars;
        } else if (s.kind == SectionKind::Break) {
            if (b % 2 != 0) return;
            e.length = 8.0;
        } else {
            e.length = 4.0;
        }
        int lowest = style_.rootMidi + StepToSemitone(style_.mode, chord);
        // Keeps the root between 4 semitones below rootMidi and 7 above it, so the pad does not
        // leap with high chords.
        if (lowest > style_.rootMidi + 7) lowest -= 12;
        e.chord.push_back(lowest);
        // Third and fifth are counted in scale steps, so the mode decides whether the chord is
        // major or minor. With rootMidi 60 in major, chord 4 gives 67, 71, 74 and finally the
        // doubled root 79.
        for (int k : {2, 4}) {
            int p = style_.rootMidi + StepToSemitone(style_.mode, chord + k);
            while (p <= e.chord.back()) p += 12;
            e.chord.push_back(p);
        }
        e.chord.push_back(lowest + 12);
        c.events.push_back(std::move(e));
    }

    // The rhythm of a two-bar motif on the eighth grid, thinner at fast tempos.
    std::vector<int> MotifRhythm(SectionKind kind) {
        if (kind == SectionKind::Chorus && style_.eighthRuns) {
            std::vector<int> all(16);
            for (int s = 0; s < 16; ++s) all[static_cast<size_t>(s)] = s;
            return all;
        }
        double onBeat = kind == SectionKind::Chorus ? 0.85 : 0.7;
        double weakBeat = kind == SectionKind::Chorus ? 0.7 : 0.55;
        double offBeat = style_.bpm >= 140 ? 0.12 : style_.bpm >= 120 ? 0.25 : 0.4;
        if (kind == SectionKind::Chorus) offBeat += 0.1;
        // Draws whole rhythms until one has at least 5 notes, since at low odds a motif could come
        // out nearly empty. Slot 0 has probability 1, so a motif starts on its first beat.
        for (;;) {
            std::vector<int> slots;
            for (int s = 0; s < 16; ++s) {
                double p = s == 0 ? 1.0 : s % 4 == 0 ? onBeat : s % 2 == 0 ? weakBeat : offBeat;
                // The last eighth is made rare, which usually leaves a gap before the next phrase.
                if (s == 15) p *= 0.3;
                if (rng_.Chance(p)) slots.push_back(s);
            }
            if (slots.size() >= 5) return slots;
        }
    }

    // A random walk over scale steps, one per slot. The first note and those on beats one and
    // three snap to a chord tone of their bar, while the notes between move freely, mostly by
    // single steps. That keeps strong beats in harmony and lets the rest pass through other scale
    // notes.
    std::vector<int> PitchLine(const std::vector<int>& slots, int startStep, const Section& s,
                               int firstBarInSection, int lo, int hi) {
        std::vector<int> steps;
        int cur = startStep;
        int center = (lo + hi) / 2;
        for (size_t i = 0; i < slots.size(); ++i) {
            int slot = slots[i];
            int chord = ChordOf(s, firstBarInSection + slot / 8);
            if (i == 0) {
                cur = NearestChordTone(cur, chord, lo, hi);
            } else if (slot % 4 == 0) {
                cur = NearestChordTone(cur + rng_.Between(-2, 2), chord, lo, hi);
            } else {
                static const int moves[] = {-1, 1, -1, 1, 0, 2, -2, 1, -1};
                int m = moves[rng_.Below(9)];
                // Turns the walk back once it is more than 3 steps from the centre, so it does not
                // stick to the edge of the range. In a chorus the centre is 5, so from step 9 a
                // move of +2 becomes -2 and lands on 7.
                if (cur > center + 3 && m > 0) m = -m;
                if (cur < center - 3 && m < 0) m = -m;
                cur = std::clamp(cur + m, lo, hi);
            }
            steps.push_back(cur);
        }
        return steps;
    }

    // Lead steps count from one octave above rootMidi, so step 0 is rootMidi + 12 and step 7 is
    // rootMidi + 24.
    void AddLeadNote(Composition& c, int si, double beat, double len, int step, float vel,
                     bool accent, bool grace) {
        Event e;
        e.instr = Instr::Lead;
        e.beat = beat;
        e.length = len;
        e.pitch = style_.rootMidi + 12 + StepToSemitone(style_.mode, step);
        e.velocity = vel;
        e.section = si;
        e.accent = accent;
        e.grace = grace;
        c.events.push_back(std::move(e));
    }

    // Writes a phrase of two bars starting at bar `bar`; `cadence` ends it on one long note.
    void EmitPhrase(Composition& c, int si, const Phrase& p, int bar, bool cadence, bool accent) {
        double base = bar * 4.0;
        size_t count = p.slots.size();
        if (cadence) {
            // Keep the first bar of the motif, then land on a long chord tone.
            count = 0;
            while (count < p.slots.size() && p.slots[count] < 8) ++count;
        }
        for (size_t i = 0; i < count; ++i) {
            int slot = p.slots[i];
            int next = i + 1 < p.slots.size() ? p.slots[i + 1] : 16;
            // The last note kept before a cadence would otherwise run up to the motif's next onset
            // and sound into the long note, which starts at slot 8.
            if (cadence) next = std::min(next, 8);
            // At most four eighths, in beats, shortened to 88 percent to leave a gap. A note at
            // slot 3 followed by one at slot 6 lasts 1.32 beats.
            double len = std::min(next - slot, 4) * 0.5 * 0.88;
            float vel = slot % 4 == 0 ? 0.95f : slot % 2 == 0 ? 0.85f : 0.75f;
            bool strong = slot % 4 == 0 && slot > 0;
            // A sixteenth pickup before a strong note now and then (the game thins it out).
            if (strong && rng_.Chance(0.12) && i > 0 && p.slots[i - 1] <= slot - 2) {
                AddLeadNote(c, si, base + slot * 0.5 - 0.25, 0.12, p.steps[i] - 1, 1.0f, false,
                            true);
            }
            AddLeadNote(c, si, base + slot * 0.5, len, p.steps[i], vel, accent && i == 0, false);
        }
        if (cadence) {
            const Section& s = c.sections[static_cast<size_t>(si)];
            int chord = ChordOf(s, bar + 1 - s.startBar);
            int last = count > 0 ? p.steps[count - 1] : 2;
            // Both search the chord of the phrase's second bar, but a verse starts one step lower
            // and so tends to fall. From step 4 over chord 0 a chorus stays on 4, while a verse
            // starts at 3 and ends on 2.
            int target = s.kind == SectionKind::Chorus ? NearestChordTone(last, chord, 0, 9)
                                                       : NearestChordTone(last - 1, chord, -2, 9);
            AddLeadNote(c, si, base + 4.0, 3.2, target, 1.0f, true, false);
        }
    }

    // Writes the melody of a whole section. A chorus uses a higher range than a verse, so it
    // stands out. Intros have no lead, the outro holds one tonic note, and a break gets two long
    // notes per bar.
    void Lead(Composition& c, int si, const Section& s) {
        int lo = s.kind == SectionKind::Chorus ? 1 : -2;
        int hi = s.kind == SectionKind::Chorus ? 10 : 7;
        switch (s.kind) {
            case SectionKind::Intro:
                return;
            case SectionKind::Outro:
                AddLeadNote(c, si, s.startBar * 4.0, 4.0, 7, 1.0f, true, false);
                return;
            case SectionKind::Break: {
                // Long notes: the sliding tiles of the level.
                int cur = 4;
                for (int b = 0; b < s.bars; ++b) {
                    int chord = ChordOf(s, b);
                    for (int half = 0; half < 2; ++half) {
                        cur = NearestChordTone(cur + rng_.Between(-2, 2), chord, 0, 8);
                        AddLeadNote(c, si, (s.startBar + b) * 4.0 + half * 2.0, 1.8, cur, 0.9f,
                                    half == 0 && b == 0, false);
                    }
                }
                return;
            }
            case SectionKind::Verse:
            case SectionKind::Chorus:
                break;
        }
        Phrase motif;
        motif.slots = MotifRhythm(s.kind);
        int start = s.kind == SectionKind::Chorus ? 5 : 2;
        motif.steps = PitchLine(motif.slots, start, s, 0, lo, hi);
        if (s.bars == 4) {
            EmitPhrase(c, si, motif, s.startBar, false, true);
            EmitPhrase(c, si, Vary(motif, s, 2, lo, hi), s.startBar + 2, true, false);
            return;
        }
        // An eight-bar section is motif, variation, motif, variation with cadence. The motif can
        // return unchanged in bar 4 because the chords repeat every four bars and it was fitted to
        // bars 0 and 1. The variation is drawn before the first phrase is written, and both steps
        // use random numbers, so swapping them changes the song.
        Phrase second = Vary(motif, s, 2, lo, hi);
        EmitPhrase(c, si, motif, s.startBar, false, true);
        EmitPhrase(c, si, second, s.startBar + 2, false, false);
        EmitPhrase(c, si, motif, s.startBar + 4, false, false);
        EmitPhrase(c, si, Vary(motif, s, 6, lo, hi), s.startBar + 6, true, false);
    }

    // Same rhythm, the motif's contour moved onto the chords of bars `firstBar`..+1.
    Phrase Vary(const Phrase& m, const Section& s, int firstBar, int lo, int hi) {
        Phrase v;
        v.slots = m.slots;
        // Sometimes drops one onset, but never the first, and only while at least 5 remain.
        if (rng_.Chance(0.3) && v.slots.size() > 5) {
            v.slots.erase(v.slots.begin() + 1 + rng_.Below(static_cast<int>(v.slots.size()) - 1));
        }
        int shift = rng_.Pick(std::vector<int>{1, 2, -1, 3});
        // Finds the motif note each kept slot came from. One forward pass is enough because
        // v.slots is m.slots with at most one entry removed, in the same order.
        size_t j = 0;
        for (size_t i = 0; i < v.slots.size(); ++i) {
            while (j < m.slots.size() && m.slots[j] != v.slots[i]) ++j;
            int base = std::clamp(m.steps[std::min(j, m.steps.size() - 1)] + shift, lo, hi);
            int chord = ChordOf(s, firstBar + v.slots[i] / 8);
            // Only beats one and three are fitted to the new chord; other notes keep the shifted
            // contour. Step 4 shifted by 2 gives 6, which over chord 0 becomes 7 on such a beat
            // and stays 6 elsewhere.
            v.steps.push_back(v.slots[i] % 4 == 0 ? NearestChordTone(base, chord, lo, hi) : base);
        }
        return v;
    }

    SongStyle style_;
    Rng rng_;
    // Chords of the chorus (progB_) and of the other sections (progA_). Run must fill them before
    // it calls a part writer, since ChordOf indexes them unchecked.
    std::vector<int> progA_, progB_;
};

}  // namespace

int64_t Composition::BeatToMs(double beat) const {
    // Times are worked out from the absolute beat, so rounding errors do not add up over the song.
    // At 128 bpm beat 1 is 468.75 ms and becomes 469, while beat 4 is exactly 1875. The tempo must
    // not be zero.
    return static_cast<int64_t>(std::llround(beat * 60000.0 / style.bpm));
}

int64_t Composition::MsToSample(int64_t ms) const {
    return static_cast<int64_t>(
        std::llround(static_cast<double>(ms) * static_cast<double>(kSampleRate) / 1000.0));
}

int64_t Composition::TotalSamples() const {
    // The bar line is rounded to a millisecond while the tail is cut down to whole milliseconds,
    // so both are whole before the conversion to samples.
    int64_t endMs = BeatToMs(totalBars * 4.0) + static_cast<int64_t>(tailSeconds * 1000.0);
    return MsToSample(endMs);
}

Composition Compose(const SongStyle& style) {
    return Composer(style).Run();
}

}  // namespace contentgen
