#pragma once
// The banknote recycler driver over the maker's control library BnrCtlW32: one
// per process. Commands run one at a time and each waits only for its own
// completion; escrowed notes come back through the completion callback and
// re-arm the insertion thread during a payment.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "rororoduz/include/bna6/BnrCtlW32.h"
#include "rororoduz/include/IBNA6.h"
#include "rororoduz/src/bna6/CBnaCommandToken.h"
#include "rororoduz/src/bna6/CBnaCompletionWait.h"
#include "rororoduz/src/bna6/CBnrLibrary.h"
#include "Services/Inta/CashSettingsFile.h"

class CDebugTracelog;

class CBNA6 : public IBNA6 {
public:
    static constexpr int kNotes = 7;

    struct Options {
        using ms = std::chrono::milliseconds;
        std::string library = "BnrCtlW32.dll";
        std::string iniFile = cash::kSettingsFile;
        std::string traceName = "D://KIV//log//BNA6";
        ms openWait{1000};        // completion of bnr_Open
        ms commandWait{5000};     // cash-in start and end, cancel, retract, payback
        ms resetWait{60000};      // reset
        ms firmwareWait{120000};  // firmware update
    };

    // The process's driver, created on first use (with `options` then); one per process by
    // nature: the vendor library's call-backs carry no context to find another.
    static CBNA6* GetInstance();
    static CBNA6* GetInstance(const Options& options);

    ~CBNA6() override;
    CBNA6(const CBNA6&) = delete;
    CBNA6& operator=(const CBNA6&) = delete;

    void SetRespInterface(IBnaResp* resp) override;
    void SetPeripheral(IRororoduzDriverOwner* owner) override;

    BnaCommandOutcome BNA_Start() override;
    void BNA_GetSystemStatus() override;
    BnaCommandOutcome BNA_StartPayment() override;
    BnaCommandOutcome BNA_StopPayment() override;
    BnaCommandOutcome BNA_Return() override;
    BnaCommandOutcome BNA_Cancel() override;
    BnaCommandOutcome BNA_Intake() override;
    BnaCommandOutcome BNA_REset() override;
    BnaCommandOutcome BNA_Reset() override;
    BnaCommandOutcome Initializing() override;
    BnaCommandOutcome CancelIfEscrowOpen() override;
    void BNA_OpenEscrow();

    void EnableSalesDenominations() override;
    void EnableAddValueDenominations() override;
    void EnableAllDenominations() override;

    BnaCommandOutcome Maint_CashInStart() override;
    BnaCommandOutcome Maint_CashIn() override;
    BnaCommandOutcome Maint_CashInEnd() override;
    BnaCommandOutcome Maint_Cancel() override;
    BnaCommandOutcome Maint_Retrack() override;
    BnaCommandOutcome Maint_CashInRollback() override;

    BnaCommandOutcome UpdateFirmware(const char* path) override;

    std::uint32_t GetNoteValue(std::int32_t noteIndex) override;
    std::uint32_t GetPaybackAmount() override { return m_PaybackAmount; }
    std::int32_t GetTotalAmount() override;
    std::int32_t QueryCashUnit() override;
    std::string GetVersion() override;
    bool IsDisconnected() override { return !m_bOpened; }
    bool IsBusy() override { return m_token.HeldByOther() || PaymentCashInOpen(); }

    // Note value (tenths) to note index 0..6; any other value is index 0.
    static int GetNoteIndex(std::uint32_t value);
    // Denomination in whole units to bill-list index 0..5; any other value is index 0.
    static int GetBillListIndex(std::uint32_t wholeUnits);
    // The cash box number of an identification record: characters 0..3 and 6..10 read as a decimal.
    static std::int32_t CashBoxNumber(const bnr::ModuleIdentification& identification);

    // The callbacks given to bnr_Open.
    static void operationCompleteOccured(std::int32_t identificationId, std::int32_t operationId, std::int32_t result,
                                         std::int32_t extendedResult, void* data);
    static void statusOccured(std::int32_t status, std::int32_t result, std::int32_t extendedResult, void* data);
    static void intermediateOccured(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

private:
    enum class BillList { Sales, AddValue, All };
    enum class CashInOutcome { Refused, NoCompletion, Failed, Done };

    explicit CBNA6(Options options);

    void Trace(const std::string& text, int line) const;
    BnaCommandOutcome Busy(const char* operation) const;
    // A command: arms the wait for its operation, calls the library, waits up to `limit`.
    bool Await(std::int32_t operation, std::int32_t (*call)(), std::chrono::milliseconds limit);
    // The same, tracing `success` or `timeout`.
    bool Await(std::int32_t operation, std::int32_t (*call)(), std::chrono::milliseconds limit, const char* success,
               const char* timeout);
    // A cash-in start or end: the call must accept (> 0), then its completion must carry result 0.
    CashInOutcome AwaitCashIn(std::int32_t operation, std::int32_t (*call)());
    // A rollback: true when the payback amount was announced in time.
    bool AwaitPayback();
    bool PaymentCashInOpen() const { return m_bCashInStarted || m_bPaymentActive; }

    void OnOperationComplete(std::int32_t identificationId, std::int32_t operationId, std::int32_t result,
                             std::int32_t extendedResult, const void* data);
    void OnStatus(std::int32_t status, std::int32_t result, std::int32_t extendedResult, const void* data);
    void InsertionThread();

    void ReadBillLists();
    void TraceDenominations();
    void CheckSystemConfiguration();
    void CloseOpenTransaction();
    bool ReadTransactionStatus();
    void EnableDenominations(BillList list);
    void CheckCashBox();
    bool ResetNow();
    void CountNote(std::uint32_t amount);
    void ZeroNoteCount();
    std::array<std::uint32_t, kNotes> NoteCounts();

    const Options m_options;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
    CBnrLibrary m_library;

    std::atomic<IBnaResp*> m_pBnaResp{nullptr};
    std::atomic<IRororoduzDriverOwner*> m_pPeriph{nullptr};

    CBnaCommandToken m_token;
    CBnaCompletionWait m_completion;
    CBnaCompletionWait m_payback;
    platform::Event m_hOpenEscrowEvent{platform::Event::ResetMode::Manual};
    std::thread m_insertionThread;
    std::atomic<bool> m_bStopThread{false};

    std::atomic<bool> m_bOpened{false};
    std::atomic<bool> m_bBoxIn{true};
    std::atomic<bool> m_bFirstPolling{true};
    std::atomic<bool> m_bCashInStarted{false};
    std::atomic<bool> m_bPaymentActive{false};
    std::atomic<bool> m_bStopInsertion{false};
    std::atomic<bool> m_bMaintenanceMode{false};
    std::atomic<bool> m_bMaintCashInOn{false};
    std::atomic<bool> m_bPaybackPending{false};
    std::atomic<bool> m_bFirmwareUpdateOk{false};
    std::atomic<std::uint32_t> m_PaybackAmount{0};

    std::mutex m_countsMutex;
    std::array<std::uint32_t, kNotes> m_NoteCount{};
    std::array<bool, kNotes> m_SalesBills{};
    std::array<bool, kNotes> m_AddValueBills{};
    bnr::TransactionStatus m_TransactionStatus{};
};
