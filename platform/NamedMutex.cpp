/*
 * Represents a named mutex by a lock file in the Run folder under the install root. Create takes a
 * shared flock on it and keeps the descriptor open for the object's life; NamedMutexExists tries
 * for an exclusive one, which fails while a holder remains. The file itself stays behind, so its
 * presence alone says nothing.
 */
#include "platform/NamedMutex.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/PathMap.h"

namespace platform {

namespace {

std::filesystem::path LockFilePath(std::string_view name) { return InstallRoot() / "Run" / NamedMutexFileName(name); }

}  // namespace

// Other bytes become % and two hex digits: a backslash, 0x5C, gives %5C. As % is escaped too,
// different names give different file names, and no slash or dot can lead out of the folder.
std::string NamedMutexFileName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out + ".lock";
}

std::optional<NamedMutex> NamedMutex::Create(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto path = LockFilePath(name);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    // Shared: every holder keeps it; the existence check's exclusive try is brief.
    int rc;
    // A signal can interrupt the wait, so EINTR tries again.
    do {
        rc = ::flock(fd, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return NamedMutex(std::string(name), fd);
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : m_name(std::move(other.m_name)), m_fd(other.m_fd) {
    // Without this the moved-from object would close the descriptor and drop the lock.
    other.m_fd = -1;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_name = std::move(other.m_name);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

NamedMutex::~NamedMutex() {
    if (m_fd >= 0) ::close(m_fd);  // closing the last descriptor releases the lock
}

bool NamedMutexExists(std::string_view name) {
    if (name.empty()) return false;
    const int fd = ::open(LockFilePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Only EWOULDBLOCK counts as held; when the try succeeds, the close below drops the lock
    // again.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace platform
