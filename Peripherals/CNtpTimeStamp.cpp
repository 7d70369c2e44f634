/*
 * Packs UTC dates into 64-bit NTP stamps and unpacks them, going through a Julian day number both
 * ways. A date becomes seconds since 1900 cut to 32 bits; reading goes through ToUnixSeconds,
 * which picks the era. Dates therefore come back unchanged only from 1968-01-20 03:14:08 UTC on,
 * for one span of 2^32 seconds.
 */
#include "Peripherals/CNtpTimeStamp.h"

#include <array>
#include <cmath>

#include "Peripherals/NtpPacket.h"

namespace {

constexpr std::int64_t kJulianDay1900 = 2415021;
constexpr double kFractionUnit = 4294967295.0;  // 2^32 - 1, as the stamps' conversions divide
constexpr std::int64_t kEra = std::int64_t{1} << 32;

const std::array<std::uint32_t, 1000>& MillisecondTable() {
    static const std::array<std::uint32_t, 1000> table = [] {
        std::array<std::uint32_t, 1000> out{};
        // Adding 500, half the divisor, rounds to nearest: 1 ms gives 4294967 and 500 ms gives
        // 2147483648.
        for (std::uint64_t m = 0; m < out.size(); ++m) out[m] = static_cast<std::uint32_t>(((m << 32) + 500) / 1000);
        return out;
    }();
    return table;
}

}  // namespace

std::uint32_t CNtpTimeStamp::MillisecondFraction(unsigned milliseconds) {
    return milliseconds < 1000 ? MillisecondTable()[milliseconds] : 0;
}

std::int64_t CNtpTimeStamp::JulianDay(int year, int month, int day) {
    std::int64_t y = year, m = month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // last. 1900-01-01 becomes month 13 of 1899: 306 + 1 + 36159 + 657436 + 1721119 = 2415021, the
    // value of kJulianDay1900.
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    return (153 * m - 457) / 5 + day + (y % 100) * 1461 / 4 + (y / 100) * 146097 / 4 + 1721119;
}

void CNtpTimeStamp::FromJulianDay(std::int64_t day, int& year, int& month, int& dayOfMonth) {
    const std::int64_t a = 4 * day - 6884477;
    const std::int64_t b = ((a % 146097) / 4) * 4 + 3;
    const std::int64_t c = (((b % 1461) + 4) / 4) * 5 - 3;
    // Years start in March here, so month indexes 10 and 11 belong to the next calendar year. Day
    // 2415021 gives c = 1532, index 10, hence 1800 + 99 + 1 = 1900 and month 1.
    year = static_cast<int>((a / 146097) * 100 + b / 1461 + (c / 153 > 9 ? 1 : 0));
    month = static_cast<int>(c / 153 < 10 ? c / 153 + 3 : c / 153 - 9);
    dayOfMonth = static_cast<int>(((c % 153) + 5) / 5);
}

CNtpTimeStamp CNtpTimeStamp::FromNetwork(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return CNtpTimeStamp(value);
}

void CNtpTimeStamp::ToNetwork(std::uint8_t* bytes) const {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(m_value >> (56 - 8 * i));
}

CNtpTimeStamp CNtpTimeStamp::FromSystemTime(const platform::SystemTime& utc) {
    const std::int64_t days = JulianDay(utc.wYear, utc.wMonth, utc.wDay) - kJulianDay1900;
    const std::int64_t seconds = ((days * 24 + utc.wHour) * 60 + utc.wMinute) * 60 + utc.wSecond;
    if (seconds < 0) return CNtpTimeStamp();
    // The stamp keeps 32 bits of seconds: later dates count in the next era.
    const std::uint64_t wrapped = static_cast<std::uint64_t>(seconds) & 0xFFFFFFFFu;
    return CNtpTimeStamp((wrapped << 32) | MillisecondFraction(utc.wMilliseconds));
}

CNtpTimeStamp CNtpTimeStamp::Now() { return FromSystemTime(platform::SystemTimeNow()); }

std::int64_t CNtpTimeStamp::ToUnixSeconds() const {
    const std::int64_t seconds = Seconds();
    // Seconds 0 is read as 2^32, the first second of the next era; values from 2^31 up stay as
    // they are.
    return (seconds < (std::int64_t{1} << 31) ? seconds + kEra : seconds) - std::int64_t{kNtpSecondsTo1970};
}

platform::SystemTime CNtpTimeStamp::ToSystemTime() const {
    const std::int64_t seconds = ToUnixSeconds() + std::int64_t{kNtpSecondsTo1970};
    platform::SystemTime out;
    out.wSecond = static_cast<std::uint16_t>(seconds % 60);
    out.wMinute = static_cast<std::uint16_t>(seconds / 60 % 60);
    out.wHour = static_cast<std::uint16_t>(seconds / 3600 % 24);
    const std::int64_t julian = seconds / 86400 + kJulianDay1900;
    out.wDayOfWeek = static_cast<std::uint16_t>((julian + 1) % 7);
    int year = 0, month = 0, day = 0;
    FromJulianDay(julian, year, month, day);
    out.wYear = static_cast<std::uint16_t>(year);
    out.wMonth = static_cast<std::uint16_t>(month);
    out.wDay = static_cast<std::uint16_t>(day);
    // The added half rounds to nearest: the stored fraction of 1 ms, 4294967, comes to just under
    // 1 and would otherwise be cut to 0.
    out.wMilliseconds = static_cast<std::uint16_t>(Fraction() * 1000.0 / kFractionUnit + 0.5);
    return out;
}

double CNtpTimeStamp::DiffSeconds(const CNtpTimeStamp& other) const {
    const bool earlier = m_value < other.m_value;
    const std::uint64_t magnitude = earlier ? other.m_value - m_value : m_value - other.m_value;
    const double seconds =
        static_cast<double>(magnitude >> 32) + static_cast<double>(magnitude & 0xFFFFFFFFu) / kFractionUnit;
    return earlier ? -seconds : seconds;
}

void CNtpTimeStamp::AddSeconds(double seconds) {
    const double magnitude = std::fabs(seconds);
    const double whole = std::floor(magnitude);
    const std::uint64_t step =
        (static_cast<std::uint64_t>(whole) << 32) + static_cast<std::uint64_t>((magnitude - whole) * kFractionUnit);
    // 1.5 seconds makes a step of 1 in the high half and 2147483647 in the low half. Unsigned
    // arithmetic wraps, which carries a stamp over into the next era.
    m_value = seconds < 0 ? m_value - step : m_value + step;
}
