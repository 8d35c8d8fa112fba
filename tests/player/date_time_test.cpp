/*
 * Checks calendar times as values, as text, as stored preferences and as read from the clock.
 * Expected values are built with At, and the text form is tested in both directions, so ToText and
 * Parse must agree with each other. The stored-time test relies on both. Preferences and the clock
 * provider are shared by the whole process, so the tests that change them put them back before
 * they end.
 */
#include "data/date_time.h"

#include "data/player_keys.h"
#include "player/player_test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

using tavorix::Clock;
using tavorix::DateTime;
using testutil::At;

TEST(DateTimeText, WritesOneFormAndReadsItBack) {
    // Month and day are written without leading zeros, while hours, minutes and seconds take two
    // digits.
    EXPECT_EQ(DateTime().ToText(), "1970-1-1 00:00:00");
    EXPECT_EQ(std::string(DateTime::defaultText), DateTime().ToText());
    EXPECT_EQ(At(2025, 3, 7, 9, 5, 2).ToText(), "2025-3-7 09:05:02");
    EXPECT_EQ(At(2024, 12, 31, 23, 59, 59).ToText(), "2024-12-31 23:59:59");

    // The round trip covers the epoch, a leap day and both ends of the year range. Years 0 and
    // 12025 are refused in the next test.
    for (DateTime t :
         {DateTime(), At(1, 1, 1), At(2000, 2, 29, 1, 2, 3), At(9999, 12, 31, 23, 59, 59)}) {
        auto back = DateTime::Parse(t.ToText());
        ASSERT_TRUE(back) << t.ToText();
        EXPECT_EQ(*back, t) << t.ToText();
    }
}

TEST(DateTimeText, ParseIsLenientButRefusesWhatIsNotADate) {
    struct Case {
        const char* text;
        std::optional<DateTime> expected;
    };
    // Both date separators must be the same character, and spaces around the text are ignored. The
    // time may be missing, which means midnight, but if it is there it needs all three parts.
    const Case cases[] = {
        {"1970-1-1 00:00:00", DateTime()},
        {"2025-03-07 9:05:02", At(2025, 3, 7, 9, 5, 2)},
        {"2024/2/29 23:59:59", At(2024, 2, 29, 23, 59, 59)},
        {"  2025-1-2  ", At(2025, 1, 2)},
        {"2025-1-2 7:8:9", At(2025, 1, 2, 7, 8, 9)},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"2023-2-29 00:00:00", std::nullopt},  // not a leap year
        {"2025-13-1 00:00:00", std::nullopt},
        {"2025-4-31 00:00:00", std::nullopt},
        {"2025-1-1 24:00:00", std::nullopt},
        {"2025-1-1 10:60:00", std::nullopt},
        {"2025-1-1 10:00", std::nullopt},
        {"2025-1-1 10:00:00x", std::nullopt},
        {"2025-1/1 10:00:00", std::nullopt},
        {"0-1-1 00:00:00", std::nullopt},
        {"12025-1-1 00:00:00", std::nullopt},
        {"2025-1-1 10:00:00 2025", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTime::Parse(c.text), c.expected) << '"' << c.text << '"';
}

TEST(DateTimeFields, DayOfYearAndWallClockDifference) {
    EXPECT_EQ(At(2025, 1, 1).DayOfYear(), 1);
    // 1 March is day 31 + 28 + 1 = 60, and one more in a leap year.
    EXPECT_EQ(At(2025, 3, 1).DayOfYear(), 60);
    EXPECT_EQ(At(2024, 3, 1).DayOfYear(), 61);
    EXPECT_EQ(At(2024, 12, 31).DayOfYear(), 366);
    EXPECT_EQ(At(2025, 12, 31).DayOfYear(), 365);

    DateTime t = At(2024, 12, 31, 23, 59, 30);
    DateTime later = t.AddSeconds(45);
    EXPECT_EQ(later, At(2025, 1, 1, 0, 0, 15));
    EXPECT_EQ(later.SecondsSince(t), 45);
    EXPECT_EQ(t.SecondsSince(later), -45);
    EXPECT_EQ(later.Year(), 2025);
    EXPECT_EQ(later.Month(), 1);
    EXPECT_EQ(later.Day(), 1);
    EXPECT_EQ(later.Hour(), 0);
    EXPECT_EQ(later.Minute(), 0);
    EXPECT_EQ(later.Second(), 15);
    // Far apart dates keep exact seconds (leap years included).
    EXPECT_EQ(At(2025, 1, 1).SecondsSince(DateTime()), int64_t(20089) * 86400);
}

