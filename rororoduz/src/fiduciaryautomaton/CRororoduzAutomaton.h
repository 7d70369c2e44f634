#pragma once
// The state machine of a payment, on its own thread. The peripheral's command
// handlers post requests (start, change of amount, encash, payback, refund,
// prepare refund, payment means); the coin, banknote and QR-code automatons
// run the devices, and their answers come back through the peripheral as
// results. Every step is reported to the peripheral through IFidAutoResp,
// under the state lock. It also starts and stops the delivery automaton.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "rororoduz/src/CThreadAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/FidAutoNotification.h"
#include "rororoduz/src/IAutomaton.h"

class CBNAAutomaton;
class CCHSAutomaton;
class CDebugTracelog;
class CQRCODEAutomaton;
class CRororoduzCardAutomaton;
class IFidAutoResp;

class CRororoduzAutomaton : public CThreadAutomaton, public IAutomaton {
public:
    enum EState : std::uint32_t {
        RORORODUZ_AUTO_IDLE = 0,
        RORORODUZ_AUTO_TRANSACTION_START = 1,
        RORORODUZ_AUTO_TRANSACTION_RUNNING = 2,
        RORORODUZ_AUTO_IDLE_WITH_MONEY = 3,
        RORORODUZ_AUTO_ENCASH = 5,
        RORORODUZ_AUTO_PAYBACK = 6,
        RORORODUZ_AUTO_REFUND = 7,
        RORORODUZ_AUTO_PREPARE_REFUND = 8,
    };
    // Device types of the results (rororoduzPeripheralType).
    enum EDevice : std::uint32_t { kDeviceCoins = 0, kDeviceHoppers = 1, kDeviceNotes = 2, kDeviceQrCode = 3 };
    // Request codes (AUTOMATON_EVENT_USER).
    enum ERequest : std::uint32_t {
        kRequestStart = 0,
        kRequestChange = 1,
        kRequestEncash = 2,
        kRequestPayback = 3,
        kRequestRefund = 4,
        kRequestStatus = 7,
        kRequestPaymentMeans = 8,
        kRequestPrepareRefund = 10,
    };
    // Result ids (AUTOMATON_EVENT_PERIPHERAL).
    enum EResult : std::uint32_t {
        kResultStart = 0,
        kResultEnd = 1,
        kResultMoney = 2,
        kResultEncash = 3,
        kResultPayback = 4,
        kResultRefund = 5,
        kResultPrepareRefund = 6,
        kResultPaymentMeans = 8,
    };
    // Machine events (AUTOMATON_EVENT_MACHINE).
    enum EMachine : std::uint32_t { kMachineStartDecided = 0, kMachineRefundDone = 1, kMachinePrepareDone = 2 };

    CRororoduzAutomaton(IFidAutoResp* resp, CCHSAutomaton* coins, CBNAAutomaton* notes, CQRCODEAutomaton* qrCodes,
                        CRororoduzCardAutomaton* cards, const RororoduzTimings& timings = {},
                        std::string_view tracePrefix = "D://KIV//log//RororoduzAutomaton");
    ~CRororoduzAutomaton() override;

    // Starts its own thread, then the coin, banknote, QR-code and delivery automatons.
    void StartAutomaton() override;
    // Stops its own thread, then the four others in the same order.
    virtual void StopAutomaton();
    void TreatEvent(CAutomatonEvent* event) override;
    void ReleaseEvent(CAutomatonEvent* event) override;

    bool IsIdle() const { return m_CurrentState.load() == RORORODUZ_AUTO_IDLE; }
    EState State() const { return m_CurrentState.load(); }
    // The amount of the running transaction (the amount due when it started or was changed).
    std::uint32_t TransactionAmount() const { return m_TransactionAmount.load(); }
    // Empties the inserted pieces (the maintenance closed the escrow or the acceptor).
    void ClearInsertedPieces();

    // ---- Requests (the peripheral's threads) ----
    void SendStartTransaction(std::uint32_t amount, std::uint32_t timeoutMs, bool useCoins, bool useNotes,
                              bool useQrCode);
    bool SendChangeTransactionParams(std::uint32_t amount, std::uint32_t timeoutMs);
    void SendNoParameterUserEvent(std::uint32_t code);
    // `coinParameter`: the pieces of the first and second coin type; `noteParameter`:
    // the notes from recycler 1 and 2. Null reads as zeros.
    void SendRefund(const std::uint32_t* coinParameter, bool coinsInvolved, const std::uint32_t* noteParameter,
                    bool notesInvolved, std::uint32_t amount);
    void SendPrepareRefund(const std::uint32_t* coinParameter, bool coinsInvolved, const std::uint32_t* noteParameter,
                           bool notesInvolved, std::uint32_t amount);
    void SendGetPaymentMeans(std::uint32_t value);
    void SendStatus(std::uint32_t value);

    // ---- Results (the device automatons' reports, through the peripheral) ----
    void SendCommandResult(std::uint32_t device, std::uint32_t resultId, std::uint32_t error);
    void SendEncashResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount);
    // The maps are copied; null reads as empty.
    void SendPaybackResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount,
                           const RororoduzPieceMap* pieces);
    void SendRefundResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount,
                          const RororoduzPieceMap* pieces);
    void SendPrepareRefundResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount,
                                 const RororoduzPieceMap* pieces);
    void SendMoneyInserted(std::uint32_t device, std::uint32_t amount, bool accepted);
    void SendPaymentMeansChange(std::uint32_t device, std::uint32_t means);

