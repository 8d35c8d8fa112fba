/*
 * Checks PlayerLocalData from both sides: values go in through its setters or straight into the
 * Prefs store, and come back through its getters and through Prefs under literal key texts.
 * InitData writes a starter record or loads a stored one into in-memory mirrors, and UnloadData
 * clears those mirrors so that a later InitData has to rely on the store. Time is the fixture's
 * `now`, moved only by assignment and Advance, so energy refills and waiting times come out to the
 * second. The restart tests add a database file, and the last group kills a forked child in the
 * middle of its first start to see what the next start makes of the remains.
 */
#include "player/player_local_data.h"

#include "data/game_config.h"
#include "data/player_keys.h"
#include "player/player_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

using engine::Prefs;
using tavorix::DateTime;
using tavorix::GameConfig;
using tavorix::PlayerLocalData;
using tavorix::PlayerPrefsKeys;
using testutil::At;
using testutil::PlayerTest;

namespace {

using EnergyTest = PlayerTest;
using CurrencyTest = PlayerTest;
using PacingTest = PlayerTest;
using TrialThemeTest = PlayerTest;
using FirstStartTest = PlayerTest;

// A later start with the given energy and an energy period that began `ago` seconds before now.
void StartWithEnergy(DateTime now, int power, int64_t ago) {
    // The flag has to be stored before InitData runs, because it is what makes this a later start
    // that loads the values below. A negative `ago` puts the start of the period in the future, as
    // after a clock set back.
    Prefs::SetInt("firstEnterGame", 1);
    Prefs::SetInt("PlayerPower", power);
    tavorix::StoreDateTime("PlayerRecordEnergyTime", now.AddSeconds(-ago));
    PlayerLocalData::InitData();
}

}  // namespace

// The keys are spelled out as literals instead of taken from PlayerPrefsKeys, so renaming a stored
// key fails here even when the code that reads and writes it agrees with itself.
TEST_F(FirstStartTest, WritesTheStarterRecordUnderTheGameKeys) {
    ASSERT_TRUE(PlayerLocalData::IsFirstEnterGame());
    PlayerLocalData::InitData();

    EXPECT_FALSE(PlayerLocalData::IsFirstEnterGame());
    EXPECT_EQ(Prefs::GetInt("firstEnterGame"), 1);
    // The store, read under the keys other tools and the save sync know.
    EXPECT_EQ(Prefs::GetInt("PlayerPower", -1), 11);
    // The fallback of -1 tells a stored 0 from a key that was never written, which a fallback of 0
    // would hide.
    EXPECT_EQ(Prefs::GetInt("PlayerCoin", -1), 0);
    EXPECT_EQ(Prefs::GetInt("PlayerTicket", -1), 1);
    EXPECT_EQ(Prefs::GetInt("PlayerNote", -1), 0);
    EXPECT_EQ(Prefs::GetInt("PlayerStar", -1), 0);
    EXPECT_EQ(Prefs::GetInt("PlayerVibration", -1), 20);
    EXPECT_EQ(Prefs::GetFloat("PlayerBgmVolume", -1), 0.5f);
    EXPECT_EQ(Prefs::GetFloat("PlayerSoundsVolume", -1), 0.5f);
    EXPECT_EQ(Prefs::GetFloat("PlayerSensitivity", -1), 0.0f);
    EXPECT_EQ(Prefs::GetInt("PlayerIsFirstPlay", -1), 1);
    EXPECT_EQ(Prefs::GetInt("PlayerIsUnlimited", -1), 0);
    EXPECT_EQ(Prefs::GetInt("PlayerIsRemoveAd", -1), 0);
    EXPECT_EQ(Prefs::GetInt("PlayerIsVIP", -1), 0);
    EXPECT_EQ(Prefs::GetInt("TrialThemeNum", -1), 0);
    for (const char* key : {"PlayerThemeUnlock2", "PlayerSelectTheme2", "PlayerThemeUnlock6",
                            "PlayerSelectTheme6", "PlayerThemeUnlock1001", "PlayerSelectTheme1001"})
        EXPECT_EQ(Prefs::GetInt(key), 1) << key;
    // The energy period and the battle counters are not written at first start.
    EXPECT_FALSE(Prefs::HasKey("PlayerRecordEnergyTime"));
    EXPECT_FALSE(Prefs::HasKey("BattleGameNum"));

    // ... and the mirrors agree.
    EXPECT_EQ(PlayerLocalData::Power(), GameConfig::dePower);
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    EXPECT_EQ(PlayerLocalData::Ticket(), 1);
    EXPECT_TRUE(PlayerLocalData::IsFirstPlay());
    EXPECT_EQ(PlayerLocalData::BgmVolume(), 0.5f);
    EXPECT_EQ(PlayerLocalData::Vibration(), 20);
    // No period start is stored yet, so the mirror holds the minimum date. GetEnergyTimeStr does
    // not take this for a long elapsed time: with no key it begins a period instead of refilling.
    EXPECT_EQ(PlayerLocalData::RecordEnergyTime(), DateTime::MinValue());
    // The three starter selections share one key prefix and are split by id: 2 and 6 are themes,
    // 1001 is a ball.
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), (std::vector<int>{2, 6}));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), (std::vector<int>{1001}));
    EXPECT_FALSE(PlayerLocalData::GetThemeUnlock(GameConfig::trialThemeID));
}

