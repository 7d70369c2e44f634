/*
 * Implements the waiting side of the hand-off: Arm before sending, Wait for the event, then Read a
 * copy of the answer under the lock.
 */
#include "Services/mediadispenser/CDispenserAnswer.h"

void CDispenserAnswer::Arm(bool clear) {
    m_event.Reset();
    if (!clear) return;
    std::lock_guard guard(m_lock);
    m_answer = SAnswer{};
}

bool CDispenserAnswer::Wait(std::chrono::milliseconds timeout) {
    // Alertable: the caller's completion routines run meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const platform::WaitStatus status =
            m_event.WaitAlertable(left.count() > 0 ? left : std::chrono::milliseconds(0));
        // A wake-up by a completion routine isn't the answer; the loop waits again for the time
        // left, so such wake-ups don't extend the timeout.
        if (status != platform::WaitStatus::IoCompletion) return status == platform::WaitStatus::Signalled;
    }
}

CDispenserAnswer::SAnswer CDispenserAnswer::Read() const {
    std::lock_guard guard(m_lock);
    return m_answer;
}
