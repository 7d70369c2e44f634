/*
 * Gives the local time, redoing the calendar conversion only when the second changes.
 */
#include "kivtools/LocalTimeCache.h"

#include <chrono>

platform::SystemTime LocalTimeCache::Now() {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const platform::TimePoint now = platform::Now();
    const std::int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // Rounds down before 1970 as well: -1 ms gives second -1 and 999 ms, never negative
    // milliseconds.
    const std::int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != m_second) {
        m_time = platform::ToSystemTimeLocal(now);
        m_second = second;
    }
    m_time.wMilliseconds = static_cast<std::uint16_t>(ms - second * 1000);
    return m_time;
}
