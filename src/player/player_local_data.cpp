#include "player/player_local_data.h"

#include "data/game_config.h"
#include "data/player_account.h"
#include "data/player_keys.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "player/wallet_book.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

namespace tavorix {

using engine::Prefs;
using Keys = PlayerPrefsKeys;

namespace {

int Saturate(int64_t value) {
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The currencies cannot be owed: a negative balance is held as 0.
int NonNegative(int value, const char* what) {
    if (value >= 0) return value;
    engine::LogErrorF(what, " cannot go below 0 (asked for ", value, "), holding 0");
    return 0;
}

bool IsSet(const char* key, int defaultValue = 0) {
    return Prefs::GetInt(key, defaultValue) != 0;
}

}  // namespace

// ---- Start-up ----------------------------------------------------------------------------------

namespace {

// The first-start record, in the order the first start writes it. Each entry names the key it
// writes, so a record that lacks some of them (cut short by an older build that wrote them one
// by one) can be completed on a later start.
struct StarterValue {
    std::string key;
    std::function<void()> write;
};

std::vector<StarterValue> StarterRecord() {
    using P = PlayerLocalData;
    auto themes = [](int id) {
        return std::vector<StarterValue>{
            {Keys::PlayerThemeUnlock(id), [id] { P::SetThemeUnlock(id, true); }},
            {Keys::PlayerSelectTheme(id), [id] { P::SetSelectTheme(id, true); }}};
    };
    std::vector<StarterValue> r;
    for (int id : {GameConfig::deThemeID, GameConfig::deThemeID2, GameConfig::deBallThemeID})
        for (auto& v : themes(id)) r.push_back(std::move(v));
    std::vector<StarterValue> values = {
        {Keys::playerPower, [] { P::SetPower(GameConfig::dePower); }},
        {Keys::playerCoin, [] { P::SetCoin(GameConfig::defaultCoin); }},
        {Keys::playerSensitivity, [] { P::SetSensitivity(GameConfig::deSensitivity); }},
        {Keys::playerVibration, [] { P::SetVibration(GameConfig::deVibration); }},
        {Keys::playerStar, [] { P::SetPlayerStar(0); }},
        {Keys::playerBgmVolume, [] { P::SetBgmVolume(GameConfig::deBgmVolume); }},
        {Keys::playerSoundsVolume, [] { P::SetSoundsVolume(GameConfig::deSoundsVolume); }},
        {Keys::playerIsUnlimited, [] { P::SetIsUnlimited(false); }},
        {Keys::playerIsRemoveAd, [] { P::SetIsRemoveAd(false); }},
        {Keys::playerIsVIP, [] { P::SetIsVIP(false); }},
        {Keys::playerIsFirstPlay, [] { P::SetIsFirstPlay(true); }},
        {Keys::trialThemeNum, [] { P::SetTrialThemeNum(0); }},
        {Keys::playerTicket, [] { P::SetTicket(1); }},
        {Keys::playerNote, [] { P::SetNote(0); }},
    };
    for (auto& v : values) r.push_back(std::move(v));
    return r;
}

}  // namespace

void PlayerLocalData::InitData() {
    loaded = true;
    WalletBook::Open();
    // The rule managers (daily ticket, task rewards, battle wins) change the record through its
    // setters from now on, so its mirrors stay true.
    PlayerAccount::Install({.SetTicket = &PlayerLocalData::SetTicket,
                            .AddCoin = &PlayerLocalData::AddCoin,
                            .AddPower = &PlayerLocalData::AddPower,
                            .AddNote = &PlayerLocalData::AddNote,
                            .BattleGameNumWin = &PlayerLocalData::BattleGameNumWin});
    if (IsFirstEnterGame()) {
        // All or nothing: a start killed half-way must leave no "firstEnterGame" without the
        // values it promises, or every later start would load a record of zeros.
        Prefs::Batch batch;
        SetFirstEnterGame();
        writingStarterRecord = true;
        for (const auto& v : StarterRecord()) v.write();
        writingStarterRecord = false;
        // The battle counters and the energy period keep their defaults: the period starts
        // the first time the energy falls low enough to refill.
        if (batch.Commit())
            engine::LogInfo("player record created");
        else
            engine::LogError(
                "player record could not be saved; it is kept for this session and made again at "
                "the next start");
        return;
    }

    // A record an older build cut short between its first-start writes gets the values it
    // lacks; what it has is kept.
    std::vector<StarterValue> missing;
    for (auto& v : StarterRecord())
        if (!Prefs::HasKey(v.key)) missing.push_back(std::move(v));
    if (!missing.empty()) {
        Prefs::Batch batch;
        writingStarterRecord = true;
        for (const auto& v : missing) v.write();
        writingStarterRecord = false;
        engine::LogErrorF("player record was incomplete: ", missing.size(),
                          " missing values restored to their first-start values",
                          batch.Commit() ? "" : " for this session (the store did not take them)");
    }

    // The balances are the book's sums. A stored balance the book does not account for (a
    // store from a build before the book, a balance written behind its back) is booked as it
    // stands, so the player keeps what the record shows; a stored negative balance (an old
    // build, a hand-edited store) is repaired to 0 on the way.
    coin = Prefs::GetInt(Keys::playerCoin, 0);
    power = Prefs::GetInt(Keys::playerPower, 0);
    ticket = Prefs::GetInt(Keys::playerTicket, 0);
    note = Prefs::GetInt(Keys::playerNote, 0);
    for (Currency c : kCurrencies) {
        const int stored = Mirror(c);
        const int64_t booked = WalletBook::Balance(c);
        if (stored == booked && (stored >= 0 || c == Currency::Power)) continue;
        Mirror(c) = int(std::clamp<int64_t>(booked, INT_MIN, INT_MAX));
        BookChange(c, Saturate(int64_t(stored) - Mirror(c)), "", "balance found unbooked");
    }

    playerStar = Prefs::GetInt(Keys::playerStar, 0);
    isUnlimited = IsSet(Keys::playerIsUnlimited);
    isRemoveAd = IsSet(Keys::playerIsRemoveAd);
    isVIP = IsSet(Keys::playerIsVIP);
    isFirstPlay = IsSet(Keys::playerIsFirstPlay);
    bgmVolume = Prefs::GetFloat(Keys::playerBgmVolume, 0.0f);
    soundsVolume = Prefs::GetFloat(Keys::playerSoundsVolume, 0.0f);
    sensitivity = Prefs::GetFloat(Keys::playerSensitivity, 0.0f);
    vibration = Prefs::GetInt(Keys::playerVibration, 0);
    trialThemeNum = Prefs::GetInt(Keys::trialThemeNum, 0);
    battleGameNum = Prefs::GetInt(Keys::battleGameNum, 0);
    battleGameNumWin = Prefs::GetInt(Keys::battleGameNumWin, 0);
    // An unreadable period start is logged and otherwise ignored: the mirror keeps the minimum
    // date, so the next refill check treats the period as long over.
    recordEnergyTime = ReadStoredDateTime(Keys::playerRecordEnergyTime, DateTime::MinValue());
    engine::LogInfoF("player record loaded: coin ", coin, ", power ", power, ", star ", playerStar,
                     ", ticket ", ticket, ", note ", note);
}

void PlayerLocalData::UnloadData() {
    loaded = false;
    WalletBook::Close();
    PlayerAccount::Reset();
    coin = power = playerStar = ticket = note = 0;
    isUnlimited = isRemoveAd = isVIP = isFirstPlay = false;
    bgmVolume = soundsVolume = sensitivity = 0.0f;
    vibration = 0;
    recordEnergyTime = DateTime::MinValue();
    trialThemeNum = battleGameNum = battleGameNumWin = 0;
}

bool PlayerLocalData::IsFirstEnterGame() {
    return Prefs::GetInt(Keys::firstEnterGame, 0) != 1;
}
void PlayerLocalData::SetFirstEnterGame() {
    Prefs::SetInt(Keys::firstEnterGame, 1);
}

// ---- Mirrored values
// -----------------------------------------------------------------------------

int& PlayerLocalData::Mirror(Currency c) {
    switch (c) {
        case Currency::Coin:
            return coin;
        case Currency::Power:
            return power;
        case Currency::Ticket:
            return ticket;
        case Currency::Note:
            return note;
    }
    return coin;
}

void PlayerLocalData::StoreBalance(Currency c) {
    static constexpr const char* keys[kCurrencyCount] = {Keys::playerCoin, Keys::playerPower,
                                                         Keys::playerTicket, Keys::playerNote};
    Prefs::SetInt(keys[size_t(c)], Mirror(c));
}

int PlayerLocalData::BalanceOf(Currency c) {
    return Mirror(c);
}

bool PlayerLocalData::BookChange(Currency c, int delta, const std::string& grantId,
                                 const std::string& why) {
    int& mirror = Mirror(c);
    int next = Saturate(int64_t(mirror) + delta);
    // Energy has no bound at the record; the three others cannot be owed.
    if (c != Currency::Power) next = NonNegative(next, CurrencyName(c));
    Prefs::Batch batch;
    if (!WalletBook::Book(c, int64_t(next) - mirror, grantId, why)) return false;
    mirror = next;
    StoreBalance(c);
    if (!batch.Commit())
        engine::LogErrorF(CurrencyName(c), ": the new balance is kept for this session only");
    return true;
}

void PlayerLocalData::ApplyBookBalances() {
    Prefs::Batch batch;
    for (Currency c : kCurrencies) {
        int64_t sum = WalletBook::Balance(c);
        if (sum < 0 && c != Currency::Power) {
            engine::LogErrorF(CurrencyName(c), ": spent twice on two devices before they synced (",
                              sum, "); the balance is held at 0");
            WalletBook::Book(c, -sum, "", "held at 0 after a merge");
            sum = 0;
        }
        Mirror(c) = Saturate(sum);
        StoreBalance(c);
    }
    batch.Commit();
}

void PlayerLocalData::SetCoin(int value) {
    BookChange(Currency::Coin, Saturate(int64_t(value) - coin), "", "");
}
void PlayerLocalData::SetPower(int value) {
    BookChange(Currency::Power, Saturate(int64_t(value) - power), "", "");
}
void PlayerLocalData::SetPlayerStar(int value) {
    playerStar = value;
    Prefs::SetInt(Keys::playerStar, playerStar);
}
void PlayerLocalData::SetTicket(int value) {
    BookChange(Currency::Ticket, Saturate(int64_t(value) - ticket), "", "");
}
void PlayerLocalData::SetNote(int value) {
    BookChange(Currency::Note, Saturate(int64_t(value) - note), "", "");
}
void PlayerLocalData::SetIsUnlimited(bool value) {
    isUnlimited = value;
    Prefs::SetInt(Keys::playerIsUnlimited, value ? 1 : 0);
}
void PlayerLocalData::SetIsRemoveAd(bool value) {
    isRemoveAd = value;
    Prefs::SetInt(Keys::playerIsRemoveAd, value ? 1 : 0);
}
void PlayerLocalData::SetIsVIP(bool value) {
    isVIP = value;
    Prefs::SetInt(Keys::playerIsVIP, value ? 1 : 0);
}
void PlayerLocalData::SetIsFirstPlay(bool value) {
    isFirstPlay = value;
    Prefs::SetInt(Keys::playerIsFirstPlay, value ? 1 : 0);
}
void PlayerLocalData::SetBgmVolume(float value) {
    bgmVolume = value;
    Prefs::SetFloat(Keys::playerBgmVolume, value);
    NoteSettingChange(Keys::playerBgmVolume);
}
void PlayerLocalData::SetSoundsVolume(float value) {
    soundsVolume = value;
    Prefs::SetFloat(Keys::playerSoundsVolume, value);
    NoteSettingChange(Keys::playerSoundsVolume);
}
void PlayerLocalData::SetSensitivity(float value) {
    sensitivity = value;
    Prefs::SetFloat(Keys::playerSensitivity, value);
    NoteSettingChange(Keys::playerSensitivity);
}
void PlayerLocalData::SetVibration(int value) {
    vibration = value;
    Prefs::SetInt(Keys::playerVibration, value);
    NoteSettingChange(Keys::playerVibration);
}
void PlayerLocalData::SetRecordEnergyTime(DateTime value) {
    recordEnergyTime = value;
    StoreDateTime(Keys::playerRecordEnergyTime, value);
}
void PlayerLocalData::SetTrialThemeNum(int value) {
    trialThemeNum = value;
    Prefs::SetInt(Keys::trialThemeNum, value);
}
void PlayerLocalData::SetBattleGameNum(int value) {
    battleGameNum = value;
    Prefs::SetInt(Keys::battleGameNum, value);
}
void PlayerLocalData::SetBattleGameNumWin(int value) {
    battleGameNumWin = value;
    Prefs::SetInt(Keys::battleGameNumWin, value);
}

void PlayerLocalData::AddCoin(int delta) {
    BookChange(Currency::Coin, delta, "", "");
}
void PlayerLocalData::AddTicket(int delta) {
    BookChange(Currency::Ticket, delta, "", "");
}
void PlayerLocalData::AddNote(int delta) {
    BookChange(Currency::Note, delta, "", "");
}
void PlayerLocalData::AddPower(int delta) {
    BookChange(Currency::Power, delta, "", "");
}
void PlayerLocalData::AddPlayerStar(int delta) {
    SetPlayerStar(Saturate(int64_t(playerStar) + delta));
}

// ---- Settings and flags
// --------------------------------------------------------------------------

int PlayerLocalData::GetQualityData() {
    return Prefs::GetInt(Keys::playerQualityLevel, Keys::defaultQualityLevel);
}
void PlayerLocalData::SetQuality(int level) {
    Prefs::SetInt(Keys::playerQualityLevel, level);
    NoteSettingChange(Keys::playerQualityLevel);
}

// ---- Settings that follow the account -----------------------------------------------------------

namespace {

struct SyncedSetting {
    const char* key;
    bool isFloat;
    double lo, hi;  // what the settings screen can set
};
constexpr SyncedSetting kSyncedSettings[] = {
    {PlayerPrefsKeys::playerBgmVolume, true, 0, 1},
    {PlayerPrefsKeys::playerSoundsVolume, true, 0, 1},
    {PlayerPrefsKeys::playerSensitivity, true, 0, 1},
    {PlayerPrefsKeys::playerVibration, false, 0, 100},
    {PlayerPrefsKeys::playerQualityLevel, false, 1, 3},
};

int64_t SettingTimeOf(const char* key) {
    const std::string text = Prefs::GetString(Keys::SettingTime(key), "");
    char* end = nullptr;
    const long long t = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == 0 && t > 0 ? int64_t(t) : 0;
}

}  // namespace

void PlayerLocalData::NoteSettingChange(const char* key) {
    if (writingStarterRecord) return;  // a default is no choice of the player's
    const int64_t now = Clock::Now().SecondsSince(DateTime::MinValue());
    // Never earlier than the change it replaces (a clock set back still changes the setting).
    Prefs::SetString(Keys::SettingTime(key), std::to_string(std::max(now, SettingTimeOf(key))));
}

SavedSettings PlayerLocalData::SettingsSnapshot() {
    SavedSettings out;
    for (const SyncedSetting& s : kSyncedSettings) {
        if (!Prefs::HasKey(s.key)) continue;
        nlohmann::json value;
        if (s.isFloat)
            value = Prefs::GetFloat(s.key, 0.0f);
        else
            value = Prefs::GetInt(s.key, 0);
        out[s.key] = {std::move(value), SettingTimeOf(s.key)};
    }
    return out;
}

void PlayerLocalData::ApplySettings(const SavedSettings& theirs) {
    // Merged as the save merges, so the device, the server and the other devices agree.
    const SavedSettings mine = SettingsSnapshot();
    const SavedSettings merged = MergeSettings(mine, theirs);
    for (const SyncedSetting& s : kSyncedSettings) {
        const auto it = merged.find(s.key);
        if (it == merged.end()) continue;
        if (const auto m = mine.find(s.key); m != mine.end() && m->second == it->second) continue;
        const nlohmann::json& v = it->second.value;
        if (!v.is_number() || !(v.get<double>() >= s.lo && v.get<double>() <= s.hi) ||
            (!s.isFloat && v.get<double>() != double(v.get<int64_t>()))) {
            engine::LogErrorF("setting ", s.key, " from the other copy refused: ",
                              v.dump().substr(0, 40), " is not in ", s.lo, "..", s.hi);
            continue;
        }
        const std::string key = s.key;
        if (key == Keys::playerBgmVolume)
            SetBgmVolume(v.get<float>());
        else if (key == Keys::playerSoundsVolume)
            SetSoundsVolume(v.get<float>());
        else if (key == Keys::playerSensitivity)
            SetSensitivity(v.get<float>());
        else if (key == Keys::playerVibration)
            SetVibration(v.get<int>());
        else if (key == Keys::playerQualityLevel)
            SetQuality(v.get<int>());
        // The change is the other device's, made when it was made.
        Prefs::SetString(Keys::SettingTime(s.key), std::to_string(it->second.time));
        engine::LogInfoF("setting ", s.key, " taken from a later change elsewhere");
    }
}
bool PlayerLocalData::IsAcceptProctol() {
    return IsSet(Keys::isAcceptProctol);
}
void PlayerLocalData::SetAcceptProctol(int num) {
    Prefs::SetInt(Keys::isAcceptProctol, num);
}
bool PlayerLocalData::IsRate() {
    return IsSet(Keys::isRate);
}
void PlayerLocalData::SetRate(int num) {
    Prefs::SetInt(Keys::isRate, num);
}
int PlayerLocalData::GetNewSongNum() {
    return Prefs::GetInt(Keys::newSongNum, 0);
}
void PlayerLocalData::SetNewSongNum(int num) {
    Prefs::SetInt(Keys::newSongNum, num);
}
bool PlayerLocalData::ShowShopRed() {
    return IsSet(Keys::showShopRed, Keys::defaultShowShopRed);
}
void PlayerLocalData::SetShowShopRed(bool value) {
    Prefs::SetInt(Keys::showShopRed, value ? 1 : 0);
}
int PlayerLocalData::GetPlayingSongIdx() {
    return Prefs::GetInt(Keys::playSongIdx, 0);
}
void PlayerLocalData::SetPlayingSongIdx(int idx) {
    Prefs::SetInt(Keys::playSongIdx, idx);
}
int PlayerLocalData::GetSaveVersion() {
    return Prefs::GetInt(Keys::saveVersion, 0);
}
void PlayerLocalData::SetSaveVersion(int num) {
    Prefs::SetInt(Keys::saveVersion, num);
}
std::string PlayerLocalData::GetUserId() {
    return Prefs::GetString(Keys::playerUserId, "");
}
void PlayerLocalData::SetUserId(const std::string& id) {
    Prefs::SetString(Keys::playerUserId, id);
}
float PlayerLocalData::GetGameOverVideoPro() {
    return Prefs::GetFloat(Keys::playerGameOverVideoPro, 0.0f);
}
void PlayerLocalData::SetGameOverVideoPro(float val) {
    Prefs::SetFloat(Keys::playerGameOverVideoPro, val);
}

// ---- Energy ------------------------------------------------------------------------------------

std::string PlayerLocalData::GetEnergyTimeStr() {
    // Above maxPower - 1 the timer stands still: a player who sat at full energy for a while
    // gets the next point as soon as the energy drops.
    if (power > GameConfig::maxPower - 1 || isUnlimited) return "00:00";

    const DateTime now = Clock::Now();
    if (Prefs::GetString(Keys::playerRecordEnergyTime, "").empty()) SetRecordEnergyTime(now);

    int64_t elapsed = now.SecondsSince(recordEnergyTime);
    // Truncates toward zero: a clock set back before the period start gains nothing.
    const int64_t gained = elapsed / GameConfig::getEnergyTime;
    if (gained >= 1) {
        // Whatever is left over beyond the whole periods is dropped; the new period starts now.
        SetPower(int(std::min<int64_t>(int64_t(power) + gained, GameConfig::maxPower)));
        SetRecordEnergyTime(now);
        elapsed = now.SecondsSince(recordEnergyTime);
    }

    // Whole minutes, not the minutes of the hour: after a clock set back by more than an hour
    // the text must still say how long the wait really is.
    const int64_t remaining = GameConfig::getEnergyTime - elapsed;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02d", remaining / 60, int(remaining % 60));
    return buf;
}

// ---- Ownership
// -----------------------------------------------------------------------------------

bool PlayerLocalData::IsSongUnlock(const SongData& sd) {
    if (isVIP) return true;
    const std::string& type = sd.UnlockType;
    if (type == SongUnlockType::Star) return playerStar >= sd.UnlockNum;
    if (type == SongUnlockType::ClearHard) return true;
    if (type == SongUnlockType::Coin)
        return sd.UnlockNum == 0 || Prefs::GetInt(Keys::UnlockSong(sd.LevelID), 0) != 0;
    if (type == SongUnlockType::Video) return Prefs::GetInt(Keys::UnlockSong(sd.LevelID), 0) != 0;
    return false;
}

void PlayerLocalData::UnlockSong(const SongData& sd) {
    UnlockSong(sd.LevelID);
}
void PlayerLocalData::UnlockSong(int levelID) {
    Prefs::SetInt(Keys::UnlockSong(levelID), 1);
}

bool PlayerLocalData::GetThemeUnlock(int id) {
    return Prefs::GetInt(Keys::PlayerThemeUnlock(id), 0) != 0;
}
void PlayerLocalData::SetThemeUnlock(int id, bool unlock) {
    Prefs::SetInt(Keys::PlayerThemeUnlock(id), unlock ? 1 : 0);
}
bool PlayerLocalData::GetSelectTheme(int id) {
    return Prefs::GetInt(Keys::PlayerSelectTheme(id), 0) != 0;
}
void PlayerLocalData::SetSelectTheme(int id, bool select) {
    Prefs::SetInt(Keys::PlayerSelectTheme(id), select ? 1 : 0);
}

std::vector<int> PlayerLocalData::GetSelectThemes() {
    std::vector<int> ids;
    for (int id = GameConfig::deThemeID; id < GameConfig::deThemeID + GameConfig::maxTheme; ++id)
        if (GetSelectTheme(id)) ids.push_back(id);
    return ids;
}

std::vector<int> PlayerLocalData::GetSelectBallThemes() {
    std::vector<int> ids;
    for (int id = GameConfig::deBallThemeID;
         id < GameConfig::deBallThemeID + GameConfig::maxBallTheme; ++id)
        if (GetSelectTheme(id)) {
            engine::LogInfoF("selected ball ", id);
            ids.push_back(id);
        }
    return ids;
}

int PlayerLocalData::GetThemeVideoTimes(int id) {
    return Prefs::GetInt(Keys::SetThemeVideoTimes(id), 0);
}
void PlayerLocalData::SetThemeVideoTimes(int id, int num) {
    Prefs::SetInt(Keys::SetThemeVideoTimes(id), num);
}
int PlayerLocalData::GetThemeStarVideo(int themeID) {
    return Prefs::GetInt(Keys::PlayerThemeStarVideo(themeID), 0);
}
void PlayerLocalData::SetThemeStarVideo(int themeID, int num) {
    Prefs::SetInt(Keys::PlayerThemeStarVideo(themeID), num);
}

// ---- Pacing
// --------------------------------------------------------------------------------------

bool PlayerLocalData::CanShowDaily() {
    return IsNewDay(Clock::Now(), GetDailyTime());
}
void PlayerLocalData::SetDailyTime(DateTime time) {
    StoreDateTime(Keys::dailyTime, time);
}
DateTime PlayerLocalData::GetDailyTime() {
    return ReadStoredDateTime(Keys::dailyTime);
}

bool PlayerLocalData::CanShowRate() {
    constexpr int64_t pause = 48 * 3600;
    return Clock::Now().SecondsSince(GetShowRateTime()) > pause && !IsRate();
}
void PlayerLocalData::SetShowRateTime(DateTime time) {
    StoreDateTime(Keys::showRateTime, time);
}
DateTime PlayerLocalData::GetShowRateTime() {
    return ReadStoredDateTime(Keys::showRateTime);
}

// ---- Trial theme
// ---------------------------------------------------------------------------------

bool PlayerLocalData::CanShowTrialTheme(const std::string& songName) {
    if (songName != trialSongName || Prefs::GetInt(Keys::canShowTrialTheme, 0) != 0 ||
        GetThemeUnlock(GameConfig::trialThemeID))
        return false;
    Prefs::SetInt(Keys::canShowTrialTheme, 1);
    return true;
}

bool PlayerLocalData::DeUseTrialTheme(const std::string& songName) {
    const bool owned = GetThemeUnlock(GameConfig::trialThemeID);
    // The run that leads to the offer is itself played in the trial theme, without counting.
    if (songName == trialSongName && Prefs::GetInt(Keys::canShowTrialTheme, 0) == 0 && !owned &&
        trialThemeNum == 0)
        return true;
    if (owned) return false;
    // A watched trial video sets the counter to 1; runs 1, 2 and 3 use the theme.
    if (trialThemeNum == 0 || trialThemeNum > 3) return false;
    SetTrialThemeNum(trialThemeNum + 1);
    return true;
}

}  // namespace tavorix