TEST_F(FirstStartTest, LaterStartLoadsInsteadOfResetting) {
    PlayerLocalData::InitData();
    PlayerLocalData::SetCoin(250);
    PlayerLocalData::SetPower(2);
    PlayerLocalData::SetTicket(0);
    // UnloadData empties the mirrors but leaves the store alone. The 0 checked next proves that
    // the 250 found after the second InitData was loaded and did not merely linger in memory.
    PlayerLocalData::UnloadData();
    EXPECT_EQ(PlayerLocalData::Coin(), 0);

    PlayerLocalData::InitData();
    EXPECT_EQ(PlayerLocalData::Coin(), 250);
    EXPECT_EQ(PlayerLocalData::Power(), 2);
    // A stored 0 must survive the load. The starter value of 1 belongs to a missing ticket count,
    // not to a spent one.
    EXPECT_EQ(PlayerLocalData::Ticket(), 0);
    EXPECT_EQ(PlayerLocalData::Vibration(), 20);
}

TEST_F(FirstStartTest, SettingsWithoutAStoredValueUseTheirDefaults) {
    // InitData is not called in this test, so these getters have to work on an empty store and
    // supply their own defaults.
    EXPECT_EQ(PlayerLocalData::GetQualityData(), 3);
    EXPECT_TRUE(PlayerLocalData::ShowShopRed());
    EXPECT_FALSE(PlayerLocalData::IsRate());
    EXPECT_FALSE(PlayerLocalData::IsAcceptProctol());
    EXPECT_EQ(PlayerLocalData::GetUserId(), "");
    PlayerLocalData::SetShowShopRed(false);
    PlayerLocalData::SetQuality(1);
    EXPECT_FALSE(PlayerLocalData::ShowShopRed());
    // Turning the mark off stores a real 0 instead of deleting the key; a deleted key would read
    // as true again.
    EXPECT_EQ(Prefs::GetInt("ShowShopRed", -1), 0);
    EXPECT_EQ(Prefs::GetInt("PlayerQualityLevel"), 1);
}

// ---- Energy ----------------------------------------------------------------------------------

TEST_F(EnergyTest, NewPlayerAboveTheCapRegeneratesOnlyOnceEnergyIsFourOrLess) {
    PlayerLocalData::InitData();
    // 11 is the starter energy and 5 is the cap. At either value the call shows no countdown and
    // stores no period start, so the 1000 seconds that pass are not credited later.
    for (int power : {11, 5}) {
        PlayerLocalData::SetPower(power);
        Advance(1000);
        EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "00:00") << power;
        EXPECT_FALSE(Prefs::HasKey("PlayerRecordEnergyTime")) << power;
        EXPECT_EQ(PlayerLocalData::Power(), power);
    }
    // This is the first call below the cap, and no period start is stored. It begins a period at
    // `now` and adds nothing, so the full 180 seconds are still to run.
    PlayerLocalData::SetPower(4);
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "03:00");
    EXPECT_EQ(Prefs::GetString("PlayerRecordEnergyTime"), now.ToText());
    Advance(61);
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "01:59");
    // 61 + 119 = 180 seconds, exactly one period, which is enough for a point. The call that
    // refills shows the restarted countdown, 03:00, although energy has just reached the cap; only
    // the next call shows 00:00.
    Advance(119);
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "03:00");
    EXPECT_EQ(PlayerLocalData::Power(), 5);
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "00:00");
}

