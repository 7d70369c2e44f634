#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, final complement).
#include <cstddef>
#include <cstdint>

std::uint32_t ComputeCrc32(const void* bytes, std::size_t length);

// Continues a CRC over a further block: ComputeCrc32(a+b) == ComputeCrc32Continue(ComputeCrc32(a), b).
std::uint32_t ComputeCrc32Continue(std::uint32_t crc, const void* bytes, std::size_t length);

// The CRC of a block of `total` bytes whose CRC was `crc`, after its `length`
// bytes at `offset` changed from `before` to `after`; costs the changed bytes,
// not the block.
std::uint32_t UpdateCrc32(std::uint32_t crc, std::uint64_t total, std::uint64_t offset, const void* before,
                          const void* after, std::size_t length);
