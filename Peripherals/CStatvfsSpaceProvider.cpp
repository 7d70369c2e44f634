/*
 * Asks the file system behind a mapped path for its space and turns block counts into bytes. On
 * failure it returns false and leaves both outputs untouched.
 */
#include "Peripherals/CStatvfsSpaceProvider.h"

#include <sys/statvfs.h>

#include "platform/PathMap.h"

bool CStatvfsSpaceProvider::GetDiskFreeSpace(std::string_view path, std::uint64_t& freeBytes,
                                             std::uint64_t& totalBytes) {
    const std::string mapped = platform::MapPath(path).string();
    if (mapped.empty()) return false;
    struct statvfs info {};
    if (::statvfs(mapped.c_str(), &info) != 0) return false;
    // Widened before multiplying, so the product is formed in 64 bits.
    freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    totalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    return true;
}
