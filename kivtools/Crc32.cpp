#include "kivtools/Crc32.h"

#include <zlib.h>

static_assert(sizeof(z_off_t) >= sizeof(std::int64_t), "block lengths above 2 GiB are shifted in one step");

std::uint32_t ComputeCrc32Continue(std::uint32_t crc, const void* bytes, std::size_t length) {
    if (length == 0) return crc;
    return static_cast<std::uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), length));
}

std::uint32_t ComputeCrc32(const void* bytes, std::size_t length) { return ComputeCrc32Continue(0, bytes, length); }

std::uint32_t UpdateCrc32(std::uint32_t crc, std::uint64_t total, std::uint64_t offset, const void* before,
                          const void* after, std::size_t length) {
    if (length == 0 || offset + length > total) return crc;
    // The CRC is affine in the bytes: the change is the CRC, from a zero register,
    // of the changed bytes' difference, moved past the bytes that follow them.
    // crc32(~0, x) runs from a zero register and complements: the complements cancel.
    const auto* b = static_cast<const Bytef*>(before);
    const auto* a = static_cast<const Bytef*>(after);
    const uLong difference = crc32_z(0xFFFFFFFFul, b, length) ^ crc32_z(0xFFFFFFFFul, a, length);
    const auto following = static_cast<z_off_t>(total - offset - length);
    return crc ^ static_cast<std::uint32_t>(crc32_combine(difference, 0, following));
}
