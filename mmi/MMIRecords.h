#pragma once
// The command records of the older message kinds and the answer record of a
// maintenance button. Each record starts with its 32-bit command code.
#include <array>
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The older kinds: handed to their entries and dropped there; only the code and
// the size are fixed.
template <std::size_t Size>
struct MMICommandRecord {
    std::int32_t command = 0;
    std::array<std::uint8_t, Size - 4> body{};
};
struct MMIMaintMsg : MMICommandRecord<2208> {};
// One cell of a maintenance grid: a number at 8, or a zero-terminated text
// from 8, or a date (seconds since 1970) at 12, as the grid's column says.
struct MMIGridItem {
    static constexpr std::size_t kValueSize = 24;
    std::int32_t type = 0;
    std::int32_t field4 = 0;
    std::array<std::uint8_t, kValueSize> value{};
};
// A maintenance grid: the item count and the items, row after row.
struct MMIMaintGridMsg {
    static constexpr std::size_t kItems = 1000;
    std::int32_t command = 0;
    std::int32_t field4 = 0;
    std::int16_t itemCount = 0;
    std::array<std::uint8_t, 6> reserved10{};
    std::array<MMIGridItem, kItems> items{};
};
struct MMIUserMsg : MMICommandRecord<4088> {};
struct MMISelecMsg : MMICommandRecord<81848> {};
struct MMIGenericMsg : MMICommandRecord<81856> {};

// The event data of a maintenance button (tag 0), little-endian; unset fields are zero.
struct MMIAnswerRecord {
    static constexpr std::size_t kButtonIdSize = 304;
    std::int32_t command = 0;  // 243, E_BUTTON_SELECTED
    std::int32_t kind = 0;     // 5
    std::int32_t field8 = 0;
    std::int32_t field12 = 0;
    std::array<std::uint8_t, 84> reserved16{};
    std::int32_t field100 = 0;  // 46
    std::array<std::uint8_t, 80> reserved104{};
    std::int32_t field184 = 0;                   // 1
    std::int32_t field188 = 0;                   // 2
    std::array<char, kButtonIdSize> buttonId{};  // zero-terminated
};

#pragma pack(pop)

static_assert(sizeof(MMIMaintMsg) == 2208);
static_assert(sizeof(MMIMaintGridMsg) == 32016);
static_assert(sizeof(MMIGridItem) == 32);
static_assert(offsetof(MMIMaintGridMsg, itemCount) == 8);
static_assert(offsetof(MMIMaintGridMsg, items) == 16);
static_assert(sizeof(MMIUserMsg) == 4088);
static_assert(sizeof(MMISelecMsg) == 81848);
static_assert(sizeof(MMIGenericMsg) == 81856);
static_assert(sizeof(MMIAnswerRecord) == 496);
static_assert(offsetof(MMIAnswerRecord, field100) == 100);
static_assert(offsetof(MMIAnswerRecord, field184) == 184);
static_assert(offsetof(MMIAnswerRecord, buttonId) == 192);
