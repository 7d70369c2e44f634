// The mode manager's operating time table and the timer of the maximum
// standalone duration.
#include <algorithm>
#include <limits>
#include <vector>

#include "Appli/BusinessDay.h"
#include "Appli/CMode.h"
#include "Appli/CModeSwitch.h"
#include "Appli/ModeClock.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "kivtools/TimeConversion.h"

namespace {

constexpr int kTimeTableField = 83;
constexpr int kTimeTableDaysField = 97;

}  // namespace

// The limit is the 32-bit millisecond count of 4,294,967,295, about 49.7 days. A 60-day delay is
// 5,184,000,000 ms, which the cast alone would wrap to a much shorter wait; clamped, it becomes
// the maximum. Negative delays become 1 ms as well.
void CMode::ArmTimer(ETimerId id, std::int64_t delayMs) {
    // A delay of 0 fires at once; one beyond the timer's range waits as long as it can.
    const std::int64_t clamped = std::clamp<std::int64_t>(delayMs, 1, std::numeric_limits<std::uint32_t>::max());
    m_timers[id]->Arm(static_cast<std::uint32_t>(clamped), false);
}

// Without the parameters neighbour no timer is touched. A missing time table field only gives a
// warning: the table already in memory stays, and the standalone and business day timers are still
// set.
void CMode::LoadParameters() {
    IModeParameters* parameters = m_switch->Neighbours().parameters;
    if (!parameters) {
        m_trace->Error("LoadParameters() - m_pParameters NULL Pointer", 0, __FILE__, __LINE__);
        return;
    }
    if (parameters->DoesFieldExist(kTimeTableField, 0, 0) == 1) {
        int count = parameters->GetTimeTableCount();
        // m_timeTable has kTimeTableSize slots, so the count is cut before the copy loop; entries
        // past the limit are dropped, not merged.
        if (count > kTimeTableSize) {
            m_trace->Warning("CMode::LoadParameters - Time Table limit size reached / truncated", count, __FILE__,
                             __LINE__);
            count = kTimeTableSize;
        }
        for (int i = 0; i < count; ++i)
            m_timeTable[i] = {parameters->GetTimeTableStartTime(i), parameters->GetTimeTableOperationMode(i)};
        m_timeTableCount = count;
    } else {
        m_trace->Warning("CMode::LoadParameters - Time Table not found", 0, __FILE__, __LINE__);
    }
    SetStandaloneTimer();
    SetBusinessDayTimers();
    m_trace->Debug("CMode::LoadParameters - end", 0, __FILE__, __LINE__);
}

// Disarming comes first, so a negative delay from TimeTableDelay leaves no timer running on an
// outdated entry.
void CMode::SetTimeTableTimer() {
    m_trace->Printf("CMode::SetTimeTableTimer - begin", 0, __FILE__, __LINE__);
    m_timers[TIMER_TIME_TABLE]->Disarm();
    const std::int64_t now = ModeNowSeconds();
    // The shift is local time minus UTC in seconds, for example 7200 where local time is two hours
    // ahead; LocalSecondsOfDay needs it to find the second of the local day.
    const auto shift = static_cast<std::int64_t>(UtcToLocalTime(static_cast<std::time_t>(now))) - now;
    const std::int32_t t = LocalSecondsOfDay(now, shift);
    std::vector<std::uint32_t> starts;
    for (int i = 0; i < m_timeTableCount; ++i) starts.push_back(m_timeTable[i].startTime);
    const std::int64_t delay = TimeTableDelay(starts, t);
    if (delay >= 0) {
        ArmTimer(TIMER_TIME_TABLE, delay * 1000);
        // This test only picks the trace text; the delay is already settled. It is strict, so with
        // starts 21600 and 79200 and t at 79200 no start is later and the next-day text is used.
        const bool sameDay = std::any_of(starts.begin(), starts.end(),
                                         [t](std::uint32_t start) { return start > static_cast<std::uint32_t>(t); });
        m_trace->Debug(sameDay ? "CMode::SetTimeTableTimer - timer set on time table entry"
                               : "CMode::SetTimeTableTimer - timer set on time table next day first entry",
                       static_cast<int>(delay), __FILE__, __LINE__);
    }
    m_trace->Debug("CMode::SetTimeTableTimer - end", 0, __FILE__, __LINE__);
}

void CMode::SetStandaloneTimer() {
    if (m_standalone) {
        const std::int32_t start = m_context.standaloneStartTime;
        // A start time of 0 means no standalone period has been recorded yet, so there is nothing
        // to measure from and no timer is armed.
        if (start == 0) {
            m_trace->Info("CMode::SetStandaloneTimer - WAITING FOR FIRST SC-LINK UP", 0, __FILE__, __LINE__);
        } else {
            // Days stay 0 when the parameters or the field are missing. The maximum is then 0
            // seconds, so a start time in the past takes the branch for a duration already used
            // up.
            int days = 0;
            if (IModeParameters* parameters = m_switch->Neighbours().parameters) {
                if (parameters->DoesFieldExist(kTimeTableDaysField, 0, 0) == 1)
                    days = parameters->GetNbDaysMax();
                else
                    m_trace->Warning("CMode::SetStandaloneTimer - Unable to load EEP_NbDaysMAX", 0, __FILE__, __LINE__);
            }
            // The widening happens before the multiplication, so a large day count cannot overflow
            // an int. With 3 days the maximum is 259200 seconds; after 200000 seconds, 59200
            // remain and are armed as 59200000 ms.
            const std::int64_t max = static_cast<std::int64_t>(days) * ::kSecondsPerDay;
            const std::int64_t passed = ModeNowSeconds() - start;
            if (passed < max) {
                ArmTimer(TIMER_MAX_STANDALONE, (max - passed) * 1000);
                m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                               "SetStandaloneTimer (Max=%d days) - Arming standalone timer - DelayFromNow=%d sec", days,
                               static_cast<int>(std::min<std::int64_t>(max - passed, std::numeric_limits<int>::max())));
            } else {
                m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                               "SetStandaloneTimer - MAXIMUM STANDALONE DURATION REACHED (Max=%d days<=>%d sec // "
                               "DelayPassed=%d sec)",
                               days, static_cast<int>(max), static_cast<int>(passed));
            }
        }
    }
    m_trace->Debug("CMode::SetStandaloneTimer - end", 0, __FILE__, __LINE__);
}
