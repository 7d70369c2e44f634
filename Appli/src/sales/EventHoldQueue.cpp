/*
 * Queues copies of the cash service's events while holding is on and hands them back oldest first,
 * removing one only once Assign has accepted it.
 */
#include "Appli/src/sales/EventHoldQueue.h"

void EventHoldQueue::Observe(const CKIVEvent& event) {
    if (!m_holding || event.GetSource() != RORORODUZ_COMP) return;
    const auto used = event.UsedData();
    m_held.push_back({event.GetHeader(), {used.begin(), used.end()}});
}

bool EventHoldQueue::TakeNext(CKIVEvent& event) {
    if (m_held.empty()) return false;
    const HeldEvent& oldest = m_held.front();
    if (!event.Assign(oldest.header, oldest.data)) return false;
    m_held.pop_front();
    return true;
}
