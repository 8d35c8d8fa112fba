#pragma once
// What the game hears in a song: its tempo and beat grid, its onsets with their strength, its
// loudness and the gain that brings it to the loudness of the built-in songs, and its sections
// by energy. aubio finds onsets, beats and tempo, libebur128 measures loudness; this unit only
// streams the audio through them and tidies their answers.
//
//   auto reader = OpenAudio(path);
//   SongAnalysis a = AnalyzeAudio(*reader, [](double done) { bar.SetFill(done); });
//   std::string json = a.ToJson().dump();     // the cache form; FromJson reads it back
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "music/audio_reader.h"

namespace music {

struct Onset {
    double time = 0;      // seconds from the start of the audio
    float strength = 0;   // 0 to 1, relative to the song's own strong onsets
};

struct Section {
    double start = 0, end = 0;  // seconds
    int energy = 0;             // 0 quiet, 1 middle, 2 loud (relative to the song)
};

struct SongAnalysis {
    // Bumped whenever the analysis changes, so cached answers of an older one are redone.
    static constexpr int kVersion = 1;
    // Integrated loudness of the built-in songs: the mean of the five, measured with
    // `tavorix-tool analyze` (-13.2 to -8.9 LUFS; the 25 generated songs span -13.2 to -8.0).
    // Own songs are played at this loudness.
    static constexpr double kReferenceLufs = -10.4;

    double duration = 0;  // seconds
    int sampleRate = 0, channels = 0;
    double tempo = 0;  // beats per minute
    std::vector<double> beats;
    std::vector<Onset> onsets;
    double loudness = 0;  // LUFS, integrated; -70 or below for silence
    double peak = 0;      // sample peak, linear
    double gainDb = 0;    // playback gain towards kReferenceLufs, never pushing the peak past 1
    std::vector<Section> sections;

    nlohmann::json ToJson() const;
    // Throws std::runtime_error for a form it cannot read or one of another version.
    static SongAnalysis FromJson(const nlohmann::json& j);
};

using Progress = std::function<void(double fraction)>;

// Reads the whole file through the analysers. `cancel`, when set by another thread, stops it
// with ImportError("cancelled"). Throws ImportError for a file that turns out to hold no
// rhythm to play (silence, or too few onsets).
SongAnalysis AnalyzeAudio(AudioReader& reader, const Progress& progress = {},
                          const std::atomic<bool>* cancel = nullptr);

// The gain rule on its own (tests and tools): towards the reference, at most +12 dB and -24 dB,
// and never so loud that the peak clips.
double PlaybackGainDb(double loudness, double peak);

}  // namespace music