TEST_F(EnergyTest, OneCallRefillsWhatTheElapsedTimeEarned) {
    struct Case {
        int power;
        int64_t ago;  // seconds since the period started
        int expectedPower;
        const char* expectedText;
        bool restarted;
    };
    // Earned points are the elapsed seconds divided by 180, rounded down, and the sum stops at 5.
    // Having earned at least one restarts the period at `now`, so the text is 03:00; otherwise the
    // text is what is left of 180 seconds. For 170 seconds that is 0 points and 00:10. For -100
    // seconds it is 180 + 100 = 280 seconds, or 04:40.
    const Case cases[] = {
        {3, 400, 5, "03:00", true},  // 3 + 2; the 40 s beyond the two periods are lost
        {3, 170, 3, "00:10", false},   {4, 179, 4, "00:01", false},
        {4, 180, 5, "03:00", true},    {0, 539, 2, "03:00", true},  // 2 periods + 179 s, dropped
        {1, 100000, 5, "03:00", true},                              // capped at maxPower
        {-3, 360, -1, "03:00", true},   // owed energy refills too, by the periods earned
        {3, -100, 3, "04:40", false},   // clock set back: nothing added
        {3, -3600, 3, "63:00", false},  // whole minutes, not the minutes of the hour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.power << ", " << c.ago << " s ago");
        // The cases share one fixture, so each must start from an empty store or it would inherit
        // the energy and period start of the case before.
        Prefs::DeleteAll();
        StartWithEnergy(now, c.power, c.ago);
        EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), c.expectedText);
        EXPECT_EQ(PlayerLocalData::Power(), c.expectedPower);
        EXPECT_EQ(Prefs::GetInt("PlayerPower"), c.expectedPower);
        // A refill moves the start to `now` and not to the end of the last whole period, which is
        // where the leftover seconds go. Without a refill the start must stay as it was, or
        // frequent calls would keep pushing the next point away.
        EXPECT_EQ(PlayerLocalData::RecordEnergyTime(), c.restarted ? now : now.AddSeconds(-c.ago));
    }
}

TEST_F(EnergyTest, FrameByFrameCallsRefillOnePointEveryPeriod) {
    PlayerLocalData::InitData();
    PlayerLocalData::SetPower(0);
    std::vector<int64_t> refillsAt;
    int last = 0;
    for (int64_t t = 0; t <= 1200; t += 7) {
        // The call comes before Advance, so the first period begins at t = 0 and the times
        // collected below count from there.
        PlayerLocalData::GetEnergyTimeStr();
        if (PlayerLocalData::Power() != last)
            refillsAt.push_back(t), last = PlayerLocalData::Power();
        Advance(7);
    }
    // Every refill drops the part of its period past the whole seconds-per-point, so each
    // point lands on the first call at least 180 s after the previous one.
    EXPECT_EQ(refillsAt, (std::vector<int64_t>{182, 364, 546, 728, 910}));
    // The numbers tell the two ways of restarting apart. Periods counted from t = 0 would earn the
    // fourth point at 720 seconds, seen by the call at 721; restarting at each refill puts it at
    // 728. The loop runs on after 910 to show that no sixth point follows.
    EXPECT_EQ(PlayerLocalData::Power(), GameConfig::maxPower);
}

TEST_F(EnergyTest, UnlimitedEnergyShowsZeroAndRecordsNothing) {
    PlayerLocalData::InitData();
    PlayerLocalData::SetPower(0);
    PlayerLocalData::SetIsUnlimited(true);
    Advance(10000);
    // Energy of 0 without a stored start would normally begin a period on this call. The unlimited
    // flag has to be looked at first, so that neither energy nor the store changes.
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "00:00");
    EXPECT_EQ(PlayerLocalData::Power(), 0);
    EXPECT_FALSE(Prefs::HasKey("PlayerRecordEnergyTime"));
}

TEST_F(EnergyTest, ThePeriodDoesNotRestartWhileEnergyIsFull) {
    PlayerLocalData::InitData();
    PlayerLocalData::SetPower(4);
    PlayerLocalData::GetEnergyTimeStr();
    Advance(180);
    PlayerLocalData::GetEnergyTimeStr();
    ASSERT_EQ(PlayerLocalData::Power(), 5);
    // The start stays at the moment of the last refill, because neither waiting nor SetPower moves
    // it. The call below therefore sees 3600 / 180 = 20 earned periods, and the cap lets one of
    // them count, so the spent point comes back at once.
    Advance(3600);                 // an hour at full energy
    PlayerLocalData::SetPower(4);  // one run
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "03:00");
    EXPECT_EQ(PlayerLocalData::Power(), 5);
}

