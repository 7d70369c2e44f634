#pragma once
// The command records of the older message kinds and the answer record of a
// maintenance button. Each record starts with its 32-bit command code.
#include <array>
#include <cstddef>
#include <cstdint>

// The 104-byte little-endian record of the ticket-management screen of machine type 2.
inline constexpr std::size_t kTicketManagementRecordSize = 104;
using TicketManagementRecord = std::array<std::uint8_t, kTicketManagementRecordSize>;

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

// The answer record of a screen event (tag 0), little-endian; unset fields are zero.
// Each screen reads its own fields; a button answer carries 243 and the button's id.
struct MMIAnswerRecord {
    static constexpr std::size_t kButtonIdSize = 16;
    std::int32_t command = 0;   // the screen-event code
    std::int32_t kind = 0;      // 5
    std::int32_t language = 0;  // 0 Chinese, any other English
    union {
        std::int32_t operatingState = 0;  // 1 in service, any other out of service
        std::int32_t function;            // the menu function of a function record (E_FUNCTION_CHOICE)
    };
    std::uint16_t udpPort = 0;
    std::array<std::uint8_t, 2> reserved18{};
    std::int32_t peripheral = 0;  // read as 16-bit; -1 all
    std::array<std::uint8_t, 4> reserved24{};
    std::int32_t tokenContainer = 0;  // 1 the first container
    std::array<std::uint8_t, 32> reserved32{};
    std::int32_t quantity = 0;
    std::array<char, 32> ipAddress{};  // zero-terminated
    std::int32_t number = 0;           // the general number field of each screen
    std::array<char, 80> deviceNumber{};
    std::int32_t field184 = 0;                   // 1 in a button answer
    std::int32_t field188 = 0;                   // 2 in a button answer
    std::array<char, kButtonIdSize> buttonId{};  // zero-terminated
    std::array<std::uint8_t, 256> reserved208{};
    std::array<char, 8> firstContainerId{};
    std::array<char, 8> secondContainerId{};
    std::int32_t firstContainerQuantity = 0;
    std::int32_t secondContainerQuantity = 0;
    std::int32_t firstContainerValue = 0;
    std::int32_t secondContainerValue = 0;
};

// The pre-sales record of the maintenance grid (user type E_PRESALES_DISPENSE, tag 0).
struct MMIPreSalesRecord {
    std::array<std::uint8_t, 192> reserved0{};
    std::int32_t quantity = 0;
    std::array<std::uint8_t, 24> reserved196{};
    std::int32_t unitPrice = 0;
    std::array<std::uint8_t, 272> reserved224{};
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
static_assert(offsetof(MMIAnswerRecord, udpPort) == 16);
static_assert(offsetof(MMIAnswerRecord, peripheral) == 20);
static_assert(offsetof(MMIAnswerRecord, tokenContainer) == 28);
static_assert(offsetof(MMIAnswerRecord, quantity) == 64);
static_assert(offsetof(MMIAnswerRecord, ipAddress) == 68);
static_assert(offsetof(MMIAnswerRecord, number) == 100);
static_assert(offsetof(MMIAnswerRecord, deviceNumber) == 104);
static_assert(offsetof(MMIAnswerRecord, firstContainerId) == 464);
static_assert(offsetof(MMIAnswerRecord, secondContainerValue) == 492);
static_assert(offsetof(MMIAnswerRecord, field184) == 184);
static_assert(offsetof(MMIAnswerRecord, buttonId) == 192);
static_assert(offsetof(MMIAnswerRecord, function) == 12);
static_assert(sizeof(MMIPreSalesRecord) == 496);
static_assert(offsetof(MMIPreSalesRecord, quantity) == 192);
static_assert(offsetof(MMIPreSalesRecord, unitPrice) == 220);
