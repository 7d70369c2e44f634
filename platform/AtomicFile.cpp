#include "platform/AtomicFile.h"
#include "platform/FdIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempRandom = 6;  // the X's of mkstemp

// ".<name>.tmp-XXXXXX": the temporaries this writer makes.
bool IsTemporaryName(std::string_view name) {
    const std::size_t tail = kTempMark.size() + kTempRandom;
    return name.size() > 1 + tail && name.front() == '.' &&
           name.substr(name.size() - tail, kTempMark.size()) == kTempMark;
}

// A writer holds an flock on its temporary from just after creating it until
// it is renamed, so one that can be locked was left by a writer that died.
// A writer whose new temporary is removed before it locks it sees that and
// starts again.
void RemoveStaleTemporaries(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!IsTemporaryName(path.filename().native())) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

// Each folder is tidied once per process, before its first write.
void TidyOnce(const fs::path& folder) {
    static std::mutex lock;
    static std::set<std::string> tidied;
    {
        std::lock_guard guard(lock);
        if (!tidied.insert(fs::absolute(folder).lexically_normal().string()).second) return;
    }
    RemoveStaleTemporaries(folder);
}

// A new temporary in the folder, locked; -1 on failure.
int CreateLockedTemporary(const fs::path& folder, const fs::path& target, std::string& temp) {
    for (;;) {
        temp = (folder / ("." + target.filename().string() + std::string(kTempMark) + std::string(kTempRandom, 'X')))
                   .string();
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) return -1;
        struct stat st {};
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);  // removed as stale before it was locked
    }
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The process's file-creation mask, read without changing it: setting it
// back and forth would give files that other threads create meanwhile no mask.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

}  // namespace

bool WriteFileAtomically(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    TidyOnce(folder);
    std::string temp;
    const int fd = CreateLockedTemporary(folder, target, temp);
    if (fd < 0) return false;

    mode_t mode = 0666;
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode &= ~CurrentUmask();
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // Renamed while still locked, so that no tidying writer takes it for a dead one's.
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    ::close(fd);
    if (!ok) return false;
    SyncFolder(folder);
    return true;
}

bool MoveFileReplacing(const fs::path& from, const fs::path& target) {
    const fs::path source = from.has_parent_path() ? from.parent_path() : fs::path(".");
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (::rename(from.c_str(), target.c_str()) == 0) {
        SyncFolder(folder);
        SyncFolder(source);
        return true;
    }
    if (errno != EXDEV) return false;
    const std::optional<std::string> content = ReadWholeFile(from);
    if (!content || !WriteFileAtomically(target, *content)) return false;
    if (::unlink(from.c_str()) != 0) return false;
    SyncFolder(source);
    return true;
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

FolderLock::FolderLock(const fs::path& folder) {
    m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

}  // namespace platform
