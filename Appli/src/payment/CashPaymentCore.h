#pragma once
// What the two cash payments share: their links to the owner, the
// transaction and the trace, the data of one payment, the claim receipt, the
// commands and events both send, the steps both take alike (the end of the
// payment phase and of the payback, the return action, the failed
// acceptance, the cash service's reports), and what both let tests and
// traces observe. Each payment derives from it and adds its own states and
// handlers.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/payment/CashPaymentLinks.h"
#include "Appli/src/payment/CashPaymentScreens.h"
#include "Appli/src/payment/InsertionSafeguard.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;

class CashPaymentCore : public ISubAutomaton {
public:
    enum EPayStatus : std::int16_t { PAYMENT_NOT_PERFORMED = 0, PAYMENT_DONE = 1, PAYMENT_FAILED = 2 };
    enum ERefundStatus : std::int16_t { REFUND_NOT_PERFORMED = 0, REFUND_PERFORMED = 1, REFUND_FAILED = 2 };
    static constexpr std::int32_t kMaxBanknoteInsertion = 15;

    // The application may be null; the transaction and the hold queue are required.
    struct Ports {
        ICashPaymentApplication* application = nullptr;
        CTransactionInfo* transaction = nullptr;
        EventHoldQueue* holdQueue = nullptr;
        IAutomatonTrace* trace = nullptr;
        CashPaymentClock clock;  // platform::TickCount when empty
        std::uint16_t sourceId = 0;
    };

    CashPaymentCore(const CashPaymentCore&) = delete;
    CashPaymentCore& operator=(const CashPaymentCore&) = delete;

    bool IsActiveTransaction() final { return m_states.current != m_idleState; }

    // Prints the claim receipt; true when printed.
    bool PrintClaim();

    // Observed by tests and traces.
    int GetState() const { return m_states.current; }
    std::int32_t GetRemainingAmount() const { return m_remainingAmount; }
    std::int32_t GetClaimAmount() const { return m_claimAmount; }
    std::int16_t GetStatusPay() const { return m_statusPay; }
    std::int16_t GetStatusRefund() const { return m_statusRefund; }
    std::int32_t GetScreenErrorState() const { return m_screenErrorState; }
    std::int32_t GetCoinCount() const { return m_nbCoinsPerTx; }
    std::int32_t GetBanknoteCount() const { return m_nbBillsPerTx; }
    std::int32_t GetMaxBanknoteInsertion() const { return m_maxBanknoteInsertion; }
    bool IsTransactionCancelled() const { return m_transactionCancelled; }

protected:
    CashPaymentCore(Ports ports, std::int32_t idleState);
    ~CashPaymentCore() override;

    // The payment's error screen of m_screenErrorState.
    virtual void DisplayErrorScreen(bool withReturn, bool voice) = 0;
    // Stops the payment's timer and clears the data of one payment.
    virtual void InitPaymentData() = 0;
    // The cash service's report of the payment, and its answer to the acceptance.
    virtual void TreatPaymentReport(const CKIVEvent& event) = 0;
    virtual int TreatAcceptAnswer(const CKIVEvent& event) = 0;

