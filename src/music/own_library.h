#pragma once
// The player's own songs: the catalogue of imported songs in the data folder, and the road from
// an audio file to playable levels. Each song is known by the SHA-256 of its file, so a file
// renamed or moved is the same song with the same scores; a song removed from the list keeps its
// number (its files go), and comes back with its scores when imported again.
//
// Import is two steps so the slow one can run on a worker thread:
//   PreparedSong p = OwnLibrary::Prepare(path, dataDir, progress);   // any thread: reads,
//        // analyses (once per hash: the answer is cached), makes the levels and the cover
//   ImportResult r = library.Commit(std::move(p));                     // the owner's thread
//   library.Register();                     // the data manager lists the rows (main thread)
// ImportPath does both for a file or a whole folder (the tool's way).
//
// Files in the data folder: "MyMusic/library.json" (the catalogue), "MyMusic/analysis/ID.json"
// (the cached analysis), "MyMusic/covers/ID.png"; the levels "my-ID-normal.json" and
// "my-ID-hard.json" (encrypted like downloaded levels) go to the levels folder of the cache,
// where the run reads levels, and are made again from the analysis when the cache was emptied.
// ID is the first 16 hex digits of the hash. Song ids 600 to 999 are the own songs' (levels 1000 +
// id normal, 2000 + id hard, 4000 + id endless).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/song_data.h"
#include "music/analysis.h"
#include "music/audio_reader.h"

namespace music {

struct OwnSong {
    std::string hash;  // SHA-256 of the file, 64 hex digits
    int songId = 0;    // 600 to 999
    std::string title, artist;
    std::string source;  // the file as last imported
    double duration = 0;
    float bpm = 120;
    double gainDb = 0;
    int normalNotes = 0, hardNotes = 0;
    bool embeddedCover = false;
    bool removed = false;

    std::string Stem() const { return "my-" + hash.substr(0, 16); }
};

struct PreparedSong {
    OwnSong song;
    std::string normalLevel, hardLevel;  // plain level text
    std::vector<uint8_t> coverPng;
};

struct ImportResult {
    enum class Status { Added, Known, Skipped };
    std::string path;
    Status status = Status::Skipped;
    std::string reason;  // why it was skipped
    std::optional<OwnSong> song;
    // One line for the import screen and the log: "added: Title (path)", "skipped: path: why".
    std::string Line() const;
};

class OwnLibrary {
public:
    static constexpr int kFirstSongId = 600, kLastSongId = 999;
    static constexpr const char* kFolder = "MyMusic";

    explicit OwnLibrary(std::string dataDir);

    // Reads the catalogue; a damaged one is set aside (library.json.damaged) with an error line
    // and the list starts empty. Levels and caches of a song stay and are found again on import.
    void Load();
    const std::vector<OwnSong>& Songs() const { return songs_; }
    const OwnSong* Find(const std::string& hashOrStem) const;

    static std::string HashFile(const std::string& path);  // throws ImportError
    // The slow step; safe on any thread, touches only this song's own files.
    static PreparedSong Prepare(const std::string& path, const std::string& dataDir,
                                const Progress& progress = {},
                                const std::atomic<bool>* cancel = nullptr,
                                const AudioLimits& limits = {});
    ImportResult Commit(PreparedSong prepared);
    // A file or a folder (every file under it, in name order), both steps each.
    std::vector<ImportResult> ImportPath(const std::string& path, const Progress& progress = {});
    // Off the list, with its levels, its cached analysis and its cover; its number stays, so a
    // later import of the same file brings its scores back.
    bool Remove(const std::string& hashOrStem);

    // The rows the run plays: normal, hard and endless for every song on the list.
    std::vector<tavorix::SongDataPtr> SongRows() const;
    // Hands SongRows() to the data manager.
    void Register() const;
    // The saved list of a data folder, read and handed to the data manager (a run or a replay
    // started without the game's menus finds the own songs by their level ids).
    static void RegisterSaved(const std::string& dataDir);

    std::string CoverPath(const OwnSong& s) const;
    static std::string LevelFileStem(const OwnSong& s, bool hard);

private:
    static void WriteLevels(const OwnSong& s, const std::string& normal, const std::string& hard);
    // Levels missing from the cache folder (emptied by the desktop) made again from the
    // analyses.
    void RestoreLevels() const;
    void Save() const;
    int FreeSongId() const;
    std::string dataDir_;
    std::vector<OwnSong> songs_;
};

}  // namespace music
