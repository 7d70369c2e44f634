/*
 * Runs a delivery script, deletes folder trees and removes old files from a log archive, after
 * platform::MapPath has turned the given folders into local paths. A purge recurses between two
 * methods: PurgeContent lists an open folder and hands each entry to PurgeEntry, which calls
 * PurgeContent for a subfolder before removing it. Archive cleaning takes names and times from
 * ListFolderFiles and deletes what lies before the limit.
 */
#include "kivtools/CSpawner.h"

#include "kivtools/CPathInfo.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/FindFiles.h"
#include "platform/NoCase.h"
#include "platform/PathMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <memory>

extern char** environ;

namespace {

// CPathInfo cuts names to 259 bytes with this, more than the 255 that Linux allows for an entry
// name, so IsKept compares whole names.
constexpr int kMaxPathChars = 260;
constexpr std::int64_t kSecondsPerDay = 24 * 3600;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry names of an open folder but "." and ".."; false when the listing fails.
bool ReadNames(DIR* dir, std::vector<std::string>& names) {
    for (;;) {
        // readdir returns null both at the end and on an error. Only errno tells them apart, so it
        // has to be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) return errno == 0;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
}

// Compares only the last part of the path, ignoring case, so a kept name applies at every depth of
// the tree.
bool IsKept(const std::string& path, const std::vector<std::string>& keptNames) {
    const std::string name = CPathInfo(path, kMaxPathChars, '/').FileName();
    for (const std::string& kept : keptNames)
        if (platform::EqualsNoCase(name, kept)) return true;
    return false;
}

// Adds a separator only where the folder lacks one: "/a" and "/a/" with "b" both give "/a/b".
std::string Joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

}  // namespace

// Runs the batch and blocks until it ends. Its exit status is not passed on, and without a regular
// file of that name nothing happens.
void CSpawner::RunDeliveryBatch(std::string_view programFolder) const {
    const std::string folder(programFolder);
    const std::string batch = platform::MapPath(folder + std::string(kDeliveryBatch)).string();
    struct stat st {};
    if (::stat(batch.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    const std::string workingFolder = platform::MapPath(folder).string();
    // Changes the folder in the child only; the working folder of this process is shared by all
    // its threads and stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    std::string shell = "/bin/sh";
    std::string script = batch;
    // The shell gets the script as an argument, so the file needs no execute permission. The
    // strings must live until posix_spawn returns.
    char* argv[] = {shell.data(), script.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    int status = 0;
    // Waiting also reaps the child, which would otherwise remain as a zombie; a wait broken off by
    // a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool CSpawner::PurgeFolder(std::string_view folder, const std::vector<std::string>& keptNames) const {
    const std::string path = platform::MapPath(folder).string();
    // With O_NOFOLLOW the open fails when the last part of the path is a link, so the target of
    // such a link is not emptied.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (!PurgeContent(fd, path, keptNames)) return false;
    // A kept or undeletable entry leaves the folder non-empty; rmdir then fails and the result is
    // false, though the other entries are gone.
    return ::rmdir(path.c_str()) == 0;
}

// Takes ownership of `folderFd`.
bool CSpawner::PurgeContent(int folderFd, const std::string& path, const std::vector<std::string>& keptNames) const {
    DirHandle dir(::fdopendir(folderFd));
    // fdopendir takes over the descriptor only on success, so on failure it is still closed by
    // hand.
    if (!dir) {
        ::close(folderFd);
        return false;
    }
    std::vector<std::string> names;
    // The listing is complete before the first removal, so deleting entries cannot disturb
    // readdir.
    if (!ReadNames(dir.get(), names)) return false;
    // Results are ignored so that one stubborn entry does not stop the rest. True from this method
    // means the folder was listed, not that it is empty.
    for (const std::string& name : names) PurgeEntry(::dirfd(dir.get()), name, Joined(path, name), keptNames);
    return true;
}

// Removes one entry of the folder `parentFd`; a folder is purged first. True when it is gone.
bool CSpawner::PurgeEntry(int parentFd, const std::string& name, const std::string& path,
                          const std::vector<std::string>& keptNames) const {
    struct stat st {};
    // Looks at the entry itself: a link to a folder is not taken for a folder, and the link is
    // removed instead of the content behind it.
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;

    if (S_ISDIR(st.st_mode)) {
        // Opened relative to the parent's descriptor, so renaming a folder higher up does not lead
        // the purge elsewhere. O_NOFOLLOW makes it fail if a link has taken the entry's place
        // since fstatat.
        const int sub = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The order matters, as only an empty folder can be removed. PurgeContent closes sub in
        // every case.
        const bool removed =
            sub >= 0 && PurgeContent(sub, path, keptNames) && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
        if (!removed) m_trace.Error(path + " couldn't be deleted", 0, __FILE__, __LINE__);
        return removed;
    }
    // Keeping a file is not reported as an error, but each subfolder above it is, because it
    // cannot be removed.
    if (IsKept(path, keptNames)) return false;
    // A link is removed itself; only a real file gets its read-only attribute cleared.
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        ::fchmodat(parentFd, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
    if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
        m_trace.Error(path + " couldn't be deleted", 0, __FILE__, __LINE__);
        return false;
    }
    return true;
}

void CSpawner::CleanLogFileArchive(std::string_view archiveFolder, int days) const {
    CleanLogFileArchive(archiveFolder, days, std::chrono::system_clock::to_time_t(platform::Now()));
}

void CSpawner::CleanLogFileArchive(std::string_view archiveFolder, int days, std::time_t now) const {
    // Zero or negative days switch the cleaning off; the limit would otherwise be now or later and
    // cover current files.
    if (days <= 0) return;
    // The limit is a point in time (UTC), as the creation times are.
    const std::int64_t limit = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(days) * kSecondsPerDay;

    std::map<std::string, std::int64_t> files;
    ListFolderFiles(files, archiveFolder, "*.*");
    const std::string folder = platform::MapPath(archiveFolder).string();
    for (const auto& [name, created] : files) {
        // A file exactly at the limit stays. With now = 1000000 and 10 days the limit is 136000: a
        // time of 136000 is kept, 135999 is removed.
        if (limit - created <= 0) continue;
        const std::string path = Joined(folder, name);
        if (::unlink(path.c_str()) == 0)
            m_trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                          "CleanLogFileArchive() -> Removing file '%s' that is older than %d days", path, days);
        else
            m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                          "CleanLogFileArchive() -> Removing of file '%s' older than %d days FAILED !!!", path, days);
    }
}

void CSpawner::ListFolderFiles(std::map<std::string, std::int64_t>& files, std::string_view folder,
                               std::string_view pattern) {
    // Cleared before any return, so an empty or unreadable folder gives an empty map and not old
    // entries.
    files.clear();
    if (folder.empty()) return;
    while (!pattern.empty() && (pattern.front() == '\\' || pattern.front() == '/')) pattern.remove_prefix(1);
    // A pattern made only of separators is empty by now and gets the default too.
    if (pattern.empty()) pattern = "*.*";

    const std::string path = platform::MapPath(folder).string();
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return;
    std::vector<std::string> names;
    ReadNames(dir.get(), names);
    const int fd = ::dirfd(dir.get());
    for (const std::string& name : names) {
        if (!platform::WildcardMatch(pattern, name)) continue;
        struct stat own {};
        // An entry that vanished after the listing is skipped.
        if (::fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A link to a folder counts as a folder, as a Windows listing shows it.
        struct stat target {};
        // A link whose target is missing fails the second fstatat, so it is listed as a file, with
        // the link's own time.
        const bool isFolder =
            S_ISDIR(own.st_mode) ||
            (S_ISLNK(own.st_mode) && ::fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode));
        if (isFolder) continue;
        // Archive files are written once, so their modification time is when
        // they were made; unlike the birth time it survives copies and restores.
        files[name] = static_cast<std::int64_t>(own.st_mtim.tv_sec);
    }
}
