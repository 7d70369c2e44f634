/*
 * Counts the host calls inside the service, so that Close can cut the link and then wait until the
 * last one has left.
 */
#include "Services/framework/CIntaOwnerLink.h"

#include "Services/framework/IIntaOwner.h"

CIntaOwnerLink::Call::~Call() {
    if (m_link) m_link->Leave();
}

CIntaOwnerLink::Call CIntaOwnerLink::Enter(const char* what) {
    IIntaOwner* owner = nullptr;
    bool bound = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_owner) return Call(nullptr, nullptr);
        owner = m_owner;
        bound = m_bound;
        // Counted under the same lock that read the owner, so Close cannot return while the trace
        // below or the call itself still uses it.
        ++m_inFlight;
    }
    if (!bound) {
        owner->TraceDroppedCall(what);
        Leave();
        return Call(nullptr, nullptr);
    }
    return Call(this, owner);
}

void CIntaOwnerLink::SetOwner(IIntaOwner* owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owner = owner;
}

void CIntaOwnerLink::SetBound(bool bound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bound = bound;
}

void CIntaOwnerLink::Close() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Cleared before the wait: new calls are no longer counted, so m_inFlight can only fall.
    m_owner = nullptr;
    m_bound = false;
    m_idle.wait(lock, [this] { return m_inFlight == 0; });
}

bool CIntaOwnerLink::HasOwner() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_owner != nullptr;
}

void CIntaOwnerLink::Leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_inFlight == 0) m_idle.notify_all();
}
