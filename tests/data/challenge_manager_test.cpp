// The daily challenge's day rules, stepped through days with a test clock.
#include "data/challenge_manager.h"

#include <gtest/gtest.h>

#include <climits>

#include "data/player_keys.h"
#include "data/rules_support.h"

using nlohmann::json;
using namespace tavorix;
using namespace tavorix::testing;
using Keys = tavorix::PlayerPrefsKeys;

namespace {

// Builds a row by position, so the order of the values is the format. In the ids used here the
// last three digits name the song and the first the variant: 1102 and 2102 are both song 102,
// normal and hard.
json Row(int levelId, const std::string& name, const std::string& difficulty) {
    return json::array({levelId, name, "Artist", difficulty, "star", "", "audio/" + name + ".mp3",
                        100, "", "Easy", "120", 0, 90000, difficulty, "0", "0", ""});
}

// Three daily songs; the first has a normal and an endless row, the hard row of song 102 comes
// before its normal row on purpose.
json DailyList() {
    // Six rows hold three normal ones, so the challenge has three songs to go through: 1101, 1102
    // and 1103.
    return json::array({Row(1101, "Alpha", "normal"), Row(3101, "Alpha", "endless"),
                        Row(2102, "Beta", "hard"), Row(1102, "Beta", "normal"),
                        Row(1103, "Gamma", "normal"), Row(3103, "Gamma", "endless")});
}

class ChallengeTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        // Written encrypted, the form in which the list is read, and before the manager's first
        // use, since the list is loaded on demand.
        WriteAll(res / "GameData/DailySongList.txt", Encrypt(DailyList()));
    }
    static ChallengeManager* Cm() { return ChallengeManager::Instance(); }
    static int Streak() { return ChallengeManager::GetAcieveHaveCompleteDays(); }
    static int Ticket() { return engine::Prefs::GetInt(Keys::playerTicket, 0); }
};

}  // namespace

TEST_F(ChallengeTest, FirstUseRollsOverToTheFirstNormalRowAndResetsIt) {
    // Leaves traces of earlier play on the first song, so the zeros below prove that the roll-over
    // clears score, stars and claimed achievement.
    engine::Prefs::SetInt(Keys::LevelScore(1101), 5000);
    engine::Prefs::SetInt(Keys::LevelStar(1101), 3);
    engine::Prefs::SetInt(Keys::DailySongAcieveMent(0), 1);
    engine::Prefs::SetInt(Keys::playerTicket, 4);

    SongDataPtr song = Cm()->GetTodaySong();
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->LevelID, 1101);
    EXPECT_TRUE(song->isDailySong);
    EXPECT_EQ(song->LevelScore(), 0);
    EXPECT_EQ(song->LevelStar(), 0);
    // The default of -1 tells a stored 0 from a missing key: the reset has to reach the
    // preferences, not just the song object.
    EXPECT_EQ(engine::Prefs::GetInt(Keys::LevelScore(1101), -1), 0);
    EXPECT_FALSE(ChallengeManager::AcieveHaveGet(0));
    EXPECT_EQ(Streak(), 1);
    EXPECT_EQ(Ticket(), 1);  // set to 1, not increased
    EXPECT_EQ(ChallengeManager::GetTodaySongIdx(), 0);
    EXPECT_EQ(ChallengeManager::GetDailySongTime(), now_);

    // Normal rows only, numbered in order; the per-song rows keep list order.
    const auto& all = Cm()->GetAllSongList();
    ASSERT_EQ(all.size(), 3u);
    // The hard row 2102 comes earlier in the list but is skipped, so position 1 is 1102 and
    // position 2 is 1103.
    EXPECT_EQ(all[1]->LevelID, 1102);
    EXPECT_EQ(all[2]->listIndex, 2);
    // This list keeps all variants in file order, so the hard row is in front. Code that wants the
    // normal row cannot simply take the first.
    EXPECT_EQ(Cm()->GetLevelListBySongID(102).front()->LevelID, 2102);
    EXPECT_EQ(Cm()->GetLevelDataByLevelID(3103)->SongName, "Gamma");
    EXPECT_EQ(Cm()->GetLevelDataByLevelID(4103), nullptr);
}

