/*
 * Checks the conversions and arithmetic of a 64-bit NTP time stamp whose upper 32 bits are seconds
 * since 1900 and whose lower 32 bits are the fraction. The expected numbers are fixed constants,
 * so the tests depend on no clock. Seconds wrap in 2036, so both ends of the wrap are tried.
 */
#include "Peripherals/CNtpTimeStamp.h"

#include <gtest/gtest.h>

namespace {

platform::SystemTime Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    platform::SystemTime t;
    t.wYear = static_cast<std::uint16_t>(year);
    t.wMonth = static_cast<std::uint16_t>(month);
    t.wDay = static_cast<std::uint16_t>(day);
    t.wHour = static_cast<std::uint16_t>(hour);
    t.wMinute = static_cast<std::uint16_t>(minute);
    t.wSecond = static_cast<std::uint16_t>(second);
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

TEST(CNtpTimeStampTest, ConvertsTheDatesOfTheTableAndOfTheNextEra) {
    EXPECT_EQ(CNtpTimeStamp::FromSystemTime(Utc(1900, 1, 1)).Value(), 0u);
    const CNtpTimeStamp y2k = CNtpTimeStamp::FromSystemTime(Utc(2000, 1, 1, 0, 0, 0, 500));
    // 1900 to 1999 has 24 leap days, as 1900 is not a leap year: 36524 days x 86400 = 3155673600.
    EXPECT_EQ(y2k.Seconds(), 3155673600u);
    EXPECT_EQ(y2k.Fraction(), 2147483648u);
    const platform::SystemTime back = CNtpTimeStamp(std::uint64_t{3155673600u} << 32).ToSystemTime();
    EXPECT_EQ(back.wYear, 2000);
    EXPECT_EQ(back.wMonth, 1);
    EXPECT_EQ(back.wDay, 1);
    EXPECT_EQ(back.wDayOfWeek, 6);
    EXPECT_EQ(y2k.ToSystemTime().wMilliseconds, 500);
    // The Unix epoch lies 2208988800 s after 1900: 3155673600 - 2208988800 = 946684800.
    EXPECT_EQ(y2k.ToUnixSeconds(), 946684800);

    // From 2036-02-07 06:28:16 the 32 bits of seconds start again; such seconds are read as the next era.
    const CNtpTimeStamp wrap = CNtpTimeStamp::FromSystemTime(Utc(2036, 2, 7, 6, 28, 16));
    // 0 is also the value of 1900-01-01 above; reading it back gives 2036.
    EXPECT_EQ(wrap.Seconds(), 0u);
    EXPECT_EQ(wrap.ToUnixSeconds(), 2085978496);
    const CNtpTimeStamp later = CNtpTimeStamp::FromSystemTime(Utc(2040, 3, 1, 12, 30, 5, 250));
    EXPECT_LT(later.Seconds(), 1u << 31);
    const platform::SystemTime laterBack = later.ToSystemTime();
    EXPECT_EQ(laterBack.wYear, 2040);
    EXPECT_EQ(laterBack.wMonth, 3);
    EXPECT_EQ(laterBack.wDay, 1);
    EXPECT_EQ(laterBack.wHour, 12);
    EXPECT_EQ(laterBack.wSecond, 5);
    EXPECT_EQ(laterBack.wMilliseconds, 250);
    const CNtpTimeStamp lastOfEra = CNtpTimeStamp::FromSystemTime(Utc(2036, 2, 7, 6, 28, 15));
    EXPECT_EQ(lastOfEra.Seconds(), 0xFFFFFFFFu);
    EXPECT_EQ(lastOfEra.ToUnixSeconds(), 2085978495);
}

TEST(CNtpTimeStampTest, ArithmeticDividesByTwoToThe32MinusOne) {
    EXPECT_EQ(CNtpTimeStamp::MillisecondFraction(0), 0u);
    EXPECT_EQ(CNtpTimeStamp::MillisecondFraction(500), 2147483648u);
    // 0.999 x 2^32 = 4290672328.7, rounded up here, while AddSeconds below scales by 2^32 - 1 and
    // cuts.
    EXPECT_EQ(CNtpTimeStamp::MillisecondFraction(999), 4290672329u);
    EXPECT_EQ(CNtpTimeStamp::MillisecondFraction(1000), 0u);

    const CNtpTimeStamp a(std::uint64_t{3155673600u} << 32);
    CNtpTimeStamp b = a;
    b.AddSeconds(1.5);
    EXPECT_EQ(b.Seconds(), 3155673601u);
    EXPECT_EQ(b.Fraction(), 2147483647u);  // 0.5 x (2^32 - 1), cut
    EXPECT_DOUBLE_EQ(b.DiffSeconds(a), 1.0 + 2147483647.0 / 4294967295.0);
    EXPECT_DOUBLE_EQ(a.DiffSeconds(b), -(1.0 + 2147483647.0 / 4294967295.0));
    b.AddSeconds(-1.5);
    // The same cut fraction is taken off again, so the round trip is exact.
    EXPECT_EQ(b, a);

    std::uint8_t bytes[8];
    CNtpTimeStamp::FromSystemTime(Utc(2000, 1, 1, 0, 0, 0, 500)).ToNetwork(bytes);
    // Network order puts the high byte first: the seconds are 0xBC17C200 and the fraction is
    // 0x80000000.
    EXPECT_EQ(bytes[0], 0xBC);
    EXPECT_EQ(bytes[4], 0x80);
    EXPECT_EQ(CNtpTimeStamp::FromNetwork(bytes).Seconds(), 3155673600u);
    EXPECT_EQ(CNtpTimeStamp::JulianDay(1900, 1, 1), 2415021);
}

}  // namespace
