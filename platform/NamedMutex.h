#pragma once
// Named mutex held by a process: a lock file under $KIV_ROOT/Run/ with a
// shared flock, released when the owner object goes or the process dies.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class NamedMutex {
public:
    // Opens or creates the mutex and holds it. Empty for an empty name or when
    // the lock file cannot be made.
    static std::optional<NamedMutex> Create(std::string_view name);

    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex();

    const std::string& Name() const { return m_name; }

private:
    NamedMutex(std::string name, int fd) : m_name(std::move(name)), m_fd(fd) {}
    std::string m_name;
    int m_fd = -1;
};

// True while a live process (this one included, as with the operating
// system's mutexes) holds the mutex; a lock file left by a dead process is not.
bool NamedMutexExists(std::string_view name);

// The lock file's name for a mutex name: letters, digits, '-' and '_' kept,
// every other byte as %XX, so no name can hold a separator or "..".
std::string NamedMutexFileName(std::string_view name);

}  // namespace platform
