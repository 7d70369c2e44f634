#pragma once
// The cash payment sub-automaton of a sale: it takes coins and banknotes
// through the cash service until the price is paid, gives the change and the
// price of undelivered tickets back, keeps the money, and records a claim
// when money cannot be returned. A facade over the insertion safeguard, the
// alarm classification and the screens; everything runs on the application
// component's thread.
#include <cstdint>
#include <memory>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/payment/CashPaymentLinks.h"
#include "Appli/src/payment/CashPaymentScreens.h"
#include "Appli/src/payment/ICashPaymentDenial.h"
#include "Appli/src/payment/InsertionSafeguard.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;
class SaleJournal;
enum class JournalWrite;

class CRororoduzPayment : public ISubAutomaton, public ICashPaymentDenial {
public:
    // The states; 2, 5, 15 and 16 are reserved.
    enum EState : std::int32_t {
        STATE_RORORODUZ_PAYMENT_START = 0,
        STATE_RORORODUZ_PAYMENT_END = 1,
        STATE_RORORODUZ_REFUND_END = 3,
        STATE_RORORODUZ_REFUND_DEPOSIT = 4,
        STATE_RORORODUZ_PAYBACK_START = 6,
        STATE_RORORODUZ_PAYBACK_END = 7,
        STATE_IDLE = 8,
        STATE_RORORODUZ_CLAIM = 9,
        STATE_CANCEL_TRANSACTION = 10,
        STATE_ABORT_TRANSACTION = 11,
        STATE_RORORODUZ_ADDVALUE_CONFIRM = 12,
        STATE_RORORODUZ_NEWREFUND_START = 13,
        STATE_RORORODUZ_ENCASH = 14,
        kStateCount = 17,
    };
    enum EPayStatus : std::int16_t { PAYMENT_NOT_PERFORMED = 0, PAYMENT_DONE = 1, PAYMENT_FAILED = 2 };
    enum ERefundStatus : std::int16_t { REFUND_NOT_PERFORMED = 0, REFUND_PERFORMED = 1, REFUND_FAILED = 2 };
    enum ETimer : std::uint16_t { RORORODUZ_PAYMENT_TIME_OUT_TIMER = 2, RORORODUZ_SCREEN_TIMER = 13 };
    static constexpr std::int32_t kDefaultMaxCoinInsertion = 24;
    static constexpr std::int32_t kDefaultMaxBanknoteInsertion = 15;

    // Every link may be null: the payment then has no owner, no components,
    // the process-wide transaction information and hold queue, and the
    // programs' monotonic clock.
    struct Links {
        ICashPaymentApplication* application = nullptr;
        // Resolves the components at Activate.
        std::function<CashPaymentComponents()> resolve;
        CTransactionInfo* transaction = nullptr;  // required
        EventHoldQueue* holdQueue = nullptr;      // required
        IAutomatonTrace* trace = nullptr;
        IAutomatonTrace* ticketTrace = nullptr;
        // The journal of the sale in progress; may be null.
        SaleJournal* journal = nullptr;
        CashPaymentClock clock;
        std::uint16_t sourceId = 0;
    };

    explicit CRororoduzPayment(Links links);
    ~CRororoduzPayment() override;
    CRororoduzPayment(const CRororoduzPayment&) = delete;
    CRororoduzPayment& operator=(const CRororoduzPayment&) = delete;

    int Activate() override;
    int StartPayment() override;
    int StartRefund() override;
    int StartPayback() override;
    int StartRefundDeposit() override;
    int ForwardEvent(const CKIVEvent& event) override;
    bool IsActiveTransaction() override;
    int SetNewMode(EMode mode) override;

    // The sales deny the payment themselves.
    void SetPayDenied(bool denied) override;
    void SetDenyPaymentBySalesOnTokenMedia(bool denied) override;
    bool IsPayDenied() const { return m_payDenied; }
    bool IsPaymentDeniedBySalesOnTokenMedia() const { return m_paymentDeniedBySalesOnTokenMedia; }

    bool IsDistributionBegin() const { return m_screens.IsDistributionBegin(); }
    bool IsDistributionSuccessfull() const { return m_screens.IsDistributionSuccessfull(); }
    // Prints the claim receipt; true when printed.
    bool PrintClaim();

