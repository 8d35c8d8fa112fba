#include "data/data_manager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "data/aes_utils.h"
#include "data/game_config.h"
#include "data/row_reader.h"
#include "data/utf8_text.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/settings.h"

namespace tavorix {
namespace {

namespace fs = std::filesystem;

std::string ResourceText(const std::string& fileName) {
    std::optional<std::string> text = engine::Resources::LoadText(fileName);
    if (!text) throw std::runtime_error("resource \"" + fileName + "\" not found");
    return std::move(*text);
}

// The whole text as one JSON array, each top-level element handed to the action in order.
// Nesting past kMaxDepth is refused as the parser meets it, and elements past `maxRows` are
// dropped as soon as they are read, so a hostile file costs no more than the rows it may have.
// Returns how many elements the array held.
size_t ForEachRow(const std::string& text, const DataManager::RowAction& action,
                  size_t maxRows = DataManager::kMaxRows) {
    size_t rows = 0;
    const nlohmann::json::parser_callback_t bound =
        [&rows, maxRows](int depth, nlohmann::json::parse_event_t ev, nlohmann::json&) {
            using E = nlohmann::json::parse_event_t;
            if ((ev == E::array_start || ev == E::object_start) && depth >= DataManager::kMaxDepth)
                throw RowError("the rows nest deeper than " +
                               std::to_string(DataManager::kMaxDepth) + " levels");
            if (depth == 1 && (ev == E::array_end || ev == E::object_end || ev == E::value))
                return ++rows <= maxRows;
            return true;
        };
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text, bound);
    } catch (const nlohmann::json::exception& e) {  // a syntax error or a number out of range
        throw RowError(std::string("not a JSON array of rows: ") + e.what());
    }
    if (!root.is_array()) {
        throw std::runtime_error(std::string("expected a JSON array of rows, found a ") +
                                 root.type_name());
    }
    for (const auto& row : root) action(row);
    return rows;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the file");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read the file");
    return VintrelTools::Utils::DecodeUtf8Lossy(s.str());
}

}  // namespace

void DataManager::LoadConfigData(const std::string& fileName, const RowAction& action) {
    ForEachRow(ResourceText(fileName), action);
}

void DataManager::LoadResourData(const std::string& fileName, const RowAction& action) {
    ForEachRow(ResourceText(fileName), action);
}

void DataManager::LoadResourDataDecrypt(const std::string& fileName, const RowAction& action) {
    const std::string key = GameConfig::aesKey();
    ForEachRow(VintrelTools::AESUtils::AESDecrypt(ResourceText(fileName), key), action);
}

bool DataManager::LoadDecryptDataFromPath(const std::string& filePatch, const RowAction& action,
                                          const std::function<void()>& whole, size_t maxRows) {
    // Both settings are read before the file is touched: a missing or malformed key or IV is a
    // configuration error, reported to the caller, and must not cost a good file.
    const std::string key = GameConfig::aesKey();
    const std::string iv = VintrelTools::AESUtils::AesKeyStr();
    try {
        const size_t rows = ForEachRow(
            VintrelTools::AESUtils::AESDecrypt(ReadTextFile(filePatch), key, iv), action, maxRows);
        if (rows > maxRows)
            engine::LogErrorF(filePatch, ": ", rows, " rows; only the first ", maxRows,
                              " are read");
        if (whole) whole();
        return true;
    } catch (const engine::SettingsError&) {
        throw;  // a row that needed a setting (the content server's address); the file is fine
    } catch (const std::exception& e) {
        std::error_code ec;
        if (fs::exists(filePatch, ec)) {
            fs::remove(filePatch, ec);
            engine::LogErrorF("删除有问题的文件:", filePatch, "  Exception:", e.what());
            if (ec) engine::LogErrorF("cannot delete ", filePatch, ": ", ec.message());
        } else {
            engine::LogErrorF("cannot load ", filePatch, ": ", e.what());
        }
        return false;
    }
}

std::string DataManager::SongRowProblem(const SongData& song) const {
    if (!GetPathListByTitle(song.RandomPath))
        return "song row " + std::to_string(song.LevelID) + " (\"" + song.SongName +
               "\"): its lane profile \"" + song.RandomPath + "\" does not exist";
    return {};
}

void DataManager::OnManagerAwake() {
    LoadDataList();
    SongFavoriteBus::Instance().AddListener(
        DataEvent::Favorite, this,
        [this](engine::Component*, FavoritePayload<SongDataPtr> payload) {
            OnFavorite(std::get<0>(payload), std::get<1>(payload));
        });
}