TEST_F(EnergyTest, RegenerationCarriesOverARestartFromTheDatabaseFile) {
    testutil::TempDir dir;
    const std::string db = dir / "prefs.db";
    // `now` moves on during the test, so the start of the period is copied here for comparison
    // after the restart.
    const DateTime start = now;

    Prefs::Open(db);
    ASSERT_TRUE(Prefs::IsOpen());
    PlayerLocalData::InitData();
    PlayerLocalData::SetPower(1);
    PlayerLocalData::SetCoin(77);
    PlayerLocalData::SetBattleGameNum(3);
    PlayerLocalData::SetBattleGameNumWin(2);
    PlayerLocalData::SetSensitivity(0.25f);
    // Setting the flag and taking it back makes sure the later value is the one that reaches the
    // file.
    PlayerLocalData::SetIsVIP(true);
    PlayerLocalData::SetIsVIP(false);
    PlayerLocalData::SetIsRemoveAd(true);
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "03:00");
    Advance(100);
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "01:20");

    // The game quits; nothing of it stays in memory.
    Prefs::Close();
    // The file must be closed before DeleteAll. In this order only the values in memory go and the
    // file keeps the record; with the file still open the saved values would be at risk too.
    Prefs::DeleteAll();
    PlayerLocalData::UnloadData();
    Advance(400);  // 500 s after the period started

    Prefs::Open(db);
    PlayerLocalData::InitData();
    // Loading alone credits nothing: energy is still 1 and the period start is the old one. The
    // time spent away is counted by the first GetEnergyTimeStr call.
    EXPECT_EQ(PlayerLocalData::Power(), 1);
    EXPECT_EQ(PlayerLocalData::RecordEnergyTime(), start);
    EXPECT_EQ(PlayerLocalData::Coin(), 77);
    EXPECT_EQ(PlayerLocalData::BattleGameNum(), 3);
    EXPECT_EQ(PlayerLocalData::BattleGameNumWin(), 2);
    EXPECT_EQ(PlayerLocalData::Sensitivity(), 0.25f);
    EXPECT_FALSE(PlayerLocalData::IsVIP());
    EXPECT_TRUE(PlayerLocalData::IsRemoveAd());
    EXPECT_EQ(PlayerLocalData::Ticket(), 1);
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), (std::vector<int>{2, 6}));

    // 500 / 180 gives 2 whole periods, so energy goes from 1 to 3, and the other 140 seconds are
    // dropped as the period restarts.
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "03:00");
    EXPECT_EQ(PlayerLocalData::Power(), 3);  // two periods earned while the game was closed

    // And the refill itself was written through.
    Prefs::Close();
    Prefs::DeleteAll();
    PlayerLocalData::UnloadData();
    Prefs::Open(db);
    PlayerLocalData::InitData();
    EXPECT_EQ(PlayerLocalData::Power(), 3);
    // Time has not moved since the refill, so the stored start must equal `now`. Had only the
    // energy been saved, the old start would earn the same two points again.
    EXPECT_EQ(PlayerLocalData::RecordEnergyTime(), now);
}

TEST_F(EnergyTest, DamagedPeriodStartIsLoggedAndTreatedAsLongOver) {
    Prefs::SetInt("firstEnterGame", 1);
    Prefs::SetInt("PlayerPower", 2);
    // The key exists but its text cannot be read as a date. That differs from a missing key, which
    // would begin a fresh period without adding energy.
    Prefs::SetString("PlayerRecordEnergyTime", "\x01not a date");
    // The capture has to exist before InitData, because the unreadable text is reported during the
    // load.
    testutil::LogCapture log;
    PlayerLocalData::InitData();
    EXPECT_TRUE(log.AnyErrorContains("PlayerRecordEnergyTime"));
    EXPECT_EQ(PlayerLocalData::RecordEnergyTime(), DateTime::MinValue());

    // Counted from the minimum date, the elapsed time is worth far more than the three missing
    // points, so energy goes from 2 straight to the cap.
    EXPECT_EQ(PlayerLocalData::GetEnergyTimeStr(), "03:00");
    EXPECT_EQ(PlayerLocalData::Power(), 5);
    EXPECT_EQ(Prefs::GetString("PlayerRecordEnergyTime"), now.ToText());  // repaired
}

// ---- Currencies -------------------------------------------------------------------------------

TEST_F(CurrencyTest, CoinsTicketsAndNotesNeverGoBelowZero) {
    // Setter, adder and getter are held as function pointers so that the three currencies go
    // through identical checks, each against its own key.
    struct Currency {
        const char* key;
        void (*set)(int);
        void (*add)(int);
        int (*get)();
    };
    const Currency currencies[] = {
        {"PlayerCoin", PlayerLocalData::SetCoin, PlayerLocalData::AddCoin, PlayerLocalData::Coin},
        {"PlayerTicket", PlayerLocalData::SetTicket, PlayerLocalData::AddTicket,
         PlayerLocalData::Ticket},
        {"PlayerNote", PlayerLocalData::SetNote, PlayerLocalData::AddNote, PlayerLocalData::Note},
    };
    PlayerLocalData::InitData();
    for (const Currency& c : currencies) {
        SCOPED_TRACE(c.key);
        c.set(-5);
        EXPECT_EQ(c.get(), 0);
        // The bound applies to the stored value as well as to the mirror; otherwise the negative
        // number would return with the next load.
        EXPECT_EQ(Prefs::GetInt(c.key, -1), 0);
        c.set(30);
        c.add(-100);
        EXPECT_EQ(c.get(), 0);
        EXPECT_EQ(Prefs::GetInt(c.key, -1), 0);
        c.set(INT_MAX - 1);
        c.add(10);  // saturates instead of wrapping to a negative balance
        EXPECT_EQ(c.get(), INT_MAX);
        // INT_MAX + INT_MIN is -1, so even the largest balance ends at 0 when the most negative
        // amount is added.
        c.add(INT_MIN);
        EXPECT_EQ(c.get(), 0);
    }
    // Energy may be owed: no bound at the setter.
    PlayerLocalData::SetPower(-2);
    EXPECT_EQ(PlayerLocalData::Power(), -2);
    EXPECT_EQ(Prefs::GetInt("PlayerPower"), -2);
}

