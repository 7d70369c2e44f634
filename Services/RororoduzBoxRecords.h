#pragma once
// The answers of the cash service about one box: the box information of the
// log component's tags and the content of a vault.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct RororoduzBoxInformation {
    static constexpr std::size_t kEntries = 16;
    std::uint8_t present = 0;
    std::uint8_t zero = 0;
    std::uint16_t entries = 0;  // 5 for a till, 1 for a hopper or a vault
    std::uint8_t types[kEntries] = {};
    std::uint16_t unitValues[kEntries] = {};
    std::uint16_t pieces[kEntries] = {};
    std::uint32_t amount = 0;
};
#pragma pack(pop)
static_assert(sizeof(RororoduzBoxInformation) == 88);
static_assert(offsetof(RororoduzBoxInformation, types) == 4);
static_assert(offsetof(RororoduzBoxInformation, unitValues) == 20);
static_assert(offsetof(RororoduzBoxInformation, pieces) == 52);
static_assert(offsetof(RororoduzBoxInformation, amount) == 84);

struct RororoduzVaultContent {
    std::int32_t boxId = 0;
    std::int32_t coinType = 0;
    std::int32_t unitValue = 0;
    std::int32_t coinCount = 0;
    std::int32_t amount = 0;
};
static_assert(sizeof(RororoduzVaultContent) == 20);
