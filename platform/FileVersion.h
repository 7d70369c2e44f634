#pragma once
// File description and version stamped into our binaries (kiv_stamp_version
// in CMake): an ELF note named "KIV", type 1, holding the description and
// the version "a.b.c.d", each ending in a zero byte.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct FileVersion {
    std::string description;
    std::string version;                // "a.b.c.d"
    std::array<unsigned, 4> numbers{};  // a, b, c, d
};

// The version record of an ELF64 file; nullopt when the file has none or is
// not a well-formed ELF64 file. Every offset is checked against the file size.
std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& path);

// The running program's version record (/proc/self/exe).
std::optional<FileVersion> OwnVersion();

}  // namespace platform
