#pragma once
// The cash payment of an add-value sale: it takes coins and banknotes through
// the cash service until the passenger confirms the amount with the add-value
// action, gives the money back on a cancel, a time-out, a limit or an
// incident, keeps it once the card was written and gives it back when the
// card was not, and prints a claim when the money can be neither kept nor
// given back. No change is ever paid out. A facade over the insertion
// safeguard, the alarm classification and the screens, on the core it shares
// with the token sale's payment; everything runs on
// the application component's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/payment/AddValuePaymentScreens.h"
#include "Appli/src/payment/CashPaymentCore.h"
#include "Appli/src/payment/CashPaymentLinks.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;
class ISalesServitude;

// The components, as resolved by Activate; a null one is absent.
struct AddValuePaymentComponents {
    IAddValuePaymentScreens* mmi = nullptr;
    ICashPaymentCash* cash = nullptr;
    ICashClaimReceipts* receipts = nullptr;
    IAlarmManager* alarmManager = nullptr;
    ISalesServitude* servitude = nullptr;
    // The parameters component exists (the insertion limits are checked only then).
    bool parameters = false;
};

class CAddValueRororoduzPayment : public CashPaymentCore {
public:
    enum EState : std::int32_t {
        STATE_ADDVALUE_RORORODUZ_PAYMENT_START = 0,
        STATE_ADDVALUE_RORORODUZ_PAYMENT_END = 1,
        STATE_RORORODUZ_REFUND_START = 2,
        STATE_RORORODUZ_REFUND_END = 3,
        STATE_RORORODUZ_PAYBACK_START = 4,
        STATE_RORORODUZ_PAYBACK_END = 5,
        STATE_IDLE = 6,
        STATE_RORORODUZ_CLAIM = 7,
        STATE_CANCEL_TRANSACTION = 8,
        STATE_ABORT_TRANSACTION = 9,
        kStateCount = 10,
    };
    enum ETimer : std::uint16_t { ADDVALUE_PAYMENT_TIMER = 21, ADDVALUE_DISPLAY_TIMER = 22 };

    // Every link may be null: the payment then has no owner, no components,
    // the process-wide transaction information and hold queue, and the
    // programs' monotonic clock.
    struct Links {
        ICashPaymentApplication* application = nullptr;
        std::function<AddValuePaymentComponents()> resolve;
        CTransactionInfo* transaction = nullptr;  // required
        EventHoldQueue* holdQueue = nullptr;      // required
        IAutomatonTrace* trace = nullptr;
        CashPaymentClock clock;
        std::uint16_t sourceId = 0;
    };

    explicit CAddValueRororoduzPayment(Links links);
    ~CAddValueRororoduzPayment() override;

    int Activate() override;
    int StartPayment() override;
    int StartRefund() override;
    int StartPayback() override;
    int ForwardEvent(const CKIVEvent& event) override;
    int SetNewMode(EMode mode) override;

    bool IsDistributionBegin() const;
    bool IsDistributionSuccessfull() const { return true; }
    // Observed by tests and traces.
    std::int32_t GetPaymentAmount() const { return m_requestedPrice; }
    bool IsLimitReached() const { return m_COIN_BNA_LIMIT; }
    bool IsWaitingForConfirmation() const { return m_waitingForConfirmation; }
    int GetLastScreen() const { return m_screens.LastScreen(); }

private:
    using Table = CAutomatonTable<CAddValueRororoduzPayment, kStateCount>;
    void BuildTable();
    int Run(int result);
    void InitPaymentData() override;
    void ArmTimer(std::uint16_t id, std::int32_t delayMs);
    AddValueScreenFacts Facts() const;
    int DisplayScreen(int screen, bool withReturn, bool voice);
    void DisplayErrorScreen(bool withReturn, bool voice) override;
    void DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice);
    // The passenger's cancel, or the cash service's user time-out.
    int Cancel(bool timeout);
    int AddValueAction();
    int ReturnAction();
    void CheckLimits();

    // Entries.
    int BeginAddValueRororoduzPayment_Start();
    int BeginAddValueRororoduzPayment_End();
    int BeginRororoduzRefund_Start();
    int BeginRororoduzRefund_End();
    int BeginRororoduzPayback_Start();
    int BeginRororoduzPayback_End();
    int BeginRororoduzClaim();
    int BeginCancelTransaction();
    int BeginAbortTransaction();

    // Handlers.
    int TreatAllMMIAll(const CKIVEvent& event);
    int TreatAllRororoduzAll(const CKIVEvent& event);
    int TreatAllReceiptPrinterAll(const CKIVEvent& event);
    int TreatAllAlarmAll(const CKIVEvent& event);
    int TreatAllDispenserAll(const CKIVEvent& event);
    int TreatAllSelfTimer(const CKIVEvent& event);
    // Cash events by state.
    int TreatPaymentStart(const CKIVEvent& event);
    int TreatCoinInsertion(const CKIVEvent& event);
    int TreatAcceptAnswer(const CKIVEvent& event) override;
    void TreatPaymentReport(const CKIVEvent& event) override;
    int TreatRefundStart(const CKIVEvent& event);
    int TreatPaybackStart(const CKIVEvent& event);

    Links m_links;
    Table m_table;
    AddValuePaymentComponents m_c;
    AddValuePaymentScreens m_screens;

    // One payment (cleared by InitPaymentData), beside the core's.
    bool m_Click_AddValueEnd = false;
    bool m_COIN_BNA_LIMIT = false;
    bool m_addValueActionTaken = false;
    bool m_waitingForConfirmation = false;
    std::int32_t m_cardBalance = 0;

    // Kept across InitPaymentData.
    bool m_isTransactionCancelledByMachine = false;
    bool m_banknoteRefused = false;
};
