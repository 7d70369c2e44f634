#pragma once
// Operating-system event: auto-reset (one waiter is released and the event
// clears) or manual-reset (stays signalled until Reset). Shared by reference
// or shared_ptr; an event must outlive every wait on it.
#include <chrono>
#include <mutex>
#include <span>
#include <vector>

#include "platform/WaitTypes.h"

namespace platform {

namespace detail {
class ThreadContext;
}

class Event {
public:
    enum class ResetMode { Auto, Manual };

    explicit Event(ResetMode mode = ResetMode::Auto, bool initiallySignalled = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsManualReset() const { return m_mode == ResetMode::Manual; }

    // Signalled or Timeout; an auto-reset event is cleared by the wait it releases.
    WaitStatus Wait(std::chrono::milliseconds timeout = kInfinite);
    // As Wait, but runs the thread's queued completion routines and then
    // returns IoCompletion.
    WaitStatus WaitAlertable(std::chrono::milliseconds timeout = kInfinite);

private:
    friend WaitOutcome WaitForMultiple(std::span<Event* const>, bool, std::chrono::milliseconds, bool);
    friend class EventWait;

    bool TryTakeLocked();
    void AddWaiter(detail::ThreadContext* waiter);
    void RemoveWaiter(detail::ThreadContext* waiter);

    const ResetMode m_mode;
    std::mutex m_mutex;
    bool m_signalled;
    std::vector<detail::ThreadContext*> m_waiters;
};

// Waits for any one of `events` (index of the lowest signalled one) or, with
// waitAll, for all at once (index 0); auto-reset events are cleared only when
// the wait is satisfied. Alertable: see Event::WaitAlertable.
// Failed for an empty list or a null entry.
WaitOutcome WaitForMultiple(std::span<Event* const> events, bool waitAll, std::chrono::milliseconds timeout = kInfinite,
                            bool alertable = false);

inline WaitOutcome WaitForMultipleAlertable(std::span<Event* const> events, bool waitAll,
                                            std::chrono::milliseconds timeout = kInfinite) {
    return WaitForMultiple(events, waitAll, timeout, true);
}

}  // namespace platform
