/*
 * Reads the daily reboot time from the ini file, replacing an hour or minute out of range, and
 * turns such a time into a timer delay.
 */
#include "Appli/src/application/AutoReboot.h"

#include "kivtools/CIniFile.h"

AutoRebootSettings ReadAutoRebootSettings() {
    const CIniFile ini("Application");
    AutoRebootSettings settings;
    int on = 0;
    (void)ini.GetIntKey("AUTO_REBOOT", "IsAutoReboot", on, 0);
    settings.on = on != 0;
    (void)ini.GetIntKey("AUTO_REBOOT", "autoRebootHour", settings.hour, 4);
    if (settings.hour < 0 || settings.hour > 23) settings.hour = 4;
    (void)ini.GetIntKey("AUTO_REBOOT", "autoRebootMin", settings.minute, 30);
    if (settings.minute < 0 || settings.minute > 59) settings.minute = 30;
    return settings;
}

std::uint32_t AutoRebootDelayMs(const platform::SystemTime& now, int hour, int minute) {
    constexpr std::int64_t kDayMs = 86400LL * 1000;
    const std::int64_t target = (static_cast<std::int64_t>(hour) * 3600 + minute * 60) * 1000;
    const std::int64_t current =
        (static_cast<std::int64_t>(now.wHour) * 3600 + now.wMinute * 60 + now.wSecond) * 1000 + now.wMilliseconds;
    std::int64_t delay = target - current;
    // A time already passed today moves to tomorrow: for 04:30 at 05:00:00, -1800000 + 86400000
    // gives 84600000 ms. With hour and minute in range the delay is 1 to 86400000, which fits 32
    // bits.
    if (delay <= 0) delay += kDayMs;
    return static_cast<std::uint32_t>(delay);
}
