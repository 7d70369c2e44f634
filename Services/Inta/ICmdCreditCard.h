#pragma once
// Bank-card payment terminal (ECMDTYPE_CREDITCARD). The arguments' meanings
// belong to the terminal's library; the host passes them on.
#include <cstddef>
#include <cstdint>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdPeripheral.h"

// Commands whose completions carry the terminal's result record.
constexpr std::uint32_t EXEC_CC_101 = 101;
constexpr std::uint32_t EXEC_CC_110 = 110;
constexpr std::uint32_t EXEC_CC_111 = 111;
constexpr std::uint32_t EXEC_CC_112 = 112;
constexpr std::uint32_t EXEC_CC_113 = 113;
constexpr std::uint32_t EXEC_CC_114 = 114;
constexpr std::uint32_t EXEC_CC_115 = 115;

// Event types of the automatic events.
constexpr std::uint32_t CC_EVT_BUFFER_READY = 1210;
constexpr std::uint32_t CC_EVT_MESSAGE = 1211;
constexpr std::uint32_t CC_EVT_BUZZER = 1212;

// Results a terminal library may answer beside the EIntaResult values.
constexpr std::uint32_t CC_RESULT_BUSY = 170;
constexpr std::uint32_t CC_RESULT_ALREADY_SIGNED_ON = 0x01070001;
constexpr std::uint32_t CC_RESULT_ALREADY_ENDED = 0x01070002;

// The terminal's result record (completions 101, 110, 115); the library defines its fields.
constexpr std::size_t kCreditCardResultSize = 176;
constexpr std::size_t kCreditCardBufferSize = 1027;
constexpr std::size_t kCreditCardMessageSize = 1024;
constexpr std::size_t kCreditCardBuzzerSize = 6;

class ICmdCreditCard : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t CreditCardReserved0() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t CreditCardReserved1() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t CreditCardReserved2() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t CreditCardReserved3() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t AbortTransaction() = 0;
    virtual std::uint32_t PrintResult(std::uint8_t value1, std::uint16_t value2) = 0;
    virtual std::uint32_t ReprintLastReceipt() = 0;
    virtual std::uint32_t DisplayWindowCommand(std::uint8_t value) = 0;
    virtual std::uint32_t EchoSignals(std::uint8_t value) = 0;
    virtual std::uint32_t StartOfBusinessDay() = 0;
    virtual std::uint32_t EndOfBusinessDay() = 0;
};
