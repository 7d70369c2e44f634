/*
 * Drives a table of states whose entries hand the real work to sub-automatons kept in eight slots.
 * An entry records its state, then starts a slot, arms a timer or names a following state, and its
 * return code says whether that following state must be entered at once. The outcome comes back
 * later as an event, which the Treat methods receive. Entries share the transaction, the active
 * slot, the prepare-card queue and the success flag, so the order in which they reset these
 * matters. Activate has to come before a sale, because the device components are resolved there.
 */
#pragma once
// The passenger-side automaton of the application: it runs one sale from the
// passenger's choice to the end screen through its sale and payment
// sub-automatons, the pre-sales distribution of an agent, the add-value card
// detection, and the cancel and abort paths of these.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/sales/SalesLinks.h"

class CHistories;
class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;
class IFareTicket;
class SaleJournal;
struct SaleJournalToken;
// Declared without its enumerators, so the underlying type is int; the definition has to keep that
// type or the two declarations conflict.
enum class JournalWrite;

// The values are explicit and 13 has no enumerator, so a loop over the numbers meets one index
// without a named state.
enum ESalesState : std::int32_t {
    STATE_SALES_SELECTION_START = 0,
    STATE_SALES_SELECTION_PREPARE_CARD = 1,
    STATE_SALES_SELECTION_RUN_SUB_AUTO = 2,
    STATE_SALES_SELECTION_ERROR = 3,
    STATE_SALES_PAYMENT = 4,
    STATE_SALES_PAYMENT_ERROR = 5,
    STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD = 6,
    STATE_SALES_DISTRIBUTE_START = 7,
    STATE_SALES_DISTRIBUTE = 8,
    STATE_SALES_DISTRIBUTE_END = 9,
    STATE_SALES_REFUND = 10,
    STATE_SALES_PAYBACK = 11,
    STATE_SALES_ERROR_PAYBACK_OR_REFUND = 12,
    STATE_SALES_PRINT_TRANSACTION_RECEIPT = 14,
    STATE_SALES_TRANSACTION_END = 15,
    STATE_SALES_CANCEL = 16,
    STATE_SALES_ABORT = 17,
    STATE_SALES_IDLE = 18,
    STATE_PRESALES_START = 19,
    STATE_PRESALES_PREPARE_CARD = 20,
    STATE_PRESALES_RUN_SUB_AUTO = 21,
    STATE_PRESALES_SELECTION_ERROR = 22,
    STATE_PRESALES_DISTRIBUTION_START = 23,
    STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD = 24,
    STATE_PRESALES_DISTRIBUTION = 25,
    STATE_PRESALES_DISTRIBUTION_END = 26,
    STATE_PRESALES_DISTRIBUTION_ERROR = 27,
    STATE_SALES_TURN_TOKEN_BOX = 28,
    STATE_SALES_REPLACEMENT_START = 29,
    STATE_SALES_REPLACEMENT_RUN_SUB_AUTO = 30,
    STATE_SALES_REPLACEMENT_ERROR = 31,
    STATE_SALES_ENCODE_WAIT_FOR_PREPARE_CARD = 32,
    STATE_SALES_ENCODE_START = 33,
    STATE_SALES_ENCODE = 34,
    STATE_SALES_ENCODE_END = 35,
    STATE_SALES_REFUND_DEPOSIT = 36,
    STATE_PRESALES_TURN_TOKEN_BOX = 37,
    STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD = 38,
    STATE_SALES_ADDVALUE_DISTRIBUTION = 39,
    STATE_ADDVALUE_REFUND = 40,
    STATE_ADDVALUE_PAYMENT = 41,
    STATE_ADDVALUE_PAYMENT_ERROR = 42,
    STATE_ADDVALUE_TRANSACTION_END = 43,
    STATE_ADDVALUE_PAYBACK = 44,
    STATE_ADDVALUE_CARD_ERROR = 45,
    // Sizes the state table: the highest state is 45, so 46 entries cover indexes 0 to 45. A new
    // state numbered 46 or above needs this raised with it.
    kSalesStateCount = 46,
};

// The automaton events between the sales automaton and its sub-automatons.
enum EAutomatonEventUserType : std::int16_t {
    AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END = 0,
    AUTOMATON_EVT_USERTYPE_SWITCH_PAY_MEAN = 2,
    AUTOMATON_EVT_USERTYPE_PAY_END = 3,
    // Sent by the distribution and the encoding end entries alike, with status 1 when the current
    // ticket has been issued and 0 when it has not or when there is no ticket.
    AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END = 4,
    AUTOMATON_EVT_USERTYPE_REFUND_END = 5,
    AUTOMATON_EVT_USERTYPE_PAYBACK_END = 6,
    AUTOMATON_EVT_USERTYPE_CANCEL = 8,
    AUTOMATON_EVT_USERTYPE_ABORT = 9,
    AUTOMATON_EVT_USERTYPE_MAINTENANCE_PRESALES_DISPENSOR = 13,
    AUTOMATON_EVT_USERTYPE_PRESALES_END = 14,
    AUTOMATON_EVT_USERTYPE_PRESALES_DISTRIBUTION_END = 15,
    AUTOMATON_EVT_USERTYPE_KIND_SELECTION_END = 16,
    AUTOMATON_EVT_USERTYPE_DEPOSIT_SELECTION_END = 17,
    AUTOMATON_EVT_USERTYPE_SELECTION_END = 18,
    AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END = 19,
};

