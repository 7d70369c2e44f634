#pragma once
// Per-thread completion routines (queued to a thread, run by its alertable waits).
#include <chrono>
#include <functional>
#include <memory>

#include "platform/WaitTypes.h"

namespace platform {

namespace detail {
class ThreadContext;
}

// Names a thread for QueueCompletionRoutine. Keeps the thread's queue alive,
// not the thread: routines queued after the thread ended are dropped.
class ThreadToken {
public:
    ThreadToken() = default;  // names no thread
    bool IsValid() const { return m_context != nullptr; }
    friend bool operator==(const ThreadToken&, const ThreadToken&) = default;

private:
    friend ThreadToken CurrentThreadToken();
    friend bool QueueCompletionRoutine(const ThreadToken&, std::function<void()>);
    explicit ThreadToken(std::shared_ptr<detail::ThreadContext> context) : m_context(std::move(context)) {}
    std::shared_ptr<detail::ThreadContext> m_context;
};

ThreadToken CurrentThreadToken();

// Queues `routine` to run on the token's thread during its next alertable wait.
// False for an empty token or a thread that has ended.
bool QueueCompletionRoutine(const ThreadToken& thread, std::function<void()> routine);

// Sleeps up to `timeout`; returns IoCompletion as soon as queued routines have
// run, else Timeout. A time-out of 0 only runs what is queued.
WaitStatus SleepAlertable(std::chrono::milliseconds timeout);

}  // namespace platform
