/*
 * Swaps the folder pair under the lock that Open also takes.
 */
#include "Data/CHistories.h"

void CHistories::SetFolders(std::string_view normal, std::string_view backup) {
    std::lock_guard guard(m_lock);
    m_folders = {std::string(normal), std::string(backup)};
}