TEST_F(CurrencyTest, ANegativeStoredBalanceIsRepairedOnLoad) {
    Prefs::SetInt("firstEnterGame", 1);
    Prefs::SetInt("PlayerCoin", -40);
    Prefs::SetInt("PlayerTicket", -1);
    Prefs::SetInt("PlayerNote", 12);
    // The load raises the two negative balances to 0 and writes them back, while the positive note
    // count passes unchanged.
    PlayerLocalData::InitData();
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    EXPECT_EQ(PlayerLocalData::Ticket(), 0);
    EXPECT_EQ(PlayerLocalData::Note(), 12);
    EXPECT_EQ(Prefs::GetInt("PlayerCoin", -1), 0);
    EXPECT_EQ(Prefs::GetInt("PlayerTicket", -1), 0);
}

// ---- Pacing -----------------------------------------------------------------------------------

TEST_F(PacingTest, DailyRewardOncePerCalendarDayIncludingTheChangeOfYear) {
    EXPECT_TRUE(PlayerLocalData::CanShowDaily());  // never handled

    // 2024 is a leap year, so 31 December is day 366. A check that only asked for a larger day of
    // the year would refuse the reward on 1 January.
    now = At(2024, 12, 31, 22, 0, 0);
    PlayerLocalData::SetDailyTime(now);
    EXPECT_EQ(Prefs::GetString("DailyTime"), "2024-12-31 22:00:00");
    EXPECT_EQ(PlayerLocalData::GetDailyTime(), now);
    // 23:00 is still the same date. One hour later the date changes after only two hours in all,
    // so the calendar day decides and not a span of 24 hours.
    Advance(3600);
    EXPECT_FALSE(PlayerLocalData::CanShowDaily());
    Advance(3600);  // 1 January: day 1 after day 366
    EXPECT_TRUE(PlayerLocalData::CanShowDaily());

    PlayerLocalData::SetDailyTime(now);
    // Counting starts at midnight here: 23 hours later it is still 1 January, and the next hour
    // reaches 2 January.
    Advance(23 * 3600);
    EXPECT_FALSE(PlayerLocalData::CanShowDaily());
    Advance(3600);
    EXPECT_TRUE(PlayerLocalData::CanShowDaily());

    testutil::LogCapture log;
    // An unreadable time is logged and then handled like one that was never stored, so the player
    // still gets the reward.
    Prefs::SetString("DailyTime", "yesterday");
    EXPECT_TRUE(PlayerLocalData::CanShowDaily());
    EXPECT_TRUE(log.AnyErrorContains("DailyTime"));
}

TEST_F(PacingTest, RatingPromptWaitsMoreThanTwoDaysUnlessRated) {
    EXPECT_TRUE(PlayerLocalData::CanShowRate());  // never dismissed
    PlayerLocalData::SetShowRateTime(now);
    EXPECT_EQ(Prefs::GetString("ShowRateTime"), now.ToText());
    Advance(47 * 3600);
    EXPECT_FALSE(PlayerLocalData::CanShowRate());
    Advance(3600);
    EXPECT_FALSE(PlayerLocalData::CanShowRate());  // exactly 48 h is not more than 48 h
    Advance(3600);
    EXPECT_TRUE(PlayerLocalData::CanShowRate());
    // 49 hours have passed and the wait is over, so the refusal below can only come from the
    // rating itself.
    PlayerLocalData::SetRate(1);
    EXPECT_FALSE(PlayerLocalData::CanShowRate());
}

// ---- Trial theme ------------------------------------------------------------------------------

TEST_F(TrialThemeTest, OfferIsMadeOnceForTheTrialSongOnly) {
    PlayerLocalData::InitData();
    EXPECT_FALSE(PlayerLocalData::CanShowTrialTheme("Other Song"));
    // Asking about another song must not use up the one offer.
    EXPECT_EQ(Prefs::GetInt("CanShowTrialTheme"), 0);
    EXPECT_TRUE(PlayerLocalData::CanShowTrialTheme("Good 4 U"));
    // CanShowTrialTheme is more than a query: when it answers true it also records the offer, and
    // that is why the same question fails on the next line. Call it only when the offer will
    // really be shown.
    EXPECT_EQ(Prefs::GetInt("CanShowTrialTheme"), 1);
    EXPECT_FALSE(PlayerLocalData::CanShowTrialTheme("Good 4 U"));

    // Deleting the mark makes the offer available again, so the last refusal is due to the
    // unlocked theme alone.
    Prefs::DeleteKey("CanShowTrialTheme");
    PlayerLocalData::SetThemeUnlock(GameConfig::trialThemeID, true);
    EXPECT_FALSE(PlayerLocalData::CanShowTrialTheme("Good 4 U"));
}

