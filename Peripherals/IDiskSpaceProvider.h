#pragma once
// Free and total bytes of the disk that holds a path.
#include <cstdint>
#include <string_view>

class IDiskSpaceProvider {
public:
    virtual ~IDiskSpaceProvider() = default;
    // `path` is a disk as the settings write it ("C:\"); false when the disk cannot be asked.
    [[nodiscard]] virtual bool GetDiskFreeSpace(std::string_view path, std::uint64_t& freeBytes,
                                                std::uint64_t& totalBytes) = 0;
};
