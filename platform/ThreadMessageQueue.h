#pragma once
// A thread's message queue and its thread timers, as a message loop uses them.
// A thread gets its queue by its first call to Current(); posting to a thread
// without one fails. Timer messages are made only while no posted message
// waits, and a quit request comes after the posted messages.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

using ThreadId = std::uint32_t;

inline constexpr std::uint32_t kWmQuit = 0x0012;
inline constexpr std::uint32_t kWmTimer = 0x0113;
inline constexpr std::uint32_t kWmUser = 0x0400;

struct ThreadMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;  // kWmTimer: the timer id; kWmQuit: the exit code
    std::intptr_t lParam = 0;
};

class ThreadMessageQueue {
public:
    using TimerProc = std::function<void(std::uintptr_t timerId)>;

    // Posted messages a queue holds at most; a post beyond fails.
    static constexpr std::size_t kPostLimit = 10000;
    // Shortest timer delay; shorter ones are raised to it.
    static constexpr std::chrono::milliseconds kTimerMinimum{10};

    // The calling thread's queue, created on first use; gone when the thread ends.
    static ThreadMessageQueue& Current();
    static ThreadId CurrentThreadId();

    // False when the thread has no queue (not created yet, or ended) or its queue is full.
    static bool PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    struct Key {
        explicit Key() = default;
    };
    ThreadMessageQueue(Key, ThreadId owner);  // through Current() only
    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;
    ~ThreadMessageQueue();

    // The owning thread only. Blocks for the next message; false for the quit message.
    bool GetMessage(ThreadMessage& out);
    // The owning thread only. True when a message was there; `remove` takes it.
    bool PeekMessage(ThreadMessage& out, bool remove);
    // Asks the loop to end: GetMessage gives the quit message once the posted ones are taken.
    void PostQuitMessage(int exitCode);

    // Arms a periodic timer that makes kWmTimer messages. An id of 0, or one
    // that is not a timer of this queue, gets a new process-wide unique id; an
    // existing id is re-armed. Returns the id.
    std::uintptr_t SetTimer(std::uintptr_t id, std::chrono::milliseconds delay, TimerProc proc = {});
    // False when `id` is not a timer of this queue. No message for it is made afterwards.
    bool KillTimer(std::uintptr_t id);
    // Runs the timer procedure of a kWmTimer message; false when there is none.
    bool DispatchMessage(const ThreadMessage& message);

    ThreadId Owner() const { return m_owner; }

private:
    struct Timer {
        std::chrono::milliseconds delay;
        std::chrono::steady_clock::time_point due;
        TimerProc proc;
    };
    enum class Take { Remove, Keep };

    bool Post(const ThreadMessage& message);
    // Next message if one is ready; else the time the next timer is due, if any.
    bool NextLocked(ThreadMessage& out, Take take, std::chrono::steady_clock::time_point now,
                    std::chrono::steady_clock::time_point* nextDue);

    const ThreadId m_owner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<ThreadMessage> m_posted;
    bool m_quit = false;
    int m_exitCode = 0;
    std::map<std::uintptr_t, Timer> m_timers;
};

}  // namespace platform
