// The archive of closed log files, its backup copy and cleaning, the first
// initialisation of the log folders and the resets.
#include "Data/CLog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "Data/ILogHost.h"
#include "Data/SLogContext.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "platform/Clock.h"
#include "platform/FindFiles.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {
// Age limits are counted in fixed days of 86400 seconds, with no calendar or time zone involved.
constexpr std::time_t kSecondsPerDay = 86400;

// The size test comes first because stepping back from the end of a shorter text would point
// before its beginning. The casts to unsigned char are needed because tolower is undefined for the
// negative values a plain char can hold.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Replaces the target and makes the change durable.
bool MoveReplacing(const fs::path& source, const fs::path& target, std::error_code& error) {
    // A rename replaces an existing target in one step, but it fails when the two paths are on
    // different file systems. The caller then gets false with the reason in error.
    fs::rename(source, target, error);
    if (error) return false;
    // The new name is an entry of the folder, so the folder is what has to be synced, not the
    // file. If it cannot be opened the sync is skipped and the move still counts as done.
    const int fd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}
}  // namespace

// The name starts at the first occurrence of the short name's first character, which drops any
// prefix. With the short name "KV01", "C:\log\tmp_KV01_5.dat" gives "KV01_5.dat". An empty result
// means that the character was not found. The short name must hold at least one character.
std::string CLog::NameOf(const std::string& fullPath) const {
    // Only the file's own name: a folder may hold the short name too.
    const auto separator = fullPath.find_last_of("\\/");
    const std::string base = separator == std::string::npos ? fullPath : fullPath.substr(separator + 1);
    const auto start = base.find(m_equipmentShortName.at(0));
    return start == std::string::npos ? std::string() : base.substr(start);
}

// Gives the birth time where the file system records one, otherwise the last modification time,
// and 0 when the file cannot be queried.
std::time_t CLog::CreationTime(const std::string& windowsPath) const {
    struct statx info {};
    const fs::path path = platform::MapPath(windowsPath);
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return 0;
    // Asking for the birth time does not guarantee it: the returned mask tells whether the field
    // was really filled.
    if ((info.stx_mask & STATX_BTIME) != 0) return static_cast<std::time_t>(info.stx_btime.tv_sec);
    return static_cast<std::time_t>(info.stx_mtime.tv_sec);
}

// Copies a closed file to the archive and to its backup. The two copies are independent, so one is
// tried even when the other failed, and the result is 0 when both succeed and kFailed otherwise.
// An empty path is accepted as nothing to do.
int CLog::AddLogFileInArchive(const std::string& fullPath) {
    if (fullPath.empty()) return 0;
    const std::string name = NameOf(fullPath);
    // There is no early return for a file without a usable name: the cleaning still runs, both
    // copies are skipped, and the host is told that the backup failed.
    if (name.empty()) {
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                        "Didn't found file location - could not archive it (pFileName=%s, EqpShortName=%s )", fullPath,
                        m_equipmentShortName);
        m_pTrace->Error("Didn't found file location - could nto archive it", 0, __FILE__, __LINE__);
    }
    // Cleaning comes before the copies, so expired files have already given back their space and
    // their names when the new file arrives.
    CleanLogFileArchive();
    int result = 0;
    std::string archiveRenamed;
    std::string backupRenamed;
    // The test on the name must stay in front: with an empty name the target would be the folder
    // itself.
    const bool archived = !name.empty() && SpecialFileCopy(fullPath, m_archivePath + "\\" + name, true, archiveRenamed);
    if (!archived) result = kFailed;
    const std::string backupTarget = m_archiveBackupPath + "\\" + name;
    const bool backedUp = !name.empty() && SpecialFileCopy(fullPath, backupTarget, true, backupRenamed);
    if (!backedUp) {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                        "AddLogFileInArchive() LOG BACKUP FAILED !!!!!!!!!!!!!!!!!!!!!!!! \n\t\t\t\t when copying "
                        "file %s in %s",
                        fullPath, m_archiveBackupPath);
        result = kFailed;
    }
    // Set when a copy found an older file of the same name and moved it aside. If that happened in
    // both folders, the archive's file is the one announced.
    const std::string& renamed = !archiveRenamed.empty() ? archiveRenamed : backupRenamed;
    if (!renamed.empty()) {
        // The older file is brought into the log folder, for example as "KV01_5.dat.bak", and the
        // event names this copy, not the one in the archive.
        const std::string bak = m_logPath + "\\" + name + ".bak";
        std::error_code error;
        fs::copy_file(platform::MapPath(renamed), platform::MapPath(bak), fs::copy_options::overwrite_existing, error);
        if (error) {
            m_pTrace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                            "AddLogFileInArchive: could not copy %s to %s", renamed, bak);
        }
        SendFileEvent(LOG_EVT_GET_FILE, 0, bak);
    }
    if (!backedUp) {
        m_pTrace->Error("AddLogFileInArchive: DISKERR - LOG BACKUP FAILED !!!!!!!!!!!!!!!!!!!!!!!! ", 0, __FILE__,
                        __LINE__);
    } else {
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                        "AddLogFileInArchive: DISKERR - LOG BACKUP CLEARED !!!!!!!!!!!!!!!!!!!!!!!! \n\t\t\t\t after "
                        "copying file %s",
                        fullPath);
    }
    // The host hears about success as well as failure, so a disk error signalled earlier can be
    // cleared by the next good backup. The argument is true for a failure. A failed archive copy
    // shows in the return value alone.
    if (m_host) m_host->OnLogBackupResult(!backedUp);
    return result;
}

