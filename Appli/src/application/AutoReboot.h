#pragma once
// The daily automatic reboot: its settings and the delay to its next time.
#include <cstdint>

#include "platform/Clock.h"

struct AutoRebootSettings {
    bool on = false;
    int hour = 4;     // 0 to 23, else 4
    int minute = 30;  // 0 to 59, else 30
};

// Section AUTO_REBOOT of "Application.ini".
AutoRebootSettings ReadAutoRebootSettings();

// Milliseconds from `now` (local time) to the next hour:minute:00; at that very second, a day later.
std::uint32_t AutoRebootDelayMs(const platform::SystemTime& now, int hour, int minute);