TEST_F(TrialThemeTest, TheLeadInRunAndThreeRunsAfterTheVideoUseTheTheme) {
    PlayerLocalData::InitData();
    EXPECT_FALSE(PlayerLocalData::DeUseTrialTheme("Other Song"));
    // Before the offer was shown, the trial song is played in the theme without counting.
    EXPECT_TRUE(PlayerLocalData::DeUseTrialTheme("Good 4 U"));
    EXPECT_TRUE(PlayerLocalData::DeUseTrialTheme("Good 4 U"));
    // Two runs have used the theme and the count is still 0, so the lead-in is unlimited until the
    // offer is made.
    EXPECT_EQ(PlayerLocalData::TrialThemeNum(), 0);

    ASSERT_TRUE(PlayerLocalData::CanShowTrialTheme("Good 4 U"));
    EXPECT_FALSE(PlayerLocalData::DeUseTrialTheme("Good 4 U"));  // offered, video not watched

    // A count of 1 starts the trial, and from then on the song no longer matters. Each granted run
    // adds one, 1 to 2 to 3 to 4, and 4 means used up: later calls answer false and leave the
    // count there.
    PlayerLocalData::SetTrialThemeNum(1);  // the trial video was watched
    std::vector<bool> uses;
    for (int run = 0; run < 5; ++run)
        uses.push_back(PlayerLocalData::DeUseTrialTheme("Other Song"));
    EXPECT_EQ(uses, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(PlayerLocalData::TrialThemeNum(), 4);
    EXPECT_EQ(Prefs::GetInt("TrialThemeNum"), 4);

    // A count of 2 would still allow runs, so the false below comes from owning the theme. The
    // count must not move either, since no trial run was used.
    PlayerLocalData::SetTrialThemeNum(2);
    PlayerLocalData::SetThemeUnlock(GameConfig::trialThemeID, true);  // bought meanwhile
    EXPECT_FALSE(PlayerLocalData::DeUseTrialTheme("Other Song"));
    EXPECT_EQ(PlayerLocalData::TrialThemeNum(), 2);
}

// ---- Themes and balls -------------------------------------------------------------------------

TEST_F(PlayerTest, SelectionListsAreAscendingAndKeepThemesAndBallsApart) {
    // The ids 1, 8, 1000 and 1013 lie just outside the two ranges, 2 to 7 and 1001 to 1012, and
    // appear in neither list although they are selected. 1012 is set before 1008 to show that the
    // order comes from the ids and not from the calls.
    for (int id : {7, 3, 1012, 1008, 1, 8, 1000, 1013}) PlayerLocalData::SetSelectTheme(id, true);
    PlayerLocalData::SetSelectTheme(3, false);
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), (std::vector<int>{7}));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), (std::vector<int>{1008, 1012}));

    // Id and value differ in both calls, so swapping the two arguments would show up in the key as
    // well as in the value.
    PlayerLocalData::SetThemeVideoTimes(4, 2);
    PlayerLocalData::SetThemeStarVideo(7, 5);
    EXPECT_EQ(Prefs::GetInt("SetThemeVideoTimes4"), 2);
    EXPECT_EQ(Prefs::GetInt("PlayerThemeStarVideo7"), 5);
    EXPECT_EQ(PlayerLocalData::GetThemeVideoTimes(4), 2);
    EXPECT_EQ(PlayerLocalData::GetThemeStarVideo(7), 5);
}

// ---- The key table ----------------------------------------------------------------------------

