#pragma once
// An NTP time stamp: whole seconds since 1900-01-01 00:00:00 UTC in the high
// 32 bits, the fraction of the second in the low 32. Seconds below 2^31 lie
// in the next era (from 2036-02-07 06:28:16 UTC), as RFC 4330 reads them.
#include <cstdint>

#include "platform/Clock.h"

class CNtpTimeStamp {
public:
    CNtpTimeStamp() = default;
    explicit CNtpTimeStamp(std::uint64_t value) : m_value(value) {}
    // Seconds, then fraction, each 4 bytes big-endian.
    static CNtpTimeStamp FromNetwork(const std::uint8_t* bytes);
    void ToNetwork(std::uint8_t* bytes) const;

    // A date before 1900 gives 0; one from 2036-02-07 06:28:16 on, seconds of the next era.
    static CNtpTimeStamp FromSystemTime(const platform::SystemTime& utc);
    // The programs' clock now.
    static CNtpTimeStamp Now();
    platform::SystemTime ToSystemTime() const;
    // Seconds since 1970, the era resolved.
    std::int64_t ToUnixSeconds() const;

    std::uint32_t Seconds() const { return static_cast<std::uint32_t>(m_value >> 32); }
    std::uint32_t Fraction() const { return static_cast<std::uint32_t>(m_value); }
    std::uint64_t Value() const { return m_value; }
    // This minus other, in seconds.
    double DiffSeconds(const CNtpTimeStamp& other) const;
    void AddSeconds(double seconds);

    bool operator==(const CNtpTimeStamp&) const = default;

    // Tantzen's Algorithm 199, both ways.
    static std::int64_t JulianDay(int year, int month, int day);
    static void FromJulianDay(std::int64_t day, int& year, int& month, int& dayOfMonth);
    // m x 2^32 / 1000 rounded, for m of 0 to 999; 0 above.
    static std::uint32_t MillisecondFraction(unsigned milliseconds);

private:
    std::uint64_t m_value = 0;
};
