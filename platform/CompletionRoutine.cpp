/*
 * Lets one thread queue routines to another, named by a token, and runs them when that thread
 * sleeps alertably.
 */
#include "platform/CompletionRoutine.h"

#include "platform/ThreadContext.h"

namespace platform {

ThreadToken CurrentThreadToken() { return ThreadToken(detail::ThreadContext::Current()); }

bool QueueCompletionRoutine(const ThreadToken& thread, std::function<void()> routine) {
    if (!thread.m_context || !routine) return false;
    return thread.m_context->Queue(std::move(routine));
}

WaitStatus SleepAlertable(std::chrono::milliseconds timeout) {
    const auto context = detail::ThreadContext::Current();
    const auto deadline = detail::DeadlineFor(timeout);
    for (;;) {
        // Cleared before the queue is run: clearing afterwards could wipe out a wake-up that came
        // in between.
        context->ClearWoken();
        if (context->RunRoutines()) return WaitStatus::IoCompletion;
        if (!context->WaitUntilWoken(deadline)) return WaitStatus::Timeout;
    }
}

}  // namespace platform
