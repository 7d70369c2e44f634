#pragma once
// The cash payment sub-automaton of a sale: it takes coins and banknotes
// through the cash service until the price is paid, gives the change and the
// price of undelivered tickets back, keeps the money, and records a claim
// when money cannot be returned. A facade over the insertion safeguard, the
// alarm classification and the screens, on the core it shares with the
// add-value payment; everything runs on the application
// component's thread.
#include <cstdint>
#include <memory>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/payment/CashPaymentCore.h"
#include "Appli/src/payment/CashPaymentLinks.h"
#include "Appli/src/payment/CashPaymentScreens.h"
#include "Appli/src/payment/ICashPaymentDenial.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;
class SaleJournal;
enum class JournalWrite;

class CRororoduzPayment : public ICashPaymentDenial, public CashPaymentCore {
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

    int Activate() override;
    int StartPayment() override;
    int StartRefund() override;
    int StartPayback() override;
    int StartRefundDeposit() override;
    int ForwardEvent(const CKIVEvent& event) override;
    int SetNewMode(EMode mode) override;

    // The sales deny the payment themselves.
    void SetPayDenied(bool denied) override;
    void SetDenyPaymentBySalesOnTokenMedia(bool denied) override;
    bool IsPayDenied() const { return m_payDenied; }
    bool IsPaymentDeniedBySalesOnTokenMedia() const { return m_paymentDeniedBySalesOnTokenMedia; }

    bool IsDistributionBegin() const { return m_screens.IsDistributionBegin(); }
    bool IsDistributionSuccessfull() const { return m_screens.IsDistributionSuccessfull(); }
    // Observed by tests and traces.
    std::int32_t GetRequestedPrice() const { return m_requestedPrice; }
    std::int32_t GetRefundAmount() const { return m_refundAmount; }
    std::int32_t GetMaxCoinInsertion() const { return m_maxCoinInsertion; }
    int GetLastScreen() const { return m_screens.LastScreen(); }

private:
    using Table = CAutomatonTable<CRororoduzPayment, kStateCount>;
    void BuildTable();
    void TicketLine(int level, const std::string& text);
    int Run(int result);
    void InitPaymentData() override;
    void ArmTimer(std::uint16_t id, std::int32_t delayMs);
    CashScreenFacts Facts() const;
    void DisplayScreen(int screen, bool withReturn, bool voice);
    int DisplayScreenResult(int screen, bool withReturn, bool voice);
    void DisplayErrorScreen(bool withReturn, bool voice) override;
    void DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice);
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
    int TreatAcceptAnswer(const CKIVEvent& event) override;
    void TreatPaymentReport(const CKIVEvent& event) override;
    int TreatNewRefund(const CKIVEvent& event);
    int TreatEncash(const CKIVEvent& event);
    int TreatRefundDeposit(const CKIVEvent& event);
    int TreatPayback(const CKIVEvent& event);
    void TreatRefundingDone(const CKIVEvent& event, bool ticketTrace);
    int ReturnNext();
    int ScreenTimerNext();

    Links m_links;
    Table m_table;
    CashPaymentComponents m_c;
    CashPaymentScreens m_screens;

    // One payment (cleared by InitPaymentData), beside the core's.
    // What the refund returned so far: a claim is what is still owed.
    std::int32_t m_refundReturned = 0;
    bool m_refundRequested = false;
    bool m_encashRequested = false;
    bool m_paybackOnly = false;

    // Kept across InitPaymentData.
    bool m_paymentDeniedBySalesOnTokenMedia = false;
    bool m_waitPaymentReport = false;
    bool m_cancelPaymentInProgress = false;
};