// The sales automaton's timers.
enum ESalesTimer : std::uint16_t {
    // Shared by many states for their own delay, which is why most entries stop it first: a delay
    // left over from the previous state would otherwise fire in the new one.
    SALES_TIMER_STATE = 3,
    // Separate from SALES_TIMER_STATE, so an entry that stops only the state timer leaves this one
    // running.
    SALES_TIMER_ERROR_SCREEN = 12,
    SALES_TIMER_PRESALES_END = 15,
};

// Owns its sub-automatons and refers to the transaction and the application, hence no copying. At
// most one slot is recorded as active at a time. An entry returns AUTOMATON_OK when it now waits
// for an event or a timer, and AUTOMATON_NEXT_STATE when m_states.next is to be entered straight
// away.
class CSalesAutomaton : public ISubAutomaton {
public:
    // Sub-automaton indexes.
    static constexpr int kTokenSale = 0;
    // Used for payment, refund, deposit refund and payback of ordinary sales; the add-value sale
    // settles its money through kAddValueCashPayment instead.
    static constexpr int kPaymentDispatcher = 1;
    static constexpr int kAddValueSale = 4;
    static constexpr int kAddValueCashPayment = 7;
    static constexpr int kSubAutomatonCount = 8;
    static constexpr int kNone = -1;

    struct Links {
        ISalesApplication* application = nullptr;
        // Resolves the components at Activate.
        std::function<SalesComponents()> resolve;
        CTransactionInfo* transaction = nullptr;  // required
        EventHoldQueue* holdQueue = nullptr;      // required
        IAutomatonTrace* trace = nullptr;
        IAutomatonTrace* ticketTrace = nullptr;
        // Whose incident alarm watch a sale's end stops; none: no watch.
        CHistories* histories = nullptr;
        // The journal of the sale in progress; may be null.
        SaleJournal* journal = nullptr;
        // The sub-automaton of an index; the placeholders of slots 0, 1, 4 and 7 when empty.
        std::function<std::unique_ptr<ISubAutomaton>(int index)> subAutomaton;
        std::uint16_t sourceId = 0;
    };

    explicit CSalesAutomaton(Links links);
    ~CSalesAutomaton() override;
    CSalesAutomaton(const CSalesAutomaton&) = delete;
    CSalesAutomaton& operator=(const CSalesAutomaton&) = delete;

    int Activate() override;
    int StartSelection() override;
    int StartReplacement() override;
    int ForwardEvent(const CKIVEvent& event) override;
    bool IsActiveTransaction() override;
    int SetNewMode(EMode mode) override;

    // Observed by tests and traces.
    int GetState() const { return m_states.current; }
    // Differs from GetState while a change of state is pending, and also after entries that set
    // only the current state.
    int GetNewState() const { return m_states.next; }
    int GetActiveIndex() const { return m_active; }
    int GetDispensedCount() const { return m_dispensed; }
    bool IsSaleSucceeded() const { return m_saleSucceeded; }
    const std::vector<std::int32_t>& PrepareCardQueue() const { return m_prepareQueue; }
    // The entries test the result for null before they start a payment slot. Ownership stays with
    // the automaton.
    ISubAutomaton* SubAutomaton(int index) const;

    // The screens of the sale.
    int DisplayScreen(int screen);
    // The prepare-card queue after the dispenser's answer.
    int TreatPrepareCard();

private:
    using Table = CAutomatonTable<CSalesAutomaton, kSalesStateCount>;
    void BuildTable();
    void Line(int level, const std::string& text);
    void TicketLine(int level, const std::string& text);
    int RunEntries(int result);
    int GoTo(int state);
    void Send(std::int16_t userType, std::int16_t status);
    void Forward(const CKIVEvent& event);
    bool HasActive() const;
    // Sets the active index and calls the start; an empty slot answers 5.
    int Start(int index, int (ISubAutomaton::*start)());
    void ArmTimer(std::uint16_t id, std::int32_t delayMs);
    void StopTimer(std::uint16_t id);
    void LightOutputTray();
    void SendPrepareRefund();
    void StopAndEjectAddValueCard();
    void StopIncidentAlarmWatch();
    bool TokenDispenserAlarmActive();
    // Common to the sale and pre-sales entries: state is the state to record, who is only a name
    // for the log.
    int PrepareCard(int state, const char* who);
    void EndOfSaleScreen(int paid, int second, int count, int code);
    void RunningEndOfSaleScreen(bool encoded);
    void HelpMessage(int secondKind, int secondValue);
    void ClearHoldQueue();
    int Remaining(bool encoded);
    void TicketBanner(const char* head);
    void TokenDispensed(bool preSales);

