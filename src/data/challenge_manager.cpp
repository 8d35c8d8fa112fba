#include "data/challenge_manager.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/player_account.h"
#include "data/player_keys.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace tavorix {
namespace {

using Keys = PlayerPrefsKeys;
using engine::Prefs;

}  // namespace

void ChallengeManager::OnManagerAwake() {
    LoadDailyList();
}

void ChallengeManager::LoadDailyList() {
    auto addRow = [this](const nlohmann::json& row) {
        if (SongDataPtr song = SongData::FromRow(row)) {
            song->isDailySong = true;
            songDataList_.push_back(std::move(song));
        }
    };
    const std::string downloaded = GameConfig::dailySongPatch();
    std::error_code ec;
    try {
        // A damaged downloaded list is deleted by the loader (the next start fetches it again);
        // the rows it gave before it failed go with it, and the built-in list stands in now.
        bool builtIn = true;
        if (std::filesystem::exists(downloaded, ec)) {
            builtIn = !DataManager::LoadDecryptDataFromPath(downloaded, addRow, {},
                                                            DataManager::kMaxSongRows);
            if (builtIn) {
                songDataList_.clear();
                engine::LogErrorF(
                    "ChallengeManager: the downloaded daily song list was refused; "
                    "using the built-in list");
            }
        }
        if (builtIn) DataManager::LoadResourDataDecrypt(GameConfig::dailySongLocalPatch, addRow);
    } catch (const std::exception& e) {
        // The challenge is one mode of the game: without its list it has no song today, and the
        // rest of the game goes on.
        engine::LogErrorF("ChallengeManager: daily song list not loaded (", e.what(),
                          "); the challenge has no songs");
        songDataList_.clear();
    }
    engine::LogInfoF("ChallengeManager: ", songDataList_.size(), " daily song rows");
}

const std::vector<SongDataPtr>& ChallengeManager::GetAllSongList() {
    // The cache is never rebuilt once it has rows, which holds because the rows are loaded only at
    // awake. The stored daily index is a position in this list, so its order decides which song
    // follows which.
    if (!allSongList_.empty()) return allSongList_;
    for (const SongDataPtr& s : songDataList_) {
        if (s->Difficulty != SongDifficulty::Normal) continue;
        // Taken before the push, so the first normal row gets 0; other difficulties use up no
        // number.
        s->listIndex = static_cast<int32_t>(allSongList_.size());
        allSongList_.push_back(s);
    }
    return allSongList_;
}

const std::vector<SongDataPtr>& ChallengeManager::GetLevelListBySongID(int32_t songID) {
    auto it = levelDic_.find(songID);
    if (it != levelDic_.end()) return it->second;
    std::vector<SongDataPtr> rows;
    for (const SongDataPtr& s : songDataList_)
        if (s->SongID == songID) rows.push_back(s);
    // An unknown id is cached as an empty list too. Map nodes do not move, so references handed
    // out earlier stay valid when other songs are added.
    return levelDic_.emplace(songID, std::move(rows)).first->second;
}

SongDataPtr ChallengeManager::GetLevelDataByLevelID(int32_t levelID) const {
    for (const SongDataPtr& s : songDataList_)
        if (s->LevelID == levelID) return s;
    return nullptr;
}

// Does not store the new date itself: the caller must do so, or the next call would count the same
// day again and, with the completion flag now cleared, put the streak back to 1.
bool ChallengeManager::CanUpdateDailySong() {
    const int64_t days = CalendarDaysBetween(Clock::Now(), GetDailySongTime());
    if (days < 1) return false;
    // The streak goes on only if the last roll-over was yesterday, that day was completed and the
    // count is below the maximum. The reset to 0 is followed by the common add below: a completed
    // day 3 leads to 4, while a completed day 5 or a skipped day leads to 1.
    if (days != 1 || !AcieveHaveComplete() || GetAcieveHaveCompleteDays() >= maxStreakDays) {
        SaveAcieveHaveComplete(false);
        AddAcieveHaveCompleteDays(0);
    }
    // One free ticket a day, not one more: unused tickets of the day before are gone.
    PlayerAccount::Get().SetTicket(1);
    // Cleared only after the check above has read it as the previous day's result.
    SaveAcieveHaveComplete(false);
    AddAcieveHaveCompleteDays(1);
    return true;
}

