/*
 * Turns the host's acceptor, box security and indicator commands into log entries, scripted
 * results and completions. In the three templates at the end of the class, a command first goes
 * through Call of the base class, and a result other than 0 goes straight back to the host with
 * nothing queued or completed. On 0, QueuedWork and Queued hand a job to the command thread in
 * CSimCashThreads, while AtOnce calls Complete directly. Events raised through the base class
 * reach the host only once a successful Start has set its sinks.
 */
#pragma once
// The stand-in's cash peripheral object: the acceptor, the box security and
// the indicator through one ICmdPeripheral part. Every call is logged and
// answered by its script (0 when none). Queued commands go to the command
// thread and complete there; the "at once" commands complete on the
// caller's thread before they return; the doors and element-state answers
// follow ISimCashControl's settings. A payment runs from AcceptPayment to
// its encash or payback; its money comes in through InsertMoney.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdBoxSecurity.h"
#include "sim/drivers/cash/CSimCashPayment.h"
#include "sim/drivers/cash/CSimCashPeripheral.h"
#include "sim/drivers/cash/CSimCashThreads.h"

class CSimCashPeriph : public CSimCashPeripheral, public ICmdAcceptor, public ICmdBoxSecurity {
public:
    // The object works on the caller's `state` and `threads` through references, so both must
    // outlive it.
    CSimCashPeriph(CSimCashState& state, CSimCashThreads& threads, std::string component);

    // ICmdAcceptor
    std::uint32_t BNA_Maint_Reset() override;
    std::uint32_t BNA_Maint_CashInStart() override;
    std::uint32_t BNA_Maint_CashInEnd() override;
    std::uint32_t BNA_Maint_CashIn() override;
    std::uint32_t BNA_Maint_Cancel() override;
    std::uint32_t BNA_Maint_Retract() override;
    std::uint32_t BNA_Maint_CashInRollback() override;
    std::uint32_t BNA_Initializing() override;
    std::uint32_t BNA_GetVersion() override;
    std::uint32_t BillDisp_Maint_Dispense(std::uint32_t amount) override;
    std::uint32_t BillDisp_Maint_Reset() override;
    std::uint32_t BillDisp_GetVersion() override;
    std::uint32_t DIO_GetVersion() override;
    std::uint32_t TagController_GetVersion() override;
    std::uint32_t Initialization() override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, std::uint32_t mode) override;
    std::uint32_t QrCodePaymentDone(std::uint32_t amount) override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) override;
    std::uint32_t Encash() override;
    std::uint32_t PayBack() override;
    std::uint32_t Refund(std::uint32_t amount) override;
    std::uint32_t SuperviseHoppers(bool on) override;
    std::uint32_t ResetMaintenanceCounters(std::string counterName) override;
    std::uint32_t GetElementState() override;
    std::uint32_t SetMaintenanceMode(bool on) override;
    void ClearAlarmRefundFailed() override;
    std::uint32_t IsMoneyReturnPossible(std::uint32_t amount, bool* possible) override;
    std::uint32_t updateGlobalAmountCounter() override;
    std::uint32_t CountCoinDrums() override;
    std::uint32_t DrumsFilling() override;
    std::uint32_t StopDrumsFilling() override;
    std::uint32_t ReservedOperation(std::uint32_t value) override;
    std::uint32_t GetPaymentMeans(std::uint32_t value) override;
    void AcceptorAutoTest(std::uint32_t value) override;
    std::uint32_t GetPeripheralModuleStatus(std::uint32_t module) override;
    std::uint32_t TestCoinAcceptor() override;
    std::uint32_t OpenCoinAcceptor() override;
    std::uint32_t TestBNAcceptor() override;
    std::uint32_t MaintenanceCloseEscrow(bool reopenAcceptor) override;
    std::uint32_t MaintenanceCloseAcceptor() override;
    std::uint32_t MoneyatOutlet(bool reopenAcceptor) override;
    std::uint32_t Intake() override;
    std::uint32_t ResetRecycler(bool resetRecycler1, bool resetRecycler2) override;
    // The parameter is a pointer to an array of exactly ten elements, so the compiler rejects a
    // buffer of another size. GetDioInputs does the same with eight bytes.
    std::uint32_t GetRororoduzHopperIDs(std::uint32_t (*ids)[10]) override;
    std::uint32_t GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) override;
    std::uint32_t TestDioFunction(std::uint32_t output, bool on) override;
    bool GetPassengerDetection() override;
    void GetDioInputs(std::uint8_t (*inputs)[8]) override;
    void SetDioOutputFlag(bool on) override;
    void UpdateFakeAlarm(std::string alarmName, bool on) override;
    std::uint32_t SingleFuncReInit() override;
    std::uint32_t SingleFuncCloseEscrow() override;
    std::uint32_t SingleFuncPayBack() override;
    std::uint32_t SingleFuncEnCash(std::uint32_t value) override;
    std::uint32_t SingleFuncGetVersionNumber() override;
    const std::uint8_t* GetVersionAllBna() override;
    const std::uint8_t* GetVersionAllBillDisp() override;
    const std::uint8_t* GetVersionAllChs() override;
    std::uint32_t UpdateBNRFrmw(const char* firmwarePath) override;
    std::uint32_t PrepareRefund(std::uint32_t amount) override;
    std::uint32_t ReleaseRefundMoney() override;
    std::uint32_t SettleStartEscrow(bool payBack) override;
    std::uint32_t CHSTxnFinish() override;
    std::uint32_t SendFirmwareDownload(const void* request) override;
    std::uint32_t SendGetVersionAll() override;
    void SetDisablePolling(bool disabled) override;

    // ICmdIndicator and ICmdBoxSecurity
    std::uint32_t StartSoundSignal(std::int32_t duration, std::int32_t signal, std::int32_t sound) override;
    std::uint32_t StopSignal(std::int32_t value) override;
    std::uint32_t StartDIOSignal(std::uint32_t output, std::uint32_t flag) override;
    std::uint32_t AcceptOpenning(std::uint32_t door) override;
    std::uint32_t DenyOpenning(std::uint32_t door) override;
    std::uint32_t GetDoorsStatus() override;
    std::uint32_t SendIntrusionState() override;
    std::uint32_t SwitchScreen(std::uint32_t value) override;
    std::uint32_t StartCountIntrusion() override;

    // Control socket steps, on the library's event thread. False when no payment takes money.
    bool InsertMoney(cash::EMoneyKind kind, std::uint32_t value);
    // Door sensor event 1801 to 1804 of door `door` (below 12); the doors status follows it.
    bool MoveDoor(std::uint32_t door, std::uint32_t event);
    // Returns the status by value, so the caller keeps a copy of its own.
    CSimCashPayment::Status Payment() const { return m_payment.Current(); }

