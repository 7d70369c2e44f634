#pragma once
// The data blocks that the cash library hands with its events, as both sides
// build and read them. Every record is little-endian with fixed offsets. A
// list or a text inside a record is a 16-byte slot that points, by offset
// from the start of the block, at its elements placed after the fixed part of
// the same block; a box is named by its index in the instance's peripheral
// list. CPayloadBuilder writes these blocks, CPayloadReader reads them.
#include <cstddef>
#include <cstdint>

namespace cash {

#pragma pack(push, 1)

// A list: `count` elements of `elementSize` bytes from `offset`.
struct SListSlot {
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
    std::uint32_t elementSize = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(SListSlot) == 16);

// A UTF-8 text of `length` bytes from `offset`, followed by a NUL that
// `length` does not count.
struct STextSlot {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
    std::uint32_t reserved0 = 0;
    std::uint32_t reserved1 = 0;
};
static_assert(sizeof(STextSlot) == 16);

enum EMoneyKind : std::uint8_t { MONEY_KIND_COIN = 1, MONEY_KIND_BANKNOTE = 2, MONEY_KIND_QRCODE = 3 };

// One (count, kind, value) entry of the payment, payback and refund reports.
struct RororoduzMoneyEntry {
    std::uint32_t count = 0;
    std::uint8_t kind = 0;
    std::uint8_t filler[3] = {};
    std::uint32_t value = 0;
};
static_assert(sizeof(RororoduzMoneyEntry) == 12);
static_assert(offsetof(RororoduzMoneyEntry, kind) == 4 && offsetof(RororoduzMoneyEntry, value) == 8);

// Event 1602: an item of money was inserted.
struct RororoduzMoneyInsertion {
    std::int32_t remaining = 0;
    std::uint8_t kind = 0;
    std::uint8_t filler1[3] = {};
    std::uint32_t value = 0;
    std::uint8_t accepted = 0;
    std::uint8_t filler2[3] = {};
};
static_assert(sizeof(RororoduzMoneyInsertion) == 16);
static_assert(offsetof(RororoduzMoneyInsertion, kind) == 4);
static_assert(offsetof(RororoduzMoneyInsertion, value) == 8 && offsetof(RororoduzMoneyInsertion, accepted) == 12);

// Event 1605: end of a payment transaction. The list holds RororoduzMoneyEntry.
struct RororoduzPaymentReport {
    std::uint32_t price = 0;
    std::uint32_t inserted = 0;
    SListSlot money;
    std::uint8_t changePossible = 0;
    std::uint8_t filler[3] = {};
};
static_assert(sizeof(RororoduzPaymentReport) == 28);
static_assert(offsetof(RororoduzPaymentReport, inserted) == 4);
static_assert(offsetof(RororoduzPaymentReport, money) == 8 && offsetof(RororoduzPaymentReport, changePossible) == 24);

// Event 1608: the payback report. The list holds RororoduzMoneyEntry.
struct RororoduzPaybackReport {
    std::uint32_t toPayBack = 0;
    std::uint32_t paidBack = 0;
    SListSlot money;
};
static_assert(sizeof(RororoduzPaybackReport) == 24);
static_assert(offsetof(RororoduzPaybackReport, paidBack) == 4 && offsetof(RororoduzPaybackReport, money) == 8);

// Events 4003 and 4002 of command 1353: what the start found in the coin escrow, then what the
// host's settlement did with it: given back, or encashed when it could not be.
struct RororoduzStartEscrow {
    std::uint32_t held = 0;
    std::uint32_t returned = 0;
    std::uint32_t encashed = 0;
};
static_assert(sizeof(RororoduzStartEscrow) == 12);

// Event 1609: the refund report. The list holds RororoduzMoneyEntry.
struct RororoduzRefundReport {
    std::uint32_t asked = 0;
    std::uint32_t refunded = 0;
    SListSlot money;
};
static_assert(sizeof(RororoduzRefundReport) == 24);
static_assert(offsetof(RororoduzRefundReport, refunded) == 4 && offsetof(RororoduzRefundReport, money) == 8);

// Event 1612: three lists of 32-bit payment-means values.
struct RororoduzPaymentMeansReport {
    SListSlot lists[3];
};
static_assert(sizeof(RororoduzPaymentMeansReport) == 48);
static_assert(offsetof(RororoduzPaymentMeansReport, lists) == 0);

// Completion of 1311: the module (1 coin module, 2 recycler) and its status text.
struct RororoduzModuleStatus {
    std::uint32_t module = 0;
    STextSlot status;
};
static_assert(sizeof(RororoduzModuleStatus) == 20);
static_assert(offsetof(RororoduzModuleStatus, status) == 4);

// Event 3501: a device error raised or cleared, with its bytes as hexadecimal text.
struct RororoduzDeviceError {
    std::uint32_t device = 0;
    std::uint8_t raised = 0;
    char text[67] = {};
};
static_assert(sizeof(RororoduzDeviceError) == 72);
static_assert(offsetof(RororoduzDeviceError, raised) == 4 && offsetof(RororoduzDeviceError, text) == 5);

// Completion 1 of 1337: the one-note test dispense.
struct RororoduzTestDispense {
    std::uint32_t amount = 0;
    std::uint32_t notesCassette1 = 0;
    std::uint32_t notesCassette2 = 0;
    std::uint32_t itemTypeCassette1 = 0;
    std::uint32_t itemTypeCassette2 = 0;
};
static_assert(sizeof(RororoduzTestDispense) == 20);
static_assert(offsetof(RororoduzTestDispense, notesCassette1) == 4 &&
              offsetof(RororoduzTestDispense, itemTypeCassette2) == 16);

// Event 1611: the element state, twenty-one state values.
struct RororoduzElementState {
    static constexpr std::size_t kValues = 21;
    std::uint32_t values[kValues] = {};
};
static_assert(sizeof(RororoduzElementState) == 84);

// One door of the doors status: byte 4 open (non-zero), byte 5 locked.
struct RororoduzDoorEntry {
    std::uint32_t reserved = 0;
    std::uint8_t open = 0;
    std::uint8_t locked = 0;
    std::uint8_t filler[2] = {};
};
static_assert(sizeof(RororoduzDoorEntry) == 8);
static_assert(offsetof(RororoduzDoorEntry, open) == 4 && offsetof(RororoduzDoorEntry, locked) == 5);

// Event 1805: the answer to the doors-status request.
struct RororoduzDoorsStatus {
    static constexpr std::size_t kDoors = 12;
    std::uint32_t count = 0;
    RororoduzDoorEntry doors[kDoors];
};
static_assert(sizeof(RororoduzDoorsStatus) == 100);
static_assert(offsetof(RororoduzDoorsStatus, doors) == 4);

// One (denomination index, count) pair of a box's content.
struct RororoduzBoxContent {
    std::uint32_t type = 0;
    std::uint32_t count = 0;
};
static_assert(sizeof(RororoduzBoxContent) == 8);

// Events 2001 (extracted) and 2002 (inserted): the box, by its index in the
// instance's peripheral list, with its content (RororoduzBoxContent).
struct RororoduzBoxReport {
    std::uint32_t serialNumber = 0;
    SListSlot content;
    std::uint32_t boxIndex = 0;
};
static_assert(sizeof(RororoduzBoxReport) == 24);
static_assert(offsetof(RororoduzBoxReport, content) == 4 && offsetof(RororoduzBoxReport, boxIndex) == 20);

// Event 2004 and the completion of 805: a finished move into box or dump.
struct RororoduzDumpReport {
    std::uint32_t cmdState = 0;
    std::uint32_t vault = 0;
    std::uint32_t asked = 0;
    std::uint32_t moved = 0;
    std::uint32_t collected[4] = {};  // recycler 0, change hopper 0, recycler 1, change hopper 1
};
static_assert(sizeof(RororoduzDumpReport) == 32);
static_assert(offsetof(RororoduzDumpReport, moved) == 12 && offsetof(RororoduzDumpReport, collected) == 16);

// The tag record of a cash box (completions 806 and 807, ICmdHopper::WriteTag):
// four reserved bytes, then the 16 bytes of tag content.
struct RororoduzTagData {
    std::uint32_t reserved = 0;
    std::uint32_t hopperId = 0;
    std::uint8_t deviceId[3] = {};
    std::uint8_t zero = 0;
    std::uint32_t time = 0;
    std::uint32_t amount = 0;
};
static_assert(sizeof(RororoduzTagData) == 20);
static_assert(offsetof(RororoduzTagData, hopperId) == 4 && offsetof(RororoduzTagData, deviceId) == 8);
static_assert(offsetof(RororoduzTagData, time) == 12 && offsetof(RororoduzTagData, amount) == 16);
inline constexpr std::size_t kTagContentOffset = 4;
inline constexpr std::size_t kTagContentLength = 16;

// Event 1616 and the completion of 1312: one coin-drum record.
struct RororoduzDrumEntry {
    std::uint8_t kind = 0;
    std::uint8_t filler[3] = {};
    std::uint32_t values[3] = {};
};
static_assert(sizeof(RororoduzDrumEntry) == 16);

// Event 1614: the banknote module's alarm codes (two characters each).
struct RororoduzBnaAlarmCode {
    char code[2] = {};
};
static_assert(sizeof(RororoduzBnaAlarmCode) == 2);

struct RororoduzBnaAlarms {
    std::uint16_t value = 0;
    std::uint8_t filler[2] = {};
    SListSlot codes;
};
static_assert(sizeof(RororoduzBnaAlarms) == 20);
static_assert(offsetof(RororoduzBnaAlarms, codes) == 4);

// Event 1615: one banknote insertion of the history list.
struct RororoduzBnaHistoryEntry {
    std::uint32_t reportTime = 0;
    std::uint32_t value = 0;
    std::uint32_t status = 0;
};
static_assert(sizeof(RororoduzBnaHistoryEntry) == 12);

#pragma pack(pop)

}  // namespace cash