TEST(NewDay, ComparesTheYearAsWellAsTheDayNumber) {
    struct Case {
        DateTime now, last;
        bool expected;
        const char* why;
    };
    // Only a later calendar date counts as a new day; the time of day plays no part. 3 January
    // 2025 follows 5 January 2024 although 3 is less than 5, and a clock set back gives no new
    // day.
    const Case cases[] = {
        {At(2025, 3, 10, 23, 59, 59), At(2025, 3, 10, 0, 0, 0), false, "same day"},
        {At(2025, 3, 11, 0, 0, 0), At(2025, 3, 10, 23, 59, 59), true, "next day"},
        {At(2025, 1, 1, 0, 0, 1), At(2024, 12, 31, 23, 0, 0), true, "new year"},
        {At(2025, 1, 3), At(2024, 1, 5), true, "smaller day number of a later year"},
        {At(2025, 3, 9), At(2025, 3, 10), false, "clock set back a day"},
        {At(2024, 12, 31), At(2025, 1, 1), false, "clock set back over the new year"},
        {At(2025, 3, 10), DateTime(), true, "never handled"},
    };
    for (const Case& c : cases) EXPECT_EQ(tavorix::IsNewDay(c.now, c.last), c.expected) << c.why;
}

TEST(StoredDateTime, DamagedTextFallsBackAndIsLogged) {
    engine::Prefs::DeleteAll();
    const std::string key = tavorix::PlayerPrefsKeys::dailyTime;
    testutil::LogCapture log;

    EXPECT_EQ(tavorix::ReadStoredDateTime(key), DateTime());  // missing: quiet default
    engine::Prefs::SetString(key, "");
    EXPECT_EQ(tavorix::ReadStoredDateTime(key), DateTime());  // empty: quiet default
    EXPECT_EQ(log.ErrorCount(), 0u);

    // Unreadable text gives the caller's fallback, unlike the quiet cases above, and the logged
    // error names the key.
    engine::Prefs::SetString(key, "31/31/31 xx");
    EXPECT_EQ(tavorix::ReadStoredDateTime(key, At(2000, 1, 1)), At(2000, 1, 1));
    EXPECT_TRUE(log.AnyErrorContains("DailyTime"));

    tavorix::StoreDateTime(key, At(2025, 6, 1, 8, 30, 0));
    EXPECT_EQ(engine::Prefs::GetString(key), "2025-6-1 08:30:00");
    EXPECT_EQ(tavorix::ReadStoredDateTime(key), At(2025, 6, 1, 8, 30, 0));
    engine::Prefs::DeleteAll();
}

TEST(ClockProvider, TestsOwnTimeAndAnEmptyProviderReturnsToTheSystemClock) {
    Clock::SetNowProvider([] { return At(2030, 5, 5, 5, 5, 5); });
    EXPECT_EQ(Clock::Now(), At(2030, 5, 5, 5, 5, 5));
    // An empty function removes the fixed time; without this step later tests would keep reading
    // 2030.
    Clock::SetNowProvider({});

    // The system time is taken before Clock::Now, so the difference should not be negative; two
    // seconds are allowed for the calls between. A leap second of 60 is lowered to 59.
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    DateTime expected = At(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
    int64_t diff = Clock::Now().SecondsSince(expected);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 2);
}
