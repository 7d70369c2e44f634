/*
 * Holds the folders, the backup flag and the call-back of the whole process behind one mutex. The
 * getters return copies, so no caller keeps a reference into guarded state.
 */
#include "kivtools/ContextFileRegistry.h"

#include "kivtools/BackupCallBack.h"  // kBackupResultKind

ContextFileRegistry& ContextFileRegistry::Instance() {
    static ContextFileRegistry instance;
    return instance;
}

void ContextFileRegistry::SetNormalFolder(const std::string& folder) {
    std::lock_guard lock(m_mutex);
    m_normalFolder = folder;
}

void ContextFileRegistry::SetBackupFolder(const std::string& folder) {
    std::lock_guard lock(m_mutex);
    m_backupFolder = folder;
}

std::string ContextFileRegistry::NormalFolder() const {
    std::lock_guard lock(m_mutex);
    return m_normalFolder;
}

std::string ContextFileRegistry::BackupFolder() const {
    std::lock_guard lock(m_mutex);
    return m_backupFolder;
}

void ContextFileRegistry::SetCallBack(std::unique_ptr<ICallBack> callBack) {
    std::shared_ptr<ICallBack> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_callBack);
        m_callBack = std::move(callBack);
    }
    // `previous` is destroyed here, outside the lock (or by a report still using it).
}

void ContextFileRegistry::ReportBackupResult(bool backupAttempted, bool backupWritten) {
    std::shared_ptr<ICallBack> callBack;
    std::uint8_t reported = 0;
    {
        std::lock_guard lock(m_mutex);
        // A save that attempted no backup leaves the flag of the last attempt standing.
        if (backupAttempted) m_backupFailed = backupWritten ? 0 : 1;
        if (!m_callBack) return;
        if (!m_seenCallBack) {
            m_seenCallBack = true;
            m_lastReported = m_backupFailed;
        }
        // The first report with a call-back goes out whatever the flag is, later ones only when it
        // changed: flags 0, 0, 1 make two calls. Replacing the call-back does not reset this.
        if (!m_firstReport && m_backupFailed == m_lastReported) return;
        m_firstReport = false;
        m_lastReported = m_backupFailed;
        reported = m_backupFailed;
        // The shared copy keeps the object alive if SetCallBack replaces it during the call.
        callBack = m_callBack;
    }
    // Called outside the lock, on the saving thread, with a copy of the byte.
    callBack->Call(kBackupResultKind, &reported);
}

std::uint8_t ContextFileRegistry::BackupFailed() const {
    std::lock_guard lock(m_mutex);
    return m_backupFailed;
}
