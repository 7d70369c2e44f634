/*
 * Matches callbacks to the one command waiting for them, with all state under one mutex. Arm has
 * to come before the library call, because Offer turns away a callback while nothing is armed.
 */
#include "rororoduz/src/bna6/CBnaCompletionWait.h"

void CBnaCompletionWait::Arm(std::int32_t code) {
    std::lock_guard lock(m_mutex);
    m_armed = true;
    m_signalled = false;
    m_code = code;
    m_result = 0;
}

void CBnaCompletionWait::Disarm() {
    std::lock_guard lock(m_mutex);
    m_armed = false;
}

bool CBnaCompletionWait::Offer(std::int32_t code, std::int32_t identification, std::int32_t result) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_armed || m_signalled || code != m_code) return false;
        // Arm leaves the last pair in place, so a repeat is recognised in the next wait too;
        // identification 0 is not compared.
        if (identification != 0 && code == m_lastCode && identification == m_lastIdentification) return false;
        m_signalled = true;
        m_result = result;
        m_lastCode = code;
        m_lastIdentification = identification;
    }
    m_done.notify_all();
    return true;
}

bool CBnaCompletionWait::Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, limit, [this] { return m_signalled; });
}

std::int32_t CBnaCompletionWait::Result() {
    std::lock_guard lock(m_mutex);
    return m_result;
}
