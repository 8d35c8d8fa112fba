// analyze and import: the player's own songs. analyze prints what the game hears in an audio
// file (tempo, beats, onsets, loudness), and with --truth scores the onsets against known ones;
// import turns files or folders into levels in a data folder.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/tool/command.h"
#include "app/tool/tool_io.h"
#include "music/analysis.h"
#include "music/audio_reader.h"
#include "music/evaluation.h"
#include "music/own_library.h"
#include "engine/paths.h"

namespace tavorix::tool {
namespace {

// ---- analyze ------------------------------------------------------------------------------------

int RunAnalyze(const Args& args) {
    // Main has checked the operand count against the registration before it calls run, so
    // operands[0] exists here.
    const std::string& path = args.operands[0];
    music::SongAnalysis a;
    try {
        // Opening and analyzing share one try block, so an ImportError from either step becomes a
        // ToolError that names the file, and Main's caller turns that into one stderr line and
        // exit status 1.
        auto reader = music::OpenAudio(path);
        a = music::AnalyzeAudio(*reader);
    } catch (const music::ImportError& e) {
        throw ToolError(path + ": " + e.what());
    }
    // An ordered_json keeps its keys in the order they are first assigned, so the order of the
    // assignments below is the order of the printed fields.
    nlohmann::ordered_json out;
    out["tempo"] = a.tempo;
    out["beats"] = a.beats;
    // The two arrays are filled in step: entry i of "onsetStrength" belongs to entry i of
    // "onsets". Keep both pushes together in the loop.
    nlohmann::json onsets = nlohmann::json::array(), strength = nlohmann::json::array();
    for (const music::Onset& o : a.onsets) {
        onsets.push_back(o.time);
        strength.push_back(o.strength);
    }
    out["onsets"] = onsets;
    out["onsetStrength"] = strength;
    out["loudness"] = a.loudness;
    out["gainDb"] = a.gainDb;
    out["duration"] = a.duration;
    out["sampleRate"] = a.sampleRate;
    out["channels"] = a.channels;
    nlohmann::ordered_json secs = nlohmann::ordered_json::array();
    for (const music::Section& s : a.sections)
        secs.push_back({{"start", s.start}, {"end", s.end}, {"energy", s.energy}});
    out["sections"] = secs;

    // The truth file is read only after the analysis, but nothing has been printed yet, so a bad
    // truth file ends the command with an error and no partial JSON.
    if (std::optional<std::string> truthPath = args.Value("--truth")) {
        nlohmann::json truth;
        try {
            truth = nlohmann::json::parse(ReadFileOrThrow(*truthPath));
        } catch (const nlohmann::json::exception& e) {
            throw ToolError(*truthPath + ": not JSON: " + e.what());
        }
        // The order of these tests matters: on a non-const JSON value, operator[] throws for an
        // array and inserts a null for a missing key, so the object and key checks must come
        // first.
        if (!truth.is_object() || !truth.contains("onsets") || !truth["onsets"].is_array())
            throw ToolError(*truthPath + ": expected an object with \"onsets\" (seconds)");
        std::vector<double> t;
        for (const auto& x : truth["onsets"]) {
            // Whole numbers pass as well: [1, 2.5] becomes 1.0 and 2.5, while the text "1" is
            // refused.
            if (!x.is_number()) throw ToolError(*truthPath + ": an onset that is not a number");
            t.push_back(x.get<double>());
        }
        std::vector<double> d;
        for (const music::Onset& o : a.onsets) d.push_back(o.time);
        // The detected times go first and the known ones second. The tolerance 0.05 is in seconds,
        // the 50 ms named in the help text.
        const music::OnsetScore s = music::ScoreOnsets(d, t, 0.05);
        nlohmann::ordered_json score;
        score["truth"] = s.truth;
        score["detected"] = s.detected;
        score["matched"] = s.matched;
        score["precision"] = s.precision;
        score["recall"] = s.recall;
        score["fMeasure"] = s.f;
        // The tempo is optional: when it is absent or not a number, both tempo fields are left out
        // and the onset score still stands.
        if (truth.contains("tempo") && truth["tempo"].is_number()) {
            const double bpm = truth["tempo"].get<double>();
            score["trueTempo"] = bpm;
            score["tempoWithin4Percent"] = music::TempoMatches(a.tempo, bpm);
        }
        out["score"] = score;
    }
    // The lists are dropped last, and the score was computed from a.onsets rather than from this
    // JSON, so --summary never changes the score.
    if (args.Flag("--summary")) {
        out.erase("beats");
        out.erase("onsets");
        out.erase("onsetStrength");
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

const CommandRegistration analyze({
    .name = "analyze",
    .operands = "FILE",
    .summary = "print the tempo, beats, onsets and loudness of an audio file as JSON",
    .valueOptions = {"--truth"},
    .flagOptions = {"--summary"},
    .minOperands = 1,
    .maxOperands = 1,
    .run = RunAnalyze,
    .details = "  --truth FILE   score the onsets against {\"onsets\": [seconds], \"tempo\": BPM}:\n"
               "                 precision, recall and F-measure at +-50 ms, tempo within 4 %\n"
               "  --summary      leave the beat and onset lists out\n"
               "FILE is MP3, OGG Vorbis, FLAC or WAV. Times are seconds, tempo beats per minute, "
               "loudness LUFS (EBU R128 integrated), gainDb the playback gain to the built-in "
               "songs' loudness.",
});

// ---- import -------------------------------------------------------------------------------------

int RunImport(const Args& args) {
    // Start-up comes first because it applies the common options, and DataDir() on the next line
    // has to answer with the folder chosen by --data-dir.
    StartEngine({.openPrefs = true, .openLogFile = false});
    music::OwnLibrary library(engine::DataDir());
    library.Load();
    int added = 0, known = 0, skipped = 0;
    nlohmann::ordered_json songs = nlohmann::ordered_json::array();
    for (const std::string& path : args.operands) {
        // One operand can give several results, since a folder is imported file by file; the
        // counters therefore count results, not operands.
        for (const music::ImportResult& r : library.ImportPath(path)) {
            std::fprintf(r.status == music::ImportResult::Status::Skipped ? stderr : stdout, "%s\n",
                         r.Line().c_str());
            // Skipped results leave the loop here, before r.song is dereferenced below.
            if (r.status == music::ImportResult::Status::Skipped) {
                ++skipped;
                continue;
            }
            // The conditional yields one of the two counters itself, not a copy, so the increment
            // lands on it. Whatever is neither Skipped nor Added counts as known.
            ++(r.status == music::ImportResult::Status::Added ? added : known);
            const music::OwnSong& s = *r.song;
            // Level ids are the song id plus a fixed offset per mode: song 7 gives 1007 for
            // normal, 2007 for hard and 4007 for endless. Known songs are listed as well as added
            // ones.
            songs.push_back({{"id", s.Stem()},
                             {"title", s.title},
                             {"artist", s.artist},
                             {"tempo", s.bpm},
                             {"duration", s.duration},
                             {"gainDb", s.gainDb},
                             {"levels",
                              {{"normal", 1000 + s.songId},
                               {"hard", 2000 + s.songId},
                               {"endless", 4000 + s.songId}}},
                             {"notes", {{"normal", s.normalNotes}, {"hard", s.hardNotes}}}});
        }
    }
    nlohmann::ordered_json out;
    out["added"] = added;
    out["known"] = known;
    out["skipped"] = skipped;
    out["songs"] = songs;
    // The per-file lines went to stdout too, so a script that wants the summary has to take the
    // last line.
    std::printf("%s\n", out.dump().c_str());
    // Fails only when something was skipped and nothing succeeded: 2 skipped and 0 others gives 1,
    // 2 skipped and 1 known gives 0, and a run with no results at all gives 0.
    return skipped > 0 && added + known == 0 ? 1 : 0;
}

// The limit of 64 applies to the operands on the command line, not to the files found inside a
// folder.
const CommandRegistration import({
    .name = "import",
    .operands = "FILE|DIR...",
    .summary = "turn audio files (or every file under folders) into own-song levels",
    .minOperands = 1,
    .maxOperands = 64,
    .run = RunImport,
    .details = "  --data-dir DIR   the player's data folder (a common option)\n"
               "Prints one line per file (added, already in the list, or skipped and why; "
               "skipped lines go to standard error), then a JSON summary with each song's "
               "level ids, which `simulate --level-id` plays. Exit 1 when nothing could be "
               "imported.",
});

}  // namespace
}  // namespace tavorix::tool
