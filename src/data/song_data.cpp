/*
 * Turns one positional row of the song table into a SongData and keeps the player's score, stars
 * and favourite flag for that level. ReadRow checks a whole row into a Fields value, and only then
 * does the constructor move it into the object and load the saved record from Prefs by LevelID.
 * The setters update the cached member and Prefs together, so the getters need no lookup;
 * SetFavorite also tells the observers on the favourite bus.
 */
#include "data/song_data.h"

#include "data/player_keys.h"

#include <cctype>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/note_data.h"
#include "data/row_reader.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"

namespace tavorix {

// A plain holder between reading and construction: ReadRow fills it, and the private constructor
// moves its strings out.
struct SongData::Fields {
    int32_t LevelID = 0;
    std::string SongName, Artist, Difficulty, UnlockType;
    int32_t UnlockNum = 0;
    std::string SongUrl;
    int32_t HP = 0;
    std::string ImgUrl, RandomPath;
    float SongBPM = 0;
    int32_t StartTime = 0, EndTime = 0;
    std::vector<std::string> DifficultyType;
    bool IsHotSong = false, IsNewSong = false;
    float Speed = 1.0f;
};

namespace {

bool HasScheme(const std::string& url) {
    // scheme = letter *( letter / digit / "+" / "-" / "." ) ":"
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (size_t i = 1; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == ':') return true;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

}  // namespace

std::string ResolveContentUrl(const std::string& url) {
    // An empty address stays empty, so a blank field does not turn into the address of the content
    // root.
    if (url.empty() || HasScheme(url)) return url;
    return GameConfig::ContentUrl(url);
}

SongData::SongData()
    : SongID(0),
      LevelID(0),
      UnlockNum(0),
      HP(0),
      SongBPM(0),
      StartTime(0),
      EndTime(0),
      IsHotSong(false),
      IsNewSong(false),
      Speed(1.0f) {}

SongData::Fields SongData::ReadRow(const nlohmann::json& row) {
    const RowReader r(row, "song row");
    // Positions 0 to 16 are read below; further ones are ignored.
    if (r.Size() < 17) {
        throw RowError("song row: expected 17 positions, found " + std::to_string(r.Size()));
    }
    SongData::Fields f;
    f.LevelID = r.Int(0, "LevelID");
    f.SongName = r.Text(1, "SongName");
    if (const std::string problem = engine::FileNameProblem(f.SongName, kLongestFileSuffix);
        !problem.empty()) {
        // The quoted name is cut at 64 bytes, which can split a UTF-8 character. The replace
        // handler keeps dump() from throwing on that, so the intended error is the one that gets
        // out.
        throw UnsafeSongNameError(
            "song row " + std::to_string(f.LevelID) + ": song name " +
            nlohmann::json(f.SongName.size() > 64 ? f.SongName.substr(0, 64) + "..." : f.SongName)
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
            " is not a safe file name: " + problem);
    }
    f.Artist = r.Text(2, "Artist");
    f.Difficulty = r.Text(3, "Difficulty");
    f.UnlockType = r.Text(4, "UnlockType");
    f.UnlockNum = r.IntOr(5, "UnlockNum", 0);
    f.SongUrl = r.Text(6, "SongUrl");
    f.HP = r.Int(7, "HP");
    f.ImgUrl = r.Text(8, "ImgUrl");
    f.RandomPath = r.Text(9, "RandomPath");
    f.SongBPM = r.Float(10, "SongBPM");
    f.StartTime = r.Int(11, "StartTime");
    f.EndTime = r.Int(12, "EndTime");
    // Written as a negated range so that a NaN would be refused too. The message quotes the row's
    // own text instead of the parsed float.
    if (!(f.SongBPM >= kMinBpm && f.SongBPM <= kMaxBpm))
        throw RowError("song row " + std::to_string(f.LevelID) + ": position 10 (SongBPM) " +
                       r.Text(10, "SongBPM") + " is not a tempo from " +
                       std::to_string(int(kMinBpm)) + " to " + std::to_string(int(kMaxBpm)) +
                       " beats per minute");
    if (f.StartTime < 0 || f.EndTime <= f.StartTime || f.EndTime > NoteData::kMaxTimeMs)
        throw RowError("song row " + std::to_string(f.LevelID) + ": StartTime " +
                       std::to_string(f.StartTime) + " and EndTime " + std::to_string(f.EndTime) +
                       " ms are not a song of up to " + std::to_string(NoteData::kMaxTimeMs) +
                       " ms (the end must come after the start)");
    f.DifficultyType = SplitText(r.Text(13, "DifficultyType"), ';');
    // Only the exact text "1" sets the flag. The number 1 and the string "1" both do, but a JSON
    // true reads as "true" and leaves it false.
    f.IsHotSong = r.Text(14, "IsHotSong") == "1";
    f.IsNewSong = r.Text(15, "IsNewSong") == "1";
    f.Speed = r.FloatOr(16, "Speed", 1.0f);
    // Resolved last: only a row that read cleanly needs the content server's address.
    f.SongUrl = ResolveContentUrl(f.SongUrl);
    f.ImgUrl = ResolveContentUrl(f.ImgUrl);
    return f;
}

// ReadRow finishes before any member is initialised, so a bad row throws without touching Prefs.
SongData::SongData(const nlohmann::json& row) : SongData(FromFields{}, ReadRow(row)) {}

SongData::SongData(FromFields, Fields&& f)
    : SongID(f.LevelID % 1000),
      LevelID(f.LevelID),
      SongName(std::move(f.SongName)),
      Artist(std::move(f.Artist)),
      Difficulty(std::move(f.Difficulty)),
      UnlockType(std::move(f.UnlockType)),
      UnlockNum(f.UnlockNum),
      SongUrl(std::move(f.SongUrl)),
      HP(f.HP),
      ImgUrl(std::move(f.ImgUrl)),
      RandomPath(std::move(f.RandomPath)),
      SongBPM(f.SongBPM),
      StartTime(f.StartTime),
      EndTime(f.EndTime),
      DifficultyType(std::move(f.DifficultyType)),
      IsHotSong(f.IsHotSong),
      IsNewSong(f.IsNewSong),
      Speed(f.Speed) {
    levelScore_ = engine::Prefs::GetInt(LevelScoreKey(LevelID), 0);
    levelStar_ = engine::Prefs::GetInt(LevelStarKey(LevelID), 0);
    isFavorite_ = engine::Prefs::GetInt(IsFavoriteKey(LevelID), 0) == 1;
}

// Only an unsafe song name is turned into null, which the caller must expect. A RowError, such as
// the one for a short row, passes through to the caller.
std::shared_ptr<SongData> SongData::FromRow(const nlohmann::json& row) {
    try {
        return std::make_shared<SongData>(row);
    } catch (const UnsafeSongNameError& e) {
        engine::LogErrorF("skipped ", e.what());
        return nullptr;
    }
}

std::string SongData::LevelScoreKey(int32_t levelId) {
    return PlayerPrefsKeys::LevelScore(levelId);
}
std::string SongData::LevelStarKey(int32_t levelId) {
    return PlayerPrefsKeys::LevelStar(levelId);
}
std::string SongData::IsFavoriteKey(int32_t levelId) {
    return PlayerPrefsKeys::IsFavorite(levelId);
}

// Reads again what the constructor cached, for when Prefs has changed by another route than the
// setters. It posts no notification, even if the favourite flag differs.
void SongData::ReloadRecord() {
    levelScore_ = engine::Prefs::GetInt(LevelScoreKey(LevelID), 0);
    levelStar_ = engine::Prefs::GetInt(LevelStarKey(LevelID), 0);
    isFavorite_ = engine::Prefs::GetInt(IsFavoriteKey(LevelID), 0) == 1;
}

// Stores the score as given, even when it is lower than the old one; keeping a best score is up to
// the caller.
void SongData::SetLevelScore(int32_t score) {
    levelScore_ = score;
    engine::Prefs::SetInt(LevelScoreKey(LevelID), score);
}

void SongData::SetLevelStar(int32_t star) {
    levelStar_ = star;
    engine::Prefs::SetInt(LevelStarKey(LevelID), star);
}

// The member and Prefs are both written before the notification, so an observer that reads either
// sees the new flag. The payload's song pointer is null if this object is not owned by a
// shared_ptr.
void SongData::SetFavorite(bool flag) {
    isFavorite_ = flag;
    engine::Prefs::SetInt(IsFavoriteKey(LevelID), flag ? 1 : 0);
    // The data manager is the sender; when there is none yet, nobody keeps a favourites list
    // and the flag alone is the truth (creating one here would load all content from a setter).
    SongFavoriteBus::Instance().PostNotification(
        DataEvent::Favorite, DataManager::InstanceIfExists(),
        FavoritePayload<SongDataPtr>{weak_from_this().lock(), flag});
}

nlohmann::ordered_json SongData::ToJson() const {
    return nlohmann::ordered_json{
        {"SongID", SongID},
        {"LevelID", LevelID},
        {"SongName", SongName},
        {"Artist", Artist},
        {"Difficulty", Difficulty},
        {"UnlockType", UnlockType},
        {"UnlockNum", UnlockNum},
        {"SongUrl", SongUrl},
        {"HP", HP},
        {"ImgUrl", ImgUrl},
        {"RandomPath", RandomPath},
        {"SongBPM", SongBPM},
        {"StartTime", StartTime},
        {"EndTime", EndTime},
        {"DifficultyType", DifficultyType},
        {"IsHotSong", IsHotSong},
        {"IsNewSong", IsNewSong},
        {"Speed", Speed},
        {"LevelScore", levelScore_},
        {"LevelStar", levelStar_},
        {"IsFavorite", isFavorite_},
        {"isDailySong", isDailySong},
        {"listIndex", listIndex},
        {"isAd", isAd},
    };
}

}  // namespace tavorix
