/*
 * Decodes the multi-byte fields of a 16-byte container tag. FromBytes copies the raw bytes
 * unchanged, and each accessor converts its own field from network order on demand through
 * BigEndian.
 */
#include "Appli/src/ContainerTag.h"

#include <algorithm>

#include "kivtools/ReverseBytes.h"

namespace {

// A big-endian field of `count` bytes (at most 4) at `offset`, through the
// byte reversal into a zeroed little-endian value.
std::uint32_t BigEndian(const std::array<std::uint8_t, ContainerTag::kSize>& bytes, std::size_t offset,
                        std::size_t count) {
    // The zeroes matter for fields shorter than four bytes. Amount bytes 00 01 F4 reverse to F4 01
    // 00, the fourth byte stays 0, and the result is 500.
    std::uint8_t little[4] = {};
    ReverseBytes(bytes.data() + offset, little, count);
    return static_cast<std::uint32_t>(little[0]) | static_cast<std::uint32_t>(little[1]) << 8 |
           static_cast<std::uint32_t>(little[2]) << 16 | static_cast<std::uint32_t>(little[3]) << 24;
}

}  // namespace

ContainerTag ContainerTag::FromBytes(std::span<const std::uint8_t, kSize> data) {
    ContainerTag tag;
    std::copy(data.begin(), data.end(), tag.bytes.begin());
    return tag;
}

std::int32_t ContainerTag::TokenAmount() const { return static_cast<std::int32_t>(BigEndian(bytes, 4, 3)); }
std::uint32_t ContainerTag::DateTime() const { return BigEndian(bytes, 7, 4); }
std::uint16_t ContainerTag::OperatorId() const { return static_cast<std::uint16_t>(BigEndian(bytes, 11, 2)); }
std::uint16_t ContainerTag::ContainerId() const { return static_cast<std::uint16_t>(BigEndian(bytes, 13, 2)); }
