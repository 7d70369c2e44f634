// The date library against timegm and the packed forms.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tests/TpDll/TpTestTime.h"
#include "TpDll/tpval/TpDates.h"

namespace {

// Checks the date library against timegm and gmtime_r, then against worked examples. One test
// sends each sample moment through seconds, the broken-down record and the packed date and time,
// and back again. The others fix the order of packed values, the texts, and how calendar steps
// move a record. The tests share no data; the fixture only sets the time zone to UTC, so that a
// conversion using local time would give the same answers.
class TpDatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        // The C library takes up the changed TZ here.
        tzset();
    }
};

std::int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // A local copy, because timegm may normalise the structure it is given.
    std::tm when = tptest::Broken(year, month, day, hour, minute, second);
    return timegm(&when);
}

TEST_F(TpDatesTest, ConversionsAgreeWithTimegm) {
    struct Case {
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {{1980, 1, 1, 0, 0, 0},      {1990, 1, 1, 12, 0, 0}, {2000, 2, 29, 23, 59, 58},
                          {2019, 12, 31, 23, 59, 59}, {2020, 1, 1, 0, 0, 0},  {2024, 3, 1, 6, 30, 0},
                          {2037, 12, 31, 23, 59, 59}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year * 10000 + c.month * 100 + c.day);
        const std::int64_t seconds = Utc(c.year, c.month, c.day, c.hour, c.minute, c.second);
        TP_DateTime record{};
        TP_FromTime(record, seconds);
        EXPECT_EQ(record.Year, c.year);
        EXPECT_EQ(record.Day, c.day);
        EXPECT_EQ(TP_ToTime(record), seconds);
        std::tm broken{};
        const std::time_t t = static_cast<std::time_t>(seconds);
        gmtime_r(&t, &broken);
        EXPECT_EQ(SIM_SecondsSince1970(broken), seconds);
        EXPECT_EQ(TP_DayOfYear(record), static_cast<unsigned>(broken.tm_yday + 1));
        // The weekday is compared from 1990 on, so the 1980 case is left out.
        if (c.year >= 1990) {
            EXPECT_EQ(TP_DayOfWeek(record), static_cast<unsigned>(broken.tm_wday));
        }
        // The division drops the time of day, so both sides count whole days: 1 January 1990 at
        // noon is day 3653.
        EXPECT_EQ(TP_DaysBetween(TP_DateTime{1980, 1, 1, 0, 0, 0}, record),
                  static_cast<unsigned>((seconds - Utc(1980, 1, 1)) / 86400));
        std::uint32_t date = 0;
        std::uint32_t time = 0;
        TP_PackTimeValue(&date, &time, seconds);
        EXPECT_EQ(TP_PackedDateToTime(date), Utc(c.year, c.month, c.day));
        // Packed time counts in steps of two seconds, so an odd second is rounded down: 23:59:59
        // comes back as 23:59:58. The way back below loses the same second.
        EXPECT_EQ(TP_PackedTimeToSeconds(time),
                  static_cast<std::uint32_t>(c.hour * 3600 + c.minute * 60 + c.second / 2 * 2));
        TP_DateTime back{};
        TP_UnpackDateTime(back, date, time);
        EXPECT_EQ(TP_ToTime(back), seconds - c.second % 2);
    }
}

