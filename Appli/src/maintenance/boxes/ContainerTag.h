#pragma once
// The 16-byte electronic tag of a cash box, hopper, cassette or token
// container, as the tag reader returns it and as the bridge keeps its image:
// multi-byte fields most significant byte first.
#include <array>
#include <cstdint>
#include <span>

struct ContainerTag {
    static constexpr std::size_t kSize = 16;
    // The largest amount the three amount bytes hold.
    static constexpr std::int64_t kMaxAmount = 0xFFFFFF;
    // Box types of byte 0, bits 0 to 2.
    static constexpr int kBankNoteBox = 3;
    static constexpr int kCoinBox = 2;
    static constexpr int kCoinHopper = 1;

    std::array<std::uint8_t, kSize> bytes{};

    static ContainerTag FromBytes(std::span<const std::uint8_t, kSize> data);

    std::uint8_t BoxAndCoinType() const { return bytes[0]; }
    int BoxType() const { return bytes[0] & 0x07; }
    int CoinType() const { return (bytes[0] >> 3) & 0x07; }
    std::uint8_t EquipmentType() const { return bytes[1]; }
    std::uint8_t StationId() const { return bytes[2]; }
    std::uint8_t EquipmentLogicalId() const { return bytes[3]; }
    // Bytes 4 to 6.
    std::int32_t Amount() const;
    // Bytes 7 to 10: seconds since 1970 (UTC) of the last write.
    std::uint32_t DateTime() const;
    // Bytes 11 and 12: the low 16 bits of the agent identifier.
    std::uint16_t OperatorId() const;
    // Bytes 13 and 14.
    std::uint16_t ContainerId() const;
    std::uint8_t SecurityStamp() const { return bytes[15]; }

    // Bytes 1 to 3: the low bytes of each value.
    void SetOrigin(std::int32_t equipmentType, std::int32_t stationId, std::int32_t logicalId);
    // False when the amount lay outside 0 to kMaxAmount and was clamped to it.
    [[nodiscard]] bool SetAmount(std::int64_t amount);
    void SetDateTime(std::uint32_t seconds);
    void SetOperatorId(std::uint16_t id);
    void SetContainerId(std::uint16_t id);
};
static_assert(sizeof(ContainerTag) == ContainerTag::kSize);
