/*
 * Keeps one message queue per thread and a registry that lets other threads find it by thread id.
 * Posts and quit requests change the queue under its mutex and signal m_wake; GetMessage sleeps on
 * that until NextLocked finds something ready. Timers have no thread of their own: a timer message
 * is made only when the queue is asked for one after the due time. DispatchMessage then runs the
 * timer's procedure on the calling thread.
 */
#include "platform/ThreadMessageQueue.h"

#include <atomic>
#include <memory>
#include <unordered_map>

#include <unistd.h>

namespace platform {

namespace {

// Live queues by thread id. Posting holds the lock while it pushes, so a
// queue cannot go away under a post.
struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, ThreadMessageQueue*> queues;
};

Registry& Queues() {
    static Registry registry;
    return registry;
}

std::atomic<std::uintptr_t> g_nextTimerId{1};

}  // namespace

ThreadMessageQueue& ThreadMessageQueue::Current() {
    thread_local std::unique_ptr<ThreadMessageQueue> queue;
    if (!queue) {
        queue = std::make_unique<ThreadMessageQueue>(Key{}, CurrentThreadId());
        Registry& registry = Queues();
        std::lock_guard lock(registry.mutex);
        registry.queues[queue->m_owner] = queue.get();
    }
    return *queue;
}

ThreadId ThreadMessageQueue::CurrentThreadId() { return static_cast<ThreadId>(gettid()); }

ThreadMessageQueue::ThreadMessageQueue(Key, ThreadId owner) : m_owner(owner) {}

ThreadMessageQueue::~ThreadMessageQueue() {
    Registry& registry = Queues();
    std::lock_guard lock(registry.mutex);
    // Erases the entry only if it still points to this queue, so another queue registered under
    // the same id would stay.
    if (auto it = registry.queues.find(m_owner); it != registry.queues.end() && it->second == this) {
        registry.queues.erase(it);
    }
}

bool ThreadMessageQueue::PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
    Registry& registry = Queues();
    // Held across Post, which takes the queue's own mutex: the order is registry first, then
    // queue. Taking them the other way round could deadlock.
    std::lock_guard lock(registry.mutex);
    const auto it = registry.queues.find(thread);
    if (it == registry.queues.end()) return false;
    return it->second->Post(ThreadMessage{message, wParam, lParam});
}

bool ThreadMessageQueue::Post(const ThreadMessage& message) {
    {
        std::lock_guard lock(m_mutex);
        if (m_posted.size() >= kPostLimit) return false;
        m_posted.push_back(message);
    }
    m_wake.notify_all();
    return true;
}

void ThreadMessageQueue::PostQuitMessage(int exitCode) {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_exitCode = exitCode;
    }
    m_wake.notify_all();
}

bool ThreadMessageQueue::NextLocked(ThreadMessage& out, Take take, std::chrono::steady_clock::time_point now,
                                    std::chrono::steady_clock::time_point* nextDue) {
    if (!m_posted.empty()) {
        out = m_posted.front();
        if (take == Take::Remove) m_posted.pop_front();
        return true;
    }
    // Reached only with no posted message left. Quit is a flag, not a queue entry, so repeated
    // requests merge into one message with the last exit code, and the post limit can't refuse it.
    if (m_quit) {
        out = ThreadMessage{kWmQuit, static_cast<std::uintptr_t>(m_exitCode), 0};
        if (take == Take::Remove) m_quit = false;
        return true;
    }
    Timer* earliest = nullptr;
    std::uintptr_t earliestId = 0;
    for (auto& [id, timer] : m_timers) {
        if (!earliest || timer.due < earliest->due) {
            earliest = &timer;
            earliestId = id;
        }
    }
    if (earliest && earliest->due <= now) {
        out = ThreadMessage{kWmTimer, earliestId, 0};
        // Counts from the time of taking, so missed ticks are not made up: with a 10 ms delay, due
        // at 100 and taken at 135, the next is due at 145. A peek that keeps the message leaves
        // the timer due, and it is found again.
        if (take == Take::Remove) earliest->due = now + earliest->delay;
        return true;
    }
    if (earliest && nextDue) *nextDue = earliest->due;
    return false;
}

bool ThreadMessageQueue::GetMessage(ThreadMessage& out) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto nextDue = std::chrono::steady_clock::time_point::max();
        if (NextLocked(out, Take::Remove, std::chrono::steady_clock::now(), &nextDue)) {
            return out.message != kWmQuit;
        }
        // max() means NextLocked found no timer, so only a signal can end the wait. After either
        // wait the loop looks again, which also covers spurious wake-ups and timers killed
        // meanwhile.
        if (nextDue == std::chrono::steady_clock::time_point::max()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_until(lock, nextDue);
        }
    }
}

bool ThreadMessageQueue::PeekMessage(ThreadMessage& out, bool remove) {
    std::lock_guard lock(m_mutex);
    return NextLocked(out, remove ? Take::Remove : Take::Keep, std::chrono::steady_clock::now(), nullptr);
}

std::uintptr_t ThreadMessageQueue::SetTimer(std::uintptr_t id, std::chrono::milliseconds delay, TimerProc proc) {
    if (delay < kTimerMinimum) delay = kTimerMinimum;
    {
        std::lock_guard lock(m_mutex);
        // An unknown id is replaced, not adopted, so callers must use the returned one for
        // KillTimer.
        if (id == 0 || m_timers.find(id) == m_timers.end()) {
            do {
                id = g_nextTimerId.fetch_add(1);
            } while (id == 0);
        }
        m_timers[id] = Timer{delay, std::chrono::steady_clock::now() + delay, std::move(proc)};
    }
    // A GetMessage already asleep may be waiting for a later due time or for none; waking it makes
    // it work out the new one.
    m_wake.notify_all();
    return id;
}

bool ThreadMessageQueue::KillTimer(std::uintptr_t id) {
    std::lock_guard lock(m_mutex);
    return m_timers.erase(id) > 0;
}

bool ThreadMessageQueue::DispatchMessage(const ThreadMessage& message) {
    if (message.message != kWmTimer) return false;
    TimerProc proc;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_timers.find(message.wParam);
        if (it == m_timers.end() || !it->second.proc) return false;
        // Copied so that it runs without the lock and may call SetTimer or KillTimer, even on its
        // own id.
        proc = it->second.proc;
    }
    proc(message.wParam);
    return true;
}

}  // namespace platform