TEST(PlayerPrefsKeysTable, EveryKeyIsListedOnceAndConcreteKeysFindTheirRow) {
    // The store's keys are read by the tool and other builds: the texts are a contract.
    const std::set<std::string> expected = {"firstEnterGame",
                                            "PlayerCoin",
                                            "PlayerPower",
                                            "PlayerStar",
                                            "PlayerTicket",
                                            "PlayerNote",
                                            "PlayerSensitivity",
                                            "PlayerVibration",
                                            "PlayerBgmVolume",
                                            "PlayerSoundsVolume",
                                            "PlayerIsUnlimited",
                                            "PlayerIsRemoveAd",
                                            "PlayerIsVIP",
                                            "PlayerIsFirstPlay",
                                            "PlayerRecordEnergyTime",
                                            "TrialThemeNum",
                                            "BattleGameNum",
                                            "BattleGameNumWin",
                                            "PlayerQualityLevel",
                                            "UnlockSong",
                                            "PlayerThemeUnlock",
                                            "PlayerSelectTheme",
                                            "SetThemeVideoTimes",
                                            "PlayerThemeStarVideo",
                                            "PlayerGameOverVideoPro",
                                            "DailyTime",
                                            "ShowRateTime",
                                            "IsRate",
                                            "IsAcceptProctol",
                                            "NewSongNum",
                                            "ShowShopRed",
                                            "PlaySongIdx",
                                            "CanShowTrialTheme",
                                            "SaveVersion",
                                            "PlayerUserId",
                                            "AudioOffsetMs",
                                            "VisualOffsetMs",
                                            "ColourBlindTiles",
                                            "LevelScore",
                                            "LevelStar",
                                            "IsFavorite",
                                            "TaskCompleteCount",
                                            "TaskCompleteValue",
                                            "DailyTaskTime",
                                            "DailySongIndex",
                                            "DailySongTime",
                                            "DailySongAcieveMent",
                                            "DailySongAcieveMentComplete",
                                            "DailySongAcieveMentCompleteDays",
                                            "mycountrycode",
                                            "DailyWatchOurAdsCount",
                                            "LastDailyWatchOurAdsTime",
                                            "DailyInterstitialOurAdsCount",
                                            "LastDailyInterstitialOurAdsTime",
                                            "appIsNew",
                                            "VintrelTools_facebookIsLoggedIn",
                                            "VintrelTools_facebookID",
                                            "VintrelTools_facebookName",
                                            "VintrelTools_facebookAvatarPath",
                                            "VintrelTools_facebookAvatarUrl",
                                            "PlayerAppleUserId",
                                            "PlayerAppleUserName",
                                            "LedgerDevice",
                                            "LedgerCounters",
                                            "LedgerEntryCount",
                                            "LedgerEntry",
                                            "LedgerPaid:",
                                            "LedgerStarts",
                                            "SettingTime:"};
    // Insertion into the set reports a repeated text, which the comparison of the two sets could
    // not reveal by itself.
    std::set<std::string> listed;
    for (const auto& info : PlayerPrefsKeys::table)
        EXPECT_TRUE(listed.insert(info.text).second) << "listed twice: " << info.text;
    // The comparison works in both directions: a text dropped from the table fails, and so does a
    // new one until it is added to the list above.
    EXPECT_EQ(listed, expected);

    struct Case {
        const char* key;
        const char* row;  // nullptr: not a key of the game
    };
    // An id may stand before or after the row's text, depending on the key. A longer key must find
    // its own row and not the shorter one it begins with, as with DailySongAcieveMentComplete. A
    // key that takes a number does not match without one or with a letter in its place, and case
    // counts.
    const Case cases[] = {
        {"PlayerCoin", "PlayerCoin"},
        {"1003UnlockSong", "UnlockSong"},
        {"2003LevelStar", "LevelStar"},
        {"PlayerThemeUnlock1001", "PlayerThemeUnlock"},
        {"DailySongAcieveMent1", "DailySongAcieveMent"},
        {"DailySongAcieveMentComplete", "DailySongAcieveMentComplete"},
        {"DailySongAcieveMentCompleteDays", "DailySongAcieveMentCompleteDays"},
        {"appIsNewcom.example.game", "appIsNew"},
        {"PlayerThemeUnlock", nullptr},
        {"PlayerThemeUnlockX", nullptr},
        {"xUnlockSong", nullptr},
        {"playercoin", nullptr},
    };
    for (const Case& c : cases) {
        const auto* info = PlayerPrefsKeys::Find(c.key);
        if (!c.row) {
            EXPECT_EQ(info, nullptr) << c.key;
        } else {
            // This has to be an ASSERT, because the next line reads through the pointer.
            ASSERT_NE(info, nullptr) << c.key;
            EXPECT_STREQ(info->text, c.row) << c.key;
        }
    }
    // The builders have to produce the same form that Find takes apart, here with the number in
    // front and below with it at the end.
    EXPECT_EQ(PlayerPrefsKeys::UnlockSong(1003), "1003UnlockSong");
    EXPECT_EQ(PlayerPrefsKeys::PlayerSelectTheme(6), "PlayerSelectTheme6");
    EXPECT_EQ(PlayerPrefsKeys::AppIsNew("a.b"), "appIsNewa.b");
}

// ---- A first start cut short -------------------------------------------------------------------

