/*
 * Builds a temporary file holding the source's bytes followed directly by the signature, and
 * removes it again. MakeSignVerifyCopy creates a private folder, then the file inside it, and
 * fills that through one descriptor. On success the caller owns both and hands the path to
 * RemoveSignVerifyCopy when done.
 */
#include "Data/SignVerifyCopy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/FdIo.h"

namespace {

// Leaves the descriptor positioned behind the last byte written, which is where the signature then
// goes.
bool CopyInto(int fd, const std::filesystem::path& source) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::array<std::uint8_t, 65536> buffer{};
    bool ok = true;
    for (;;) {
        const ssize_t got = platform::ReadSome(in, buffer.data(), buffer.size());
        if (got <= 0) {
            // Zero means the end of the source, a negative count a read error.
            ok = got == 0;
            break;
        }
        if (!platform::WriteAll(fd, buffer.data(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    // Closing may overwrite errno, which MakeSignVerifyCopy reads after a failure.
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

}  // namespace

std::optional<std::string> MakeSignVerifyCopy(const std::filesystem::path& source,
                                              std::span<const std::uint8_t> signature, int& error) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = ec.value();
        return std::nullopt;
    }
    std::string folder = (temp / "kivsignXXXXXX").string();
    // Replaces the X characters in the string itself, so folder holds the real name afterwards.
    if (::mkdtemp(folder.data()) == nullptr) {
        error = errno;
        return std::nullopt;
    }
    std::string copy = folder + "/SignVerifyXXXXXX";
    const int fd = ::mkstemp(copy.data());
    if (fd < 0) {
        error = errno;
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    bool ok = CopyInto(fd, source) && platform::WriteAll(fd, signature.data(), signature.size());
    if (!ok) error = errno;
    // Closing can report a late write error; an earlier error keeps precedence.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        RemoveSignVerifyCopy(copy);
        return std::nullopt;
    }
    return copy;
}

void RemoveSignVerifyCopy(const std::string& copy) {
    const std::filesystem::path path(copy);
    ::unlink(path.c_str());
    ::rmdir(path.parent_path().c_str());  // only an empty folder goes
}
