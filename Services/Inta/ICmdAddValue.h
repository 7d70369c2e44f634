#pragma once
// Add-value module (ECMDTYPE_ADDVALUE): takes in a stored-value card, writes
// the added value on it, gives it back and prints a receipt of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Services/Inta/ICmdPeripheral.h"

constexpr std::uint32_t EXEC_ADDVALUE_CARD_PRESENT = 2001;
constexpr std::uint32_t EXEC_ADDVALUE_CARD_EJECT = 2003;
constexpr std::uint32_t EXEC_ADDVALUE_CARD_ADDVALUE = 2004;
constexpr std::uint32_t EXEC_ADDVALUE_CARD_DETECTION_MAIN = 2005;

// Event types of EXEC_ADDVALUE_CARD_PRESENT, and of a failed add-value.
constexpr std::uint32_t EVENT_ADDVALUE_CARD_ERROR = 6001;
constexpr std::uint32_t EVENT_ADDVALUE_CARD_MISSING = 6002;
constexpr std::uint32_t EVENT_ADDVALUE_FAILED = 6003;

// The card record of a card event and of an add-value completion; its content belongs to the library.
constexpr std::size_t kAddValueCardRecordSize = 585;

#pragma pack(push, 1)
// The card record as the sales read and write it; the bytes not named pass through unchanged.
struct AddValueCardRecord {
    std::uint8_t head[13];
    std::uint8_t cardProfile;
    std::uint8_t reserved14;
    char expiryDate[8];  // YYYYMMDD
    std::uint8_t reserved23[11];
    std::int32_t balance;
    std::uint8_t reserved38[2];
    std::uint8_t cardData[14];
    std::uint8_t reserved54;
    std::uint8_t cardValue[4];
    std::uint8_t reserved59[25];
    std::uint8_t reportBlock[497];  // the device's add-value report
    std::int32_t amountToAdd;       // the paid amount divided by 10
};
#pragma pack(pop)
static_assert(sizeof(AddValueCardRecord) == kAddValueCardRecordSize);
static_assert(offsetof(AddValueCardRecord, cardProfile) == 13);
static_assert(offsetof(AddValueCardRecord, expiryDate) == 15);
static_assert(offsetof(AddValueCardRecord, balance) == 34);
static_assert(offsetof(AddValueCardRecord, cardData) == 40);
static_assert(offsetof(AddValueCardRecord, cardValue) == 55);
static_assert(offsetof(AddValueCardRecord, reportBlock) == 84);
static_assert(offsetof(AddValueCardRecord, amountToAdd) == 581);

// The sales' add-value request: the card record with the amount to add,
// passed through to the module; the host reads none of its fields.
struct AddValueRequest {
    AddValueCardRecord record;
};
static_assert(sizeof(AddValueRequest) == kAddValueCardRecordSize);

class ICmdAddValue : public virtual ICmdPeripheral {
public:
    // Completion EXEC_ADDVALUE_CARD_ADDVALUE with the card's updated record.
    virtual std::uint32_t AddValue(const AddValueRequest* request) = 0;
    // Completion EXEC_ADDVALUE_CARD_EJECT.
    virtual std::uint32_t EjectAddValueCard() = 0;
    virtual std::uint32_t ReadMfrcSerialNumber(std::uint32_t* serialNumber) = 0;
    // Card events follow as automatic events of EXEC_ADDVALUE_CARD_PRESENT and EXEC_ADDVALUE_CARD_DETECTION_MAIN.
    virtual std::uint32_t StartPollingAddValue() = 0;
    virtual std::uint32_t StopPollingAddValue() = 0;
    // The library keeps its own copy of the lists.
    virtual std::uint32_t PrintReceiptLines(const std::vector<std::string>& lines) = 0;
    virtual std::uint32_t PrinterTest(const std::vector<std::string>& lines) = 0;
    // The reader's serial number as 18 decimal digits, then 20 zeros.
    virtual std::uint32_t SetReaderIdentity(const char* identity) = 0;
    virtual std::uint32_t SetLoaderTestMode(std::uint8_t on) = 0;
    virtual std::uint32_t SetDioTestOutput(std::uint8_t on) = 0;
};
