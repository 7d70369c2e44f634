#pragma once
// The bill dispenser driver as the cash core uses it. Sends block until the
// dispenser answers or the wait runs out (true when it answered); the answer
// is then read with GetCommandResult. Command puts the two together.
#include <cstdint>
#include <optional>
#include <string>

#include "rororoduz/include/DriverStatus.h"
#include "rororoduz/include/F56CommandResult.h"

class IRororoduzDriverOwner;

// One command's outcome: its named status and, when the dispenser answered, its answer
// (Refused: a negative answer, a NAK, or a command the driver turned down).
struct [[nodiscard]] F56CommandOutcome {
    EDriverStatus status = EDriverStatus::TimedOut;
    std::optional<F56CommandResult> answer;

    bool IsOk() const { return status == EDriverStatus::Ok; }
    // The answer's record; all 0 when none came.
    F56CommandResult Record() const { return answer.value_or(F56CommandResult{}); }
};

class IBNA_F56 {
public:
    virtual ~IBNA_F56() = default;

    virtual bool Start(std::int32_t port, std::uint32_t baudRate, std::uint8_t cassette0Present,
                       std::uint8_t cassette1Present, std::uint8_t trashBoxPresent) = 0;
    // Asked before each of the driver's own polls whether the payment automaton is idle.
    virtual void SetPeriph(IRororoduzDriverOwner* owner) = 0;

    virtual bool SendInit() = 0;
    virtual bool SendInitWithCassettes(const CassetteInitRecord* cassettes) = 0;
    virtual bool SendBillCount(int count1, int count2, int dispenseRetry1, int dispenseRetry2, int pickRetry1,
                               int pickRetry2) = 0;
    virtual bool SendEjectBack() = 0;
    virtual void Reinitialize() = 0;

    virtual void GetCommandResult(F56CommandResult* out) = 0;
    virtual void GetCassetteDenominations(int cassette, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c,
                                          std::uint8_t* d) = 0;
    virtual std::uint8_t GetPollResult() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsDisconnected() = 0;
    virtual bool IsMediaInPool() = 0;
    // The eject-back failure flag.
    virtual void SetReady(std::uint8_t ejectBackFailed) = 0;
    virtual bool IsEjectBackFailed() = 0;
    // Checks the 128-byte request and its file, then wakes the download
    // thread; false, with nothing sent, when the request is refused.
    virtual bool StartFirmwareDownload(const std::uint8_t* request) = 0;
    // The last download progress in percent (0 to 100).
    virtual std::int32_t GetDownloadProgress() = 0;
    // "%d.%d" from the version bytes of the last reply.
    virtual std::string GetVersion() = 0;

    // One command, `send` calling one of the Send operations above, with its answer.
    template <class Send>
    F56CommandOutcome Command(Send&& send) {
        const bool wasDisconnected = IsDisconnected();
        const bool answered = send(*this);
        F56CommandResult record;
        GetCommandResult(&record);
        F56CommandOutcome outcome;
        if (answered) {
            outcome.status = record.positive != 0 ? EDriverStatus::Ok : EDriverStatus::Refused;
            outcome.answer = record;
        } else if (record.errorCode == F56_ERROR_NO_ANSWER) {
            // A failed link refuses the frame before the line: the dispenser is not reachable.
            outcome.status = wasDisconnected ? EDriverStatus::Disconnected : EDriverStatus::TimedOut;
        } else {
            outcome.status = EDriverStatus::Refused;
        }
        return outcome;
    }
};
