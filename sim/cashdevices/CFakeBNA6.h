/*
 * Turns each driver command into an entry in the call script, and the script's true or false into
 * a driver status. The amounts, the cash unit and the busy flag are separate values set by the
 * test, and a command changes none of them by itself. No command calls the response interface
 * either: a test fetches it through Resp() and raises the events on its own.
 */
#pragma once
// A scriptable banknote recycler driver: every command is recorded and answers
// its scripted result (true by default); the values it reports are set by the test.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IBnaResp.h"
#include "sim/cashdevices/CFakeDeviceScript.h"

class CFakeBNA6 final : public IBNA6 {
public:
    CFakeDeviceScript& Script() { return m_script; }
    // Null until SetRespInterface has been given a responder.
    IBnaResp* Resp() const { return m_pResp.load(); }
    IRororoduzDriverOwner* Owner() const { return m_pOwner.load(); }

    // Changes what IsDisconnected reports and how a failure is named, not whether commands
    // succeed: without a false result in the script they still answer Ok.
    void SetDisconnected(bool disconnected) { m_bDisconnected = disconnected; }
    void SetPaybackAmount(std::uint32_t amount) { m_paybackAmount = amount; }
    void SetTotalAmount(std::int32_t amount) { m_totalAmount = amount; }
    void SetCashUnit(std::int32_t number) { m_cashUnit = number; }
    void SetVersion(const std::string& version);

    void SetRespInterface(IBnaResp* resp) override;
    void SetPeripheral(IRororoduzDriverOwner* owner) override { m_pOwner = owner; }
    BnaCommandOutcome BNA_Start() override { return Answer(m_script.Call("BNA_Start")); }
    // There is no outcome to return, so a false result set for this name has no effect; the call
    // is still recorded and the hook still runs.
    void BNA_GetSystemStatus() override { m_script.Call("BNA_GetSystemStatus"); }
    BnaCommandOutcome BNA_StartPayment() override { return Answer(m_script.Call("BNA_StartPayment")); }
    BnaCommandOutcome BNA_StopPayment() override { return Answer(m_script.Call("BNA_StopPayment")); }
    BnaCommandOutcome BNA_Return() override { return Answer(m_script.Call("BNA_Return")); }
    BnaCommandOutcome BNA_Cancel() override { return Answer(m_script.Call("BNA_Cancel")); }
    BnaCommandOutcome BNA_Intake() override { return Answer(m_script.Call("BNA_Intake")); }
    // The script compares names by case, so a result set for "BNA_REset" does not apply to
    // "BNA_Reset", and the two are counted apart.
    BnaCommandOutcome BNA_REset() override { return Answer(m_script.Call("BNA_REset")); }
    BnaCommandOutcome BNA_Reset() override { return Answer(m_script.Call("BNA_Reset")); }
    BnaCommandOutcome Initializing() override { return Answer(m_script.Call("Initializing")); }
    BnaCommandOutcome CancelIfEscrowOpen() override { return Answer(m_script.Call("CancelIfEscrowOpen")); }
    void EnableSalesDenominations() override { m_script.Call("EnableSalesDenominations"); }
    void EnableAddValueDenominations() override { m_script.Call("EnableAddValueDenominations"); }
    void EnableAllDenominations() override { m_script.Call("EnableAllDenominations"); }
    BnaCommandOutcome Maint_CashInStart() override { return Answer(m_script.Call("Maint_CashInStart")); }
    BnaCommandOutcome Maint_CashIn() override { return Answer(m_script.Call("Maint_CashIn")); }
    BnaCommandOutcome Maint_CashInEnd() override { return Answer(m_script.Call("Maint_CashInEnd")); }
    BnaCommandOutcome Maint_Cancel() override { return Answer(m_script.Call("Maint_Cancel")); }
    BnaCommandOutcome Maint_Retrack() override { return Answer(m_script.Call("Maint_Retrack")); }
    BnaCommandOutcome Maint_CashInRollback() override { return Answer(m_script.Call("Maint_CashInRollback")); }
    BnaCommandOutcome UpdateFirmware(const char* path) override {
        // A std::string cannot be built from a null pointer, so a null path is recorded as
        // "UpdateFirmware()", the same as an empty one.
        return Answer(m_script.Call("UpdateFirmware", path ? path : ""));
    }
    std::uint32_t GetNoteValue(std::int32_t noteIndex) override;
    std::uint32_t GetPaybackAmount() override { return m_paybackAmount; }
    std::int32_t GetTotalAmount() override { return m_totalAmount; }
    std::int32_t QueryCashUnit() override { return m_cashUnit; }
    std::string GetVersion() override;
    bool IsDisconnected() override { return m_bDisconnected; }
    // A scripted reply as the driver names it: a refusal, or no library while disconnected.
    BnaCommandOutcome Answer(bool ok) const {
        if (ok) return EDriverStatus::Ok;
        // The flag matters only after a false result: a refused BNA_Return gives Refused while
        // connected and Disconnected after SetDisconnected(true).
        return m_bDisconnected ? EDriverStatus::Disconnected : EDriverStatus::Refused;
    }
    void SetBusy(bool busy) { m_bBusy = busy; }
    bool IsBusy() override { return m_bBusy; }

private:
    CFakeDeviceScript m_script;
    // Atomic so that a test thread can change a value while another thread reads it. Each stands
    // alone: two getters called in a row may see values from before and after a change.
    std::atomic<IBnaResp*> m_pResp{nullptr};
    std::atomic<IRororoduzDriverOwner*> m_pOwner{nullptr};
    std::atomic<bool> m_bDisconnected{false};
    std::atomic<bool> m_bBusy{false};
    std::atomic<std::uint32_t> m_paybackAmount{0};
    std::atomic<std::int32_t> m_totalAmount{0};
    std::atomic<std::int32_t> m_cashUnit{0};
    // Guards m_version only, since a string cannot be changed and read at once; the script has its
    // own lock.
    std::mutex m_mutex;
    std::string m_version;
};