SongDataPtr ChallengeManager::GetTodaySong() {
    // Held in 64 bits so that adding 1 to a stored INT32_MAX cannot overflow.
    int64_t idx = GetTodaySongIdx();
    bool newDay = false;
    if (CanUpdateDailySong()) {
        SetDailySongTime(Clock::Now());
        idx += 1;
        // A damaged index far out of range must not wrap round to a valid-looking one.
        if (idx > INT32_MAX) idx = INT32_MAX;
        SetTodaySongIdx(static_cast<int>(idx));
        newDay = true;
    }
    const std::vector<SongDataPtr>& list = GetAllSongList();
    if (list.empty()) {
        engine::LogError("ChallengeManager: the daily song list has no normal row; no song today");
        return nullptr;
    }
    if (idx >= 0 && idx < static_cast<int64_t>(list.size())) {
        const SongDataPtr& song = list[static_cast<size_t>(idx)];
        // Only a roll-over wipes the results; later requests on the same day keep the score, stars
        // and claimed achievements.
        if (newDay) ResetTodaySong(*song);
        return song;
    }
    // Past the last song (or a stored index that is no position at all): back to the first.
    if (idx < 0)
        engine::LogErrorF("ChallengeManager: stored daily song index ", idx,
                          " is no position in the list; starting from the first song");
    // With 30 normal rows, index 29 is the last song and the next day's 30 lands here, storing 0.
    // The date is written again because a bad index can also arrive here without a roll-over.
    SetDailySongTime(Clock::Now());
    SetTodaySongIdx(0);
    ResetTodaySong(*list.front());
    return list.front();
}

void ChallengeManager::ResetTodaySong(SongData& song) {
    // Every level of the song starts fresh, its endless one too: an endless level that kept its
    // crowns from the song's last turn would make the crown achievement claimable unplayed and
    // the day impossible to complete (completion needs a new endless best).
    song.SetLevelScore(0);
    song.SetLevelStar(0);
    for (const SongDataPtr& row : Instance()->GetLevelListBySongID(song.SongID)) {
        row->SetLevelScore(0);
        row->SetLevelStar(0);
    }
    SaveAcieveHaveGet(achieveThreeStars, false);
    SaveAcieveHaveGet(achieveThreeCrowns, false);
}

bool ChallengeManager::HaveGetReward() {
    SongDataPtr today = GetTodaySong();
    if (!today) return false;
    for (const SongDataPtr& row : GetLevelListBySongID(today->SongID)) {
        if (row->Difficulty == SongDifficulty::Normal && row->LevelStar() >= 3 &&
            !AcieveHaveGet(achieveThreeStars))
            return true;
        if (row->Difficulty == SongDifficulty::Endless && row->LevelStar() > 2 &&
            !AcieveHaveGet(achieveThreeCrowns))
            return true;
    }
    return false;
}

int ChallengeManager::CompleteToday() {
    if (AcieveHaveComplete()) return 0;
    // Set before paying, so a second call on the same day returns 0. The next roll-over reads this
    // flag to decide whether the streak continues.
    SaveAcieveHaveComplete(true);
    // The streak was already advanced at the roll-over, so it counts today: on streak day 3 this
    // pays 3 notes.
    const int notes = GetTodayAwardValue(GetAcieveHaveCompleteDays());
    PlayerAccount::Get().AddNote(notes);
    return notes;
}

int ChallengeManager::GetTodaySongIdx() {
    return Prefs::GetInt(Keys::dailySongIndex, Keys::defaultDailySongIndex);
}
void ChallengeManager::SetTodaySongIdx(int idx) {
    Prefs::SetInt(Keys::dailySongIndex, idx);
}

DateTime ChallengeManager::GetDailySongTime() {
    return ReadStoredDateTime(Keys::dailySongTime, DateTime::MinValue());
}
void ChallengeManager::SetDailySongTime(DateTime time) {
    StoreDateTime(Keys::dailySongTime, time);
}

bool ChallengeManager::AcieveHaveComplete() {
    return Prefs::GetInt(Keys::dailySongAcieveMentComplete, 0) != 0;
}
void ChallengeManager::SaveAcieveHaveComplete(bool value) {
    Prefs::SetInt(Keys::dailySongAcieveMentComplete, value ? 1 : 0);
}

int ChallengeManager::GetAcieveHaveCompleteDays() {
    return Prefs::GetInt(Keys::dailySongAcieveMentCompleteDays, 0);
}
void ChallengeManager::AddAcieveHaveCompleteDays(int value) {
    if (value <= 0) {
        Prefs::SetInt(Keys::dailySongAcieveMentCompleteDays, 0);
        return;
    }
    const int days = GetAcieveHaveCompleteDays();
    // The count stays at INT32_MAX rather than overflowing if the stored value is already there.
    Prefs::SetInt(Keys::dailySongAcieveMentCompleteDays, days < INT32_MAX ? days + 1 : days);
}

bool ChallengeManager::AcieveHaveGet(int id) {
    return Prefs::GetInt(Keys::DailySongAcieveMent(id), 0) != 0;
}
void ChallengeManager::SaveAcieveHaveGet(int id, bool value) {
    Prefs::SetInt(Keys::DailySongAcieveMent(id), value ? 1 : 0);
}

int ChallengeManager::GetTodayAwardValue(int day) {
    // A count outside the table, such as the default 0 before any roll-over, still pays 1.
    return day >= 2 && day <= 5 ? day : 1;
}

}  // namespace tavorix
