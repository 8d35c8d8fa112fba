#pragma once
// The daily challenge: the daily song list, which of its songs is today's, the roll-over to the
// next song on a new day, the free ticket of each new day, the streak of completed days (which
// sets the note reward) and the two one-time achievements of today's song.
//
//   SongDataPtr song = ChallengeManager::Instance()->GetTodaySong();   // may roll over first
//   if (ChallengeManager::Instance()->HaveGetReward()) ...             // main view's badge
//
// Created on first use (object "ChallengeManager", persists across scene loads); the daily list
// is read once then. All day state lives in the preference store and changes only inside
// GetTodaySong(), so the roll-over happens the first time today's song is asked for on a new
// day. "Now" is Clock::Now(), which tests replace. Main thread only.
//
// Days are whole calendar days (CalendarDaysBetween), so 1 January follows 31 December like any
// other day, and the default roll-over date (1970) makes the very first request a new day with
// any clock. A clock set back to an earlier date is not a new day: nothing changes until the
// date passes the stored one again.
#include <cstdint>
#include <map>
#include <vector>

#include "data/date_time.h"
#include "data/song_data.h"
#include "events/managers.h"

namespace tavorix {

class ChallengeManager : public SelfCreatingManager<ChallengeManager> {
public:
    static constexpr const char* kName = "ChallengeManager";
    static constexpr int maxStreakDays = 5;
    // Achievement ids of today's song.
    static constexpr int achieveThreeStars = 0;   // three stars on the normal level
    static constexpr int achieveThreeCrowns = 1;  // three crowns on the endless level

    // Today's normal row, rolling over first when a new day has begun. Null only when the daily
    // list has no normal row (logged).
    SongDataPtr GetTodaySong();

    // The normal rows in list order, numbered through listIndex (built on first request).
    const std::vector<SongDataPtr>& GetAllSongList();
    // The rows of one daily song in list order; an unknown id gives an empty list.
    const std::vector<SongDataPtr>& GetLevelListBySongID(int32_t songID);
    SongDataPtr GetLevelDataByLevelID(int32_t levelID) const;

    // The day check, with its side effects on a new day: the streak goes on or starts again,
    // the ticket count becomes 1, the completion flag is cleared.
    bool CanUpdateDailySong();

    static int GetTodaySongIdx();
    static void SetTodaySongIdx(int idx);
    static DateTime GetDailySongTime();
    static void SetDailySongTime(DateTime time);
    static bool AcieveHaveComplete();
    static void SaveAcieveHaveComplete(bool value);
    static int GetAcieveHaveCompleteDays();
    // 0 or less sets the streak to 0; any positive value adds 1.
    static void AddAcieveHaveCompleteDays(int value);
    static bool AcieveHaveGet(int id);
    static void SaveAcieveHaveGet(int id, bool value);
    // Notes for completing the challenge on streak day `day`: days 2 to 5 give their number,
    // every other day 1.
    static int GetTodayAwardValue(int day);

    // An achievement of today's song can be claimed (asks for today's song first).
    bool HaveGetReward();

    // What the game-over screen does when today's endless run ends with a new best star count
    // and more than two crowns: unless today is already completed, marks it completed and pays
    // the notes of the current streak day. Returns the notes paid (0 when already completed).
    int CompleteToday();

    const std::vector<SongDataPtr>& SongDataList() const { return songDataList_; }
    const std::vector<SongDataPtr>& AllSongList() const { return allSongList_; }
    const std::map<int32_t, std::vector<SongDataPtr>>& LevelDic() const { return levelDic_; }

protected:
    void OnManagerAwake() override;

private:
    void LoadDailyList();
    static void ResetTodaySong(SongData& song);

    std::vector<SongDataPtr> songDataList_;
    std::vector<SongDataPtr> allSongList_;
    std::map<int32_t, std::vector<SongDataPtr>> levelDic_;
};

}  // namespace tavorix
