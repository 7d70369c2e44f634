/*
 * Keeps the latest parameter file names until they are sent: Pending copies them out with the
 * current store count, and Sent drops the flag only while that count still stands.
 */
#include "mmi/KIVMMIVersion.h"

CKIVMMIVersion g_KIVMMIVersion;

void CKIVMMIVersion::Store(const SParameterFileNames& names) {
    std::lock_guard lock(m_mutex);
    m_names = {names.network.substr(0, kMaxName), names.ulmogui.substr(0, kMaxName), names.resours.substr(0, kMaxName)};
    m_pending = true;
    ++m_stores;
}

bool CKIVMMIVersion::Pending(SParameterFileNames& names, std::uint64_t& mark) const {
    std::lock_guard lock(m_mutex);
    if (!m_pending) return false;
    names = m_names;
    mark = m_stores;
    return true;
}

void CKIVMMIVersion::Sent(std::uint64_t mark) {
    std::lock_guard lock(m_mutex);
    // If mark 4 was handed out and another Store raised the count to 5 during the sending, the
    // flag stays set for the newer names.
    if (mark == m_stores) m_pending = false;
}

void CKIVMMIVersion::Clear() {
    std::lock_guard lock(m_mutex);
    m_names = {};
    m_pending = false;
    ++m_stores;
}