TEST_F(ChallengeTest, FirstUseOnTheFirstOfJanuaryStillGivesAValidSong) {
    // Five minutes into the year no earlier day is stored, and first use must still give song 0
    // and a streak of 1, as on any other date.
    SetNow(2026, 1, 1, 0, 5);
    SongDataPtr song = Cm()->GetTodaySong();
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->LevelID, 1101);
    EXPECT_EQ(Streak(), 1);
}

TEST_F(ChallengeTest, AskingTwiceOnOneDayRollsOverOnce) {
    SongDataPtr first = Cm()->GetTodaySong();
    first->SetLevelScore(777);
    engine::Prefs::SetInt(Keys::playerTicket, 0);  // the ticket was spent
    // The last minute of the same calendar day. What counts is the date, not the hours since the
    // previous call.
    SetNow(2025, 3, 10, 23, 59);
    SongDataPtr again = Cm()->GetTodaySong();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->LevelScore(), 777);  // not reset again
    EXPECT_EQ(Ticket(), 0);               // no second ticket
    EXPECT_EQ(Streak(), 1);
}

// The streak after the next roll-over, from (completed, streak) on the day before and the days
// that passed.
TEST_F(ChallengeTest, StreakGoesOnOnlyAfterACompletedDayAndStartsAgainAfterFive) {
    // completed and streak are the state left on the day before, days is how far the clock moves,
    // and expected is the streak after the next roll-over.
    struct Case {
        const char* what;
        bool completed;
        int streak;
        int days;
        int expected;
    };
    const Case cases[] = {
        {"completed yesterday, day 2", true, 2, 1, 3},
        {"completed yesterday, day 4", true, 4, 1, 5},
        {"completed yesterday, day 5: ladder starts again", true, 5, 1, 1},
        {"not completed yesterday", false, 3, 1, 1},
        {"two days since the last roll-over", true, 3, 2, 1},
        {"a damaged streak above the ladder", true, 9, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Prefs::DeleteAll();
        SetNow(2025, 6, 1, 20);
        // The first call uses up this day's roll-over. The streak and completion must be written
        // after it, or it would overwrite them.
        Cm()->GetTodaySong();
        engine::Prefs::SetInt(Keys::dailySongAcieveMentCompleteDays, c.streak);
        ChallengeManager::SaveAcieveHaveComplete(c.completed);
        NextDay(c.days);
        Cm()->GetTodaySong();
        EXPECT_EQ(Streak(), c.expected);
        EXPECT_FALSE(ChallengeManager::AcieveHaveComplete());
        // The ticket comes with every roll-over, whether or not the streak was kept.
        EXPECT_EQ(Ticket(), 1);
    }
}

TEST_F(ChallengeTest, NewYearAndMonthEndsAreOrdinaryNextDays) {
    // A year's end, a leap day and the end of a 30-day month: places where comparing day numbers
    // alone would miss that the next date is one day later.
    for (auto [y, m, d] : {std::tuple{2025, 12, 31}, {2024, 2, 29}, {2025, 4, 30}}) {
        SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
        engine::Prefs::DeleteAll();
        SetNow(y, m, d, 23, 50);
        Cm()->GetTodaySong();
        EXPECT_EQ(ChallengeManager::GetTodaySongIdx(), 0);
        // The first streak day pays one note. Completing it is also what lets the streak reach 2
        // after midnight.
        EXPECT_EQ(Cm()->CompleteToday(), 1);
        NextDay();  // 00:50 of the next day
        SongDataPtr song = Cm()->GetTodaySong();
        EXPECT_EQ(song->LevelID, 1102);
        EXPECT_EQ(Streak(), 2);
    }
}

TEST_F(ChallengeTest, AClockSetBackChangesNothingUntilItPassesTheStoredDay) {
    Cm()->GetTodaySong();
    Cm()->CompleteToday();
    const int notes = engine::Prefs::GetInt(Keys::playerNote, 0);
    SetNow(2025, 3, 2);  // eight days back
    // The stored day is 10 March. An earlier date is not a new day, so song, streak and completion
    // stay, and winding the clock back cannot earn a second payment.
    EXPECT_EQ(Cm()->GetTodaySong()->LevelID, 1101);
    EXPECT_EQ(Streak(), 1);
    EXPECT_TRUE(ChallengeManager::AcieveHaveComplete());
    EXPECT_EQ(Cm()->CompleteToday(), 0);  // paid once
    EXPECT_EQ(engine::Prefs::GetInt(Keys::playerNote, 0), notes);
    SetNow(2025, 3, 11);
    // 11 March is the first date past the stored one, so the index moves from 0 to 1. The
    // completion survived the detour, so the streak goes to 2.
    EXPECT_EQ(Cm()->GetTodaySong()->LevelID, 1102);
    EXPECT_EQ(Streak(), 2);
}

TEST_F(ChallengeTest, TheSongsCycleInListOrderAndEachStartsFresh) {
    std::vector<int> seen;
    for (int day = 0; day < 5; ++day) {
        SongDataPtr s = Cm()->GetTodaySong();
        // On the fourth day 1101 comes round again with the 100 points stored on the first, so
        // this checks that each roll-over clears the new day's song.
        EXPECT_EQ(s->LevelScore(), 0);
        EXPECT_FALSE(ChallengeManager::AcieveHaveGet(1));
        seen.push_back(s->LevelID);
        s->SetLevelScore(100 + day);
        ChallengeManager::SaveAcieveHaveGet(1, true);
        NextDay();
    }
    EXPECT_EQ(seen, (std::vector<int>{1101, 1102, 1103, 1101, 1102}));
}

TEST_F(ChallengeTest, AReturningSongStartsFreshOnItsEndlessLevelToo) {
    // Alpha played to three stars and three crowns; when it comes round again neither level may
    // keep them, or its crown achievement is claimable unplayed and the day (which needs a new
    // endless best) can never be completed.
    SongDataPtr alpha = Cm()->GetTodaySong();
    ASSERT_EQ(alpha->LevelID, 1101);
    alpha->SetLevelStar(3);
    alpha->SetLevelScore(900);
    Cm()->GetLevelDataByLevelID(3101)->SetLevelStar(3);
    Cm()->GetLevelDataByLevelID(3101)->SetLevelScore(4000);
    for (int day = 0; day < 3; ++day) NextDay(), Cm()->GetTodaySong();
    ASSERT_EQ(Cm()->GetTodaySong()->LevelID, 1101);
    for (int level : {1101, 3101}) {
        EXPECT_EQ(Cm()->GetLevelDataByLevelID(level)->LevelStar(), 0) << level;
        EXPECT_EQ(Cm()->GetLevelDataByLevelID(level)->LevelScore(), 0) << level;
    }
    EXPECT_FALSE(Cm()->HaveGetReward());
}

TEST_F(ChallengeTest, AStoredIndexThatIsNoPositionFallsBackToTheFirstSong) {
    // The roll-over adds one first: 2 becomes 3, just past the three songs, and 50 becomes 51.
    // INT_MAX has no next value and must also end at 0.
    for (int stored : {-7, 2, 50, INT_MAX}) {
        SCOPED_TRACE(stored);
        engine::Prefs::DeleteAll();
        ChallengeManager::SetTodaySongIdx(stored);
        ErrorLog log;
        SongDataPtr s = Cm()->GetTodaySong();  // a new day: stored + 1
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->LevelID, 1101);
        EXPECT_EQ(ChallengeManager::GetTodaySongIdx(), 0);
        // Only -7 is reported. Running past the end is the normal way the cycle starts again, and
        // -1 would lead to 0, the first song.
        EXPECT_EQ(log.lines().size(), stored < -1 ? 1u : 0u);
    }
}

