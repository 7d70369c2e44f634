#pragma once
// The firmware file of a download request, checked before anything is sent:
// the request holds its terminating NUL within its 128 bytes; the file's real
// path (links and ".." resolved) lies inside the firmware folder; it is a
// regular file that neither its group nor others can write, of 44 bytes (a
// whole header) up to 9999 blocks. The file is checked again on the open
// descriptor when it is read, so a file swapped in between is refused too.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t kF56RequestSize = 128;
inline constexpr std::uintmax_t kF56MinFirmwareSize = 44;
inline constexpr std::uintmax_t kF56MaxFirmwareBlocks = 9999;

struct F56FirmwareImage {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
    std::string sha256;  // lower-case hexadecimal
};

// The real path of the requested file; nothing, with the reason, when refused.
std::optional<std::filesystem::path> ResolveF56FirmwarePath(std::span<const std::uint8_t, kF56RequestSize> request,
                                                            const std::filesystem::path& folder, std::string& reason);
// Reads a resolved file whole, checking it on its descriptor; nothing, with the reason, when refused.
std::optional<F56FirmwareImage> ReadF56FirmwareFile(const std::filesystem::path& path, std::string& reason);
