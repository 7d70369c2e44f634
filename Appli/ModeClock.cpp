/*
 * Derives seconds, local calendar and local midnight from one source, platform::Now, so a shifted
 * clock moves all three together.
 */
#include "Appli/ModeClock.h"

#include <chrono>

#include "platform/Clock.h"

std::int64_t ModeNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(platform::Now().time_since_epoch()).count();
}

std::tm ModeLocalNow() {
    const auto now = static_cast<std::time_t>(ModeNowSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::int32_t TodayLocalMidnight() {
    std::tm local = ModeLocalNow();
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out daylight saving for midnight itself, as the flag for now can differ on
    // a changeover day.
    local.tm_isdst = -1;
    return static_cast<std::int32_t>(std::mktime(&local));
}
