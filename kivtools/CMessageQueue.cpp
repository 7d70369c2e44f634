/*
 * Passes events between threads through a locked list and a signal that wakes a waiting Pop. Push
 * copies an event into a slot and appends it; TryPop takes the oldest slot, copies it out and
 * returns it to a bounded spare list for reuse. Slots move by splicing list nodes, so copying
 * happens outside the lock.
 */
#include "kivtools/CMessageQueue.h"

#include "platform/Event.h"

CMessageQueue::CMessageQueue() : m_signal(std::make_unique<platform::Event>(platform::Event::ResetMode::Auto, false)) {}

CMessageQueue::~CMessageQueue() {
    platform::RecursiveGuard guard(m_lock);
    m_list.clear();
    m_spare.clear();
    m_signal.reset();
}

void CMessageQueue::TakeSpare(SlotList& out) {
    {
        platform::RecursiveGuard guard(m_lock);
        if (!m_spare.empty()) {
            out.splice(out.end(), m_spare, m_spare.begin());
            return;
        }
    }
    // Reached with the lock released, so allocating a new slot does not hold up other threads.
    out.emplace_back();
}

void CMessageQueue::Recycle(SlotList& done) {
    platform::RecursiveGuard guard(m_lock);
    // When the spare list is full, the slot stays in the caller's list and is freed with it, after
    // the lock is gone.
    if (m_spare.size() < kMaxSpare) m_spare.splice(m_spare.end(), done);
}

void CMessageQueue::Push(const CKIVEvent& event) {
    SlotList filled;
    TakeSpare(filled);
    Slot& slot = filled.front();
    slot.header = event.GetHeader();
    const auto used = event.UsedData();
    slot.data.assign(used.begin(), used.end());

    platform::RecursiveGuard guard(m_lock);
    m_list.splice(m_list.end(), filled);
    // Set under the same lock as the append; otherwise a pop could take the event and reset the
    // signal in between, leaving it set for an empty list.
    if (m_signal) m_signal->Set();
}

std::size_t CMessageQueue::GetSize() const {
    platform::RecursiveGuard guard(m_lock);
    return m_list.size();
}

bool CMessageQueue::TryPop(CKIVEvent& event) {
    SlotList taken;
    {
        platform::RecursiveGuard guard(m_lock);
        if (m_list.empty()) return false;
        taken.splice(taken.end(), m_list, m_list.begin());
        // Reset even when more remain: every pop looks at the list first.
        if (m_signal) m_signal->Reset();
    }
    const Slot& slot = taken.front();
    event.Assign(slot.header, slot.data);
    Recycle(taken);
    return true;
}

bool CMessageQueue::Pop(CKIVEvent& event) {
    // Events already queued are taken at once, without touching the wait.
    if (TryPop(event)) return true;
    if (!m_signal) return false;
    for (;;) {
        switch (m_signal->WaitAlertable(platform::kInfinite)) {
            case platform::WaitStatus::Signalled:
                return TryPop(event);
            case platform::WaitStatus::IoCompletion:
                continue;  // a completion routine ran: keep waiting for an event
            default:
                return false;
        }
    }
}
