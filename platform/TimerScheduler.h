#pragma once
// Internal: the one thread that watches every waitable timer. On expiry it
// queues the timer's routine as a completion routine to the arming thread
// (at most one pending per timer, as the operating system does).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/CompletionRoutine.h"

namespace platform::detail {

class TimerScheduler : public std::enable_shared_from_this<TimerScheduler> {
public:
    using Routine = std::function<void(std::uint64_t expiryFileTime)>;
    using SteadyTime = std::chrono::steady_clock::time_point;

    // Shared by all live timers; a new one (and thread) after the last is gone.
    static std::shared_ptr<TimerScheduler> Instance();

    TimerScheduler();
    ~TimerScheduler();
    TimerScheduler(const TimerScheduler&) = delete;
    TimerScheduler& operator=(const TimerScheduler&) = delete;

    std::uint64_t NewTimerId();
    void Arm(std::uint64_t timer, SteadyTime due, std::chrono::milliseconds period, ThreadToken owner, Routine routine);
    // Disarms and forgets routines already queued but not yet run.
    void Cancel(std::uint64_t timer);
    void Remove(std::uint64_t timer);
    bool IsArmed(std::uint64_t timer) const;

private:
    struct Entry {
        bool armed = false;
        bool routinePending = false;
        std::uint64_t generation = 0;
        SteadyTime due;
        std::chrono::milliseconds period{0};
        ThreadToken owner;
        std::shared_ptr<const Routine> routine;
    };

    void Run();
    void FireLocked(std::uint64_t timer, Entry& entry, SteadyTime now);
    void RunRoutine(std::uint64_t timer, std::uint64_t generation, std::uint64_t expiryFileTime);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_nextGeneration = 1;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace platform::detail