    void Line(int level, const std::string& text);
    int GoTo(int state);
    // Runs the entries while the result asks for the next state.
    template <class Owner, int States>
    static int RunEntries(Owner& owner, const CAutomatonTable<Owner, States>& table, const AutomatonStates& states,
                          int result) {
        while (result == AUTOMATON_NEXT_STATE) {
            const auto entry = table.GetEntry(states.next);
            if (entry == nullptr) break;
            result = (owner.*entry)();
        }
        return result;
    }
    // Ends the holding of the events that came before the payment and hands them to `forward`; the last result.
    template <class Forward>
    int ReleaseHeld(Forward forward) {
        ReleaseHolding();
        int result = AUTOMATON_OK;
        CKIVEvent held;
        while (TakeHeld(held)) result = forward(held);
        return result;
    }
    // An event of this automaton to the owner.
    void Send(std::int16_t userType, std::int16_t status);
    void StopTimer(std::uint16_t id);
    int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds);
    // Keeps the components both payments use, as Activate resolved them, and traces each missing one
    // under `name`; AUTOMATON_FAILED when one is missing.
    int TakeComponents(const char* name, bool mmi, ICashPaymentCash* cash, ICashClaimReceipts* receipts,
                       IAlarmManager* alarmManager);
    // A new claim receipt for a new payment; none without a receipt printer service.
    void NewClaimReceipt();
    // The claim of what is still owed: into the transaction information and the receipt.
    void RecordClaim(std::int32_t owed, bool receiptAction = true);
    // Clears the data both payments keep for one payment.
    void ClearPaymentData();
    // A valid insertion's money type: the first one of the payment, and whether all are of that type.
    void NoteMoneyType(std::int32_t type, std::int32_t paid);
    // Counts a coin or a banknote insertion.
    void CountInsertion();
    // A token dispenser fault: the error screen, the payment's `timer` stopped, and during the
    // acceptance the payback (`paybackState`).
    int DispenserFault(bool distributionBegun, bool acceptance, std::uint16_t timer, int paybackState);
    // The payment's status after an alarm that ended the acceptance: not performed when it was denied.
    void AlarmPayStatus(bool denied);
    // The cancel or the abort of the transaction: back to idle with the payment's `timer` stopped and its
    // data cleared, the `lines` traced, the owner told (`userType`), and for the abort the error screen.
    int EndTransaction(std::uint16_t timer, std::int16_t userType, std::initializer_list<const char*> lines,
                       bool errorScreen);
    bool MoneyInserted() const { return m_remainingAmount != m_requestedPrice; }
    // The end of the payment phase, `entry` naming it in the trace: back to idle with the payment's `timer`
    // stopped, and the owner told of the switch to another means of payment or of the end (`payEnd`).
    int EndPaymentPhase(std::uint16_t timer, const char* entry, std::int16_t payEnd);
    // The end of the payback: back to idle with the payment's `timer` stopped, the `lines` traced, the data
    // cleared and the owner told with the refund status.
    int EndPayback(std::uint16_t timer, std::initializer_list<std::string> lines);
    // The return action: the cancel state once the transaction is cancelled, otherwise what `next` answers
    // for the current state, kStay to take no step.
    static constexpr int kStay = -1;
    template <class Next>
    int ReturnAction(int cancelState, Next next) {
        return ReturnTo(m_transactionCancelled ? cancelState : next(m_states.current));
    }
    // A failed acceptance: the payback of what was inserted, or the incident screen.
    int AcceptanceFailed(int paybackState);
    // The cash service's report and its answer to the acceptance, taken alike in the payment phase;
    // false for any other event.
    bool TreatAcceptanceEnd(const CKIVEvent& event, int& result);
    // The payback's report of what it returned: the counts and the amount into the transaction, the
    // amount kept as returned so far.
    struct PaybackReport {
        std::uint32_t asked = 0;
        std::uint32_t returned = 0;
        bool hasReturned = false;
        std::string Text() const;
    };
    PaybackReport TakePaybackReport(const CKIVEvent& event);

    static constexpr const char* kAlarmSequenceGoesOn =
        "In TreatAllAlarmAll(): In this state(cf. arg), the sequence musn't be interrupted .";

    Ports m_ports;
    ICashPaymentApplication* m_app;
    CTransactionInfo& m_tx;
    AutomatonStates m_states;
    InsertionSafeguard m_safeguard;
    std::unique_ptr<ICashClaimReceipt> m_receipt;

    // One payment (cleared by ClearPaymentData).
    std::int32_t m_requestedPrice = 0;
    std::int32_t m_remainingAmount = 0;
    std::int32_t m_refundAmount = 0;
    // What the payback returned so far: a claim is what is still owed.
    std::int32_t m_paybackReturned = 0;
    std::int16_t m_statusRefund = REFUND_NOT_PERFORMED;
    bool m_isChangeGivingPossible = false;
    bool m_payInProgress = false;
    bool m_payDenied = false;
    bool m_switchPayMean = false;
    std::int16_t m_selectedPayMean = 0;
    bool m_paybackRequested = false;
    std::int16_t m_statusPay = PAYMENT_NOT_PERFORMED;
    bool m_transactionCancelled = false;
    std::int32_t m_claimAmount = 0;
    bool m_claimActionAdded = false;
    bool m_coinInserted = false;
    bool m_isallreadycliced = false;
    std::int32_t m_nbCoinsPerTx = 0;
    std::int32_t m_nbBillsPerTx = 0;

    // Kept across payments.
    bool m_playPaymentVoice = true;
    bool m_pfirstvalid = false;
    bool m_isMoneyBack = false;
    std::int32_t m_firstMoneyType = 0;
    bool m_sameMoneyType = false;
    std::int32_t m_screenErrorState = RORORODUZ_SCREEN_ERROR_STATE_MAX;
    std::int32_t m_maxCoinInsertion = 0;
    std::int32_t m_maxBanknoteInsertion = kMaxBanknoteInsertion;

private:
    int ReturnTo(int state);
    void ReleaseHolding();
    bool TakeHeld(CKIVEvent& held);

    EventHoldQueue& m_hold;
    std::int32_t m_idleState;
    ICashPaymentCash* m_cash = nullptr;
    ICashClaimReceipts* m_receipts = nullptr;
};
