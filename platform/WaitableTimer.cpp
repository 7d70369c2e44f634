/*
 * Forwards each timer operation to the shared TimerScheduler under an id taken at construction and
 * given up at destruction.
 */
#include "platform/WaitableTimer.h"

#include "platform/CompletionRoutine.h"
#include "platform/TimerScheduler.h"

namespace platform {

// The id comes from m_scheduler, so that member must stay declared before m_id.
WaitableTimer::WaitableTimer() : m_scheduler(detail::TimerScheduler::Instance()), m_id(m_scheduler->NewTimerId()) {}

WaitableTimer::~WaitableTimer() { m_scheduler->Remove(m_id); }

bool WaitableTimer::Set(std::chrono::milliseconds dueIn, std::chrono::milliseconds period, Routine routine) {
    if (period < std::chrono::milliseconds::zero()) return false;
    if (dueIn < std::chrono::milliseconds::zero()) dueIn = std::chrono::milliseconds::zero();
    m_scheduler->Arm(m_id, std::chrono::steady_clock::now() + dueIn, period, CurrentThreadToken(), std::move(routine));
    return true;
}

bool WaitableTimer::SetAt(TimePoint due, std::chrono::milliseconds period, Routine routine) {
    // Rounds up so the timer is not due early: 1.2 ms becomes 2 ms. Later changes to Now() do not
    // move the expiry.
    return Set(std::chrono::ceil<std::chrono::milliseconds>(due - Now()), period, std::move(routine));
}

bool WaitableTimer::Cancel() {
    m_scheduler->Cancel(m_id);
    return true;
}

bool WaitableTimer::IsArmed() const { return m_scheduler->IsArmed(m_id); }

}  // namespace platform
