#pragma once
// Business-day and time-table arithmetic on seconds of the local day.
#include <cstdint>
#include <span>

inline constexpr std::int32_t kSecondsPerDay = 86400;

// The local time of day of a UTC time: the zone shift first, then the modulo,
// so the result always lies in [0, 86400).
std::int32_t LocalSecondsOfDay(std::int64_t utcSeconds, std::int64_t zoneShiftSeconds);

struct BusinessDayPlan {
    enum class Action { None, EndDay, StartDay };
    Action action = Action::None;
    bool startEqualsEnd = false;
    std::int64_t startDelayMs = 0;
    std::int64_t endDelayMs = 0;
};

// What to catch up with and how long until the next start and end, from the
// time of day now, the configured start and end and whether the day is open.
BusinessDayPlan PlanBusinessDay(std::int32_t now, std::uint32_t start, std::uint32_t end, bool open);

// Delay in seconds to the next time-table entry after the time of day t
// (entries in ascending order); negative for an empty table.
std::int64_t TimeTableDelay(std::span<const std::uint32_t> startTimes, std::int32_t t);