private:
    // Queues `work` for the command thread when the call's script lets it through.
    template <class... Args>
    std::uint32_t QueuedWork(const char* name, std::function<void()> work, const Args&... args) {
        // The normal answer is 0, so a command goes on unless its script says otherwise. With a
        // script of result 2 for one time, the first call is logged and returns 2 without
        // queueing; the next one is queued. A scripted 0 uses up one of its times too, but lets
        // the command through.
        const std::uint32_t result = Call(name, 0, args...);
        if (result != 0) return result;
        // Blocks until the command thread starts `work` or the take time-out ends; in the second
        // case the job is withdrawn and the caller gets the failure result. A 0 means started, not
        // finished, so `work` must not refer to locals of the caller. Called from a job on the
        // command thread itself, this can only time out, because that thread is busy with the
        // caller.
        return m_threads.Queue(std::move(work));
    }
    // For commands whose only work is their completion. The arguments go into the log and are not
    // handed to the job.
    template <class... Args>
    std::uint32_t Queued(const char* name, std::uint32_t command, const Args&... args) {
        const std::uint32_t result = Call(name, 0, args...);
        if (result != 0) return result;
        // The lambda keeps the pointer `name`, not the text, and may still use it after this call
        // has returned. Pass a string literal or other text that lives as long.
        return m_threads.Queue([this, name, command] { Complete(name, command); });
    }
    // Needs no command thread, so a held or busy one does not delay it.
    template <class... Args>
    std::uint32_t AtOnce(const char* name, std::uint32_t command, const Args&... args) {
        const std::uint32_t result = Call(name, 0, args...);
        // The completion runs inside the host's own call, before the host has seen the result. A
        // host that holds a lock its event sink also needs would block itself here.
        if (result == 0) Complete(name, command);
        return result;
    }
    // Runs on the command thread when it comes from Queued and on the host's calling thread when
    // it comes from AtOnce, so it must work on both.
    void Complete(const char* name, std::uint32_t command);
    void Answer(ESimAnswer how, std::uint32_t command, std::uint32_t event, std::vector<std::uint8_t> data);
    void StoreVersions();

    CSimCashThreads& m_threads;
    // The three version arrays start as zeros and have fixed sizes of 16, 4 and 16 bytes, the
    // lengths of the default blocks in CSimCashState. The settings hold vectors, whose length can
    // differ.
    std::uint8_t m_chsVersion[16] = {};
    std::uint8_t m_bnaVersion[4] = {};
    std::uint8_t m_billDispenserVersion[16] = {};
    // Atomic, so that one thread can set it while another reads it without a lock.
    std::atomic<bool> m_maintenanceMode{false};
    CSimCashPayment m_payment;
};