    // Observed by tests and traces.
    int GetState() const { return m_states.current; }
    std::int32_t GetRemainingAmount() const { return m_remainingAmount; }
    std::int32_t GetRequestedPrice() const { return m_requestedPrice; }
    std::int32_t GetRefundAmount() const { return m_refundAmount; }
    std::int32_t GetClaimAmount() const { return m_claimAmount; }
    std::int16_t GetStatusPay() const { return m_statusPay; }
    std::int16_t GetStatusRefund() const { return m_statusRefund; }
    std::int32_t GetScreenErrorState() const { return m_screenErrorState; }
    std::int32_t GetCoinCount() const { return m_nbCoinsPerTx; }
    std::int32_t GetBanknoteCount() const { return m_nbBillsPerTx; }
    std::int32_t GetMaxCoinInsertion() const { return m_maxCoinInsertion; }
    std::int32_t GetMaxBanknoteInsertion() const { return m_maxBanknoteInsertion; }
    bool IsTransactionCancelled() const { return m_transactionCancelled; }
    int GetLastScreen() const { return m_screens.LastScreen(); }

private:
    using Table = CAutomatonTable<CRororoduzPayment, kStateCount>;
    void BuildTable();
    void Line(int level, const std::string& text);
    void TicketLine(int level, const std::string& text);
    int Run(int result);
    int GoTo(int state);
    void Send(std::int16_t userType, std::int16_t status);
    void InitPaymentData();
    void ArmTimer(std::uint16_t id, std::int32_t delayMs);
    void StopTimer(std::uint16_t id);
    CashScreenFacts Facts() const;
    void DisplayScreen(int screen, bool withReturn, bool voice);
    int DisplayScreenResult(int screen, bool withReturn, bool voice);
    void DisplayErrorScreen(bool withReturn, bool voice);
    void DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice);
    bool MoneyInserted() const { return m_remainingAmount != m_requestedPrice; }
    void NewClaimReceipt();
    // The claim of what is still owed: into the transaction information and the receipt.
    void RecordClaim(std::int32_t owed, bool receiptAction = true);
    int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds);
    // A journal write of the sale; a failed one is traced.
    void Journalled(JournalWrite written, const char* what);
    // The passenger's cancel, from the user interface or the card reader.
    int Cancel(bool fromReader);

    // Entries.
    int BeginRororoduzPayment_Start();
    int BeginRororoduzPayment_End();
    int BeginRororoduzRefund_End();
    int BeginRororoduzRefundDeposit_Start();
    int BeginRororoduzPayback_Start();
    int BeginRororoduzPayback_End();
    int BeginRororoduzClaim();
    int BeginCancelTransaction();
    int BeginAbortTransaction();
    int BeginRororoduzAddValueConfirm();
    int BeginRororoduzNewRefund_Start();
    int BeginRororoduzEncash_Start();
    int NewRefundSend();
    int PaybackStep();

    // Handlers.
    int TreatAllMMIAll(const CKIVEvent& event);
    int TreatAllRororoduzAll(const CKIVEvent& event);
    int TreatAllReceiptPrinterAll(const CKIVEvent& event);
    int TreatAllAlarmAll(const CKIVEvent& event);
    int TreatAllReaderAll(const CKIVEvent& event);
    int TreatAllSelfTimer(const CKIVEvent& event);
    // Cash events by state.
    int TreatAcceptance(const CKIVEvent& event, bool& ended);
    int TreatCoinInsertion(const CKIVEvent& event, bool& ended);
    int TreatAcceptAnswer(const CKIVEvent& event);
    void TreatPaymentReport(const CKIVEvent& event);
    int TreatNewRefund(const CKIVEvent& event);
    int TreatEncash(const CKIVEvent& event);
    int TreatRefundDeposit(const CKIVEvent& event);
    int TreatPayback(const CKIVEvent& event);
    void TreatRefundingDone(const CKIVEvent& event, bool ticketTrace);
    int ReturnNext();
    int ScreenTimerNext();

    Links m_links;
    ICashPaymentApplication* m_app;
    CTransactionInfo& m_tx;
    EventHoldQueue& m_hold;
    Table m_table;
    AutomatonStates m_states{STATE_IDLE, STATE_IDLE};
    CashPaymentComponents m_c;
    CashPaymentScreens m_screens;
    InsertionSafeguard m_safeguard;
    std::unique_ptr<ICashClaimReceipt> m_receipt;

    // One payment (cleared by InitPaymentData).
    std::int32_t m_requestedPrice = 0;
    std::int32_t m_remainingAmount = 0;
    std::int32_t m_refundAmount = 0;
    // What the refund and the payback returned so far: a claim is what is still owed.
    std::int32_t m_refundReturned = 0;
    std::int32_t m_paybackReturned = 0;
    std::int16_t m_statusRefund = REFUND_NOT_PERFORMED;
    bool m_isChangeGivingPossible = false;
    bool m_payInProgress = false;
    bool m_payDenied = false;
    bool m_switchPayMean = false;
    std::int16_t m_selectedPayMean = 0;
    bool m_refundRequested = false;
    bool m_paybackRequested = false;
    bool m_encashRequested = false;
    std::int16_t m_statusPay = PAYMENT_NOT_PERFORMED;
    bool m_transactionCancelled = false;
    bool m_paybackOnly = false;
    std::int32_t m_claimAmount = 0;
    bool m_claimActionAdded = false;
    bool m_coinInserted = false;
    bool m_isallreadycliced = false;
    std::int32_t m_nbCoinsPerTx = 0;
    std::int32_t m_nbBillsPerTx = 0;

    // Kept across InitPaymentData.
    bool m_paymentDeniedBySalesOnTokenMedia = false;
    bool m_playPaymentVoice = true;
    bool m_pfirstvalid = false;
    bool m_isMoneyBack = false;
    std::int32_t m_firstMoneyType = 0;
    bool m_sameMoneyType = false;
    std::int32_t m_screenErrorState = RORORODUZ_SCREEN_ERROR_STATE_MAX;
    std::int32_t m_maxCoinInsertion = kDefaultMaxCoinInsertion;
    std::int32_t m_maxBanknoteInsertion = kDefaultMaxBanknoteInsertion;
    bool m_waitPaymentReport = false;
    bool m_cancelPaymentInProgress = false;
};
