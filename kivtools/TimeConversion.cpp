/*
 * Converts times between seconds since 1970, broken-down and calendar records, file times and
 * packed DOS dates. Calendar records reach seconds by way of a platform time point and a file
 * time, so one integer division drops the fraction. The functions that need the local zone call
 * tzset first, so a changed TZ setting counts from the next call.
 */
#include "kivtools/TimeConversion.h"

#include <chrono>

namespace {

// 27 years of 365 days plus the 7 leap days from 1972 to 1996: 9855 + 7.
constexpr std::int64_t kDays1970To1997 = 9862;
constexpr std::int64_t kSecondsPerDay = 86400;

platform::TimePoint FromSeconds(std::time_t t) { return platform::TimePoint(std::chrono::seconds(t)); }

}  // namespace

std::time_t UtcToLocalTime(std::time_t utc) {
    tzset();
    std::tm local{};
    if (!localtime_r(&utc, &local)) return utc;
    // tm_gmtoff is the offset in force at this instant, daylight saving included; at UTC+8 it adds
    // 28800.
    return utc + local.tm_gmtoff;
}

std::time_t LocalToUtcTime(std::time_t local) {
    tzset();
    std::tm fields{};
    // gmtime_r only splits the local seconds into fields; the zone shift comes from mktime, which
    // reads those fields as local time.
    if (!gmtime_r(&local, &fields)) return local;
    fields.tm_isdst = -1;  // let the zone rules of that day decide
    const std::time_t utc = mktime(&fields);
    return utc == static_cast<std::time_t>(-1) ? local : utc;
}

std::time_t FileTimeToTimeT(std::uint64_t fileTime) {
    // The signed cast lets instants before 1970 come out negative. For example 116444736010000000
    // less the offset is 10000000, which gives 1.
    return static_cast<std::time_t>((static_cast<std::int64_t>(fileTime) - kFileTimeEpochOffset) /
                                    kFileTimeUnitsPerSecond);
}

void TimeTToFileTime(std::time_t t, std::uint64_t& fileTime) {
    fileTime =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(t) * kFileTimeUnitsPerSecond + kFileTimeEpochOffset);
}

std::time_t SystemTimeToTimeT(const platform::SystemTime& st) {
    platform::TimePoint point;
    if (!platform::FromSystemTimeUtc(st, point)) return static_cast<std::time_t>(-1);
    return FileTimeToTimeT(platform::ToFileTime(point));
}

void TimeTToSystemTime(std::time_t t, platform::SystemTime& st) { st = platform::ToSystemTimeUtc(FromSeconds(t)); }

void TmToSystemTime(const std::tm& tm, platform::SystemTime& st) { st = platform::SystemTimeFromTm(tm); }

void SystemTimeToTm(const platform::SystemTime& st, std::tm& tm) {
    // tm counts years from 1900 and months from 0, so December 2008 becomes 108 and 11.
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_wday = st.wDayOfWeek;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    tm.tm_yday = 0;
    tm.tm_isdst = 0;
}

std::time_t TmToTimeT(const std::tm& tm) {
    platform::SystemTime st;
    TmToSystemTime(tm, st);
    return SystemTimeToTimeT(st);
}

void TimeTToTm(std::time_t t, std::tm& tm) {
    tzset();
    std::tm local{};
    if (!localtime_r(&t, &local)) return;
    tm.tm_sec = local.tm_sec;
    tm.tm_min = local.tm_min;
    tm.tm_hour = local.tm_hour;
    tm.tm_mday = local.tm_mday;
    tm.tm_mon = local.tm_mon;
    tm.tm_year = local.tm_year;
}

void DosDateTimeToTimeT(std::uint16_t dosDate, std::uint16_t dosTime, std::time_t& t) {
    platform::SystemTime st;
    // The date packs 7 bits of year, 4 of month and 5 of day: 0x3A21 gives 29, 1 and 1, that is
    // 2009-01-01.
    st.wYear = static_cast<std::uint16_t>(1980 + (dosDate >> 9));
    st.wMonth = static_cast<std::uint16_t>((dosDate >> 5) & 0x0F);
    st.wDay = static_cast<std::uint16_t>(dosDate & 0x1F);
    st.wHour = static_cast<std::uint16_t>(dosTime >> 11);
    st.wMinute = static_cast<std::uint16_t>((dosTime >> 5) & 0x3F);
    // Five bits hold the seconds in steps of two, so 29 stands for 58.
    st.wSecond = static_cast<std::uint16_t>((dosTime & 0x1F) * 2);
    platform::TimePoint point;
    if (!platform::FromSystemTimeUtc(st, point)) return;
    t = FileTimeToTimeT(platform::ToFileTime(point));
}

std::uint16_t TimeToDays1997(std::time_t utc) {
    // Signed arithmetic throughout, so times before 1970 also give 0.
    const std::int64_t days = static_cast<std::int64_t>(UtcToLocalTime(utc)) / kSecondsPerDay;
    return days > kDays1970To1997 ? static_cast<std::uint16_t>(days - kDays1970To1997) : 0;
}
