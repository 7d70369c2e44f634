#pragma once
// The context's EndOfBusinessDay: today's local date at the time of day that
// the parameters' end-of-business-day value gives (broken down as UTC), or
// tomorrow's once the local time of day has reached it.
#include <cstdint>
#include <ctime>

inline std::int32_t TpEndOfBusinessDay(std::time_t now, std::time_t endValue) {
    std::tm end{};
    std::tm local{};
    if (gmtime_r(&endValue, &end) == nullptr || localtime_r(&now, &local) == nullptr) return 0;
    const int endSeconds = end.tm_hour * 3600 + end.tm_min * 60 + end.tm_sec;
    const int nowSeconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    std::tm at = local;
    at.tm_hour = end.tm_hour;
    at.tm_min = end.tm_min;
    at.tm_sec = end.tm_sec;
    at.tm_isdst = -1;
    std::time_t result = std::mktime(&at);
    if (nowSeconds >= endSeconds) result += 86400;
    return static_cast<std::int32_t>(result);
}