// Copies without overwriting. With rename set, a target in the way is first moved to target +
// ".bak" and the copy is tried once more. renamedTo is filled when that move succeeded, and is
// empty otherwise.
bool CLog::SpecialFileCopy(const std::string& source, const std::string& target, bool rename, std::string& renamedTo) {
    renamedTo.clear();
    const fs::path from = platform::MapPath(source);
    const fs::path to = platform::MapPath(target);
    std::error_code error;
    // With no option given, an existing target is an error, which is what leads to the rename
    // below.
    fs::copy_file(from, to, fs::copy_options::none, error);
    if (!error) return true;
    m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "SpecialFileCopy() Error %d - could not copy %s to %s",
                    error.value(), source, target);
    // The first copy can fail for other reasons, such as a missing source or a full disk. Moving
    // the target aside helps only if there is one.
    if (!(rename && fs::exists(to))) return false;
    const std::string bak = target + ".bak";
    std::error_code renameError;
    // A ".bak" left by an earlier clash is replaced, so one former version is kept for each name.
    if (!MoveReplacing(to, platform::MapPath(bak), renameError)) {
        m_pTrace->Trace(CTrace::kError, renameError.value(), __FILE__, __LINE__,
                        "SpecialFileCopy() existing file %s could not be renamed to %s", target, bak);
        return false;
    }
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "SpecialFileCopy() existing file %s renamed to %s", target,
                    bak);
    // Set before the second copy, so the caller can still announce the moved file if that copy
    // fails too.
    renamedTo = bak;
    error.clear();
    fs::copy_file(from, to, fs::copy_options::none, error);
    if (error) {
        m_pTrace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                        "SpecialFileCopy() Could not still copy file %s in %s", source, target);
        return false;
    }
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "SpecialFileCopy() file finally copied from %s to %s", source,
                    target);
    return true;
}

void CLog::CleanLogFileArchive() {
    // A storage duration below one day would empty the archive.
    const int days = std::max(1, m_maxStorageDays);
    // With 30 days the limit lies 2592000 seconds before now; a setting of 0 counts as 1 day, so
    // 86400 seconds. A file created exactly at the limit is kept.
    const std::time_t limit = platform::NowSeconds() - static_cast<std::time_t>(days) * kSecondsPerDay;
    for (const std::string* folder : {&m_archivePath, &m_archiveBackupPath}) {
        std::map<std::string, std::time_t> files;
        // The folder is listed completely before anything is removed, so the deletions do not
        // disturb the search.
        ListDirectoryFiles(files, *folder);
        for (const auto& [name, created] : files) {
            if (created >= limit) continue;
            std::error_code error;
            const std::string path = *folder + "\\" + name;
            if (fs::remove(platform::MapPath(path), error)) {
                m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                                "CleanLogFileArchive() -> Removing file '%s' that is older than %d days", path, days);
            } else {
                m_pTrace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                                "CleanLogFileArchive() -> Removing of file '%s' older than %d days FAILED !!!", path,
                                days);
            }
        }
    }
}

