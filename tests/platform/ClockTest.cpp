/*
 * Checks the program's own clock, which is kept as an offset from the machine's, and its
 * conversions to local time, UTC and file time. Shifting moves both the time and the tick count,
 * while setting the time moves the time alone. The offsets outlast a single test, so the fixture
 * resets them after each one. The time zone is taken from TZ, which some tests set before they
 * convert.
 */
#include "platform/Clock.h"
#include "platform/LocalClock.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { platform::ResetClockOffsets(); }
};

// Lets one upper bound catch a deviation in either direction.
std::chrono::milliseconds Abs(std::chrono::milliseconds d) { return d < 0ms ? -d : d; }

TEST_F(ClockTest, ShiftMovesSystemTimeAndTickCountTogether) {
    const auto realBefore = std::chrono::system_clock::now();
    const auto ticksBefore = platform::TickCount();
    platform::ShiftBy(std::chrono::hours(3));
    const auto shifted = platform::Now();
    const auto ticks = platform::TickCount();
    EXPECT_LT(Abs(std::chrono::duration_cast<std::chrono::milliseconds>(shifted - realBefore - 3h)), 1s);
    // Three hours are 10,800,000 ticks of a millisecond; the tolerance allows for the time the
    // calls take.
    EXPECT_NEAR(platform::TicksElapsed(ticksBefore, ticks), 3u * 3600 * 1000, 1000);
    EXPECT_LT(Abs(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - realBefore)),
              1s)
        << "the machine's clock is untouched";
}

TEST_F(ClockTest, SetSystemTimeMovesOnlyTheProgramsClock) {
    unsetenv("KIV_ALLOW_SET_CLOCK");
    // The third field is the day of the week, given as 0 although the date is a Monday. It is not
    // checked against the date, and the value read back is worked out as 1.
    const platform::SystemTime requested{2026, 1, 0, 5, 10, 20, 30, 400};  // a Monday
    const auto ticksBefore = platform::TickCount();
    ASSERT_TRUE(platform::SetSystemTime(requested));
    const auto now = platform::SystemTimeNow();
    EXPECT_EQ(now.wYear, 2026);
    EXPECT_EQ(now.wMonth, 1);
    EXPECT_EQ(now.wDay, 5);
    EXPECT_EQ(now.wDayOfWeek, 1);
    EXPECT_EQ(now.wHour, 10);
    EXPECT_EQ(now.wMinute, 20);
    // One second of slack, since the clock runs on after it is set.
    EXPECT_LE(now.wSecond, 31);
    EXPECT_LT(platform::TicksElapsed(ticksBefore, platform::TickCount()), 1000u) << "ticks do not follow the clock";
    const auto machine = platform::ToSystemTimeUtc(std::chrono::system_clock::now());
    EXPECT_FALSE(machine.wYear == 2026 && machine.wMonth == 1 && machine.wDay == 5);
}

TEST_F(ClockTest, InvalidDatesAreRefused) {
    const platform::SystemTime bad[] = {
        {2026, 4, 0, 31, 0, 0, 0, 0},  // 31 April
        {2025, 2, 0, 29, 0, 0, 0, 0},  // not a leap year
        {2026, 13, 0, 1, 0, 0, 0, 0}, {2026, 1, 0, 1, 24, 0, 0, 0}, {2026, 1, 0, 1, 0, 0, 0, 1000},
    };
    const auto before = platform::Now();
    for (const auto& st : bad) EXPECT_FALSE(platform::SetSystemTime(st));
    // A refused date must leave the clock where it was, not half set.
    EXPECT_LT(Abs(std::chrono::duration_cast<std::chrono::milliseconds>(platform::Now() - before)), 1s);
    platform::TimePoint leap;
    EXPECT_TRUE(platform::FromSystemTimeUtc({2024, 2, 0, 29, 0, 0, 0, 0}, leap));
}

TEST_F(ClockTest, LocalTimeFollowsTz) {
    // POSIX writes the offset as what is added to local time to get UTC, so a zone east of
    // Greenwich has a minus sign.
    setenv("TZ", "CST-8", 1);  // 8 hours east of UTC, no daylight saving
    ASSERT_TRUE(platform::SetSystemTime({2026, 1, 0, 5, 20, 0, 0, 0}));
    const auto local = platform::LocalTimeNow();
    // 20:00 UTC on Monday the 5th plus 8 hours is 04:00 on Tuesday the 6th, so day and weekday
    // must roll over with the hour.
    EXPECT_EQ(local.wDay, 6);
    EXPECT_EQ(local.wHour, 4);
    EXPECT_EQ(local.wDayOfWeek, 2);
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(platform::LocalTimeNow().wHour, 20);
}

