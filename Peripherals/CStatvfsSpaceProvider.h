#pragma once
// Disk space through statvfs of the mapped path: the bytes available to the
// program and the size of the file system.
#include "Peripherals/IDiskSpaceProvider.h"

class CStatvfsSpaceProvider : public IDiskSpaceProvider {
public:
    bool GetDiskFreeSpace(std::string_view path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override;
};
