/*
 * Hands scenario numbers from any calling thread to one worker thread, which plays them in order
 * of arrival. The queue and both state flags are shared under one lock, and Post accepts work only
 * between Start and Stop.
 */
#include "Services/toppanel/CScenarioRequests.h"

#include <utility>

CScenarioRequests::CScenarioRequests(Play play) : m_play(std::move(play)) {}

CScenarioRequests::~CScenarioRequests() { Stop(); }

void CScenarioRequests::Start() {
    std::lock_guard lock(m_lock);
    if (m_running) return;
    m_running = true;
    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
}

void CScenarioRequests::Stop() {
    // The thread is moved out so that the join happens without the lock, which Run needs in order
    // to finish. Stop must therefore not be called from the play callback, as the worker would
    // join itself.
    std::thread thread;
    {
        std::lock_guard lock(m_lock);
        if (!m_running) return;
        m_stopping = true;
        m_pending.clear();
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    thread.join();
    std::lock_guard lock(m_lock);
    m_running = false;
}

bool CScenarioRequests::Post(std::int32_t scenario) {
    {
        std::lock_guard lock(m_lock);
        if (!m_running || m_stopping) return false;
        m_pending.push_back(scenario);
    }
    m_wake.notify_one();
    return true;
}

bool CScenarioRequests::Stopping() const {
    std::lock_guard lock(m_lock);
    return m_stopping;
}

void CScenarioRequests::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_stopping) return;
        const std::int32_t scenario = m_pending.front();
        m_pending.pop_front();
        // Unlocked during the play, so Post and Stopping do not block on a slow display.
        lock.unlock();
        m_play(scenario);
        lock.lock();
    }
}
