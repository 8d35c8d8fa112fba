/*
 * Keeps a packed save file in step with the live player record and with the copy on the game
 * server. Start numbers and writes a fresh save; a sync then logs in if no account id is known,
 * fetches the server's copy and compares versions, ending in a merge into the device, an upload or
 * no change. The save file is the device's side of that comparison and the source of the upload,
 * so it has to be written before a sync runs. finishedSteps goes up once where each chain of
 * requests ends.
 */
#include "player/save_manager.h"

#include <algorithm>
#include <climits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "data/data_manager.h"
#include "data/player_keys.h"
#include "data/song_data.h"
#include "engine/file_utils.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "player/http_sever.h"
#include "player/player_local_data.h"

namespace tavorix {
namespace {

using Keys = PlayerPrefsKeys;
using VintrelTools::ZipUtils;

// Both keys must agree: a "true" flag without an id does not count as signed in.
bool SignedIn() {
    return engine::Prefs::GetString(Keys::facebookIsLoggedIn, "") == "true" &&
           !engine::Prefs::GetString(Keys::facebookID, "").empty();
}

// The device's save version, or -1 when there is no readable save.
int64_t VersionOf(const std::string& saveText) {
    // A missing save and an unparsable one both give -1, which GetHttpData answers by merging the
    // server's copy.
    if (saveText.empty()) return -1;
    try {
        return SaveData::Parse(saveText).version;
    } catch (const std::invalid_argument& e) {
        engine::LogErrorF("本地数据解码出错: ", e.what());
        return -1;
    }
}

}  // namespace

void SaveManager::OnManagerAwake() {
    filePath = engine::DataDir() + "/" + kSaveFile;
    userId = PlayerLocalData::GetUserId();
}

void SaveManager::Start() {
    // Building the record reads the old file to carry entries forward, so it has to finish before
    // that file is replaced.
    SaveGameDataToJson(CreatSaveDataFromLocal());
}

SaveData SaveManager::CreatSaveDataFromLocal() {
    SaveData data;
    PersonData& p = data.person;
    p.name = engine::Prefs::GetString(Keys::facebookName, "");
    p.avatar = engine::Prefs::GetString(Keys::facebookAvatarPath, "");
    p.userId = engine::Prefs::GetString(Keys::facebookID, "");
    p.isVIP = PlayerLocalData::IsVIP();
    p.isRemoveAd = PlayerLocalData::IsRemoveAd();
    p.isUnlimited = PlayerLocalData::IsUnlimited();
    p.coin = PlayerLocalData::Coin();
    p.star = PlayerLocalData::PlayerStar();
    p.power = PlayerLocalData::Power();

    const int stored = PlayerLocalData::GetSaveVersion();
    // Stops at INT_MAX, where adding 1 would overflow. Each call uses up a number: with 4 stored
    // this record gets 5 and the next call gives 6, even if this one is never written.
    const int next = stored < INT_MAX ? stored + 1 : INT_MAX;
    PlayerLocalData::SetSaveVersion(next);
    data.version = next;

    DataManager* dm = DataManager::Instance();
    for (const SongDataPtr& song : dm->GetAllSongList(SongDifficulty::Normal)) {
        for (const SongDataPtr& row : dm->GetLevelListBySongID(song->SongID)) {
            // Locked levels are left out, so being listed means being owned; UpdateLocalData
            // relies on this when it unlocks the entries it finds.
            if (!PlayerLocalData::IsSongUnlock(*row)) continue;
            data.songList.push_back(
                {row->LevelID, row->LevelStar(), row->LevelScore(), true, row->IsFavorite()});
        }
    }
    // Entries of levels this song list does not have (merged from another device, or dropped
    // from the list for now) stay in the save for a later list, with the values kept for them.
    const std::string previous = LoadGameDataFromJson();
    if (!previous.empty()) {
        try {
            for (const SongSaveData& e : SaveData::Parse(previous).songList) {
                // The loop above has already dealt with levels the list knows, so taking them from
                // the old save too would list them twice.
                if (dm->GetLevelDataByLevelID(e.id)) continue;
                SongSaveData kept = e;
                kept.star = std::max(e.star, engine::Prefs::GetInt(Keys::LevelStar(e.id), 0));
                kept.score = std::max(e.score, engine::Prefs::GetInt(Keys::LevelScore(e.id), 0));
                data.songList.push_back(kept);
            }
        } catch (const std::invalid_argument&) {
            // A damaged previous save has nothing to carry; it is replaced below.
        }
    }

    for (int id = firstThemeId; id <= lastThemeId; ++id)
        if (PlayerLocalData::GetThemeUnlock(id)) data.themeList.push_back(id);
    return data;
}

void SaveManager::SaveGameDataToJson(const SaveData& data) {
    VintrelTools::ResourceIOTool::WriteStringByFile(filePath,
                                                    ZipUtils::CompressString(data.ToJson().dump()));
}

std::string SaveManager::LoadGameDataFromJson() {
    const std::string packed = VintrelTools::ResourceIOTool::ReadStringByFile(filePath);
    if (packed.empty()) return "";
    try {
        return ZipUtils::DecompressString(packed);
    } catch (const std::exception& e) {
        engine::LogErrorF("本地存档解压失败: ", filePath, ": ", e.what());
        return "";
    }
}

void SaveManager::GetGameDataFromHttp() {
    // Login is needed only while no server id is known. With an id the sync runs whatever the
    // sign-in flag says; with neither, no request is sent and finishedSteps does not move.
    if (SignedIn() && userId.empty()) {
        const std::string openID = engine::Prefs::GetString(Keys::facebookID, "");
        const std::string name = engine::Prefs::GetString(Keys::facebookName, "");
        HttpSever::Instance()->ThridLogin(openID, name, [this](bool ok, const std::string& answer) {
            std::string id;
            if (ok) {
                // With exceptions switched off, bad JSON gives a discarded value, which is not an
                // object, so the check below rejects it instead of throwing out of the callback.
                const auto j = nlohmann::json::parse(answer, nullptr, false);
                if (j.is_object() && j.contains("data") && j["data"].is_object() &&
                    j["data"].contains("user") && j["data"]["user"].is_object() &&
                    j["data"]["user"].contains("user_id")) {
                    const auto& v = j["data"]["user"]["user_id"];
                    // The id may come as text or as a whole number, so 1042 becomes "1042".
                    // Another type leaves id empty and ends as a failed login.
                    if (v.is_string())
                        id = v.get<std::string>();
                    else if (v.is_number_integer())
                        id = v.dump();
                }
            }
            if (id.empty()) {
                engine::LogErrorF("登陆失败:", answer);
                ++finishedSteps;
                return;
            }
            // GetHttpData sends this member, so it has to be set first. The read that follows
            // raises finishedSteps, so this path does not.
            userId = id;
            PlayerLocalData::SetUserId(userId);
            GetHttpData();
        });
    } else if (!userId.empty()) {
        StartRoutine(GetHttpDataAfter(0.1f));
    }
}

engine::Routine SaveManager::GetHttpDataAfter(float seconds) {
    co_await engine::WaitForSeconds{seconds};
    GetHttpData();
}

void SaveManager::GetHttpData() {
    HttpSever::Instance()->GetUserInfo(userId, [this](bool ok, const std::string& answer) {
        const auto j = ok ? nlohmann::json::parse(answer, nullptr, false) : nlohmann::json();
        const nlohmann::json* perData = nullptr;
        if (j.is_object() && j.contains("data") && j["data"].is_object()) {
            const auto it = j["data"].find("per_data");
            if (it != j["data"].end() && it->is_string()) perData = &*it;
        }
        // An answer without a text "per_data" is not a read we understand: uploading over it
        // could replace a save we never saw.
        if (!perData) {
            engine::LogErrorF("获取个人信息失败:", answer);
            ++finishedSteps;
            return;
        }
        const std::string packed = perData->get<std::string>();
        // Unlike a missing "per_data", an empty one is an understood answer that holds no save, so
        // the device's copy can be uploaded.
        if (packed.empty()) {
            PostHttpData();
            return;
        }
        SaveData server;
        try {
            // A copy that does not unpack or parse is replaced by the device's save. A version of
            // INT_MAX or more goes the same way, because the device's counter could never pass it.
            server = SaveData::Parse(ZipUtils::DecompressString(packed));
            if (server.version >= INT_MAX) throw std::invalid_argument("version out of range");
        } catch (const std::exception& e) {
            engine::LogErrorF("服务器数据解码出错", ": ", e.what());
            PostHttpData();
            return;
        }
        // Compares the version inside the file, not the stored counter. Device 5 against server 9
        // merges, 7 against 5 uploads, and equal versions change nothing.
        const int64_t device = VersionOf(LoadGameDataFromJson());
        if (device < 0) {
            engine::LogInfo("本地数据为空");
            UpdateLocalData(server);
        } else if (device < server.version) {
            UpdateLocalData(server);
        } else if (device > server.version) {
            // PostHttpData raises finishedSteps itself; falling through would count this sync
            // twice.
            PostHttpData();
            return;
        }
        ++finishedSteps;
    });
}

void SaveManager::PostHttpData() {
    const std::string text = LoadGameDataFromJson();
    if (text.empty()) {
        // Nothing readable to send; an empty upload would only be refused.
        engine::LogError("更新个人信息失败: 本地数据为空");
        ++finishedSteps;
        return;
    }
    HttpSever::Instance()->UpdateUserInfo(userId, ZipUtils::CompressString(text),
                                          [this](bool ok, const std::string& answer) {
                                              if (ok)
                                                  engine::LogInfoF("更新个人信息成功:", answer);
                                              else
                                                  engine::LogErrorF("更新个人信息失败:", answer);
                                              ++finishedSteps;
                                          });
}

void SaveManager::UpdateLocalData(const SaveData& saveData) {
    engine::LogInfoF("从服务器更新本地数据:", saveData.version);
    const PersonData& p = saveData.person;
    // Purchase flags are only raised here; a false from the server is ignored, so a purchase made
    // on this device survives.
    if (p.isVIP) PlayerLocalData::SetIsVIP(true);
    if (p.isRemoveAd) PlayerLocalData::SetIsRemoveAd(true);
    if (p.isUnlimited) PlayerLocalData::SetIsUnlimited(true);
    // The larger balance wins and nothing is summed, so merging the same copy twice is harmless:
    // 300 coins here and 120 there stay 300.
    PlayerLocalData::SetCoin(std::max(PlayerLocalData::Coin(), p.coin));
    PlayerLocalData::SetPlayerStar(std::max(PlayerLocalData::PlayerStar(), p.star));
    PlayerLocalData::SetPower(std::max(PlayerLocalData::Power(), p.power));
    // The next save gets this number plus one: after merging version 9 the next start writes 10,
    // which is newer than the server's 9. The upper limit leaves room for that step.
    PlayerLocalData::SetSaveVersion(int(std::clamp<int64_t>(saveData.version, 0, INT_MAX - 1)));

    DataManager* dm = DataManager::Instance();
    std::vector<SongSaveData> unknown;
    for (const SongSaveData& e : saveData.songList) {
        SongDataPtr row = dm->GetLevelDataByLevelID(e.id);
        if (!row) {
            unknown.push_back(e);
            continue;
        }
        row->SetLevelScore(std::max(row->LevelScore(), e.score));
        row->SetLevelStar(std::max(row->LevelStar(), e.star));
        // A favourite mark has no better value, so the server's copy decides, even when it clears
        // one.
        if (row->IsFavorite() != e.fav) row->SetFavorite(e.fav);
        PlayerLocalData::UnlockSong(*row);
    }
    if (!unknown.empty()) KeepUnknownEntries(unknown);
    // Balls share SetThemeUnlock with themes, so the range check keeps an id such as 1001 from
    // unlocking a ball.
    for (int32_t id : saveData.themeList)
        if (id >= firstThemeId && id <= lastThemeId) PlayerLocalData::SetThemeUnlock(id, true);
}

// A level the song list does not have has no row to merge into. Its results go to the level's
// own preference keys (a later list that has the level reads them there) and into the device
// save, which carries such entries forward, so the next upload does not drop them from the
// server's copy.
void SaveManager::KeepUnknownEntries(const std::vector<SongSaveData>& entries) {
    SaveData device;
    device.version = PlayerLocalData::GetSaveVersion();
    const std::string text = LoadGameDataFromJson();
    try {
        // Parsing also replaces the version set above, so a readable save keeps its own number and
        // the stored one serves only without such a save.
        if (!text.empty()) device = SaveData::Parse(text);
    } catch (const std::invalid_argument&) {
        // Replaced by the kept entries; the next start writes the whole save again.
    }
    std::map<int32_t, SongSaveData*> byId;
    for (SongSaveData& e : device.songList) byId[e.id] = &e;
    for (const SongSaveData& e : entries) {
        engine::LogInfoF("存档中的关卡不在歌曲列表中, 保留: ", e.id);
        const int star = std::max(e.star, engine::Prefs::GetInt(Keys::LevelStar(e.id), 0));
        const int score = std::max(e.score, engine::Prefs::GetInt(Keys::LevelScore(e.id), 0));
        engine::Prefs::SetInt(Keys::LevelStar(e.id), star);
        engine::Prefs::SetInt(Keys::LevelScore(e.id), score);
        engine::Prefs::SetInt(Keys::IsFavorite(e.id), e.fav ? 1 : 0);
        PlayerLocalData::UnlockSong(e.id);
        SongSaveData kept{e.id, star, score, true, e.fav};
        if (auto it = byId.find(e.id); it != byId.end())
            *it->second = kept;
        else
            device.songList.push_back(kept);
    }
    SaveGameDataToJson(device);
}

}  // namespace tavorix