    // Entries.
    int BeginSalesSelectionStart();
    int BeginSalesSelectionPrepareCard();
    int BeginSalesSelectionRunSubAuto();
    int BeginSalesSelectionError();
    int BeginSalesPayment();
    int BeginSalesPaymentError();
    int BeginSalesDistributeWaitForPrepareCard();
    int BeginSalesDistributeStart();
    int BeginSalesDistribute();
    int BeginSalesDistributeEnd();
    int BeginSalesEncodeWaitForPrepareCard();
    int BeginSalesEncodeStart();
    int BeginSalesEncode();
    int BeginSalesEncodeEnd();
    int BeginSalesRefund();
    int BeginSalesRefunDeposit();
    int BeginSalesPayback();
    int BeginSalesPaybackOrRefundError();
    int BeginSalesTransactionEnd();
    int BeginSalesCancel();
    int BeginSalesAbort();
    int BeginSalesReplacementStart();
    int BeginSalesReplacementRunSubAuto();
    int BeginSalesReplacementError();
    int BeginPreSalesStart();
    int BeginPreSalesPrepareCard();
    int BeginPreSalesRunSubAuto();
    int BeginPreSalesDistributeWaitForPrepareCard();
    int BeginPreSalesDistributionStart();
    int BeginPreSalesDistribution();
    int BeginPreSalesTurnTokenBox();
    int BeginPreSalesDistributionEnd();
    int BeginPreSalesDistributionError();
    // Common body of the two pre-sales end entries; succeeded tells which of them was entered and
    // is not a copy of m_saleSucceeded.
    int BeginPreSalesResult(bool succeeded);
    int BeginSalesAddValueWaitForCscCard();
    int BeginAddValuePayment();
    int BeginAddValuePayment_Error();
    int BeginAddValueDistribution();
    int BeginAddValueRefund();
    int BeginAddVAluePayback();
    int BeginAddValueTransactionEnd();
    int BeginAddValueCardError();
    void CloseTransaction();
    void ClearJournal();
    // The argument tells whether the card was written. The case of an unknown card state is
    // derived inside from the transaction.
    void CloseTransaction_VOSKAddValue(bool written);

    // Handlers.
    int TreatAllMMIAll(const CKIVEvent& event);
    int TreatAllTPAll(const CKIVEvent& event);
    int TreatAllRororoduzAll(const CKIVEvent& event);
    int TreatAllReceiptPrinterAll(const CKIVEvent& event);
    int TreatAllMediaDispenserAll(const CKIVEvent& event);
    int TreatAllCscMediaDispenserAll(const CKIVEvent& event);
    int TreatAllCscMediaReceiverAll(const CKIVEvent& event);
    int TreatAllAlarmAll(const CKIVEvent& event);
    int TreatAllReaderAll(const CKIVEvent& event);
    int TreatAllAddValueAll(const CKIVEvent& event);
    int TreatAllSelfTimer(const CKIVEvent& event);
    int TreatAllAutomatonAll(const CKIVEvent& event);
    int TreatFinishedSubAutomaton(std::int16_t userType, std::int16_t status);
    int TreatWithoutSubAutomaton(std::int16_t userType);

    Links m_links;
    // References, so they cannot be null or reseated after construction; both objects have to
    // outlive the automaton.
    ISalesApplication& m_app;
    CTransactionInfo& m_tx;
    Table m_table;
    std::array<std::unique_ptr<ISubAutomaton>, kSubAutomatonCount> m_sub;
    // The current state and the one to enter next. Most entries set both to the same value; those
    // that set only current leave next as it was.
    AutomatonStates m_states{STATE_SALES_IDLE, STATE_SALES_IDLE};
    // The slot whose sub-automaton is running, or kNone. Entries reset it to kNone when a start
    // fails, so that a sub-automaton that never started is not taken for the active one.
    int m_active = kNone;
    // The device interfaces. The entries test a pointer for null before using it, and a missing
    // device mostly means that its step is skipped.
    SalesComponents m_c;
    // Set when no product is left to distribute or encode, or when a deposit refund begins; cancel
    // and abort clear it.
    bool m_saleSucceeded = false;
    bool m_cancelClicked = false;
    // Raised when the pre-sales distribution gives out no more tokens, and lowered when a
    // distribution starts.
    bool m_preSalesStop = false;
    // Tokens given out in the current distribution; reset to 0 by the start entries and used
    // modulo 10 at the end of a pre-sale.
    std::int16_t m_dispensed = 0;
    std::int16_t m_informationScreen = 0;
    // Card types asked of the dispenser, oldest first. The front belongs to the running command
    // and a second entry waits behind it; more than two entries is treated as an error.
    std::vector<std::int32_t> m_prepareQueue;
    // Reason of the last add-value card error. It picks the message in BeginAddValueCardError and
    // goes back to 0 once shown.
    std::int32_t m_addValueCardError = 0;
};
