#pragma once
// A semaphore of maximum count 1: a release while it is already free changes
// nothing, as the card link's semaphores behave.
#include <chrono>
#include <condition_variable>
#include <mutex>

class CCardSignal {
public:
    explicit CCardSignal(bool free) : m_free(free) {}

    void Release();
    bool TryTake();
    // Waits at most `timeout` (no limit when unset).
    bool TakeFor(std::chrono::milliseconds timeout);
    void Take();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_free;
};
