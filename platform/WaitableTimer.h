#pragma once
// Waitable timer whose expiry runs a completion routine on the thread that
// armed it, inside that thread's alertable waits. Destruction cancels it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace platform {

namespace detail {
class TimerScheduler;
}

class WaitableTimer {
public:
    // Receives the expiry time as a file time (100 ns units since 1601, UTC).
    using Routine = std::function<void(std::uint64_t expiryFileTime)>;

    WaitableTimer();
    ~WaitableTimer();
    WaitableTimer(const WaitableTimer&) = delete;
    WaitableTimer& operator=(const WaitableTimer&) = delete;

    // Arms (or re-arms) the timer `dueIn` from now; then every `period` when
    // it is non-zero. A routine queued but not yet run is forgotten. False for
    // a negative period.
    bool Set(std::chrono::milliseconds dueIn, std::chrono::milliseconds period, Routine routine);
    // As Set, due at an absolute time of the programs' clock (platform::Now).
    bool SetAt(TimePoint due, std::chrono::milliseconds period, Routine routine);
    // Disarms; routines queued but not yet run do not run.
    bool Cancel();
    bool IsArmed() const;

private:
    std::shared_ptr<detail::TimerScheduler> m_scheduler;
    std::uint64_t m_id;
};

}  // namespace platform
