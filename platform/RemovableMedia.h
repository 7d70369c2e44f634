#pragma once
// The logical drives a removable disk stands behind, and the file copy that
// the exchange with such a disk uses.
//
// A drive "X:" is the folder X under the installation root (see PathMap.h).
// It is listed when that folder exists, its real path lies under the root's
// real path, and either the block device it lies on (or that device's disk)
// is marked removable in sysfs, or the platform setting KIV_REMOVABLE_DRIVES
// names the letter ("X", "E,X" or "E:X:"; letters in any case).
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The drive names ("E:"), in letter order.
std::vector<std::string> RemovableDrives();

// Copies the regular file `source` (never through a link) to `target`, which
// is then either what it was or the whole new content: the bytes go to a file
// of its folder that has no name until they are synced, then that file takes
// the target's name and the folder is synced. A copy interrupted midway leaves
// no file behind (a temporary name only where the file system has no unnamed
// files). False, with errno, on failure.
bool CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace platform
