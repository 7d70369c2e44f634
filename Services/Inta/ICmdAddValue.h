#pragma once
// Add-value module (ECMDTYPE_ADDVALUE): takes in a stored-value card, writes
// the added value on it, gives it back and prints a receipt of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Services/Inta/ICmdPeripheral.h"

// The sales' add-value request: filled by the sales from the card record and
// passed through to the module; the host reads none of its fields.
struct AddValueRequest;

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
