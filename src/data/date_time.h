#pragma once
// Local wall-clock date-times as the player record stores them, and the clock the game asks
// for "now".
//
// A DateTime is a local calendar date and time to the second, with no time zone attached: the
// difference of two of them is the difference of their wall-clock readings, which is what the
// energy timer and the 48-hour rating pause measure. Stored values use one text form,
// "yyyy-M-d HH:mm:ss" (e.g. "2025-3-7 09:05:02"), which is also the form of the default
// "1970-1-1 00:00:00".
//
// Everything here is header-only so the rule managers below the player record (daily
// challenge, daily tasks) can share the same text form, day test and clock without a link
// dependency.
#include "engine/log.h"
#include "engine/prefs.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavorix {

class DateTime {
public:
    // The default of every stored date-time, and what a date that cannot be read falls back to.
    static constexpr const char* defaultText = "1970-1-1 00:00:00";

    constexpr DateTime() = default;  // 1970-1-1 00:00:00

    // Years 1 to 9999; fields out of range are not accepted (nullopt).
    static std::optional<DateTime> FromFields(int year, int month, int day, int hour = 0,
                                              int minute = 0, int second = 0) {
        if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
            day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
            second < 0 || second > 59)
            return std::nullopt;
        DateTime t;
        t.seconds_ = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
        return t;
    }
    static constexpr DateTime MinValue() { return DateTime(); }

    // Lenient reading of the stored form: one or two digits for month, day, hour, minute and
    // second, "-" or "/" between the date fields, the time part optional (midnight), blanks
    // around the text ignored. Anything else (including impossible dates) is nullopt.
    static std::optional<DateTime> Parse(std::string_view text) {
        size_t pos = 0;
        auto skipBlanks = [&] {
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        };
        auto number = [&](int minDigits, int maxDigits, int& out) {
            int digits = 0;
            out = 0;
            while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9')
                out = out * 10 + (text[pos++] - '0'), ++digits;
            return digits >= minDigits;
        };
        auto expect = [&](char c) {
            return pos < text.size() && text[pos] == c ? (++pos, true) : false;
        };

        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        skipBlanks();
        if (!number(1, 4, y)) return std::nullopt;
        if (pos >= text.size() || (text[pos] != '-' && text[pos] != '/')) return std::nullopt;
        const char sep = text[pos++];
        if (!number(1, 2, mo) || !expect(sep) || !number(1, 2, d)) return std::nullopt;
        size_t afterDate = pos;
        skipBlanks();
        if (pos < text.size() && pos > afterDate) {
            if (!number(1, 2, h) || !expect(':') || !number(1, 2, mi) || !expect(':') ||
                !number(1, 2, s))
                return std::nullopt;
            skipBlanks();
        }
        if (pos != text.size()) return std::nullopt;
        return FromFields(y, mo, d, h, mi, s);
    }

    // "yyyy-M-d HH:mm:ss"
    std::string ToText() const {
        int y, mo, d;
        CivilFromDays(Days(), y, mo, d);
        int64_t sod = seconds_ - Days() * 86400;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d-%d-%d %02d:%02d:%02d", y, mo, d, int(sod / 3600),
                      int(sod / 60 % 60), int(sod % 60));
        return buf;
    }

    int Year() const { return Civil().year; }
    int Month() const { return Civil().month; }
    int Day() const { return Civil().day; }
    int Hour() const { return int((seconds_ - Days() * 86400) / 3600); }
    int Minute() const { return int((seconds_ - Days() * 86400) / 60 % 60); }
    int Second() const { return int((seconds_ - Days() * 86400) % 60); }
    // 1 to 366.
    int DayOfYear() const {
        CivilDate c = Civil();
        return int(Days() - DaysFromCivil(c.year, 1, 1)) + 1;
    }

    // Wall-clock seconds from `earlier` to this (negative when this is before it).
    int64_t SecondsSince(DateTime earlier) const { return seconds_ - earlier.seconds_; }
    DateTime AddSeconds(int64_t seconds) const {
        DateTime t;
        t.seconds_ = seconds_ + seconds;
        return t;
    }

    friend constexpr auto operator<=>(DateTime, DateTime) = default;

