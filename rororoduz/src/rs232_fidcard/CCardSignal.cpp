/*
 * Implements a one-place signal as a flag under a mutex. Releases do not add up: one take uses up
 * however many came before it.
 */
#include "rororoduz/src/rs232_fidcard/CCardSignal.h"

void CCardSignal::Release() {
    {
        std::lock_guard lock(m_lock);
        m_free = true;
    }
    m_changed.notify_one();
}

bool CCardSignal::TryTake() {
    std::lock_guard lock(m_lock);
    const bool taken = m_free;
    m_free = false;
    return taken;
}

bool CCardSignal::TakeFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    // The predicate absorbs spurious wake-ups; a time-out leaves the flag untouched.
    if (!m_changed.wait_for(lock, timeout, [this] { return m_free; })) return false;
    m_free = false;
    return true;
}

void CCardSignal::Take() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_free; });
    m_free = false;
}
