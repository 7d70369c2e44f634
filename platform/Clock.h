#pragma once
// The process-wide clock. Real clocks plus offsets that tests can set and
// shift, so no test changes this machine's time.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace platform {

// Broken-down time, field for field the operating system's calendar record.
struct SystemTime {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;      // 1 to 12
    std::uint16_t wDayOfWeek = 0;  // 0 Sunday to 6 Saturday
    std::uint16_t wDay = 0;        // 1 to 31
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};
static_assert(sizeof(SystemTime) == 16);

using TimePoint = std::chrono::system_clock::time_point;

// The system time (UTC) as the programs see it. Every wall-clock read of the
// programs goes through here.
TimePoint Now();
// Now in whole seconds since 1970, as time(nullptr) would give it.
std::time_t NowSeconds();
SystemTime SystemTimeNow();
// Local time in the machine's zone (TZ honoured).
SystemTime LocalTimeNow();

SystemTime ToSystemTimeUtc(TimePoint t);
SystemTime ToSystemTimeLocal(TimePoint t);

// Calendar fields of a broken-down time, with the given milliseconds.
SystemTime SystemTimeFromTm(const std::tm& tm, int milliseconds = 0);
// Day of week and milliseconds are taken as given; false for an invalid date.
bool FromSystemTimeUtc(const SystemTime& utc, TimePoint& out);

// 100-nanosecond units since 1601-01-01 UTC.
std::uint64_t ToFileTime(TimePoint t);

// Sets the system time (UTC). The machine's clock is changed only when
// KIV_ALLOW_SET_CLOCK=1 (and the process may); otherwise the programs' clock
// is moved by an offset. False for an invalid date or a refused change.
bool SetSystemTime(const SystemTime& utc);

// For tests: time passes by `offset` for both the system time and the tick count.
void ShiftBy(std::chrono::milliseconds offset);
// For tests: back to the real clocks.
void ResetClockOffsets();

// Milliseconds since start-up, 32 bits, wrapping after about 49.7 days.
std::uint32_t TickCount();

// Ticks from `from` to `to`, correct across one wrap.
constexpr std::uint32_t TicksElapsed(std::uint32_t from, std::uint32_t to) { return to - from; }

}  // namespace platform
