#pragma once
// A song-and-difficulty row of the song list or the daily song list. Records are shared: the
// data manager's lists, the menus and the run hold the same objects, so a best score set
// anywhere is seen everywhere.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavorix {

// Texts compared with SongData::Difficulty.
struct SongDifficulty {
    static constexpr const char* Normal = "normal";
    static constexpr const char* Hard = "hard";
    static constexpr const char* Expert = "online";  // the same text as Online
    static constexpr const char* Endless = "endless";
    static constexpr const char* Online = "online";
};

// Texts compared with SongData::UnlockType.
struct SongUnlockType {
    static constexpr const char* Star = "star";
    static constexpr const char* Coin = "coin";
    static constexpr const char* Video = "video";
    static constexpr const char* ClearHard = "clearHard";
};

// A song name becomes part of file paths (audio, level file); a row whose name is not a safe
// file name is refused with this error, which song-list loaders treat as "skip this row".
class UnsafeSongNameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SongData : public std::enable_shared_from_this<SongData> {
public:
    // The longest suffix a song name gets in a file name (the level note file "NAME-hard.json";
    // the audio is "NAME.mp3"): a name that would make a file name longer than the file system
    // holds is refused with the rest.
    static constexpr const char* kLongestFileSuffix = "-hard.json";
    // Tempos a run can be played at: the run speed, the note filter and every flight time follow
    // from the tempo, so 0 stalls a run and absurd tempos make it unplayable.
    static constexpr float kMinBpm = 30.0f;
    static constexpr float kMaxBpm = 300.0f;

    // An empty record with Speed 1 (placeholders, such as promotion entries of the song list).
    SongData();
    // A song row of 17 positions. Throws RowError for a bad row (a tempo outside kMinBpm to
    // kMaxBpm, a StartTime below 0, an EndTime not after StartTime or past
    // NoteData::kMaxTimeMs among them) and UnsafeSongNameError for a
    // name that must not become a file name. A relative SongUrl or ImgUrl is resolved against
    // the content server ("contentServerUrl" setting). Reads the three per-level preferences.
    explicit SongData(const nlohmann::json& row);

    // The loader's way in: the record, or null (with an error log line) when the row's song
    // name is unsafe. Other row errors propagate.
    static std::shared_ptr<SongData> FromRow(const nlohmann::json& row);

    // Read from the row; fixed once built.
    const int32_t SongID;   // LevelID modulo 1000; the difficulty rows of a song share it
    const int32_t LevelID;  // this song-and-difficulty row; key of the per-level preferences
    const std::string SongName;
    const std::string Artist;
    const std::string Difficulty;  // a SongDifficulty text
    const std::string UnlockType;  // a SongUnlockType text
    const int32_t UnlockNum;       // stars or coins needed
    const std::string SongUrl;     // absolute address of the song audio
    const int32_t HP;              // carried
    const std::string ImgUrl;      // absolute address of the cover picture
    const std::string RandomPath;  // Title of the lane-pattern profile
    const float SongBPM;
    const int32_t StartTime;                        // ms
    const int32_t EndTime;                          // ms
    const std::vector<std::string> DifficultyType;  // carried
    const bool IsHotSong;
    const bool IsNewSong;
    const float Speed;  // carried

    // Set by other parts of the game after construction.
    bool isDailySong = false;  // a row of the daily song list
    int32_t listIndex = 0;     // position among the "normal" rows (the data manager sets it)
    bool isAd = false;         // a promotion placeholder that carries no song
    // A song of the player's own music (the music library makes these rows): listed on its own
    // tab, never on the pages of the song list. Its level note file is levelFile (the stem, in
    // the data folder's "Level/"), one per difficulty; empty means SongName + "-hard".
    bool isOwnSong = false;
    std::string levelFile;
    std::string audioFile;  // an own song's audio: the player's file, wherever it lies
    std::string coverFile;  // an own song's cover picture (a PNG in the data folder)
    std::string contentHash;      // an own song's file hash (its id in the music library)
    float playbackGainDb = 0.0f;  // an own song plays this much louder (or softer, below 0)
    // Rows of the "My music" tab that are no song yet: the import row, and a file on its way in
    // (importJob: its job in the music service).
    bool ownImportRow = false;
    int importJob = -1;

    // Backed by the preference store; the setters write through at once.
    int32_t LevelScore() const { return levelScore_; }
    int32_t LevelStar() const { return levelStar_; }
    bool IsFavorite() const { return isFavorite_; }
    void SetLevelScore(int32_t score);
    void SetLevelStar(int32_t star);
    // Reads the best score, stars and favourite flag again from the preference store (another
    // store has come in, see player/scratch_record.h).
    void ReloadRecord();
    // Writes the flag and posts DataEvent::Favorite with (this record, flag); the data manager
    // keeps its favourites list in step.
    void SetFavorite(bool flag);

    // The preference keys of a level.
    static std::string LevelScoreKey(int32_t levelId);
    static std::string LevelStarKey(int32_t levelId);
    static std::string IsFavoriteKey(int32_t levelId);

    // The field name -> value view (the song list's field names), for tools and logs.
    nlohmann::ordered_json ToJson() const;

private:
    struct Fields;
    struct FromFields {};  // keeps this constructor out of overload sets that take a row
    static Fields ReadRow(const nlohmann::json& row);
    SongData(FromFields, Fields&& f);
    int32_t levelScore_ = 0;
    int32_t levelStar_ = 0;
    bool isFavorite_ = false;
};

using SongDataPtr = std::shared_ptr<SongData>;

// An address as the song list gives it: absolute addresses (with a scheme) stay as they are,
// others are taken relative to the content server; empty text stays empty.
std::string ResolveContentUrl(const std::string& url);

}  // namespace tavorix
