#pragma once
// The 16-byte tag of a token hopper or of the token trash box, as the tag
// reader returns it: multi-byte fields in network order.
#include <array>
#include <cstdint>
#include <span>

struct ContainerTag {
    static constexpr std::size_t kSize = 16;
    std::array<std::uint8_t, kSize> bytes{};

    static ContainerTag FromBytes(std::span<const std::uint8_t, kSize> data);

    std::uint8_t BoxAndCoinType() const { return bytes[0]; }
    std::uint8_t EquipmentType() const { return bytes[1]; }
    std::uint8_t StationId() const { return bytes[2]; }
    std::uint8_t EquipmentLogicalId() const { return bytes[3]; }
    // Bytes 4 to 6.
    std::int32_t TokenAmount() const;
    // Bytes 7 to 10.
    std::uint32_t DateTime() const;
    // Bytes 11 and 12.
    std::uint16_t OperatorId() const;
    // Bytes 13 and 14.
    std::uint16_t ContainerId() const;
    std::uint8_t SecurityStamp() const { return bytes[15]; }
};
static_assert(sizeof(ContainerTag) == ContainerTag::kSize);
