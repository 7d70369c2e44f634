#pragma once
// The note unit of the cash peripheral: the banknote recycler's driver (shared
// by the peripherals of the process) and the bill dispenser's, the recycler's
// cash-in operations (open, close, encash, payback, give-back) and one bill
// dispenser command with its named outcome. It reaches the peripheral only
// through INoteUnitHost; one payment's state is the peripheral's record,
// handed in at construction.
#include <cstdint>
#include <memory>
#include <string>

#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IBNA_F56.h"
#include "rororoduz/src/noteunit/INoteUnitHost.h"

class CRororoduzPaymentRecord;

class CNoteUnit {
public:
    CNoteUnit(INoteUnitHost& host, CRororoduzPaymentRecord& payment);
    ~CNoteUnit();
    CNoteUnit(const CNoteUnit&) = delete;
    CNoteUnit& operator=(const CNoteUnit&) = delete;

    // ---- The drivers, each null when the factory made none ----
    void SetRecycler(std::shared_ptr<IBNA6> recycler) { m_recycler = std::move(recycler); }
    // Hands the recycler's share back (for the process-wide share to let it go).
    std::shared_ptr<IBNA6> TakeRecycler() { return std::move(m_recycler); }
    // For the change possibility's free functions and the test entry points' presence check.
    IBNA6* Recycler() const { return m_recycler.get(); }
    bool HasRecycler() const { return m_recycler != nullptr; }
    bool IsRecyclerConnected() const { return m_recycler && !m_recycler->IsDisconnected(); }
    void SetDispenser(std::unique_ptr<IBNA_F56> dispenser) { m_dispenser = std::move(dispenser); }
    // Ends the bill dispenser's threads and deletes it.
    void EndDispenser() { m_dispenser.reset(); }
    bool HasDispenser() const { return m_dispenser != nullptr; }

    // ---- The recycler's single exchanges; the caller has checked HasRecycler() ----
    [[nodiscard]] BnaCommandOutcome BNA_Start() { return m_recycler->BNA_Start(); }
    void BNA_GetSystemStatus() { m_recycler->BNA_GetSystemStatus(); }
    [[nodiscard]] BnaCommandOutcome BNA_StartPayment() { return m_recycler->BNA_StartPayment(); }
    [[nodiscard]] BnaCommandOutcome BNA_Return() { return m_recycler->BNA_Return(); }
    [[nodiscard]] BnaCommandOutcome BNA_Cancel() { return m_recycler->BNA_Cancel(); }
    [[nodiscard]] BnaCommandOutcome BNA_Intake() { return m_recycler->BNA_Intake(); }
    [[nodiscard]] BnaCommandOutcome BNA_REset() { return m_recycler->BNA_REset(); }
    [[nodiscard]] BnaCommandOutcome BNA_Reset() { return m_recycler->BNA_Reset(); }
    [[nodiscard]] BnaCommandOutcome Initializing() { return m_recycler->Initializing(); }
    [[nodiscard]] BnaCommandOutcome CancelIfEscrowOpen() { return m_recycler->CancelIfEscrowOpen(); }
    void EnableSalesDenominations() { m_recycler->EnableSalesDenominations(); }
    void EnableAddValueDenominations() { m_recycler->EnableAddValueDenominations(); }
    void EnableAllDenominations() { m_recycler->EnableAllDenominations(); }
    [[nodiscard]] BnaCommandOutcome Maint_CashInStart() { return m_recycler->Maint_CashInStart(); }
    [[nodiscard]] BnaCommandOutcome Maint_CashIn() { return m_recycler->Maint_CashIn(); }
    [[nodiscard]] BnaCommandOutcome Maint_CashInEnd() { return m_recycler->Maint_CashInEnd(); }
    [[nodiscard]] BnaCommandOutcome Maint_Cancel() { return m_recycler->Maint_Cancel(); }
    [[nodiscard]] BnaCommandOutcome Maint_Retrack() { return m_recycler->Maint_Retrack(); }
    [[nodiscard]] BnaCommandOutcome Maint_CashInRollback() { return m_recycler->Maint_CashInRollback(); }
    [[nodiscard]] BnaCommandOutcome UpdateFirmware(const char* path) { return m_recycler->UpdateFirmware(path); }
    [[nodiscard]] std::uint32_t GetNoteValue(std::int32_t noteIndex) { return m_recycler->GetNoteValue(noteIndex); }
    [[nodiscard]] std::int32_t GetTotalAmount() { return m_recycler->GetTotalAmount(); }
    [[nodiscard]] std::int32_t QueryCashUnit() { return m_recycler->QueryCashUnit(); }
    [[nodiscard]] std::string GetRecyclerVersion() { return m_recycler->GetVersion(); }
    [[nodiscard]] bool IsRecyclerDisconnected() { return m_recycler->IsDisconnected(); }
    [[nodiscard]] bool IsRecyclerBusy() { return m_recycler->IsBusy(); }

    // ---- The bill dispenser's single exchanges; the caller has checked HasDispenser() ----
    [[nodiscard]] bool StartDispenser(std::int32_t port, std::uint32_t baudRate, std::uint8_t cassette0,
                                      std::uint8_t cassette1, std::uint8_t trash) {
        return m_dispenser->Start(port, baudRate, cassette0, cassette1, trash);
    }
    void SetDispenserPeriph(IRororoduzDriverOwner* owner) { m_dispenser->SetPeriph(owner); }
    void GetCommandResult(F56CommandResult* out) { m_dispenser->GetCommandResult(out); }
    void GetCassetteDenominations(int cassette, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d) {
        m_dispenser->GetCassetteDenominations(cassette, a, b, c, d);
    }
    void Reinitialize() { m_dispenser->Reinitialize(); }
    [[nodiscard]] bool IsDispenserConnected() { return m_dispenser->IsConnected(); }
    [[nodiscard]] bool IsDispenserDisconnected() { return m_dispenser->IsDisconnected(); }
    [[nodiscard]] bool IsMediaInPool() { return m_dispenser->IsMediaInPool(); }
    void SetReady(std::uint8_t ejectBackFailed) { m_dispenser->SetReady(ejectBackFailed); }
    [[nodiscard]] bool IsEjectBackFailed() { return m_dispenser->IsEjectBackFailed(); }
    [[nodiscard]] bool StartFirmwareDownload(const std::uint8_t* request) {
        return m_dispenser->StartFirmwareDownload(request);
    }
    [[nodiscard]] std::int32_t GetDownloadProgress() { return m_dispenser->GetDownloadProgress(); }
    [[nodiscard]] std::string GetDispenserVersion() { return m_dispenser->GetVersion(); }

    // ---- The recycler's cash-in ----
    bool Open();
    bool Close();
    // The notes encashed reach the counters through the recycler's box reports.
    bool Encash(std::uint32_t* amount);
    bool PayBack(std::uint32_t* amount);
    bool SequestreGiveBack();

    // ---- The bill dispenser ----
    // One command, `send` calling one of its Send operations: Disconnected without a dispenser.
    template <class Send>
    F56CommandOutcome DispenserCommand(Send&& send) {
        if (!m_dispenser) return {EDriverStatus::Disconnected, std::nullopt};
        return m_dispenser->Command(std::forward<Send>(send));
    }

private:
    INoteUnitHost& m_host;
    CRororoduzPaymentRecord& m_payment;
    std::shared_ptr<IBNA6> m_recycler;
    std::unique_ptr<IBNA_F56> m_dispenser;
};
