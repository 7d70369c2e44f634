#pragma once
// Waitable timer whose expiry runs a completion routine on the thread that
// armed it, while that thread waits alertably.
#include <cstdint>
#include <memory>

#include "platform/Clock.h"

namespace platform {
class WaitableTimer;
}

// Argument, then the low and high halves of the expiry time (a file time, UTC).
using TimerCompletionRoutine = void (*)(void* argument, std::uint32_t timerLowValue, std::uint32_t timerHighValue);

class CWaitableTimer {
public:
    CWaitableTimer();
    // Copies due time and period; the copy has a timer of its own, not armed.
    CWaitableTimer(const CWaitableTimer& other);
    CWaitableTimer& operator=(const CWaitableTimer&) = delete;
    ~CWaitableTimer();

    // Arms `milliseconds` from now (re-arming a running timer); periodic repeats
    // at that interval. False for 0 ms or no routine.
    bool Start(std::uint32_t milliseconds, TimerCompletionRoutine routine, void* argument, bool periodic);
    // Once, at an absolute UTC time.
    bool StartAt(const platform::SystemTime* utc, TimerCompletionRoutine routine, void* argument);
    bool StartAtFileTime(std::uint32_t lowDateTime, std::uint32_t highDateTime, TimerCompletionRoutine routine,
                         void* argument);
    bool Cancel();

    // Negative: relative, in 100 ns units; positive: an absolute file time.
    std::int64_t GetDueTime() const { return m_dueTime; }
    std::uint32_t GetPeriod() const { return m_period; }

private:
    bool Arm(TimerCompletionRoutine routine, void* argument);

    std::int64_t m_dueTime = 0;
    std::uint32_t m_period = 0;
    std::unique_ptr<platform::WaitableTimer> m_timer;
};
