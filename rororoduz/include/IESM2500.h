#pragma once
// The coin change module driver as the cash core uses it. Every send blocks
// until the module answers or the command's wait runs out: true when the
// answer arrived, false at once while the module is silent; on a time-out an
// answer of the command's type with result 99 is stored. The answer is then
// read with GetCHSEventAnswer.
#include <cstdint>
#include <optional>

#include "rororoduz/include/CHSEvent.h"
#include "rororoduz/include/DriverStatus.h"

// One command's outcome: its named status and, when the module answered, the answer
// (Refused: an answer whose result is not success).
struct [[nodiscard]] CHSCommandOutcome {
    EDriverStatus status = EDriverStatus::TimedOut;
    std::optional<CHSEvent> answer;

    bool IsOk() const { return status == EDriverStatus::Ok; }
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

    virtual bool SendInit(std::int32_t mode) = 0;
    virtual bool SendStatus() = 0;
    virtual bool SendParameterSetting(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                      std::uint8_t oneDollarRefundLimit, std::uint8_t fiftyCentRefundLimit,
                                      std::uint8_t fullCollection) = 0;
    virtual bool SendHopperSetting(CHSHopperSetting setting) = 0;
    virtual bool SendGetVersionNumber() = 0;
    virtual bool SendGetHopperID(std::uint16_t hopper) = 0;
    virtual bool SendOpenAccepter() = 0;
    virtual bool SendCloseAccepter() = 0;
    virtual bool SendTransactionControl(std::uint8_t flag) = 0;
    virtual bool SendEncashToCoinbox() = 0;
    virtual bool SendCancelPay() = 0;
    virtual bool SendPrepareRefund(std::uint16_t firstTypeCount, std::uint16_t secondTypeCount) = 0;
    virtual bool SendReleaseRefund() = 0;
    virtual bool SendCollection(std::uint16_t count0, std::uint16_t count1, std::uint16_t count2,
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

    // One command, `send` calling one of the Send operations above, with its answer of `answerType`.
    template <class Send>
    CHSCommandOutcome Command(Send&& send, std::uint32_t answerType) {
        const bool answered = send(*this);
        CHSCommandOutcome outcome;
        if (!answered) {
            outcome.status = IsDisconnected() ? EDriverStatus::Disconnected : EDriverStatus::TimedOut;
            return outcome;
        }
        CHSEvent answer;
        answer.type = answerType;
        GetCHSEventAnswer(answerType, &answer);
        outcome.status = answer.result == E_RESULT_SUCCESS ? EDriverStatus::Ok : EDriverStatus::Refused;
        outcome.answer = answer;
        return outcome;
    }
};
