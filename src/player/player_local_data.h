#pragma once
// The player's record on this device: currencies, energy and its refill timer, settings,
// ownership of songs, themes and balls, purchase flags, counters and the times that pace the
// daily reward, the rating prompt and the trial theme.
//
// Static values and operations only. Every value lives in the preference store and is written
// the moment it changes; the values read most often are mirrored in memory, loaded by
// InitData() and afterwards changed only through their setters. Main thread only.
#include "data/song_data.h"
#include "data/date_time.h"
#include "data/save_data.h"
#include "data/wallet_counters.h"

#include <functional>
#include <string>
#include <vector>

namespace tavorix {

class PlayerLocalData {
public:
    // The song whose runs lead to the trial-theme offer.
    static constexpr const char* trialSongName = "Good 4 U";

    // ---- Start-up ------------------------------------------------------------------------------
    // First start: writes the first-start values. Later starts: loads every mirror.
    static void InitData();
    // Drops the mirrors back to their state before InitData (0, false, the minimum date), so
    // the record can be loaded again, e.g. from another preference database.
    static void UnloadData();
    // InitData has run since the last UnloadData.
    static bool IsLoaded() { return loaded; }

    static bool IsFirstEnterGame();  // true unless "firstEnterGame" is 1
    static void SetFirstEnterGame();

    // ---- Mirrored values ---------------------------------------------------------------------
    // Coin, Ticket and Note never go below 0: a negative value is stored and held as 0.
    static int Coin() { return coin; }
    static void SetCoin(int value);
    static int Power() { return power; }
    static void SetPower(int value);  // no bound either way; the refill caps what it adds
    static int PlayerStar() { return playerStar; }
    static void SetPlayerStar(int value);
    static int Ticket() { return ticket; }
    static void SetTicket(int value);
    static int Note() { return note; }
    static void SetNote(int value);
    static bool IsUnlimited() { return isUnlimited; }
    static void SetIsUnlimited(bool value);
    static bool IsRemoveAd() { return isRemoveAd; }
    static void SetIsRemoveAd(bool value);
    static bool IsVIP() { return isVIP; }
    static void SetIsVIP(bool value);
    static bool IsFirstPlay() { return isFirstPlay; }
    static void SetIsFirstPlay(bool value);
    static float BgmVolume() { return bgmVolume; }
    static void SetBgmVolume(float value);
    static float SoundsVolume() { return soundsVolume; }
    static void SetSoundsVolume(float value);
    static float Sensitivity() { return sensitivity; }
    static void SetSensitivity(float value);
    static int Vibration() { return vibration; }
    static void SetVibration(int value);
    static DateTime RecordEnergyTime() { return recordEnergyTime; }
    static void SetRecordEnergyTime(DateTime value);
    static int TrialThemeNum() { return trialThemeNum; }
    static void SetTrialThemeNum(int value);
    static int BattleGameNum() { return battleGameNum; }
    static void SetBattleGameNum(int value);
    static int BattleGameNumWin() { return battleGameNumWin; }
    static void SetBattleGameNumWin(int value);

    // ---- Balances through the book (wallet_book.h) --------------------------------------------
    // Every setter and adder of coins, energy, tickets and notes books its change. This one does
    // it with a grant id: false (and nothing changes) when that id was paid before. The amount
    // booked is what the balance really moved (a balance held at 0 books only down to 0).
    static bool BookChange(Currency c, int delta, const std::string& grantId,
                           const std::string& why);
    static int BalanceOf(Currency c);
    // After the book took in other devices' totals: the balances become the book's sums. A sum
    // below 0 (two devices spent the same coins before they synced) is booked back up to 0 here,
    // since a balance is never owed.
    static void ApplyBookBalances();

    // Adding to a balance saturates at the ends of the 32-bit range instead of wrapping, and
    // the currencies still never go below 0. Prefer these to Set(X() + n).
    static void AddCoin(int delta);
    static void AddTicket(int delta);
    static void AddNote(int delta);
    static void AddPower(int delta);
    static void AddPlayerStar(int delta);

    // ---- Settings that follow the account ----------------------------------------------------
    // The volumes, sensitivity, vibration and quality travel in the save with the time each was
    // last changed on this device (the first-start values count as never changed), and a merged
    // save takes, key by key, the later change.
    static SavedSettings SettingsSnapshot();
    // Takes the settings that were changed later elsewhere than here, keeping their change time.
    static void ApplySettings(const SavedSettings& theirs);

