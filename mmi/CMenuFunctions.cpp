/*
 * Keeps a map from position to id behind one mutex; each call locks by itself, so a reader between
 * Clear and the next Add finds it empty.
 */
#include "mmi/CMenuFunctions.h"

void CMenuFunctions::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

void CMenuFunctions::Add(std::pair<std::int32_t, std::int32_t> entry) {
    std::lock_guard lock(m_mutex);
    m_entries[entry.first] = entry.second;
}

std::int32_t CMenuFunctions::Get(std::int32_t position) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(position);
    return found == m_entries.end() ? -1 : found->second;
}

// Copies the map under the lock, so the caller can walk the result while others change the
// original.
std::map<std::int32_t, std::int32_t> CMenuFunctions::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}