namespace {

// Checks the whole starter record, in the store and in the mirrors.
void ExpectWholeStarterRecord() {
    // The flag alone does not prove a whole record, so the starter values are checked one by one
    // after it.
    EXPECT_FALSE(PlayerLocalData::IsFirstEnterGame());
    EXPECT_EQ(PlayerLocalData::Power(), GameConfig::dePower);
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    EXPECT_EQ(PlayerLocalData::Ticket(), 1);
    EXPECT_EQ(PlayerLocalData::Vibration(), 20);
    EXPECT_EQ(PlayerLocalData::BgmVolume(), 0.5f);
    EXPECT_EQ(PlayerLocalData::SoundsVolume(), 0.5f);
    EXPECT_TRUE(PlayerLocalData::IsFirstPlay());
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), (std::vector<int>{2, 6}));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), (std::vector<int>{1001}));
    for (int id : {2, 6, 1001}) EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(id)) << id;
}

// A start of the game in a child process that is killed (SIGKILL, no clean-up of any kind)
// right after the store's K-th write to the file. Returns how the child ended.
int StartKilledAfterWrite(const std::string& db, int k) {
    // The child gets a copy of any buffered output, which could then be printed twice, so the
    // buffers are emptied before the fork.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        engine::SetLogToStderr(false);
        // The child inherits the parent's store and mirrors, so it opens its own file here and
        // clears the mirrors before InitData.
        Prefs::Open(db);
        int writes = 0;
        // The observer is set after Open, just as in the caller's count of all writes, so that
        // write k means the same write in both places.
        Prefs::SetWriteObserver([&] {
            if (++writes == k) raise(SIGKILL);
        });
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        // Leaving with _exit keeps the child from returning into the test and running the rest of
        // it as a second process. It also gives the caller a normal exit to tell from a kill.
        _exit(0);  // fewer writes than k
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST_F(FirstStartTest, AKillAtAnyWriteOfTheFirstStartLeavesAWholeRecordNextTime) {
    testutil::TempDir dir;
    // How many writes a whole first start makes.
    const std::string probe = dir / "probe.db";
    Prefs::Open(probe);
    int total = 0;
    Prefs::SetWriteObserver([&] { ++total; });
    PlayerLocalData::InitData();
    // The observer refers to `total`, which is also the bound of the loop below. Left in place, it
    // would count the writes of the recovering starts and move that bound.
    Prefs::SetWriteObserver({});
    // With no writes counted, the loop would not run at all and the test would pass without
    // checking anything.
    ASSERT_GT(total, 0);

    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE("killed after write " + std::to_string(k) + " of " + std::to_string(total));
        // Each k gets a new file, so every child makes a true first start and none finds the
        // remains of the previous round.
        const std::string db = dir / ("k" + std::to_string(k) + ".db");
        int status = StartKilledAfterWrite(db, k);
        // A child that made fewer than k writes ends through _exit and fails here, which proves
        // that the kill really happened at the intended write.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // The next start, and the one after it, find a whole record.
        for (int start = 0; start < 2; ++start) {
            Prefs::Open(db);
            // The mirrors still hold the values of the round before. Without clearing them, the
            // check could pass on old memory instead of on what this file holds.
            PlayerLocalData::UnloadData();
            PlayerLocalData::InitData();
            ExpectWholeStarterRecord();
        }
    }
}

TEST_F(FirstStartTest, ARecordCutShortByAnOlderBuildGetsItsMissingValues) {
    // What a start killed after its third single write left behind: the flag and two themes.
    Prefs::SetInt("firstEnterGame", 1);
    Prefs::SetInt("PlayerThemeUnlock2", 1);
    // The stored 0 is the point of this case: a value counts as missing when its key is absent,
    // not when it is zero.
    Prefs::SetInt("PlayerSelectTheme2", 0);  // the player's own choice stays
    Prefs::SetInt("PlayerCoin", 40);
    testutil::LogCapture log;
    PlayerLocalData::InitData();
    // A value already present is kept; the starter value of 0 must not replace the 40 coins.
    EXPECT_EQ(PlayerLocalData::Coin(), 40);
    EXPECT_EQ(PlayerLocalData::Power(), GameConfig::dePower);
    EXPECT_EQ(PlayerLocalData::Ticket(), 1);
    EXPECT_EQ(PlayerLocalData::BgmVolume(), 0.5f);
    // Theme 6 had no key and gets its starter selection, while theme 2 stays deselected.
    EXPECT_EQ(PlayerLocalData::GetSelectThemes(), (std::vector<int>{6}));
    EXPECT_EQ(PlayerLocalData::GetSelectBallThemes(), (std::vector<int>{1001}));
    // The filled-in ticket reaches the store too, so the next start does not have to repair it
    // again.
    EXPECT_EQ(Prefs::GetInt("PlayerTicket", -1), 1);
    EXPECT_TRUE(log.AnyErrorContains("player record was incomplete"));
}
