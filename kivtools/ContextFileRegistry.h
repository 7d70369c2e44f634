#pragma once
// Process-wide state shared by every context file: the two folders, the
// backup-failed flag and the registered backup call-back with its report state.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kivtools/ICallBack.h"
#include "platform/RecursiveLock.h"

class ContextFileRegistry {
public:
    // One per process by nature: the context files' folders are set for the whole process.
    static ContextFileRegistry& Instance();

    void SetNormalFolder(const std::string& folder);
    void SetBackupFolder(const std::string& folder);
    std::string NormalFolder() const;
    std::string BackupFolder() const;

    void SetCallBack(std::unique_ptr<ICallBack> callBack);

    // After a save: records whether a backup copy was written (when one was
    // attempted) and tells the call-back when the state needs reporting.
    void ReportBackupResult(bool backupAttempted, bool backupWritten);

    std::uint8_t BackupFailed() const;

private:
    ContextFileRegistry() = default;

    mutable platform::RankedMutex m_mutex{platform::locks::kContextFiles};
    std::string m_normalFolder;
    std::string m_backupFolder;
    std::uint8_t m_backupFailed = 1;
    bool m_firstReport = true;
    bool m_seenCallBack = false;
    std::uint8_t m_lastReported = 1;
    std::shared_ptr<ICallBack> m_callBack;
};
