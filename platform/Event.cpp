/*
 * Implements events and waits on one or several of them. A wait registers the thread's context
 * with each distinct event, then loops: it tests the events, sleeps until woken or the deadline
 * passes, and tests again. Set marks the event and wakes the registered threads, but the state
 * itself is taken by the waiter under the event's mutex.
 */
#include "platform/Event.h"

#include <algorithm>
#include <optional>

#include "platform/ThreadContext.h"

namespace platform {

Event::Event(ResetMode mode, bool initiallySignalled) : m_mode(mode), m_signalled(initiallySignalled) {}

void Event::Set() {
    std::lock_guard lock(m_mutex);
    m_signalled = true;
    // Every waiter is woken even for an auto-reset event; the first to take it clears it and the
    // others find nothing and sleep again.
    for (auto* waiter : m_waiters) waiter->Notify();
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

WaitStatus Event::Wait(std::chrono::milliseconds timeout) {
    Event* const self[] = {this};
    return WaitForMultiple(self, false, timeout, false).status;
}

WaitStatus Event::WaitAlertable(std::chrono::milliseconds timeout) {
    Event* const self[] = {this};
    return WaitForMultiple(self, false, timeout, true).status;
}

// The caller must hold m_mutex, so that testing and clearing are one step and two waiters cannot
// both take an auto-reset event.
bool Event::TryTakeLocked() {
    if (!m_signalled) return false;
    if (m_mode == ResetMode::Auto) m_signalled = false;
    return true;
}

void Event::AddWaiter(detail::ThreadContext* waiter) {
    std::lock_guard lock(m_mutex);
    m_waiters.push_back(waiter);
}

void Event::RemoveWaiter(detail::ThreadContext* waiter) {
    std::lock_guard lock(m_mutex);
    if (auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter); it != m_waiters.end()) {
        m_waiters.erase(it);
    }
}

// Registers the waiting thread with each event for the length of one wait.
class EventWait {
public:
    EventWait(std::vector<Event*> events, detail::ThreadContext* waiter)
        : m_events(std::move(events)), m_waiter(waiter) {
        for (auto* event : m_events) event->AddWaiter(m_waiter);
    }
    // Runs on each way out of WaitForMultiple, so no event keeps a pointer to a context whose wait
    // has ended.
    ~EventWait() {
        for (auto* event : m_events) event->RemoveWaiter(m_waiter);
    }
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Goes through the caller's list, not the sorted m_events, so the index returned is a position
    // in that list.
    std::optional<std::size_t> TryAny(std::span<Event* const> events) const {
        for (std::size_t i = 0; i < events.size(); ++i) {
            std::lock_guard lock(events[i]->m_mutex);
            if (events[i]->TryTakeLocked()) return i;
        }
        return std::nullopt;
    }

    // m_events is sorted and unique: locks are taken in one global order.
    bool TryAll() const {
        std::vector<std::unique_lock<std::mutex>> locks;
        locks.reserve(m_events.size());
        for (auto* event : m_events) locks.emplace_back(event->m_mutex);
        // With all locks held, nothing is taken unless everything is signalled, so a failed test
        // leaves auto-reset events untouched.
        const bool all = std::all_of(m_events.begin(), m_events.end(), [](Event* e) { return e->m_signalled; });
        if (all) {
            for (auto* event : m_events) event->TryTakeLocked();
        }
        return all;
    }

private:
    std::vector<Event*> m_events;
    detail::ThreadContext* m_waiter;
};

WaitOutcome WaitForMultiple(std::span<Event* const> events, bool waitAll, std::chrono::milliseconds timeout,
                            bool alertable) {
    if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end()) {
        return {WaitStatus::Failed, 0};
    }
    // Fixed once, so being woken without success does not lengthen the wait.
    const auto deadline = detail::DeadlineFor(timeout);
    const auto context = detail::ThreadContext::Current();

    std::vector<Event*> unique(events.begin(), events.end());
    std::sort(unique.begin(), unique.end());
    // A repeated event would make TryAll lock the same mutex twice.
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    const EventWait wait(std::move(unique), context.get());

    for (;;) {
        // Must come before the tests: clearing afterwards could wipe out a Set that arrived
        // between a test and the sleep.
        context->ClearWoken();
        // Checked before the events, so completion routines win over an event that is already
        // signalled.
        if (alertable && context->RunRoutines()) return {WaitStatus::IoCompletion, 0};
        if (waitAll) {
            if (wait.TryAll()) return {WaitStatus::Signalled, 0};
        } else if (const auto index = wait.TryAny(events)) {
            return {WaitStatus::Signalled, *index};
        }
        // Reached after a full test, so an event already signalled is taken even with a zero
        // timeout.
        if (!context->WaitUntilWoken(deadline)) return {WaitStatus::Timeout, 0};
    }
}

}  // namespace platform
