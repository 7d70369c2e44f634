/*
 * Derives the process's wall time and tick count from the real system and steady clocks by adding
 * two shared atomic offsets, and converts time points to and from calendar fields. Now adds the
 * wall offset, and NowSeconds, SystemTimeNow and LocalTimeNow build on it. SetSystemTime replaces
 * the wall offset or moves the machine's own clock, ShiftBy adds to both offsets and
 * ResetClockOffsets zeroes them. The conversions themselves use no offset.
 */
#include "platform/Clock.h"
#include "platform/LocalClock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

using std::chrono::milliseconds;

std::atomic<std::int64_t> g_wallOffsetMs{0};
std::atomic<std::int64_t> g_tickOffsetMs{0};

constexpr std::int64_t kFileTimeEpochOffset = 116444736000000000;  // 1601 -> 1970 in 100 ns

// Whole seconds (floored) and the millisecond within.
void Split(TimePoint t, std::time_t& seconds, int& ms) {
    // floor rounds towards the past before 1970 too: half a millisecond before the epoch becomes
    // -1, where a duration_cast would give 0.
    const auto total = std::chrono::floor<milliseconds>(t.time_since_epoch()).count();
    std::int64_t s = total / 1000;
    std::int64_t rest = total % 1000;
    // Division truncates towards zero, so a total of -1 leaves s = 0 and rest = -1; the correction
    // turns that into second -1, millisecond 999.
    if (rest < 0) {
        rest += 1000;
        --s;
    }
    seconds = static_cast<std::time_t>(s);
    ms = static_cast<int>(rest);
}

}  // namespace

TimePoint Now() { return std::chrono::system_clock::now() + milliseconds(g_wallOffsetMs.load()); }

std::time_t NowSeconds() { return std::chrono::system_clock::to_time_t(Now()); }

SystemTime SystemTimeNow() { return ToSystemTimeUtc(Now()); }
SystemTime LocalTimeNow() { return ToSystemTimeLocal(Now()); }

SystemTime ToSystemTimeUtc(TimePoint t) {
    std::time_t seconds;
    int ms;
    Split(t, seconds, ms);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return SystemTimeFromTm(tm, ms);
}

SystemTime ToSystemTimeLocal(TimePoint t) {
    std::time_t seconds;
    int ms;
    Split(t, seconds, ms);
    tzset();  // localtime_r need not re-read TZ
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return SystemTimeFromTm(tm, ms);
}

bool FromSystemTimeUtc(const SystemTime& utc, TimePoint& out) {
    // The fields are unsigned, so an upper bound is enough where 0 is valid. The day of week is
    // not looked at.
    if (utc.wMonth < 1 || utc.wMonth > 12 || utc.wDay < 1 || utc.wDay > 31 || utc.wHour > 23 || utc.wMinute > 59 ||
        utc.wSecond > 59 || utc.wMilliseconds > 999 || utc.wYear < 1601) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = utc.wYear - 1900;
    tm.tm_mon = utc.wMonth - 1;
    tm.tm_mday = utc.wDay;
    tm.tm_hour = utc.wHour;
    tm.tm_min = utc.wMinute;
    tm.tm_sec = utc.wSecond;
    const std::time_t seconds = timegm(&tm);
    // timegm normalises 31 April into 1 May: refuse such dates.
    if (tm.tm_mday != utc.wDay || tm.tm_mon != utc.wMonth - 1) return false;
    out = TimePoint(std::chrono::seconds(seconds)) + milliseconds(utc.wMilliseconds);
    return true;
}

bool LocalToSystemTimeUtc(const SystemTime& local, SystemTime& utc) {
    // mktime never sees the milliseconds, so they are checked here. The other ranges are left to
    // the comparison below: month 0 becomes tm_mon -1, comes back as December of the year before
    // and is refused.
    if (local.wMilliseconds > 999 || local.wYear < 1601) return false;
    std::tm tm{};
    tm.tm_year = local.wYear - 1900;
    tm.tm_mon = local.wMonth - 1;
    tm.tm_mday = local.wDay;
    tm.tm_hour = local.wHour;
    tm.tm_min = local.wMinute;
    tm.tm_sec = local.wSecond;
    tm.tm_isdst = -1;  // the zone's rules decide
    tzset();
    const std::time_t seconds = std::mktime(&tm);
    // mktime normalises what is out of range (30 February, 25:00, a skipped hour): such a time
    // does not come back field for field.
    if (seconds == static_cast<std::time_t>(-1) || tm.tm_year != local.wYear - 1900 || tm.tm_mon != local.wMonth - 1 ||
        tm.tm_mday != local.wDay || tm.tm_hour != local.wHour || tm.tm_min != local.wMinute ||
        tm.tm_sec != local.wSecond)
        return false;
    utc = ToSystemTimeUtc(TimePoint(std::chrono::seconds(seconds)) + milliseconds(local.wMilliseconds));
    return true;
}

std::uint64_t ToFileTime(TimePoint t) {
    const auto units =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(t.time_since_epoch());
    // One second after the 1970 epoch is 10000000 units, which gives 116444736010000000.
    return static_cast<std::uint64_t>(units.count() + kFileTimeEpochOffset);
}

bool SetSystemTime(const SystemTime& utc) {
    TimePoint requested;
    if (!FromSystemTimeUtc(utc, requested)) return false;
    const char* allow = std::getenv("KIV_ALLOW_SET_CLOCK");
    if (allow && std::strcmp(allow, "1") == 0) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(requested.time_since_epoch()).count();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        if (clock_settime(CLOCK_REALTIME, &ts) != 0) return false;
        // The machine's clock now shows the requested time; an offset left from an earlier call
        // would be added on top of it.
        g_wallOffsetMs.store(0);
        return true;
    }
    // Measured from the real clock, not from Now, so a new setting replaces the earlier offset
    // instead of adding to it. The tick offset stays as it is, so tick intervals don't jump.
    const auto offset = std::chrono::duration_cast<milliseconds>(requested - std::chrono::system_clock::now());
    g_wallOffsetMs.store(offset.count());
    return true;
}

void ShiftBy(milliseconds offset) {
    g_wallOffsetMs.fetch_add(offset.count());
    g_tickOffsetMs.fetch_add(offset.count());
}

void ResetClockOffsets() {
    g_wallOffsetMs.store(0);
    g_tickOffsetMs.store(0);
}

std::uint32_t TickCount() {
    const auto ms = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // The narrowing keeps the low 32 bits, so the count goes from 4294967295 to 0. TicksElapsed
    // relies on this: from 4294967290 to 4 it gives 10.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count() + g_tickOffsetMs.load()));
}

SystemTime SystemTimeFromTm(const std::tm& tm, int ms) {
    SystemTime st;
    st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    st.wMilliseconds = static_cast<std::uint16_t>(ms);
    return st;
}

}  // namespace platform