void DataManager::LoadDataList() {
    songDataList_.reserve(128);
    allSongList_.reserve(64);
    hotSongList_.reserve(16);
    newSongList_.reserve(16);
    favoriteSongList_.reserve(16);

    LoadConfigData(kPathWeightResource,
                   [this](const nlohmann::json& row) { pathDataList_.emplace_back(row); });

    // The built-in list ships with the game: a bad row in it is a build fault and fails loudly.
    auto addBuiltIn = [this](const nlohmann::json& row) {
        SongDataPtr song = SongData::FromRow(row);
        if (!song) return;
        if (std::string problem = SongRowProblem(*song); !problem.empty()) throw RowError(problem);
        songDataList_.push_back(std::move(song));
    };
    // A downloaded list is content from outside: one bad row costs that row, with a log line.
    size_t rowIndex = 0;
    const std::string downloaded = GameConfig::songlistPatch();
    auto addDownloaded = [&](const nlohmann::json& row) {
        const size_t index = rowIndex++;
        try {
            SongDataPtr song = SongData::FromRow(row);
            if (!song) return;
            if (std::string problem = SongRowProblem(*song); !problem.empty())
                throw RowError(problem);
            songDataList_.push_back(std::move(song));
        } catch (const RowError& e) {
            engine::LogErrorF("skipped row ", index, " of ", downloaded, ": ", e.what());
        }
    };
    // Without a song to play the game cannot start: such a list is as good as damaged.
    auto playable = [this] {
        const bool any = std::any_of(songDataList_.begin(), songDataList_.end(), [](const auto& s) {
            return s->Difficulty == SongDifficulty::Normal;
        });
        if (!any) throw RowError("the list has no playable normal song");
    };
    std::error_code ec;
    // A downloaded list replaces the built-in one entirely. One that cannot be used is deleted,
    // and the built-in list serves this start and the next.
    if (fs::exists(downloaded, ec)) {
        if (!LoadDecryptDataFromPath(downloaded, addDownloaded, playable, kMaxSongRows)) {
            songDataList_.clear();
            engine::LogErrorF("the downloaded song list was refused; using the built-in list");
            LoadResourDataDecrypt(GameConfig::songlistLocalPatch, addBuiltIn);
        }
    } else {
        LoadResourDataDecrypt(GameConfig::songlistLocalPatch, addBuiltIn);
    }
    engine::LogInfoF("DataManager: ", songDataList_.size(), " song rows, ", pathDataList_.size(),
                     " path profiles");
}

const std::vector<SongDataPtr>& DataManager::GetAllSongList(const std::string& difficulty) {
    if (!allSongList_.empty()) return allSongList_;
    for (const SongDataPtr& s : songDataList_) {
        if (s->Difficulty != difficulty) continue;
        s->listIndex = static_cast<int32_t>(allSongList_.size());
        allSongList_.push_back(s);
    }
    return allSongList_;
}

const std::vector<SongDataPtr>& DataManager::GetHotSongList() {
    if (!hotSongList_.empty()) return hotSongList_;
    for (const SongDataPtr& s : songDataList_)
        if (s->IsHotSong) hotSongList_.push_back(s);
    return hotSongList_;
}

const std::vector<SongDataPtr>& DataManager::GetNewSongList() {
    if (!newSongList_.empty()) return newSongList_;
    for (const SongDataPtr& s : songDataList_)
        if (s->IsNewSong) newSongList_.push_back(s);
    return newSongList_;
}

const std::vector<SongDataPtr>& DataManager::GetFavoriteSongList() {
    if (favoritesBuilt_ && !favoriteSongList_.empty()) return favoriteSongList_;
    favoriteSongList_.clear();
    for (const SongDataPtr& s : songDataList_)
        if (s->IsFavorite()) favoriteSongList_.push_back(s);
    // The handler inserts by song id, so the list starts in that order too; rows of one song
    // keep their song-list order.
    std::stable_sort(
        favoriteSongList_.begin(), favoriteSongList_.end(),
        [](const SongDataPtr& a, const SongDataPtr& b) { return a->SongID < b->SongID; });
    favoritesBuilt_ = true;
    return favoriteSongList_;
}

void DataManager::OnFavorite(const SongDataPtr& song, bool favorite) {
    // Before the first request the flags are the whole truth: that request builds from them.
    if (!song || !favoritesBuilt_) return;
    auto& list = favoriteSongList_;
    const auto present = std::find(list.begin(), list.end(), song);
    if (!favorite) {
        if (present != list.end()) list.erase(present);
        return;
    }
    if (present != list.end()) return;  // marked twice: listed once
    const auto after = std::find_if(list.begin(), list.end(),
                                    [&](const SongDataPtr& s) { return s->SongID > song->SongID; });
    if (after == list.end()) {
        list.push_back(song);
        engine::LogInfo("add");
    } else {
        list.insert(after, song);
        engine::LogInfo("insert");
    }
}

const std::vector<SongDataPtr>& DataManager::GetLevelListBySongID(int32_t songId) {
    auto it = levelDic_.find(songId);
    if (it != levelDic_.end()) return it->second;
    std::vector<SongDataPtr> rows;
    for (const SongDataPtr& s : songDataList_)
        if (s->SongID == songId) rows.push_back(s);
    for (const SongDataPtr& s : ownSongList_)
        if (s->SongID == songId) rows.push_back(s);
    return levelDic_.emplace(songId, std::move(rows)).first->second;
}

SongDataPtr DataManager::GetLevelDataByLevelID(int32_t levelId) const {
    for (const SongDataPtr& s : songDataList_)
        if (s->LevelID == levelId) return s;
    for (const SongDataPtr& s : ownSongList_)
        if (s->LevelID == levelId) return s;
    return nullptr;
}

void DataManager::SetOwnSongs(std::vector<SongDataPtr> rows) {
    for (const SongDataPtr& s : ownSongList_) levelDic_.erase(s->SongID);
    for (const SongDataPtr& s : rows) levelDic_.erase(s->SongID);
    ownSongList_ = std::move(rows);
}

std::optional<PathData> DataManager::GetPathListByTitle(const std::string& title) const {
    for (const PathData& p : pathDataList_)
        if (p.Title == title) return p;
    return std::nullopt;
}

}  // namespace tavorix