    // ---- Settings and flags ------------------------------------------------------------------
    static int GetQualityData();  // default 3
    static void SetQuality(int level);
    static bool IsAcceptProctol();
    static void SetAcceptProctol(int num);
    static bool IsRate();
    static void SetRate(int num);
    static int GetNewSongNum();
    static void SetNewSongNum(int num);
    static bool ShowShopRed();  // default true
    static void SetShowShopRed(bool value);
    static int GetPlayingSongIdx();
    static void SetPlayingSongIdx(int idx);
    static int GetSaveVersion();
    static void SetSaveVersion(int num);
    static std::string GetUserId();
    static void SetUserId(const std::string& id);
    static float GetGameOverVideoPro();
    static void SetGameOverVideoPro(float val);

    // ---- Energy ------------------------------------------------------------------------------
    // Applies due regeneration and returns the time to the next point as "MM:SS" ("00:00"
    // while the energy is above maxPower - 1 or unlimited). Regeneration happens only here.
    static std::string GetEnergyTimeStr();

    // ---- Ownership ---------------------------------------------------------------------------
    static bool IsSongUnlock(const SongData& sd);
    static void UnlockSong(const SongData& sd);
    static void UnlockSong(int levelID);
    // Theme ids 2..7 and ball ids 1001..1012 share these.
    static bool GetThemeUnlock(int id);
    static void SetThemeUnlock(int id, bool unlock);
    static bool GetSelectTheme(int id);
    static void SetSelectTheme(int id, bool select);
    static std::vector<int> GetSelectThemes();      // selected scene themes, ascending
    static std::vector<int> GetSelectBallThemes();  // selected balls, ascending
    static int GetThemeVideoTimes(int id);
    static void SetThemeVideoTimes(int id, int num);
    static int GetThemeStarVideo(int themeID);
    static void SetThemeStarVideo(int themeID, int num);

    // ---- Pacing ------------------------------------------------------------------------------
    // A new calendar day since "DailyTime" (a new year counts as a new day).
    static bool CanShowDaily();
    static void SetDailyTime(DateTime time);
    static DateTime GetDailyTime();
    // More than 48 hours since "ShowRateTime", and the player has not rated.
    static bool CanShowRate();
    static void SetShowRateTime(DateTime time);
    static DateTime GetShowRateTime();

    // ---- Trial theme -------------------------------------------------------------------------
    // True once: for the trial song while the offer was never shown and theme 5 is not owned;
    // marks the offer as shown.
    static bool CanShowTrialTheme(const std::string& songName);
    // Asked when a run starts: true means the run uses the trial theme (and may count a
    // trial run).
    static bool DeUseTrialTheme(const std::string& songName);

    // ---- Song suggestions --------------------------------------------------------------------
    // The level row the main view proposes next (and the download step fetches ahead): from
    // main-list position idx on (0 when idx is outside the list), the first song whose normal
    // level, or whose endless level reached through unlocked rows, is below 3 stars; the
    // first song of the list when nothing qualifies. nullptr only when the list is empty.
    static SongDataPtr GetNextPlaySongDataMain(int idx);
    // The locked coin or video song the game-over screen proposes after position idx (then
    // from the start of the list); otherwise the song after idx, or the last song. nullptr
    // only when the list is empty.
    static SongDataPtr GetNextPlaySongData(int idx);

    // The same choices over a given main list and per-song level rows; the two above use the
    // data manager's.
    using LevelRowsOf = std::function<const std::vector<SongDataPtr>&(int32_t songId)>;
    static SongDataPtr GetNextPlaySongDataMain(int idx, const std::vector<SongDataPtr>& mainList,
                                               const LevelRowsOf& levelsOf);
    static SongDataPtr GetNextPlaySongData(int idx, const std::vector<SongDataPtr>& mainList);

private:
    static int& Mirror(Currency c);
    static void NoteSettingChange(const char* key);
    static inline bool writingStarterRecord = false;
    static void StoreBalance(Currency c);
    static inline bool loaded = false;
    static inline int coin = 0;
    static inline int power = 0;
    static inline int playerStar = 0;
    static inline int ticket = 0;
    static inline int note = 0;
    static inline bool isUnlimited = false;
    static inline bool isRemoveAd = false;
    static inline bool isVIP = false;
    static inline bool isFirstPlay = false;
    static inline float bgmVolume = 0.0f;
    static inline float soundsVolume = 0.0f;
    static inline float sensitivity = 0.0f;
    static inline int vibration = 0;
    static inline DateTime recordEnergyTime = DateTime::MinValue();
    static inline int trialThemeNum = 0;
    static inline int battleGameNum = 0;
    static inline int battleGameNumWin = 0;
};

}  // namespace tavorix
