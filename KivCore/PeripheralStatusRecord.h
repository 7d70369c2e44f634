#pragma once
// The status of one peripheral as the media dispensers' and the cash service's
// events carry it in a data entry, for the user-interface component's table.
#include <array>
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct PeripheralStatusRecord {
    std::int32_t m_index = 0;
    std::uint8_t m_state = 0;
    std::array<char, 64> m_text{};
    std::array<std::uint8_t, 3> m_unused{};
};
#pragma pack(pop)
static_assert(sizeof(PeripheralStatusRecord) == 72);
static_assert(offsetof(PeripheralStatusRecord, m_text) == 5);
