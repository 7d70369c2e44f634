#include "kivtools/CMessageQueue.h"

#include "KivBase/CKIVEvent.h"
#include "platform/Event.h"

CMessageQueue::CMessageQueue() : m_signal(std::make_unique<platform::Event>(platform::Event::ResetMode::Auto, false)) {}

CMessageQueue::~CMessageQueue() {
    platform::RecursiveGuard guard(m_lock);
    m_list.clear();
    m_signal.reset();
}

void CMessageQueue::Push(const CKIVEvent& event) {
    platform::RecursiveGuard guard(m_lock);
    m_list.push_back(event);
    if (m_signal) m_signal->Set();
}

std::size_t CMessageQueue::GetSize() const {
    platform::RecursiveGuard guard(m_lock);
    return m_list.size();
}

bool CMessageQueue::TryPop(CKIVEvent& event) {
    platform::RecursiveGuard guard(m_lock);
    if (m_list.empty()) return false;
    event = m_list.front();
    m_list.pop_front();
    // Reset even when more remain: every pop looks at the list first.
    if (m_signal) m_signal->Reset();
    return true;
}

bool CMessageQueue::Pop(CKIVEvent& event) {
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
