#pragma once
// The maintenance counters the mode manager keeps, and the occasions on which
// CMode::UpdateModeCounters books them.
#include <cstdint>

namespace modecounter {

inline constexpr int kOutOfServiceEntries = 0;
inline constexpr int kProgramStarts = 1;  // booked when the counters start
inline constexpr int kUpdateReboots = 2;  // new central parameter files or software
inline constexpr int kOutOfOrderEntries = 5;
inline constexpr int kAgentSessions = 13;
inline constexpr int kOutOfOrderInterventionMinutes = 16;
inline constexpr int kOutOfOrderInterventionStart = 17;  // seconds since 1970
inline constexpr int kFirstStart = 19;                   // seconds since 1970
inline constexpr int kOperatingMinutes = 21;
inline constexpr int kOperatingStart = 22;  // seconds since 1970
inline constexpr int kClearedAtDayStartAndEnd = 37;
inline constexpr int kClearedAtDayEnd = 38;
inline constexpr int kLastEndOfDayNumber = 40;  // day number of the last end of business day

}  // namespace modecounter

enum EModeCounterOccasion : int {
    COUNTERS_ENTERED_OTHER = 0,  // INIT or IN_SERVICE
    COUNTERS_ENTERED_OUT_OF_SERVICE = 2,
    COUNTERS_ENTERED_OUT_OF_ORDER = 3,
    COUNTERS_ENTERED_SHUTDOWN = 4,
    COUNTERS_LEFT_INIT = 10,
    COUNTERS_UPDATE_REBOOT = 11,
    COUNTERS_SESSION_CHANGED = 20,
};
