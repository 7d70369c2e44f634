/*
 * Passes the driver's lock report to the waiting start; the flag keeps a report that comes before
 * the wait, so Arm must precede the lock call.
 */
#include "Services/framework/CLockHandshake.h"

void CLockHandshake::Arm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reported = false;
}

void CLockHandshake::Signal() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reported = true;
    }
    m_signalled.notify_all();
}

bool CLockHandshake::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_signalled.wait_for(lock, m_timeout, [this] { return m_reported; });
}

void CLockHandshake::SetTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeout = timeout;
}