TEST_F(ChallengeTest, AwardByStreakDayAndCompletionPaysItOnce) {
    // Days 1 to 5 pay their own number; values outside that range, such as -3, 0 or 6, pay 1.
    const std::pair<int, int> table[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2},      {3, 3},
                                         {4, 4},  {5, 5}, {6, 1}, {INT_MAX, 1}};
    for (auto [day, notes] : table) EXPECT_EQ(ChallengeManager::GetTodayAwardValue(day), notes);

    // Notes go through the installed player account.
    int paid = 0;
    PlayerAccount::Install({.AddNote = [&](int n) { paid += n; }});
    Cm()->GetTodaySong();
    // A completed day at streak 2 makes the next one day 3, so the first CompleteToday pays 3 and
    // the second pays nothing.
    engine::Prefs::SetInt(Keys::dailySongAcieveMentCompleteDays, 2);
    ChallengeManager::SaveAcieveHaveComplete(true);
    NextDay();
    Cm()->GetTodaySong();
    EXPECT_EQ(Streak(), 3);
    EXPECT_EQ(Cm()->CompleteToday(), 3);
    EXPECT_EQ(Cm()->CompleteToday(), 0);
    EXPECT_EQ(paid, 3);

    // Any positive value adds exactly one; zero or less ends the streak.
    ChallengeManager::AddAcieveHaveCompleteDays(40);
    EXPECT_EQ(Streak(), 4);
    ChallengeManager::AddAcieveHaveCompleteDays(-1);
    EXPECT_EQ(Streak(), 0);
}

