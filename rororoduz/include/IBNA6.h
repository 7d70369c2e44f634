#pragma once
// The banknote recycler driver (one per process) as the cash core uses it.
// Commands wait for the recycler's completion and answer how they ended.
#include <cstdint>
#include <string>

#include "rororoduz/include/DriverStatus.h"

// How one recycler command ended (Refused: the recycler answered otherwise, or the
// driver turned it down while another command ran; Disconnected: the vendor library
// is not there). The recycler's completions carry no record of their own.
struct [[nodiscard]] BnaCommandOutcome {
    BnaCommandOutcome(EDriverStatus outcome) : status(outcome) {}

    EDriverStatus status;

    bool IsOk() const { return status == EDriverStatus::Ok; }
    explicit operator bool() const { return IsOk(); }
};

class IBnaResp;
class IRororoduzDriverOwner;

class IBNA6 {
public:
    virtual ~IBNA6() = default;

    // A null sink is ignored.
    virtual void SetRespInterface(IBnaResp* resp) = 0;
    virtual void SetPeripheral(IRororoduzDriverOwner* owner) = 0;

    virtual BnaCommandOutcome BNA_Start() = 0;
    // The outcome reaches the peripheral through its IBnaResp.
    virtual void BNA_GetSystemStatus() = 0;
    virtual BnaCommandOutcome BNA_StartPayment() = 0;
    virtual BnaCommandOutcome BNA_StopPayment() = 0;
    virtual BnaCommandOutcome BNA_Return() = 0;
    virtual BnaCommandOutcome BNA_Cancel() = 0;
    virtual BnaCommandOutcome BNA_Intake() = 0;
    // Resets when the device asks for it.
    virtual BnaCommandOutcome BNA_REset() = 0;
    // Resets unconditionally; Ok when the reset completed.
    virtual BnaCommandOutcome BNA_Reset() = 0;
    virtual BnaCommandOutcome Initializing() = 0;
    virtual BnaCommandOutcome CancelIfEscrowOpen() = 0;

    virtual void EnableSalesDenominations() = 0;
    virtual void EnableAddValueDenominations() = 0;
    virtual void EnableAllDenominations() = 0;

    virtual BnaCommandOutcome Maint_CashInStart() = 0;
    virtual BnaCommandOutcome Maint_CashIn() = 0;
    virtual BnaCommandOutcome Maint_CashInEnd() = 0;
    virtual BnaCommandOutcome Maint_Cancel() = 0;
    virtual BnaCommandOutcome Maint_Retrack() = 0;
    virtual BnaCommandOutcome Maint_CashInRollback() = 0;

    virtual BnaCommandOutcome UpdateFirmware(const char* path) = 0;

    // 0 -> 5, 1 -> 10, 2 -> 50, 3 -> 100, 4 -> 200, 5 -> 500, 6 -> 1000, else 0.
    virtual std::uint32_t GetNoteValue(std::int32_t noteIndex) = 0;
    // The last payback, in tenths.
    virtual std::uint32_t GetPaybackAmount() = 0;
    // Value of the notes escrowed in the current cash-in, in tenths.
    virtual std::int32_t GetTotalAmount() = 0;
    // The cash box number, 0 on failure.
    virtual std::int32_t QueryCashUnit() = 0;
    // "%d.%d.%d", empty on failure.
    virtual std::string GetVersion() = 0;
    virtual bool IsDisconnected() = 0;
    // True while another thread's recycler command or a payment cash-in holds the driver.
    virtual bool IsBusy() = 0;
};
