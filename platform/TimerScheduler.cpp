/*
 * Runs all timers from one thread, which sleeps until the earliest due time and is woken whenever
 * an entry changes. An expiry does not call the routine there: FireLocked queues it to the thread
 * that owns the timer, and RunRoutine later calls it from that queue. The entry's generation ties
 * the two steps together, so a call queued before a re-arm, cancel or removal does nothing.
 */
#include "platform/TimerScheduler.h"

#include <optional>

#include "platform/Clock.h"

namespace platform::detail {

std::shared_ptr<TimerScheduler> TimerScheduler::Instance() {
    static std::mutex mutex;
    // Weak, so the scheduler and its thread end with the last user's pointer, and a later call
    // starts a new one.
    static std::weak_ptr<TimerScheduler> current;
    std::lock_guard lock(mutex);
    auto scheduler = current.lock();
    if (!scheduler) {
        scheduler = std::make_shared<TimerScheduler>();
        current = scheduler;
    }
    return scheduler;
}

TimerScheduler::TimerScheduler() : m_thread([this] { Run(); }) {}

TimerScheduler::~TimerScheduler() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

std::uint64_t TimerScheduler::NewTimerId() {
    std::lock_guard lock(m_mutex);
    const auto id = m_nextId++;
    m_entries.emplace(id, Entry{});
    return id;
}

void TimerScheduler::Arm(std::uint64_t timer, SteadyTime due, std::chrono::milliseconds period, ThreadToken owner,
                         Routine routine) {
    {
        std::lock_guard lock(m_mutex);
        Entry& entry = m_entries[timer];
        entry.armed = true;
        entry.routinePending = false;
        // A fresh number makes calls still queued from the previous arming stale; clearing
        // routinePending above lets the new arming queue its own.
        entry.generation = m_nextGeneration++;
        entry.due = due;
        entry.period = period;
        entry.owner = std::move(owner);
        entry.routine = routine ? std::make_shared<const Routine>(std::move(routine)) : nullptr;
    }
    m_wake.notify_all();
}

void TimerScheduler::Cancel(std::uint64_t timer) {
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_entries.find(timer); it != m_entries.end()) {
            it->second.armed = false;
            it->second.routinePending = false;
            it->second.generation = m_nextGeneration++;
        }
    }
    m_wake.notify_all();
}

void TimerScheduler::Remove(std::uint64_t timer) {
    {
        std::lock_guard lock(m_mutex);
        m_entries.erase(timer);
    }
    m_wake.notify_all();
}

bool TimerScheduler::IsArmed(std::uint64_t timer) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(timer);
    return it != m_entries.end() && it->second.armed;
}

void TimerScheduler::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        const auto now = std::chrono::steady_clock::now();
        std::optional<SteadyTime> next;
        for (auto& [id, entry] : m_entries) {
            if (!entry.armed) continue;
            if (entry.due <= now) FireLocked(id, entry, now);
            // Tested again because FireLocked disarms a one-shot timer and moves a periodic one to
            // a new due time.
            if (entry.armed && (!next || entry.due < *next)) next = entry.due;
        }
        if (next) {
            m_wake.wait_until(lock, *next);
        } else {
            m_wake.wait(lock);
        }
    }
}

void TimerScheduler::FireLocked(std::uint64_t timer, Entry& entry, SteadyTime now) {
    // With due 100, period 50 and now 220, due steps through 150 and 200 to 250, so one expiry
    // stands for three.
    if (entry.period > std::chrono::milliseconds::zero()) {
        // Keep to the period's grid; expiries missed meanwhile collapse into this one.
        while (entry.due <= now) entry.due += entry.period;
    } else {
        entry.armed = false;
    }
    // At most one call per timer is queued at a time; a periodic timer whose owner is slow moves
    // on without piling up calls.
    if (!entry.routine || entry.routinePending) return;
    const auto generation = entry.generation;
    const auto fileTime = ToFileTime(Now());
    // A weak pointer keeps queued calls from prolonging the scheduler's life; those that outlive
    // it do nothing.
    std::weak_ptr<TimerScheduler> self = weak_from_this();
    const bool queued = QueueCompletionRoutine(entry.owner, [self, timer, generation, fileTime] {
        if (auto scheduler = self.lock()) scheduler->RunRoutine(timer, generation, fileTime);
    });
    if (queued) {
        entry.routinePending = true;
    } else {
        entry.armed = false;  // the arming thread has ended
    }
}

void TimerScheduler::RunRoutine(std::uint64_t timer, std::uint64_t generation, std::uint64_t expiryFileTime) {
    std::shared_ptr<const Routine> routine;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(timer);
        if (it == m_entries.end() || it->second.generation != generation) return;
        // Cleared before the routine runs, so an expiry during a long routine can queue the next
        // call.
        it->second.routinePending = false;
        // The shared copy keeps the routine alive once the lock is released, so it may re-arm or
        // remove its own timer while running.
        routine = it->second.routine;
    }
    if (routine) (*routine)(expiryFileTime);
}

}  // namespace platform::detail
