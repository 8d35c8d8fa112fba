#include "player/save_manager.h"

#include <algorithm>
#include <climits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "data/data_manager.h"
#include "data/player_keys.h"
#include "data/song_data.h"
#include "data/utf8_text.h"
#include "engine/file_utils.h"
#include "engine/file_writes.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "player/http_sever.h"
#include "player/player_local_data.h"
#include "player/wallet_book.h"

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
    if (saveText.empty()) return -1;
    try {
        return SaveData::Parse(saveText).version;
    } catch (const std::invalid_argument& e) {
        engine::LogErrorF("the local save does not decode: ", e.what());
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
    const int stored = PlayerLocalData::GetSaveVersion();
    const int next = stored < maxSaveVersion ? stored + 1 : maxSaveVersion;
    PlayerLocalData::SetSaveVersion(next);
    return LocalSnapshot(next);
}

SaveData SaveManager::LocalSnapshot(int64_t version) {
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

    data.version = version;

    DataManager* dm = DataManager::Instance();
    for (const SongDataPtr& song : dm->GetAllSongList(SongDifficulty::Normal)) {
        for (const SongDataPtr& row : dm->GetLevelListBySongID(song->SongID)) {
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
    for (int id = firstBallId; id <= lastBallId; ++id)
        if (PlayerLocalData::GetThemeUnlock(id)) data.ballList.push_back(id);
    data.settings = PlayerLocalData::SettingsSnapshot();
    data.device = WalletBook::DeviceId();
    data.counters = WalletBook::Counters();
    return data;
}

void SaveManager::SaveGameDataToJson(const SaveData& data) {
    // A disk that takes no writes keeps the file as it was; the record waits in memory and is
    // written once it can be (the panel manager retries and tells the player).
    engine::FileWrites::Write(filePath, ZipUtils::CompressString(data.ToJson().dump()));
}

std::string SaveManager::LoadGameDataFromJson() {
    // A record that waits to be written is newer than the file.
    const std::optional<std::string> waiting = engine::FileWrites::Waiting(filePath);
    const std::string packed =
        waiting ? *waiting : VintrelTools::ResourceIOTool::ReadStringByFile(filePath);
    if (packed.empty()) return "";
    try {
        return ZipUtils::DecompressString(packed, int64_t(SaveData::kMaxTextBytes));
    } catch (const std::exception& e) {
        engine::LogErrorF("the local save file does not unpack: ", filePath, ": ", e.what());
        return "";
    }
}

namespace {

// The user id of a login answer ("data" → "user" → "user_id", a text or a number), "" when it
// has none.
std::string UserIdOf(bool ok, const std::string& answer) {
    if (!ok) return "";
    const auto j = HttpSever::ParseAnswer(answer);
    if (!(j.is_object() && j.contains("data") && j["data"].is_object() &&
          j["data"].contains("user") && j["data"]["user"].is_object() &&
          j["data"]["user"].contains("user_id")))
        return "";
    const auto& v = j["data"]["user"]["user_id"];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    return "";
}

// The answer's "head" → "code" as text ("" when it has none).
std::string HeadCode(const std::string& answer) {
    const auto j = HttpSever::ParseAnswer(answer);
    if (!j.is_object() || !j.contains("head") || !j["head"].is_object()) return "";
    const auto it = j["head"].find("code");
    if (it == j["head"].end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return it->dump();
    return "";
}

}  // namespace

void SaveManager::GetGameDataFromHttp() {
    recovering_ = false;
    if (SignedIn() && userId.empty()) {
        SignInToServer(false);
    } else if (!userId.empty()) {
        StartRoutine(GetHttpDataAfter(0.1f));
    }
}

void SaveManager::SignInToServer(bool guest) {
    auto answered = [this](bool ok, const std::string& answer) {
        const std::string id = UserIdOf(ok, answer);
        if (id.empty()) {
            engine::LogErrorF("登陆失败:", answer);
            ++finishedSteps;
            return;
        }
        userId = id;
        PlayerLocalData::SetUserId(userId);
        GetHttpData();
    };
    // The server keeps names of up to maxServerNameBytes bytes and refuses longer ones.
    const std::string name = VintrelTools::Utils::ShortenUtf8(
        engine::Prefs::GetString(Keys::facebookName, ""), maxServerNameBytes);
    if (guest) {
        // A device without a social account is known to the server by its device id.
        HttpSever::Instance()->QuickLogin(WalletBook::DeviceId(), name, answered);
        return;
    }
    HttpSever::Instance()->ThridLogin(engine::Prefs::GetString(Keys::facebookID, ""), name,
                                      answered);
}

// A stored account the server answers 404 for (its database restored from an older backup)
// would stop every later sync: the device signs in again, the same social id finding or making
// its account and a guest making a new one, and the next read uploads the device's save. Once
// per sync, so a server that forgets accounts at once cannot keep the device in a loop.
bool SaveManager::RecoverFromUnknownAccount(const std::string& answer) {
    if (HeadCode(answer) != "404" || recovering_) return false;
    engine::LogErrorF("服务器不认识这个账号, 重新登录: ", answer);
    recovering_ = true;
    userId.clear();
    PlayerLocalData::SetUserId("");
    SignInToServer(!SignedIn());
    return true;
}

engine::Routine SaveManager::GetHttpDataAfter(float seconds) {
    co_await engine::WaitForSeconds{seconds};
    GetHttpData();
}

std::optional<std::string> SaveManager::PerDataOf(const std::string& answer) {
    const auto j = HttpSever::ParseAnswer(answer);
    if (!j.is_object() || !j.contains("data") || !j["data"].is_object()) return std::nullopt;
    const auto it = j["data"].find("per_data");
    if (it == j["data"].end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

SaveData SaveManager::ServerCopyOf(const std::string& packed) {
    SaveData server =
        SaveData::Parse(ZipUtils::DecompressString(packed, int64_t(SaveData::kMaxTextBytes)));
    if (server.version > maxSaveVersion) throw std::invalid_argument("version out of range");
    return server;
}

void SaveManager::GetHttpData() {
    HttpSever::Instance()->GetUserInfo(userId, [this](bool ok, const std::string& answer) {
        const std::optional<std::string> perData =
            ok ? PerDataOf(answer) : std::optional<std::string>();
        // An answer without a text "per_data" is not a read we understand: uploading over it
        // could replace a save we never saw.
        if (!perData) {
            if (RecoverFromUnknownAccount(answer)) return;
            engine::LogErrorF("获取个人信息失败:", answer);
            ++finishedSteps;
            return;
        }
        const std::string& packed = *perData;
        if (packed.empty()) {
            // The account's first copy: the device as it stands now, not as this run began.
            SaveGameDataToJson(LocalSnapshot(PlayerLocalData::GetSaveVersion()));
            PostHttpData();
            return;
        }
        SaveData server;
        try {
            server = ServerCopyOf(packed);
        } catch (const std::exception& e) {
            engine::LogErrorF("服务器数据解码出错", ": ", e.what());
            PostHttpData();
            return;
        }
        if (VersionOf(LoadGameDataFromJson()) < 0) engine::LogInfo("本地数据为空");
        // Both copies merge whatever their versions: the device takes what the server knows,
        // and the server is sent what only the device knows.
        UpdateLocalData(server);
        const int local = PlayerLocalData::GetSaveVersion();
        SaveData merged = MergeSaves(LocalSnapshot(local), server);
        if (SameProgress(merged, server)) {
            recovering_ = false;
            ++finishedSteps;
            return;
        }
        // Newer than both copies, so an older build that still orders by version takes it.
        const int64_t next = std::min<int64_t>(std::max<int64_t>(local, server.version) + 1,
                                               maxSaveVersion);
        PlayerLocalData::SetSaveVersion(int(next));
        merged.version = next;
        SaveGameDataToJson(merged);
        PostHttpData();
    });
}

bool SaveManager::SameProgress(const SaveData& a, const SaveData& b) {
    // Merged with itself a record comes out in the merge's own order, so two records that hold
    // the same progress compare equal whatever order they were written in.
    SaveData x = MergeSaves(a, a), y = MergeSaves(b, b);
    x.version = y.version = 0;
    x.device = y.device = "";
    x.person.name = y.person.name;  // names and avatars follow the newer copy; not progress
    x.person.avatar = y.person.avatar;
    return x == y;
}

void SaveManager::PostHttpData() {
    const std::string text = LoadGameDataFromJson();
    if (text.empty()) {
        // Nothing readable to send; an empty upload would only be refused.
        engine::LogError("更新个人信息失败: the local save is empty");
        ++finishedSteps;
        return;
    }
    HttpSever::Instance()->UpdateUserInfo(userId, ZipUtils::CompressString(text),
                                          [this](bool ok, const std::string& answer) {
                                              if (ok) {
                                                  engine::LogInfoF("更新个人信息成功:", answer);
                                              } else {
                                                  if (RecoverFromUnknownAccount(answer)) return;
                                                  engine::LogErrorF("更新个人信息失败:", answer);
                                              }
                                              recovering_ = false;
                                              ++finishedSteps;
                                          });
}

void SaveManager::UpdateLocalData(const SaveData& saveData) {
    engine::LogInfoF("从服务器更新本地数据:", saveData.version);
    const PersonData& p = saveData.person;
    if (p.isVIP) PlayerLocalData::SetIsVIP(true);
    if (p.isRemoveAd) PlayerLocalData::SetIsRemoveAd(true);
    if (p.isUnlimited) PlayerLocalData::SetIsUnlimited(true);
    // The balances: the other devices' totals come in and the balances become their sums. A
    // copy of an older build has no totals; its balances count as the larger value, as that
    // build merges, the part above this device's balance booked to the legacy pseudo-device.
    SaveData mine;
    mine.device = WalletBook::DeviceId();
    mine.counters = WalletBook::Counters();
    mine.person.coin = PlayerLocalData::Coin();
    mine.person.power = PlayerLocalData::Power();
    WalletBook::Adopt(MergeSaves(mine, saveData).counters);
    PlayerLocalData::ApplyBookBalances();
    PlayerLocalData::SetPlayerStar(std::max(PlayerLocalData::PlayerStar(), p.star));
    const int localVersion = PlayerLocalData::GetSaveVersion();
    const bool theirsNewer = saveData.version > localVersion;
    PlayerLocalData::SetSaveVersion(
        int(std::clamp<int64_t>(std::max<int64_t>(saveData.version, localVersion), 0,
                                maxSaveVersion - 1)));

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
        // A favourite is a setting: the later copy's choice stands.
        if (theirsNewer && row->IsFavorite() != e.fav) row->SetFavorite(e.fav);
        PlayerLocalData::UnlockSong(*row);
    }
    if (!unknown.empty()) KeepUnknownEntries(unknown);
    for (int32_t id : saveData.themeList)
        if (id >= firstThemeId && id <= lastThemeId) PlayerLocalData::SetThemeUnlock(id, true);
    for (int32_t id : saveData.ballList)
        if (id >= firstBallId && id <= lastBallId) PlayerLocalData::SetThemeUnlock(id, true);
    // Settings by their latest change, key by key (a copy of an older build brings none).
    PlayerLocalData::ApplySettings(saveData.settings);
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
        if (!text.empty()) device = SaveData::Parse(text);
    } catch (const std::invalid_argument&) {
        // Replaced by the kept entries; the next start writes the whole save again.
    }
    std::map<int32_t, SongSaveData*> byId;
    for (SongSaveData& e : device.songList) byId[e.id] = &e;
    for (const SongSaveData& e : entries) {
        engine::LogInfoF("a level of the save is not in the song list; kept: ", e.id);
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