TEST_F(ChallengeTest, TheBadgeShowsWhileAnEarnedAchievementIsUnclaimed) {
    Cm()->GetTodaySong();
    EXPECT_FALSE(Cm()->HaveGetReward());
    // Three stars on the normal row earn achievement 0. Achievement 1 depends on the endless row
    // 3101 of the same song, and each is claimed on its own.
    Cm()->GetLevelDataByLevelID(1101)->SetLevelStar(3);
    EXPECT_TRUE(Cm()->HaveGetReward());
    ChallengeManager::SaveAcieveHaveGet(0, true);
    EXPECT_FALSE(Cm()->HaveGetReward());
    Cm()->GetLevelDataByLevelID(3101)->SetLevelStar(2);  // crowns: more than two needed
    EXPECT_FALSE(Cm()->HaveGetReward());
    Cm()->GetLevelDataByLevelID(3101)->SetLevelStar(3);
    EXPECT_TRUE(Cm()->HaveGetReward());
    ChallengeManager::SaveAcieveHaveGet(1, true);
    EXPECT_FALSE(Cm()->HaveGetReward());
    // The next day's song starts with nothing to claim.
    NextDay();
    // The song is now Beta, whose normal row was reset and which has no endless row in the list.
    EXPECT_FALSE(Cm()->HaveGetReward());
}

TEST_F(ChallengeTest, BadDailyListsFallBackToTheBuiltInOneOrLeaveTheChallengeWithoutASong) {
    {
        SCOPED_TRACE("no normal row");
        WriteAll(res / "GameData/DailySongList.txt",
                 Encrypt(json::array({Row(3101, "Alpha", "endless")})));
        ErrorLog log;
        EXPECT_EQ(Cm()->GetTodaySong(), nullptr);
        // Asking for the badge must also work when there is no song of the day.
        EXPECT_FALSE(Cm()->HaveGetReward());
        EXPECT_TRUE(log.Contains("no normal row"));
        EXPECT_EQ(Ticket(), 1);  // the day's ticket still came
    }
    // The list is loaded once and kept, so the world has to be reset before another file can take
    // effect.
    engine::World::Reset();
    // A download that does not decrypt, or one whose second row is not a song row: the file
    // goes (the next start fetches it again), none of its rows stay, and the built-in list
    // stands in at once.
    for (const std::string& bad :
         {std::string("not encrypted at all"),
          Encrypt(json::array({Row(1109, "Zeta", "normal"), json{{"LevelID", "x"}}}))}) {
        SCOPED_TRACE("damaged download");
        const std::string downloaded = GameConfig::dailySongPatch();
        WriteAll(downloaded, bad);
        ErrorLog log;
        // The built-in list still holds the single Alpha row written above. A size of 1 with that
        // name shows that Zeta, the valid first row of the second bad list, was dropped too.
        ASSERT_EQ(Cm()->SongDataList().size(), 1u);
        EXPECT_EQ(Cm()->SongDataList()[0]->SongName, "Alpha");
        EXPECT_FALSE(fs::exists(downloaded));
        EXPECT_TRUE(log.Contains("using the built-in list"));
        engine::World::Reset();
    }
    engine::World::Reset();
    {
        SCOPED_TRACE("no built-in list");
        // The downloads were deleted in the loop above, so with this file gone neither source is
        // left.
        fs::remove(res / "GameData/DailySongList.txt");
        ErrorLog log;
        EXPECT_EQ(Cm()->GetTodaySong(), nullptr);
        EXPECT_TRUE(log.Contains("daily song list not loaded"));
    }
}

TEST_F(ChallengeTest, ADownloadedDailyListWinsOverTheBuiltInOne) {
    WriteAll(GameConfig::dailySongPatch(), Encrypt(json::array({Row(1109, "Zeta", "normal")})));
    // The built-in list would give Alpha on a first day; Zeta exists only in the download.
    EXPECT_EQ(Cm()->GetTodaySong()->SongName, "Zeta");
}
