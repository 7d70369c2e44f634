#pragma once
// Internal: what each thread owns for waits and completion routines.
// One waiter per thread (a thread is in at most one wait at a time) and the
// queue of completion routines queued to it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::detail {

class ThreadContext {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // The calling thread's context, created on first use; marked exited when the thread ends.
    static std::shared_ptr<ThreadContext> Current();

    // False once the thread has exited: the routine is dropped.
    bool Queue(std::function<void()> routine);

    // Wakes the thread's current wait, if any.
    void Notify();
    void ClearWoken();
    // Blocks until Notify or the deadline; true when woken.
    bool WaitUntilWoken(const Deadline& deadline);

    // Runs every queued routine (also those queued meanwhile); true when any ran.
    bool RunRoutines();

    void MarkExited();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_exited = false;
    std::deque<std::function<void()>> m_routines;
};

// Deadline for a time-out (none for kInfinite; negative counts as 0).
ThreadContext::Deadline DeadlineFor(std::chrono::milliseconds timeout);

}  // namespace platform::detail
