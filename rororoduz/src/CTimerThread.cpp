/*
 * Keeps one thread that waits for a start, then waits out the period unless a stop or quit comes
 * first. Start and Stop signal the thread and wait a limited time for its acknowledgement, while
 * m_bArmed tells whether a delay is under way. SetCallback must come before the first Start.
 */
#include "rororoduz/src/CTimerThread.h"

#include <array>

// m_thread is the last member declared, so the events and flags Run uses are built before the
// thread starts.
CTimerThread::CTimerThread(const RororoduzTimings& timings) : m_timings(timings), m_thread([this] { Run(); }) {}

CTimerThread::~CTimerThread() {
    m_quit.Set();
    m_ended.Wait(m_timings.teardown);
    // The callback may still run past the teardown wait; the owner's state must outlive it.
    m_thread.join();
}

void CTimerThread::SetCallback(Callback callback, std::uint32_t context) {
    // Stored before the callback, so a thread that sees the new callback also sees its context.
    m_context = context;
    m_callback = callback;
}

void CTimerThread::Start(std::uint32_t periodMs) {
    if (m_bArmed) Stop();
    m_period = periodMs;
    // Clears an old acknowledgement first, or the wait below could end before the thread has armed
    // this delay.
    m_started.Reset();
    m_start.Set();
    m_started.Wait(m_timings.delayThreadAck);
}

void CTimerThread::Stop() {
    if (!m_bArmed) return;
    m_stopped.Reset();
    m_stop.Set();
    m_stopped.Wait(m_timings.delayThreadAck);
}

void CTimerThread::Run() {
    for (;;) {
        const std::array<platform::Event*, 2> idle{&m_quit, &m_start};
        // Index 1 is the start event; a quit, at index 0, ends the thread.
        if (platform::WaitForMultiple(idle, false).index != 1) break;
        // A stop that came too late for the last delay must not cut this one short.
        m_stop.Reset();
        m_bArmed = true;
        m_started.Set();

        const std::array<platform::Event*, 2> armed{&m_quit, &m_stop};
        const platform::WaitOutcome outcome =
            platform::WaitForMultiple(armed, false, std::chrono::milliseconds(m_period.load()));
        if (outcome.status == platform::WaitStatus::Timeout) {
            // Cleared before the callback, so a Stop made during it returns at once instead of
            // waiting for an acknowledgement this thread cannot give yet. Such a Stop does not
            // wait for the callback to finish.
            m_bArmed = false;
            if (const Callback callback = m_callback.load()) callback(m_context);
            continue;
        }
        if (outcome.status != platform::WaitStatus::Signalled) continue;
        if (outcome.index == 0) break;
        m_bArmed = false;
        m_stopped.Set();
    }
    m_bArmed = false;
    m_ended.Set();
}
