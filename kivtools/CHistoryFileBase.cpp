/*
 * Keeps one history in two ring buffers stored as separate files, so that losing or damaging one
 * copy does not lose the records. Open builds both paths from the current folders, so SetFolders
 * has to come before it, and then copies one ring over the other where they disagree or one failed
 * to open. After that, adding and resizing go to both rings, and success in one is enough.
 */
#include "kivtools/CHistoryFileBase.h"

#include <algorithm>

CHistoryFileBase::CHistoryFileBase(std::uint32_t recordSize) : m_primary(recordSize), m_mirror(recordSize) {}

void CHistoryFileBase::SetFolders(std::string_view primaryFolder, std::string_view mirrorFolder) {
    if (!primaryFolder.empty()) m_primaryFolder = primaryFolder;
    if (!mirrorFolder.empty()) m_mirrorFolder = mirrorFolder;
}

std::string CHistoryFileBase::PathIn(const std::string& folder, std::string_view fileBaseName) const {
    return folder + "\\" + std::string(fileBaseName) + m_extension;
}

bool CHistoryFileBase::Open(std::string_view name, std::string_view fileBaseName, std::uint32_t capacity,
                            bool recreate) {
    const std::string primaryPath = PathIn(m_primaryFolder, fileBaseName);
    const std::string mirrorPath = PathIn(m_mirrorFolder, fileBaseName);
    const bool primaryOpen = m_primary.Open(name, primaryPath, capacity, recreate);
    const bool mirrorOpen = m_mirror.Open(name, mirrorPath, capacity, recreate);
    if (!primaryOpen && !mirrorOpen) return false;

    if (primaryOpen && mirrorOpen) {
        if (m_primary.IsDifferent(m_mirror)) {
            // A copy that this open has just created empty never wins over one that held records.
            const bool primaryNew = m_primary.WasCreated();
            const bool mirrorNew = m_mirror.WasCreated();
            // If just one ring was newly created, the other is the source; otherwise age decides.
            // With a new primary and an existing mirror this gives true, so the mirror is copied
            // over the primary.
            const bool takeMirror = primaryNew != mirrorNew ? primaryNew : m_primary.IsOlderThan(m_mirror);
            if (takeMirror) {
                m_primary.CopyFrom(m_mirror, primaryPath);
            } else {
                m_mirror.CopyFrom(m_primary, mirrorPath);
            }
        }
    } else if (primaryOpen) {
        m_mirror.CopyFrom(m_primary, mirrorPath);
    } else {
        m_primary.CopyFrom(m_mirror, primaryPath);
    }
    return m_primary.IsValid() || m_mirror.IsValid();
}

bool CHistoryFileBase::Resize(std::uint32_t capacity) {
    const bool primary = m_primary.Resize(capacity);
    const bool mirror = m_mirror.Resize(capacity);
    return primary || mirror;
}

std::uint32_t CHistoryFileBase::GetCount() const { return std::max(m_primary.GetCount(), m_mirror.GetCount()); }

bool CHistoryFileBase::AddRecord(const void* record, std::uint32_t size) {
    // Both results are stored before being combined: calling Add inside the || would skip the
    // mirror whenever the primary succeeded.
    const bool primary = m_primary.Add(record, size);
    const bool mirror = m_mirror.Add(record, size);
    return primary || mirror;
}

bool CHistoryFileBase::GetRecord(void* destination, std::uint32_t size, std::uint32_t age) const {
    // Here the short circuit is wanted, as the mirror is read only when the primary cannot deliver
    // the record.
    return m_primary.Get(destination, size, age) || m_mirror.Get(destination, size, age);
}
