/*
 * Converts between the big-endian fields of the 16-byte tag image and host integers. Getters and
 * setters go through the same two helpers, so a field's offset and width must agree in both: 4
 * (three bytes), 7 (four), 11 and 13 (two each). The setters write only bytes 1 to 14, so the
 * stamp in byte 15 no longer covers the content after a change and the tag has to be signed again.
 */
#include "Appli/src/maintenance/boxes/ContainerTag.h"

#include <algorithm>

#include "kivtools/ReverseBytes.h"

namespace {

using Bytes = std::array<std::uint8_t, ContainerTag::kSize>;

// A big-endian field of `count` bytes (at most 4) at `offset`, through the
// byte reversal into a zeroed little-endian value.
std::uint32_t BigEndian(const Bytes& bytes, std::size_t offset, std::size_t count) {
    std::uint8_t little[4] = {};
    // Bytes 01 02 03 with a count of 3 become 03 02 01 00 here, hence 0x010203; the unwritten zero
    // clears the top byte.
    ReverseBytes(bytes.data() + offset, little, count);
    return static_cast<std::uint32_t>(little[0]) | static_cast<std::uint32_t>(little[1]) << 8 |
           static_cast<std::uint32_t>(little[2]) << 16 | static_cast<std::uint32_t>(little[3]) << 24;
}

// The low `count` bytes of `value` at `offset`, most significant first.
void PutBigEndian(Bytes& bytes, std::size_t offset, std::size_t count, std::uint32_t value) {
    const std::uint8_t little[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                    static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    ReverseBytes(little, bytes.data() + offset, count);
}

}  // namespace

ContainerTag ContainerTag::FromBytes(std::span<const std::uint8_t, kSize> data) {
    ContainerTag tag;
    std::copy(data.begin(), data.end(), tag.bytes.begin());
    return tag;
}

// Three bytes give at most 0xFFFFFF, so the signed result is never negative.
std::int32_t ContainerTag::Amount() const { return static_cast<std::int32_t>(BigEndian(bytes, 4, 3)); }
std::uint32_t ContainerTag::DateTime() const { return BigEndian(bytes, 7, 4); }
std::uint16_t ContainerTag::OperatorId() const { return static_cast<std::uint16_t>(BigEndian(bytes, 11, 2)); }
std::uint16_t ContainerTag::ContainerId() const { return static_cast<std::uint16_t>(BigEndian(bytes, 13, 2)); }

void ContainerTag::SetOrigin(std::int32_t equipmentType, std::int32_t stationId, std::int32_t logicalId) {
    bytes[1] = static_cast<std::uint8_t>(equipmentType);
    bytes[2] = static_cast<std::uint8_t>(stationId);
    bytes[3] = static_cast<std::uint8_t>(logicalId);
}

bool ContainerTag::SetAmount(std::int64_t amount) {
    // The tag is written even when the answer is false: -5 is stored as 0, and 16777216 as
    // 16777215.
    const std::int64_t kept = std::clamp<std::int64_t>(amount, 0, kMaxAmount);
    PutBigEndian(bytes, 4, 3, static_cast<std::uint32_t>(kept));
    return kept == amount;
}

void ContainerTag::SetDateTime(std::uint32_t seconds) { PutBigEndian(bytes, 7, 4, seconds); }
void ContainerTag::SetOperatorId(std::uint16_t id) { PutBigEndian(bytes, 11, 2, id); }
void ContainerTag::SetContainerId(std::uint16_t id) { PutBigEndian(bytes, 13, 2, id); }
