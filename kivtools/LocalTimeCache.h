#pragma once
// The local time with milliseconds, converted from the clock only once per
// second: the calendar fields of a second are kept and only the
// milliseconds change within it. Not locked; the owner guards it.
#include "platform/Clock.h"

#include <cstdint>

class LocalTimeCache {
public:
    platform::SystemTime Now();

private:
    std::int64_t m_second = INT64_MIN;
    platform::SystemTime m_time{};
};
