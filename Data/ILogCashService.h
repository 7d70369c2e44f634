#pragma once
// What the log component asks of the cash-handling service: the element
// state and the box information that make the financial stock, the time of a
// coin-module alarm for the service's error-code log, and the coin module's
// current status. The cash service implements it; the log finds it under
// RORORODUZ_COMP.
#include <cstddef>
#include <cstdint>
#include <ctime>

#pragma pack(push, 1)
// The information of one cash box: present flag, entry count, item codes,
// unit values, item counts and the total amount.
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

class ILogCashService {
public:
    static constexpr std::uint32_t kElementStateSize = 84;

    virtual ~ILogCashService() = default;
    // The element state into `buffer` of kElementStateSize bytes; 0 when it was read.
    virtual int GetElementState(void* buffer, std::uint32_t size) = 0;
    // The information of box 0 to 9; an absent box gives a record of zeros.
    virtual void GetInformation(int boxId, RororoduzBoxInformation* record) = 0;
    // The time of a coin-module alarm, written before the next error codes of the error-code log.
    virtual void SetAlarmTime(std::time_t time) = 0;
    // Asks the cash library for the module's error status (1 the coin module).
    virtual int GetPeripheralModuleStatus(std::uint32_t module) = 0;
};
