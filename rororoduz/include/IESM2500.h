#pragma once
// The coin change module driver as the cash core uses it. Every send blocks
// until the module answers or the command's wait runs out, and answers its
// outcome; while the module is silent it fails at once. The driver also keeps
// the last answer of each type (a time-out stores result 99), which
// GetCHSEventAnswer reads.
#include <cstdint>
#include <optional>

#include "rororoduz/include/CHSEvent.h"
#include "rororoduz/include/DriverStatus.h"

// One command's outcome: its named status and, when the module answered, the answer
// (Refused: an answer whose result is not success; TimedOut: no answer in the
// command's wait; Disconnected: the module is silent or the link went down).
struct [[nodiscard]] CHSCommandOutcome {
    EDriverStatus status = EDriverStatus::TimedOut;
    std::optional<CHSEvent> answer;

    bool IsOk() const { return status == EDriverStatus::Ok; }
    bool Answered() const { return answer.has_value(); }
    // The answer; without one, an answer of `type` with result 99.
    CHSEvent Record(std::uint32_t type) const {
        if (answer) return *answer;
        CHSEvent none;
        none.type = type;
        return none;
    }
    // The outcome of an answer (Ok or Refused by its result).
    static CHSCommandOutcome Of(const CHSEvent& answer) {
        return {answer.result == E_RESULT_SUCCESS ? EDriverStatus::Ok : EDriverStatus::Refused, answer};
    }
};

// The hopper setting: four 16-bit recycler and hopper counts, then zeros.
struct CHSHopperSetting {
    std::uint16_t words[24] = {};
};
static_assert(sizeof(CHSHopperSetting) == 48);

// The coins of both coin types set aside by the last prepare-refund answer, then four further bytes.
struct CHSCoinOutputInfo {
    std::int16_t count[2] = {};
    std::uint8_t reserved[4] = {};
};
static_assert(sizeof(CHSCoinOutputInfo) == 8);

class IESM2500 {
public:
    virtual ~IESM2500() = default;

    // Opens the port; starts the reader and event threads when it opened.
    virtual bool Start(std::int32_t port, std::uint32_t baudRate) = 0;

    virtual CHSCommandOutcome SendInit(std::int32_t mode) = 0;
    virtual CHSCommandOutcome SendStatus() = 0;
    virtual CHSCommandOutcome SendParameterSetting(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                                   std::uint8_t oneDollarRefundLimit, std::uint8_t fiftyCentRefundLimit,
                                                   std::uint8_t fullCollection) = 0;
    virtual CHSCommandOutcome SendHopperSetting(CHSHopperSetting setting) = 0;
    virtual CHSCommandOutcome SendGetVersionNumber() = 0;
    virtual CHSCommandOutcome SendGetHopperID(std::uint16_t hopper) = 0;
    virtual CHSCommandOutcome SendOpenAccepter() = 0;
    virtual CHSCommandOutcome SendCloseAccepter() = 0;
    virtual CHSCommandOutcome SendTransactionControl(std::uint8_t flag) = 0;
    virtual CHSCommandOutcome SendEncashToCoinbox() = 0;
    virtual CHSCommandOutcome SendCancelPay() = 0;
    virtual CHSCommandOutcome SendPrepareRefund(std::uint16_t firstTypeCount, std::uint16_t secondTypeCount) = 0;
    virtual CHSCommandOutcome SendReleaseRefund() = 0;
    virtual CHSCommandOutcome SendCollection(std::uint16_t count0, std::uint16_t count1, std::uint16_t count2,
                                             std::uint16_t count3) = 0;

    // Copies the answer stored under `type`; leaves `out` unchanged when there is none.
    virtual void GetCHSEventAnswer(std::uint32_t type, CHSEvent* out) = 0;
    virtual void GetCoinOutputInfo(CHSCoinOutputInfo* out) = 0;
    // The four-byte error report of the last status answer.
    virtual void GetMachineInfo(std::uint32_t* out) = 0;
    // The four bytes of the last version answer.
    virtual const std::uint8_t* GetVersionNumber() = 0;
    virtual bool IsMachineOk() = 0;
    // The module stopped answering.
    virtual bool IsDisconnected() = 0;
};
