#pragma once
// The song, level and lane-pattern records of the whole process, and the loaders of the content
// files. Created on first use (an object "DataManager" that persists across scene loads); it
// loads the path weights and the song list once, then answers every question about them.
//
// The page lists hold the same record objects as SongDataList: a best score or favourite flag
// set on a record is seen through every list.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "data/path_data.h"
#include "data/song_data.h"
#include "events/event_manager.h"
#include "events/managers.h"

namespace tavorix {

// The bus of DataEvent::Favorite: (song record, favourite).
using SongFavoriteBus = FavoriteBus<SongDataPtr>;

class DataManager : public SelfCreatingManager<DataManager> {
public:
    static constexpr const char* kName = "DataManager";
    static constexpr const char* kPathWeightResource = "GameData/PathWeight";

    // Called once per top-level element of a content file, in order. Throwing abandons the load.
    using RowAction = std::function<void(const nlohmann::json& row)>;

    // ---- Loaders -------------------------------------------------------------------------------
    // The built-in text resource (a resource path without extension), plain JSON. Failures (a
    // missing resource, bad JSON, a row the action rejects) propagate. The two are the same.
    static void LoadConfigData(const std::string& fileName, const RowAction& action);
    static void LoadResourData(const std::string& fileName, const RowAction& action);
    // The built-in resource, decrypted with the data-file key first. Failures propagate.
    static void LoadResourDataDecrypt(const std::string& fileName, const RowAction& action);
    // A downloaded file at an absolute path, decrypted, then parsed; `whole`, when given, runs
    // after the last row and may refuse the file as a whole by throwing. A damaged file
    // (unreadable, not decryptable, not a JSON array, a row the action rejects, refused by
    // `whole`) ends the load, keeps the rows already delivered, and is deleted with an error
    // line; false tells the caller so. A missing or unusable setting (the key or the IV source
    // bytes) is not the file's fault: it propagates and the file stays.
    // Rows past `maxRows` are left out with one log line, never built.
    static bool LoadDecryptDataFromPath(const std::string& filePatch, const RowAction& action,
                                        const std::function<void()>& whole = {},
                                        size_t maxRows = kMaxRows);

    // Bounds on a content file's JSON: rows are arrays of plain values, so nothing needs more
    // than a few levels; a level of a long song has some thousands of notes.
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxRows = 200'000;
    // A song list (normal or daily): a few hundred songs of a few levels each. Every row costs
    // three preference reads at start, so a list must not hold a hundred thousand.
    static constexpr size_t kMaxSongRows = 10'000;

    // Why a song row cannot be played although it reads cleanly (its lane profile does not
    // exist), or empty text. Song-list loaders skip or refuse such rows.
    std::string SongRowProblem(const SongData& song) const;

    // ---- Page lists (built once, on first request) -------------------------------------------
    // The rows of one difficulty, numbered through listIndex. Built on the first call; later
    // calls return that list whatever they ask for (every caller asks for "normal").
    const std::vector<SongDataPtr>& GetAllSongList(const std::string& difficulty);
    const std::vector<SongDataPtr>& GetHotSongList();
    const std::vector<SongDataPtr>& GetNewSongList();
    // Every favourite row in ascending SongID order. The first request builds it from the
    // records' flags (favourite changes made before it are in the flags already); from then on
    // the favourite handler keeps it in step.
    const std::vector<SongDataPtr>& GetFavoriteSongList();

    // ---- Lookups --------------------------------------------------------------------------------
    // The rows of one song in song-list order (index 0 is its normal level); an id without rows
    // gives an empty list, the same object on every call.
    const std::vector<SongDataPtr>& GetLevelListBySongID(int32_t songId);
    // The first row with that level id, or null.
    SongDataPtr GetLevelDataByLevelID(int32_t levelId) const;
    // ---- The player's own songs ----------------------------------------------------------------
    // Replaces the own-song rows (the music library hands them over after every change). They
    // are found by the lookups above and never listed on the song list's pages.
    void SetOwnSongs(std::vector<SongDataPtr> rows);
    const std::vector<SongDataPtr>& OwnSongList() const { return ownSongList_; }

    // The first profile with exactly that title, or nothing.
    std::optional<PathData> GetPathListByTitle(const std::string& title) const;

    // ---- Read accessors ---------------------------------------------------------------------
    const std::vector<SongDataPtr>& SongDataList() const { return songDataList_; }
    const std::vector<PathData>& PathDataList() const { return pathDataList_; }
    const std::vector<SongDataPtr>& AllSongList() const { return allSongList_; }
    const std::vector<SongDataPtr>& HotSongList() const { return hotSongList_; }
    const std::vector<SongDataPtr>& NewSongList() const { return newSongList_; }
    const std::vector<SongDataPtr>& FavoriteSongList() const { return favoriteSongList_; }
    const std::map<int32_t, std::vector<SongDataPtr>>& LevelDic() const { return levelDic_; }

protected:
    void OnManagerAwake() override;

private:
    void LoadDataList();
    void OnFavorite(const SongDataPtr& song, bool favorite);

    std::vector<SongDataPtr> songDataList_;
    std::vector<PathData> pathDataList_;
    std::vector<SongDataPtr> allSongList_;
    std::vector<SongDataPtr> hotSongList_;
    std::vector<SongDataPtr> newSongList_;
    std::vector<SongDataPtr> favoriteSongList_;
    bool favoritesBuilt_ = false;
    std::map<int32_t, std::vector<SongDataPtr>> levelDic_;
    std::vector<SongDataPtr> ownSongList_;
};

}  // namespace tavorix