TEST_F(ClockTest, LocalTimeToUtcTakesOnlyRealCalendarTimesUnderTheZonesRules) {
    // Summer time runs from the last Sunday in March at 02:00, the default hour, to the last
    // Sunday in October at 03:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    platform::SystemTime utc;
    ASSERT_TRUE(platform::LocalToSystemTimeUtc({2024, 6, 0, 1, 12, 30, 15, 0}, utc));  // summer: UTC+2
    EXPECT_EQ(utc.wHour, 10);
    EXPECT_EQ(utc.wMinute, 30);
    EXPECT_EQ(utc.wSecond, 15);
    // 00:30 on 1 January less one hour is 23:30 on 31 December, so the conversion also has to step
    // back a year.
    ASSERT_TRUE(platform::LocalToSystemTimeUtc({2024, 1, 0, 1, 0, 30, 0, 0}, utc));  // winter: UTC+1
    EXPECT_EQ(utc.wYear, 2023);
    EXPECT_EQ(utc.wDay, 31);
    EXPECT_EQ(utc.wHour, 23);
    // In 2024 the last Sunday in March is the 31st, when the clock goes from 02:00 straight to
    // 03:00, so 02:30 never occurs. The others must be refused and not carried over, as mktime
    // would do.
    const platform::SystemTime refused[] = {
        {2024, 2, 0, 30, 10, 0, 0, 0},  // 30 February
        {2024, 3, 0, 31, 2, 30, 0, 0},  // the hour the clock skips
        {2024, 1, 0, 1, 24, 0, 0, 0},   // 24:00
        {2024, 1, 0, 1, 10, 60, 0, 0},  // minute 60
        {2024, 13, 0, 1, 10, 0, 0, 0},  // month 13
        {2024, 0, 0, 1, 10, 0, 0, 0},   // month 0
    };
    for (const auto& local : refused)
        EXPECT_FALSE(platform::LocalToSystemTimeUtc(local, utc)) << local.wMonth << "-" << local.wDay;
    setenv("TZ", "UTC0", 1);
}

TEST_F(ClockTest, FileTimeEpoch) {
    // File time counts 100-nanosecond steps from 1601. The 11,644,473,600 seconds up to 1970 times
    // 10,000,000 give this number, and one second more adds 10,000,000.
    EXPECT_EQ(platform::ToFileTime(platform::TimePoint{}), 116444736000000000u);
    EXPECT_EQ(platform::ToFileTime(platform::TimePoint{} + 1s), 116444736010000000u);
}

TEST_F(ClockTest, TickCountWrapsAndElapsedStaysRight) {
    struct Case {
        std::uint32_t from, to, elapsed;
    };
    // Unsigned subtraction works modulo 2^32, so 0x10 - 0xFFFFFFF0 gives 0x20 and a span across
    // the wrap comes out right.
    const Case cases[] = {{100, 250, 150}, {5, 5, 0}, {0xFFFFFFF0u, 0x10u, 0x20u}, {0xFFFFFFFFu, 0u, 1u}};
    for (const auto& c : cases) EXPECT_EQ(platform::TicksElapsed(c.from, c.to), c.elapsed) << c.from;

    // Bring the tick count 30 ms short of the wrap and watch it cross.
    platform::ShiftBy(std::chrono::milliseconds(0xFFFFFFFFu - platform::TickCount() - 30));
    const auto before = platform::TickCount();
    // Makes sure that the count has not wrapped yet; otherwise the wait below would end without
    // having seen the crossing.
    ASSERT_GT(before, 0xFFFFFF00u);
    ASSERT_TRUE(testsupport::WaitFor([] { return platform::TickCount() < 0x80000000u; }));
    const auto after = platform::TickCount();
    EXPECT_LT(platform::TicksElapsed(before, after), 10000u);
    EXPECT_GE(platform::TicksElapsed(before, after), 30u);
}

}  // namespace
