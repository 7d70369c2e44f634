/*
 * Guards a list of caption ids with one lock and returns copies, never references into it.
 */
#include "mmi/CCaptionTrail.h"

#include <algorithm>

std::list<int> CCaptionTrail::Push(int id) {
    std::lock_guard lock(m_mutex);
    // With 1, 4, 7 held, a push of 4 leaves 1, 4.
    const auto found = std::find(m_ids.begin(), m_ids.end(), id);
    if (found == m_ids.end())
        m_ids.push_back(id);
    else
        m_ids.erase(std::next(found), m_ids.end());
    return m_ids;
}

std::list<int> CCaptionTrail::Ids() const {
    std::lock_guard lock(m_mutex);
    return m_ids;
}

std::string CCaptionTrail::Text(const std::list<int>& ids) {
    std::string text;
    for (const int id : ids) text += "," + std::to_string(id);
    return text;
}