// Fills the map with file names and creation times, dropping its former content even when the
// folder is empty. A pattern is appended to the folder as it stands, so it must bring its own
// leading backslash, as the default "\*.*" does.
void CLog::ListDirectoryFiles(std::map<std::string, std::time_t>& files, const std::string& folder,
                              const std::string& pattern) {
    files.clear();
    if (folder.empty()) return;
    const std::string search = folder + (pattern.empty() ? std::string("\\*.*") : pattern);
    for (const platform::FoundFile& found : platform::FindFiles(search, platform::FindWhat::FilesOnly)) {
        files[found.name] = CreationTime(folder + "\\" + found.name);
    }
}

// Starts the log folders afresh: empties the first-initialisation backup, the archive and the
// archive's backup, then moves the files of the given folder and of the log folder into the first.
// Subfolders are left alone. The lock is held throughout, and a file that cannot be removed or
// moved is traced and passed over.
void CLog::ManageLogFilesOnFirstInit(const char16_t* folder) {
    std::lock_guard<CThreadedComponent> guard(*this);
    // Emptying has to come before the moves, since the backup folder is among the three and would
    // otherwise lose the files just moved into it.
    for (const std::string* emptied : {&m_firstInitBackupPath, &m_archivePath, &m_archiveBackupPath}) {
        for (const platform::FoundFile& found :
             platform::FindFiles(*emptied + "\\*.*", platform::FindWhat::FilesOnly)) {
            std::error_code error;
            if (!fs::remove(found.path, error)) {
                m_pTrace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                                "ManageLogFilesOnFirstInit() - Could not remove %s ", found.path.string());
            }
        }
    }
    // Without the backup folder nothing is moved, and the log files stay where they are.
    if (!EnsureDirectory(m_firstInitBackupPath)) {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                        "ManageLogFilesOnFirstInit() -> Could not create folder :%s", m_firstInitBackupPath);
        return;
    }
    // This return also skips the log folder, so its files are moved only when a folder to back up
    // was given.
    if (folder == nullptr || folder[0] == 0) {
        m_pTrace->Warning("ManageLogFilesOnFirstInit() -> folder to backup is empty", 0, __FILE__, __LINE__);
        return;
    }
    const fs::path backup = platform::MapPath(m_firstInitBackupPath);
    auto moveAll = [&](const std::string& source, bool keepOpenFiles) {
        for (const platform::FoundFile& found : platform::FindFiles(source + "\\*.*", platform::FindWhat::FilesOnly)) {
            // The open data files stay where they are.
            if (keepOpenFiles && EndsWithNoCase(found.name, ".tmp")) continue;
            std::error_code error;
            if (!MoveReplacing(found.path, backup / found.name, error)) {
                m_pTrace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                                "ManageLogFilesOnFirstInit() -> 1st ini folder - Moving  %s to %s %s FAILED !!!",
                                found.path.string(), m_firstInitBackupPath, error.message());
            }
        }
    };
    // The log folder goes second, so where both folders hold the same file name its file replaces
    // the one just moved.
    moveAll(platform::ToUtf8(folder), false);
    moveAll(m_logPath, true);
}

void CLog::ResetUDSN() {
    std::lock_guard<CThreadedComponent> guard(*this);
    // The time is read once, so all data types are stamped with the same moment.
    const std::time_t now = platform::NowSeconds();
    for (int i = 0; i < kDataTypes; ++i) {
        m_context->files[i].udsn = 0;
        StoreContextLastMsg(i, now);
    }
}

void CLog::ResetFileExtentions() {
    std::lock_guard<CThreadedComponent> guard(*this);
    const std::time_t now = platform::NowSeconds();
    for (int i = 0; i < kDataTypes; ++i) {
        // The extension count restarts at 1 in slot 0; the other two slots keep theirs. The names
        // of all three slots are rebuilt below, once every data type has its new extension.
        m_context->files[i].slots[0].extension = 1;
        StoreContextLastMsg(i, now);
    }
    for (int i = 0; i < kDataTypes; ++i) {
        for (int slot = 0; slot < 3; ++slot) BuildDataFileName(i, slot);
    }
}

// The identity is kept twice, in the member and in the context. The context is saved before the
// files are renamed, so a restart in between already finds the new identity.
int CLog::SetEquipmentId(std::uint16_t logicalId) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_context->logicalIdKnown = 1;
    m_logicalId = logicalId;
    m_context->logicalId = logicalId;
    SaveContext("SetEquipmentId : context not saved : ");
    // The files still named "XXX" take the new name and are queued for sending now.
    AreFilesToRenameAndSend(logicalId);
    return 0;
}