private:
    struct CivilDate {
        int year, month, day;
    };

    // Days since 1970-01-01 of a proleptic Gregorian date (after H. Hinnant's civil-day
    // formulas).
    static constexpr int64_t DaysFromCivil(int y, int m, int d) {
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }
    static constexpr void CivilFromDays(int64_t z, int& y, int& m, int& d) {
        z += 719468;
        const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const int64_t doe = z - era * 146097;
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const int64_t mp = (5 * doy + 2) / 153;
        d = int(doy - (153 * mp + 2) / 5 + 1);
        m = int(mp < 10 ? mp + 3 : mp - 9);
        y = int(yoe + era * 400 + (m <= 2));
    }
    static constexpr bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
    static constexpr int DaysInMonth(int y, int m) {
        constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && IsLeap(y) ? 29 : days[m - 1];
    }

    int64_t Days() const {
        // Floor division: the seconds never go below year 1, but keep it exact for any sign.
        return seconds_ >= 0 ? seconds_ / 86400 : -((-seconds_ + 86399) / 86400);
    }
    CivilDate Civil() const {
        CivilDate c{};
        CivilFromDays(Days(), c.year, c.month, c.day);
        return c;
    }

    int64_t seconds_ = 0;  // wall-clock seconds since 1970-01-01 00:00:00
};

// A new calendar day has begun at `now` since `last`. The day-of-year numbers are compared
// together with the year, so 1 January counts as a new day after any day of the year before
// (the day number alone would not change again until it passed the stored one). A clock set
// back to an earlier day is not a new day.
inline bool IsNewDay(DateTime now, DateTime last) {
    return std::pair(now.Year(), now.DayOfYear()) > std::pair(last.Year(), last.DayOfYear());
}

// Whole calendar days from the date of `earlier` to the date of `later`, ignoring the time of
// day: 1 from 23:59 to 00:01 of the next day, 1 from 31 December to 1 January, negative when
// `later` is an earlier date (a clock set back).
inline int64_t CalendarDaysBetween(DateTime later, DateTime earlier) {
    auto midnight = [](DateTime t) {
        return DateTime::FromFields(t.Year(), t.Month(), t.Day()).value_or(DateTime());
    };
    return midnight(later).SecondsSince(midnight(earlier)) / 86400;
}

// Where the game reads "now". Real runs read the system's local time; tests install their own
// provider so that time is theirs to move.
class Clock {
public:
    using NowProvider = std::function<DateTime()>;

    static DateTime Now() { return Provider() ? Provider()() : SystemNow(); }
    // An empty provider goes back to the system clock.
    static void SetNowProvider(NowProvider provider) { Provider() = std::move(provider); }

    static DateTime SystemNow() {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        if (!localtime_r(&t, &local)) return DateTime();
        // A leap second (tm_sec 60) reads as the last second of its minute.
        auto now = DateTime::FromFields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                        local.tm_hour, local.tm_min,
                                        local.tm_sec > 59 ? 59 : local.tm_sec);
        return now ? *now : DateTime();
    }

private:
    static NowProvider& Provider() {
        static NowProvider provider;
        return provider;
    }
};

// Reads a stored date-time. A missing or empty key gives `fallback` quietly; a value that
// cannot be read is logged and also gives `fallback` (a damaged preference must not stop the
// game).
inline DateTime ReadStoredDateTime(const std::string& key, DateTime fallback = DateTime()) {
    const std::string text = engine::Prefs::GetString(key, "");
    if (text.empty()) return fallback;
    if (auto t = DateTime::Parse(text)) return *t;
    engine::LogErrorF("unreadable date-time under \"", key, "\": \"", text, "\", using ",
                      fallback.ToText());
    return fallback;
}

inline void StoreDateTime(const std::string& key, DateTime time) {
    engine::Prefs::SetString(key, time.ToText());
}

}  // namespace tavorix
