/*
 * Checks conversions between Unix time, Windows file time, calendar records and DOS date and time,
 * using instants worked out beforehand. Tests that depend on local time use the fixture, which
 * sets TZ for the whole process and restores it afterwards; the others treat the fields as they
 * stand. Several outputs are filled with marker values first, to show which fields a conversion
 * writes, clears or leaves alone.
 */
#include "kivtools/TimeConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Puts the process in a fixed zone for one test.
class TimeConversionZone : public ::testing::Test {
protected:
    // tzset makes the C library take up the new TZ value; setting the variable alone need not
    // affect later conversions.
    void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void TearDown() override {
        if (m_previous) {
            setenv("TZ", m_previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Read while the fixture is constructed, so before UseZone can change it. The text is copied
    // because setenv may invalidate the pointer from getenv, and nullopt keeps "not set" apart
    // from "set but empty".
    std::optional<std::string> m_previous =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// In POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs from
// the last Sunday in March to the last Sunday in October at 03:00 local time.
constexpr const char* kParis = "CET-1CEST,M3.5.0,M10.5.0/3";

}  // namespace

TEST(TimeConversion, FileTimeEpochs) {
    // File time counts units of 100 ns from 1601, so this number is the start of 1970 and
    // 10,000,000 more make one second.
    EXPECT_EQ(FileTimeToTimeT(116444736000000000ull), 0);
    EXPECT_EQ(FileTimeToTimeT(116444736010000000ull), 1);
    EXPECT_EQ(FileTimeToTimeT(116444736019999999ull), 1);  // truncated, not rounded
    std::uint64_t ft = 0;
    TimeTToFileTime(0, ft);
    EXPECT_EQ(ft, 116444736000000000ull);
    // Times before 1970 work too: one second less is 10,000,000 units less.
    TimeTToFileTime(-1, ft);
    EXPECT_EQ(ft, 116444735990000000ull);
    TimeTToFileTime(4102444800, ft);  // 2100-01-01: past the 32-bit range
    EXPECT_EQ(FileTimeToTimeT(ft), 4102444800);
}

TEST_F(TimeConversionZone, UtcToLocalWithoutDaylightSaving) {
    // CST-8 means eight hours ahead of UTC: 8 * 3600 = 28800.
    UseZone("CST-8");
    EXPECT_EQ(UtcToLocalTime(1700000000), 1700000000 + 28800);
    EXPECT_EQ(LocalToUtcTime(1700000000 + 28800), 1700000000);
}

// Each instant takes the offset in force at that instant, whatever the date today.
TEST_F(TimeConversionZone, OffsetsAcrossDaylightSavingBoundaries) {
    UseZone(kParis);
    struct Case {
        std::time_t utc;
        int offset;
    };
    // The pairs lie one second either side of a change. In March the local value jumps from
    // 1711850399 to 1711854000, 3601 seconds for one elapsed second.
    const Case cases[] = {
        {1711846799, 3600},  // 2024-03-31 00:59:59 UTC, 01:59:59 CET
        {1711846800, 7200},  // 2024-03-31 01:00:00 UTC, 03:00:00 CEST
        {1729990799, 7200},  // 2024-10-27 00:59:59 UTC, 02:59:59 CEST
        {1729990800, 3600},  // 2024-10-27 01:00:00 UTC, 02:00:00 CET
        {852076800, 3600},   // 1997-01-01 00:00 UTC
        {868000000, 7200},   // 1997-07-04
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UtcToLocalTime(c.utc), c.utc + c.offset) << c.utc;
    }
    // Back from local times that are neither skipped nor repeated.
    EXPECT_EQ(LocalToUtcTime(1711846799 + 3600), 1711846799);
    EXPECT_EQ(LocalToUtcTime(1711846800 + 7200), 1711846800);
    // This is 02:00 UTC, 03:00 CET, the first local time after the repeated hour and therefore
    // unambiguous.
    EXPECT_EQ(LocalToUtcTime(1729990800 + 3600 + 3600), 1729990800 + 3600);
    EXPECT_EQ(LocalToUtcTime(868000000 + 7200), 868000000);
}

TEST_F(TimeConversionZone, DayNumbersAroundFirstJanuary1997) {
    UseZone(kParis);
    const std::time_t localMidnight = 852076800 - 3600;  // 1997-01-01 00:00 CET
    EXPECT_EQ(TimeToDays1997(localMidnight), 0);
    // Instants before the first day are held at 0 instead of going negative.
    EXPECT_EQ(TimeToDays1997(localMidnight - 1), 0);
    // 36 hours are a day and a half; the fraction is dropped, giving 1.
    EXPECT_EQ(TimeToDays1997(localMidnight + 36 * 3600), 1);
    EXPECT_EQ(TimeToDays1997(localMidnight + 24 * 3600 - 1), 0);
    EXPECT_EQ(TimeToDays1997(localMidnight + 24 * 3600), 1);
    EXPECT_EQ(TimeToDays1997(0), 0);
    EXPECT_EQ(TimeToDays1997(-10 * 86400), 0);  // before 1970 too, not a wrapped count
    // Local midnight in summer is 22:00 UTC the day before.
    const std::time_t summerMidnightUtc = 1719784800;  // 2024-06-30 22:00 UTC = 2024-07-01 00:00 CEST
    // The number steps by one exactly at local midnight, although the UTC date is still 30 June.
    EXPECT_EQ(TimeToDays1997(summerMidnightUtc) - TimeToDays1997(summerMidnightUtc - 1), 1);
    // 1719792000 is midnight UTC on 1 July, so the expected number is 867715200 / 86400 = 10043.
    EXPECT_EQ(TimeToDays1997(summerMidnightUtc), (1719792000 - 852076800) / 86400);
}

TEST(TimeConversion, CalendarRecords) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 126 and 0 must come out as 2026 and 1.
    tm.tm_year = 126;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_wday = 1;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    platform::SystemTime st;
    // std::tm has no milliseconds; the preset 123 shows that the field is set to 0, not left over.
    st.wMilliseconds = 123;
    TmToSystemTime(tm, st);
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 5);
    EXPECT_EQ(st.wDayOfWeek, 1);
    EXPECT_EQ(st.wHour, 7);
    EXPECT_EQ(st.wMilliseconds, 0);