private:
    using Request = PaymentRequest;
    using Result = PaymentResult;
    using Machine = PaymentMachine;
    class EventView;

    // Posting, under the send semaphore.
    void PostRequest(const Request& request);
    void PostResult(const Result& result, const RororoduzPieceMap* pieces);
    void SendResult(const char* operation, const Result& result, const RororoduzPieceMap* pieces);
    void SendValueRequest(const char* operation, std::uint32_t code, std::uint32_t value);
    void SendRororoduzMachineEvent(std::uint32_t code, bool flag, std::uint32_t value = 0);
    void SendRefundRequest(std::uint32_t code, const std::uint32_t* coinParameter, bool coinsInvolved,
                           const std::uint32_t* noteParameter, bool notesInvolved, std::uint32_t amount);

    // Notifications, filled and delivered under the state lock.
    void Notify(std::uint32_t code, std::uint32_t result = 0, std::uint32_t amount = 0, std::uint32_t extra = 0);
    // A notification of `code` filled by `fill` under m_csState, delivered after it is released.
    void NotifyFromState(std::uint32_t code, const std::function<void(FidAutoNotification&)>& fill);
    // Hands a built notification to the peripheral; called with no lock of the automaton held.
    void Deliver(FidAutoNotification& notification);
    void NotifyPayback();
    void NotifyRefund(std::uint32_t code);
    void UpdatePaymentMeansForAnAmount(std::uint32_t amount, bool inTransaction);
    // Holds a payment-means request until the transaction has started and run.
    void DeferPaymentMeans(std::uint32_t value);

    // State handlers (transaction states here, settlement states in the settlement file).
    void TreatIDLEState(const EventView& event);
    void TreatTransactionStartState(const EventView& event);
    void TreatTransactionRunningState(const EventView& event);
    void TreatIDLEWithMoneyState(const EventView& event);
    void TreatEncashState(const EventView& event);
    void TreatPaybackState(const EventView& event);
    void TreatRefundState(const EventView& event);
    void TreatPrepareRefundState(const EventView& event);
    void TreatRefundStates(const EventView& event, bool prepare);

    // Transaction steps.
    void StartTransaction(const Request& request);
    void OnStartAnswer(const Result& result);
    void OnMoneyInserted(std::uint32_t device, std::uint32_t amount);
    void OnMoneyRejected(std::uint32_t device, std::uint32_t amount);
    bool ForceTransactionToStop(const EventView& event) const;
    void StopTransaction(const EventView& event);
    void EndTransaction();
    void DisableEventSenderPeripheral(std::uint32_t device);
    bool OtherDeviceAvailable(std::uint32_t device) const;
    void ArmTransactionTimer(std::uint32_t timeoutMs);
    void KillTransactionTimer();
    void TraceRunningStateLine(const EventView& event);

    // Settlement steps.
    void StartEncash(const char* state);
    void StartPayback(const char* state);
    void StartRefund(const Request& request, bool prepare, const char* state, const char* remainingText);
    void OnPaybackEnded(const Result& result, const RororoduzPieceMap* pieces);
    void OnRefundResult(const Result& result, const RororoduzPieceMap* pieces, bool prepare);
    void AnswerChangeRefused(const char* state);

    void SetState(EState state);
    void Trace(std::string_view text, int line);
    void TraceF(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::atomic<EState> m_CurrentState{RORORODUZ_AUTO_IDLE};
    bool m_bFirstStartAnswer = false;
    // The amounts and pieces while money is booked. Never held across a call out of the
    // automaton: a notification is built under it and delivered after it is released.
    mutable std::recursive_mutex m_csState;
    IFidAutoResp* const m_pResp;
    CCHSAutomaton* const m_pCHSAutomaton;
    CRororoduzCardAutomaton* const m_pCardAutomaton;
    CBNAAutomaton* const m_pBNAAutomaton;
    CQRCODEAutomaton* const m_pQRCODEAutomaton;

    std::atomic<std::uint32_t> m_TransactionAmount{0};
    std::atomic<std::uint32_t> m_ulAmountInserted{0};
    std::uint32_t m_ulTimeout = 0;
    bool m_bBNAAvailable = true;
    bool m_bCHSAvailable = true;
    bool m_bQRCODEAvailable = true;
    std::uintptr_t m_ulTransactionTimer = 0;
    bool m_bTimeoutPending = false;                     // the timer ran out before the transaction ran
    bool m_bStopSent = false;                           // the end commands of this transaction are out
    std::vector<std::uint32_t> m_DeferredPaymentMeans;  // one per request held back; under m_csState
    RororoduzInsertedPieceMap m_InsertedPieces;         // under m_csState
    bool m_bCoinMoney = false;
    bool m_bBanknoteMoney = false;
    bool m_bQrMoney = false;
    bool m_bPendingChangeResult = false;

    std::uint32_t m_ulRemainingRefund = 0;
    bool m_bCoinRefundOk = false;
    bool m_bBanknoteRefundOk = false;
    bool m_bCoinRefundDone = false;
    bool m_bBanknoteRefundDone = false;
    RororoduzPieceMap m_RefundedPieces;

    std::uint32_t m_ulEncashTotal = 0;
    bool m_bEncashError = false;
    bool m_bPaybackOk = false;
    std::uint32_t m_ulPaidBack = 0;
    std::uint32_t m_ulToPayBack = 0;
    std::unique_ptr<RororoduzPieceMap> m_pCoinPaybackPieces;
    std::unique_ptr<RororoduzPieceMap> m_pBanknotePaybackPieces;

    std::unique_ptr<CDebugTracelog> m_pTraceLog;
    std::binary_semaphore m_hSendSemaphore{1};
};
