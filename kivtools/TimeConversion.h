#pragma once
// Conversions between seconds since 1970 (time_t), the broken-down record (tm),
// the calendar record (SystemTime), file times (100 ns units since 1601, UTC)
// and packed DOS dates; local time follows the zone rules (TZ) in force at
// each instant; day numbers count local days since 1 January 1997.
#include <cstdint>
#include <ctime>

#include "platform/Clock.h"

// 1601-01-01 to 1970-01-01 in 100 ns units, and one second in those units.
inline constexpr std::int64_t kFileTimeEpochOffset = 116444736000000000;
inline constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;

// The same instant as local wall-clock seconds, and back.
std::time_t UtcToLocalTime(std::time_t utc);
std::time_t LocalToUtcTime(std::time_t local);

std::time_t FileTimeToTimeT(std::uint64_t fileTime);
void TimeTToFileTime(std::time_t t, std::uint64_t& fileTime);

// Calendar fields taken as they are (no zone shift); -1 for an invalid date.
std::time_t SystemTimeToTimeT(const platform::SystemTime& st);
void TimeTToSystemTime(std::time_t t, platform::SystemTime& st);

void TmToSystemTime(const std::tm& tm, platform::SystemTime& st);
void SystemTimeToTm(const platform::SystemTime& st, std::tm& tm);
// No normalisation, no zone shift; day of year and daylight flag ignored.
std::time_t TmToTimeT(const std::tm& tm);
// Local calendar time: seconds to year are set, other fields left untouched.
void TimeTToTm(std::time_t t, std::tm& tm);

// Leaves `t` untouched when the packed date or time is invalid.
void DosDateTimeToTimeT(std::uint16_t dosDate, std::uint16_t dosTime, std::time_t& t);

// Local days since 1997-01-01 (that day is 0); 0 for any earlier time.
std::uint16_t TimeToDays1997(std::time_t utc);
