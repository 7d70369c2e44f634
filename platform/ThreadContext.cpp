/*
 * Gives each thread a context through which other threads can wake it or hand it routines. Queue
 * stores a routine, sets the woken flag and signals, which ends WaitUntilWoken; RunRoutines then
 * drains the queue on the thread that calls it. The flag stays set until ClearWoken, so a wake
 * that comes before the wait is not lost, and a second wait without clearing returns at once.
 */
#include "platform/ThreadContext.h"

#include "platform/WaitTypes.h"

namespace platform::detail {

namespace {

struct ContextHolder {
    std::shared_ptr<ThreadContext> context = std::make_shared<ThreadContext>();
    ~ContextHolder() { context->MarkExited(); }
};

}  // namespace

std::shared_ptr<ThreadContext> ThreadContext::Current() {
    thread_local ContextHolder holder;
    return holder.context;
}

bool ThreadContext::Queue(std::function<void()> routine) {
    {
        std::lock_guard lock(m_mutex);
        // Tested under the lock MarkExited takes, so no routine can enter the queue after it was
        // emptied for good.
        if (m_exited) return false;
        m_routines.push_back(std::move(routine));
        m_woken = true;
    }
    m_wake.notify_all();
    return true;
}

void ThreadContext::Notify() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void ThreadContext::ClearWoken() {
    std::lock_guard lock(m_mutex);
    m_woken = false;
}

bool ThreadContext::WaitUntilWoken(const Deadline& deadline) {
    std::unique_lock lock(m_mutex);
    if (!deadline) {
        m_wake.wait(lock, [this] { return m_woken; });
        return true;
    }
    return m_wake.wait_until(lock, *deadline, [this] { return m_woken; });
}

bool ThreadContext::RunRoutines() {
    bool ran = false;
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(m_mutex);
            // Swapping the batch out lets routines run unlocked, so one may call Queue itself; the
            // next pass picks that up.
            batch.swap(m_routines);
        }
        if (batch.empty()) return ran;
        for (auto& routine : batch) {
            if (routine) routine();
        }
        ran = true;
    }
}

void ThreadContext::MarkExited() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_exited = true;
        dropped.swap(m_routines);
    }
    // Routines (and what they captured) are destroyed here, outside the lock.
}

ThreadContext::Deadline DeadlineFor(std::chrono::milliseconds timeout) {
    if (timeout == kInfinite) return std::nullopt;
    if (timeout < std::chrono::milliseconds::zero()) timeout = std::chrono::milliseconds::zero();
    const auto now = std::chrono::steady_clock::now();
    // Very long time-outs would overflow the clock: treat them as infinite.
    if (timeout > std::chrono::hours(24 * 365 * 100)) return std::nullopt;
    return now + timeout;
}

}  // namespace platform::detail