TEST_F(TpDatesTest, TheExamplesOfTheWeekAndOfOrder) {
    EXPECT_EQ(TP_DayOfWeek(TP_DateTime{1990, 1, 1, 0, 0, 0}), 1u);
    EXPECT_EQ(TP_DayOfWeek(TP_DateTime{1990, 1, 7, 0, 0, 0}), 0u);
    const std::uint32_t last = TP_PackDate(0, TP_DateTime{2019, 12, 31, 0, 0, 0});
    const std::uint32_t first = TP_PackDate(0, TP_DateTime{2020, 1, 1, 0, 0, 0});
    // The result is an unsigned byte: 255 stands for earlier, 1 for later and 0 for equal. A test
    // for a negative value would miss the first.
    EXPECT_EQ(TP_ComparePackedDates(last, first), 255);
    EXPECT_EQ(TP_ComparePackedDates(first, last), 1);
    EXPECT_EQ(TP_ComparePackedDates(first, first), 0);
    EXPECT_EQ(TP_DaysBetweenPackedDates(last, first), 1u);
    const std::uint32_t noon = TP_PackTime(0, TP_DateTime{2020, 1, 1, 12, 0, 0});
    const std::uint32_t later = TP_PackTime(0, TP_DateTime{2020, 1, 1, 12, 0, 2});
    EXPECT_EQ(TP_ComparePackedTimes(noon, later), 255);
    // Packing replaces the low 16 bits and keeps the upper half of the value passed in.
    EXPECT_EQ(TP_PackDate(0xABCD0000u, TP_DateTime{2020, 1, 1, 0, 0, 0}) >> 16, 0xABCDu);
    // Exactly enough for the longest text below: 19 characters of date and time and the closing
    // zero.
    char text[20];
    TP_FormatDate(last, text);
    EXPECT_STREQ(text, "31/12/2019");
    TP_FormatTime(later, text);
    EXPECT_STREQ(text, "12:00:02");
    // Formatting starts from seconds, not from a packed time, so the odd second 7 is kept.
    TP_FormatDateTime(Utc(2007, 3, 9, 13, 45, 7), text);
    EXPECT_STREQ(text, "09/03/2007 13:45:07");
}

TEST_F(TpDatesTest, CalendarSteps) {
    TP_DateTime r{2024, 1, 31, 10, 0, 0};
    // The 31st does not exist in February, so the day falls back to 29. It stays 29 afterwards:
    // three months back gives 29 November, not the 30th.
    TP_AddMonths(r, 1);
    EXPECT_EQ(r.Month * 100 + r.Day, 229);
    TP_AddMonths(r, -3);
    EXPECT_EQ(r.Year * 10000 + r.Month * 100 + r.Day, 20231129);
    TP_NextMonth(r);
    EXPECT_EQ(r.Year * 10000 + r.Month * 100 + r.Day, 20231201);
    TP_NextQuarter(r);  // March lies in the quarter of January
    EXPECT_EQ(r.Year * 10000 + r.Month * 100 + r.Day, 20240101);
    r = TP_DateTime{2025, 12, 14, 9, 0, 0};  // a Sunday
    TP_NextWeek(r);
    EXPECT_EQ(r.Day, 15);
    // From a Monday the step is a full week, 15 to 22, whereas the Sunday before moved by one day.
    // The hour is cleared too.
    TP_NextWeek(r);
    EXPECT_EQ(r.Day, 22);
    EXPECT_EQ(r.Hour, 0);
    TP_NextYear(r);
    EXPECT_EQ(r.Year * 10000 + r.Month * 100 + r.Day, 20260101);
    // 2026 is not a leap year: January and February make 59 days, so day 60 is 1 March.
    TP_SetDayOfYear(r, 60);
    EXPECT_EQ(r.Month * 100 + r.Day, 301);
    EXPECT_EQ(TP_DaysInMonth(TP_DateTime{2024, 2, 1, 0, 0, 0}), 29u);
    EXPECT_STREQ(TP_DayName(2), "THUESDAY");
    EXPECT_STREQ(TP_MonthName(12), "DECEMBER");
    // The short form has its own layout: the year counts from 1998, so 9 is 2007, and the time
    // holds hours above six bits of minutes, without seconds.
    const std::uint16_t shortDate = static_cast<std::uint16_t>((9 << 9) | (3 << 5) | 9);
    const std::uint16_t shortTime = static_cast<std::uint16_t>((13 << 6) | 45);
    TP_UnpackShortDateTime(r, &shortDate, &shortTime);
    EXPECT_EQ(r.Year * 10000 + r.Month * 100 + r.Day, 20070309);
    EXPECT_EQ(r.Hour * 100 + r.Minute, 1345);
    const TP_DateTime a{2020, 1, 1, 0, 0, 0};
    const TP_DateTime b{2020, 1, 1, 0, 1, 0};
    // The limit is inclusive: a gap of 60 seconds passes with 60 and fails with 59.
    EXPECT_EQ(TP_IsWithinSeconds(a, 60, b), 1);
    EXPECT_EQ(TP_IsWithinSeconds(a, 59, b), 0);
}

}  // namespace
