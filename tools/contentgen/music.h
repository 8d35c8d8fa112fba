#pragma once
// A song as the content build writes it: its sections, its note events and the audio they make.
// The level note file is written from the same events, so every tile sits on a sound.
#include <cstdint>
#include <string>
#include <vector>

namespace contentgen {

enum class Mode { Major, Minor, Dorian, Mixolydian };
enum class LeadTimbre { SawLead, SquarePluck, Bell, String };
enum class DrumStyle { FourFloor, Backbeat, HalfTime, Breakbeat };
enum class SectionKind { Intro, Verse, Chorus, Break, Outro };

// What the composer needs to know about a song.
struct SongStyle {
    double bpm = 120;
    double lengthSeconds = 90;  // target; the real length follows the bar grid
    int rootMidi = 57;          // tonic of the lead's lower octave is rootMidi + 12
    Mode mode = Mode::Major;
    LeadTimbre lead = LeadTimbre::SawLead;
    DrumStyle drums = DrumStyle::Backbeat;
    uint64_t seed = 1;
    bool menuLoop = false;  // the menu music: no intro count, no outro, loops cleanly
    bool eighthRuns = false;  // choruses run on straight eighths (long runs of half-beat tiles)
};

enum class Instr { Kick, Snare, Clap, HatClosed, HatOpen, Crash, Bass, Pad, Lead };

struct Event {
    Instr instr = Instr::Kick;
    double beat = 0;    // start, in beats from the start of the audio
    double length = 0;  // in beats (melodic instruments)
    int pitch = 0;      // MIDI note (melodic instruments)
    float velocity = 1.0f;
    std::vector<int> chord;  // pad voicing
    int section = 0;         // index into Composition::sections
    bool accent = false;     // lead: first note of a phrase, cadence note and the like
    bool grace = false;      // lead: a short pickup a sixteenth before a strong note
};

struct Section {
    SectionKind kind = SectionKind::Verse;
    int startBar = 0;
    int bars = 8;
};

struct Composition {
    SongStyle style;
    std::vector<Section> sections;
    std::vector<Event> events;  // sorted by beat, then instrument
    int totalBars = 0;
    double tailSeconds = 2.5;  // ring-out after the last bar

    // Every onset of the song falls on a whole millisecond, the grid the level file uses.
    int64_t BeatToMs(double beat) const;
    int64_t MsToSample(int64_t ms) const;
    int64_t TotalSamples() const;
};

Composition Compose(const SongStyle& style);

// Renders the mono mix at kSampleRate, peak-normalised.
std::vector<float> Render(const Composition& song);

}  // namespace contentgen
