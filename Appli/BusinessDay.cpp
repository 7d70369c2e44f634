// Business-day and time-table arithmetic.
#include "Appli/BusinessDay.h"

// The remainder of a negative sum is negative in C++, so it is moved up by a day: utcSeconds 1800
// with shift -3600 gives -1800, then 84600.
std::int32_t LocalSecondsOfDay(std::int64_t utcSeconds, std::int64_t zoneShiftSeconds) {
    const std::int64_t local = (utcSeconds + zoneShiftSeconds) % kSecondsPerDay;
    return static_cast<std::int32_t>(local < 0 ? local + kSecondsPerDay : local);
}

BusinessDayPlan PlanBusinessDay(std::int32_t now, std::uint32_t start, std::uint32_t end, bool open) {
    BusinessDayPlan plan;
    std::int64_t s = start % kSecondsPerDay;
    std::int64_t e = end % kSecondsPerDay;
    plan.startEqualsEnd = s == e;
    // The window is shifted to lie around now. With start 79200, end 7200 and now 3600, s becomes
    // -7200, so a closed day must start; the next end is 3600 s away and the next start 75600 s.
    if (e < s) {  // the business day runs over midnight
        if (now <= e)
            s -= kSecondsPerDay;
        else if (now >= s)
            e += kSecondsPerDay;
    }
    if ((now < s || now >= e) && open)
        plan.action = BusinessDayPlan::Action::EndDay;
    else if (s <= now && now < e && !open)
        plan.action = BusinessDayPlan::Action::StartDay;
    while (now > s) s += kSecondsPerDay;
    plan.startDelayMs = (s - now) * 1000;
    plan.endDelayMs = (now <= e ? e - now : e + kSecondsPerDay - now) * 1000;
    return plan;
}

std::int64_t TimeTableDelay(std::span<const std::uint32_t> startTimes, std::int32_t t) {
    if (startTimes.empty()) return -1;
    const auto now = static_cast<std::uint32_t>(t);
    // An entry equal to now is passed over, so a timer firing exactly on it gets the next.
    for (const std::uint32_t start : startTimes)
        if (start > now) return static_cast<std::int64_t>(start) - now;
    return static_cast<std::int64_t>(startTimes.front()) + kSecondsPerDay - now;
}
