/*
 * Finds the drive letters backed by a removable disk, and replaces a file so that its name leads
 * to either the old or the new content. RemovableDrives resolves the root and the letter's folder
 * to real paths before it asks the setting or sysfs. CopyFileReplacing fills and syncs a temporary
 * file, and NameOver then gives it the target's name. Syncing before the rename keeps a power cut
 * from leaving the name on half-written content.
 */
#include "platform/RemovableMedia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/FdIo.h"
#include "platform/PathMap.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::set<char> NamedDrives() {
    std::set<char> letters;
    const char* const setting = std::getenv("KIV_REMOVABLE_DRIVES");
    if (setting == nullptr) return letters;
    for (const char* c = setting; *c != '\0'; ++c)
        if (std::isalpha(static_cast<unsigned char>(*c)) != 0)
            letters.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
    return letters;
}

bool ReadsOne(const fs::path& file) {
    std::ifstream in(file);
    char flag = '0';
    return static_cast<bool>(in >> flag) && flag == '1';
}

// The device of the folder, or the disk a partition of it belongs to, is removable.
bool OnRemovableDevice(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    std::error_code error;
    // The device number names an entry in sysfs: 8:17, for example, may resolve to a folder ending
    // in sdb/sdb1. A partition has no "removable" file of its own, so the disk's folder above it
    // is asked. A file system without a block device has no entry here and counts as not
    // removable.
    const fs::path device = fs::canonical(
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)), error);
    if (error) return false;
    return ReadsOne(device / "removable") ||
           (fs::exists(device / "partition", error) && ReadsOne(device.parent_path() / "removable"));
}

// The open file gets the target's name: through a temporary name, renamed over the target.
bool NameOver(int fd, const fs::path& target, bool unnamed, const fs::path& temporary) {
    fs::path linked = temporary;
    // linkat cannot replace an existing name, so the unnamed file first gets a name of its own,
    // and rename then takes over the target in one step. A leftover from an earlier process with
    // the same id is removed beforehand, or linkat would fail.
    if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        linked = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()));
        ::unlink(linked.c_str());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, linked.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    }
    if (::rename(linked.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(linked.c_str());
        errno = saved;
        return false;
    }
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

std::vector<std::string> RemovableDrives() {
    std::vector<std::string> drives;
    std::error_code error;
    const fs::path root = fs::canonical(InstallRoot(), error);
    if (error) return drives;
    const std::set<char> named = NamedDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::optional<std::string> entry = MatchNameNoCase(root, std::string(1, letter));
        if (!entry) continue;
        const fs::path real = fs::canonical(root / *entry, error);
        if (error || !fs::is_directory(real, error) || !LiesInside(real, root)) continue;
        if (named.count(letter) != 0 || OnRemovableDevice(real)) drives.push_back(std::string(1, letter) + ":");
    }
    return drives;
}

bool CopyFileReplacing(const fs::path& source, const fs::path& target) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is then checked
    // on the descriptor, so the answer holds for the very file that is read.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = EINVAL;
        return false;
    }
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    bool unnamed = true;
    fs::path temporary;
    // The temporary file must lie in the target's folder, since neither a link nor a rename
    // crosses file systems.
    int out = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (out < 0) {
        unnamed = false;
        std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
        out = ::mkstemp(pattern.data());
        if (out < 0) {
            const int saved = errno;
            ::close(in);
            errno = saved;
            return false;
        }
        // mkstemp makes the file accessible to its owner alone, hence the fchmod.
        temporary = pattern;
        (void)::fchmod(out, 0644);
    }
    bool copied = true;
    std::array<char, 64 * 1024> buffer{};
    while (copied) {
        const ssize_t got = ReadSome(in, buffer.data(), buffer.size());
        if (got == 0) break;
        copied = got > 0 && WriteAll(out, buffer.data(), static_cast<std::size_t>(got));
    }
    copied = copied && ::fsync(out) == 0 && NameOver(out, target, unnamed, temporary);
    // Taken before the clean-up calls, which may change the errno that the caller reads.
    const int saved = errno;
    if (!copied && !unnamed) ::unlink(temporary.c_str());
    ::close(out);
    ::close(in);
    errno = saved;
    return copied;
}

}  // namespace platform
