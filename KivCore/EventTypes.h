#pragma once
// Kinds of event carried by a CKIVEvent.
#include <cstdint>

enum EEventType : std::int32_t {
    STATUS_EVENT = 0,
    AUTO_EVENT = 1,
    RETURN_EVENT = 2,
    ALARM_EVENT = 3,
    LIFE_EVENT = 4,
    START_EVENT = 5,
    STOP_EVENT = 6,
    TIMER_EVENT = 7,
    QUIT_EVENT = 8,
};

inline constexpr int kEventTypeCount = 9;