    std::tm back{};
    // SystemTime carries neither of these fields, so the presets must be cleared.
    back.tm_yday = 77;
    back.tm_isdst = 1;
    SystemTimeToTm(st, back);
    EXPECT_EQ(back.tm_year, 126);
    EXPECT_EQ(back.tm_mon, 0);
    EXPECT_EQ(back.tm_sec, 9);
    EXPECT_EQ(back.tm_yday, 0);
    EXPECT_EQ(back.tm_isdst, 0);

    // Taken as UTC fields, without normalisation.
    EXPECT_EQ(TmToTimeT(tm), 1767596889);  // 2026-01-05 07:08:09 UTC
    // mktime would turn 32 January into 1 February; here a day out of range gives -1.
    tm.tm_mday = 32;
    EXPECT_EQ(TmToTimeT(tm), -1);

    platform::SystemTime fromT;
    TimeTToSystemTime(1767596889, fromT);
    EXPECT_EQ(fromT.wYear, 2026);
    EXPECT_EQ(fromT.wDay, 5);
    EXPECT_EQ(fromT.wSecond, 9);
    EXPECT_EQ(SystemTimeToTimeT(fromT), 1767596889);
}

TEST_F(TimeConversionZone, TimeTToTmIsLocalAndLeavesOtherFields) {
    UseZone(kParis);
    std::tm tm{};
    // Both presets are wrong for 1 July 2024, a Monday with tm_yday 182, so finding them unchanged
    // proves they were not written.
    tm.tm_wday = 6;
    tm.tm_yday = 300;
    TimeTToTm(1719784800, tm);  // 2024-07-01 00:00 CEST
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 6);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 0);
    EXPECT_EQ(tm.tm_wday, 6);
    EXPECT_EQ(tm.tm_yday, 300);
}

TEST(TimeConversion, DosDateTime) {
    const std::uint16_t date = static_cast<std::uint16_t>(((2024 - 1980) << 9) | (3 << 5) | 31);
    // DOS time stores seconds in steps of two, so 28 stands for 56 seconds.
    const std::uint16_t time = static_cast<std::uint16_t>((12 << 11) | (34 << 5) | 28);
    std::time_t t = 0;
    DosDateTimeToTimeT(date, time, t);
    EXPECT_EQ(t, 1711888496);  // 2024-03-31 12:34:56, fields as they are

    // An invalid month or hour leaves the output alone, which the marker 42 shows.
    t = 42;
    DosDateTimeToTimeT(static_cast<std::uint16_t>((44 << 9) | (0 << 5) | 1), time, t);  // month 0
    EXPECT_EQ(t, 42);
    DosDateTimeToTimeT(date, static_cast<std::uint16_t>((24 << 11)), t);  // hour 24
    EXPECT_EQ(t, 42);
}
