/*
 * Reads and writes the maintenance command's fields by byte offset, and makes the temporary names
 * that its text field can carry. PutText and GetText work on the same fixed, zero-terminated
 * field.
 */
#include "Appli/src/maintenance/MaintenanceMessage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "platform/PathMap.h"

namespace maintmsg {

void PutInt(MMIMaintMsg& message, std::size_t offset, std::int32_t value) {
    // The offset counts from the start of the record and is not checked; copying bytes spares it
    // any alignment rule.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&message) + offset, &value, sizeof value);
}

std::int32_t GetInt(const MMIMaintMsg& message, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&message) + offset, sizeof value);
    return value;
}

bool PutText(MMIMaintMsg& message, const std::string& text) {
    // One byte stays for the final zero: 259 bytes fit, 260 are refused with the message
    // untouched.
    if (text.size() >= kTextSize) return false;
    auto* const field = reinterpret_cast<std::uint8_t*>(&message) + kText;
    // Clearing the whole field keeps the tail of a longer earlier text from showing after a
    // shorter one.
    std::memset(field, 0, kTextSize);
    std::memcpy(field, text.data(), text.size());
    return true;
}

std::string GetText(const MMIMaintMsg& message) {
    const char* const field = reinterpret_cast<const char*>(&message) + kText;
    return std::string(field, strnlen(field, kTextSize));
}

}  // namespace maintmsg

std::string MaintenanceTemporaryName(const char* prefix) {
    static std::atomic<unsigned> counter{0};
    // The counter is shared by all prefixes and atomic, so concurrent calls get different numbers;
    // the first name ends in _1.
    return AutomatonText("%s%d_%u", prefix, static_cast<int>(::getpid()), counter.fetch_add(1) + 1);
}

std::optional<std::string> MaintenanceTemporaryFile(const char* prefix) {
    const std::filesystem::path folder = platform::InstallRoot() / "Temp";
    // The folder is the installation's own: made private, and refused when it is a link.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    // lstat does not follow links, so a link fails the directory test; a folder of another user is
    // refused too.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    // mkstemp writes the chosen characters over the X's in place, hence the writable string.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    (void)::close(fd);
    (void)::unlink(pattern.c_str());
    return pattern;
}
