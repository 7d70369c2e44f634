#pragma once
// Locks taken with a time limit, on a mutex and a condition variable. std::timed_mutex waits in
// pthread_mutex_clocklock, which g++ 12's ThreadSanitizer does not see: it then takes each unlock
// for one of an unlocked mutex and stops the program. A condition variable's wait it does see.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace platform {

// One owner at a time, as std::timed_mutex; with `Recursive`, taken again by its owner and freed
// by its last unlock, as std::recursive_timed_mutex.
template <bool Recursive>
class BasicTimedMutex {
public:
    BasicTimedMutex() = default;
    BasicTimedMutex(const BasicTimedMutex&) = delete;
    BasicTimedMutex& operator=(const BasicTimedMutex&) = delete;

    void lock() {
        std::unique_lock guard(m_state);
        const std::thread::id self = std::this_thread::get_id();
        m_free.wait(guard, [&] { return !HeldElsewhere(self); });
        Take(self);
    }
    bool try_lock() {
        const std::lock_guard guard(m_state);
        const std::thread::id self = std::this_thread::get_id();
        if (HeldElsewhere(self)) return false;
        Take(self);
        return true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        return try_lock_until(std::chrono::steady_clock::now() + wait);
    }
    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock guard(m_state);
        const std::thread::id self = std::this_thread::get_id();
        if (!m_free.wait_until(guard, deadline, [&] { return !HeldElsewhere(self); })) return false;
        Take(self);
        return true;
    }
    void unlock() {
        {
            const std::lock_guard guard(m_state);
            if (--m_depth != 0) return;
            m_owner = std::thread::id();
        }
        m_free.notify_one();
    }

private:
    // A plain lock is busy for its owner too (taking it again would deadlock std::timed_mutex).
    bool HeldElsewhere(std::thread::id self) const { return m_depth != 0 && (!Recursive || m_owner != self); }
    void Take(std::thread::id self) {
        m_owner = self;
        ++m_depth;
    }

    std::mutex m_state;
    std::condition_variable m_free;
    std::thread::id m_owner;
    std::size_t m_depth = 0;
};

using TimedMutex = BasicTimedMutex<false>;
using RecursiveTimedMutex = BasicTimedMutex<true>;

}  // namespace platform
