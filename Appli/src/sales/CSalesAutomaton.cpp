/*
 * Drives a sale as a state machine. Events are dispatched through m_table to a handler chosen by
 * their source, and the begin methods of the states run one after another for as long as they ask
 * for a next state. GoTo and RunEntries share m_states.next for this. Parts of the work belong to
 * sub-automata kept in m_sub; m_active selects the one that receives forwarded events and mode
 * changes. Activate resolves the components into m_c and activates the sub-automata, so it comes
 * before the start calls.
 */
#include "Appli/src/sales/CSalesAutomaton.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/IdleAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"

// The application and transaction links must not be null, as both are dereferenced here. They are
// read from m_links because the parameter has been moved from, so m_links must be declared before
// m_app and m_tx.
CSalesAutomaton::CSalesAutomaton(Links links)
    : m_links(std::move(links)), m_app(*m_links.application), m_tx(*m_links.transaction) {
    BuildTable();
    for (int index : {kPaymentDispatcher, kTokenSale, kAddValueSale, kAddValueCashPayment}) {
        std::unique_ptr<ISubAutomaton> sub = m_links.subAutomaton ? m_links.subAutomaton(index) : nullptr;
        if (!sub) sub = std::make_unique<IdleAutomaton>();
        m_sub[static_cast<std::size_t>(index)] = std::move(sub);
    }
    Line(CTrace::kPrintf, "CSalesAutomaton constructor end");
}

CSalesAutomaton::~CSalesAutomaton() { Line(CTrace::kPrintf, "CSalesAutomaton destructor end"); }

void CSalesAutomaton::BuildTable() {
    m_table.Clear();
    m_table.SetSource(RORORODUZ_COMP, &CSalesAutomaton::TreatAllRororoduzAll);
    m_table.SetSource(FRONT_READER_COMP, &CSalesAutomaton::TreatAllReaderAll);
    m_table.SetSource(CST_DISPENSER_COMP, &CSalesAutomaton::TreatAllMediaDispenserAll);
    m_table.SetSource(CSC_DISPENSER_COMP, &CSalesAutomaton::TreatAllCscMediaDispenserAll);
    m_table.SetSource(RECEIPT_COMP, &CSalesAutomaton::TreatAllReceiptPrinterAll);
    m_table.SetSource(TT_COMP, &CSalesAutomaton::TreatAllTPAll);
    m_table.SetSource(KIVMMI_COMP, &CSalesAutomaton::TreatAllMMIAll);
    m_table.SetSource(APPLICATION_COMP, &CSalesAutomaton::TreatAllAutomatonAll);
    m_table.SetSource(ALARM_COMP, &CSalesAutomaton::TreatAllAlarmAll);
    m_table.SetSource(CSC_RECEIVER_COMP, &CSalesAutomaton::TreatAllCscMediaReceiverAll);
    m_table.SetSource(ADDVALUE_CSC_COMP, &CSalesAutomaton::TreatAllAddValueAll);
    // For the automaton's own events only timers are registered, with one handler whatever the
    // state.
    m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &CSalesAutomaton::TreatAllSelfTimer);

    using S = CSalesAutomaton;
    // A state reached through GoTo needs a row here; without an entry RunEntries stops and hands
    // AUTOMATON_NEXT_STATE back to its caller.
    const std::pair<int, Table::Entry> entries[] = {
        {STATE_SALES_SELECTION_START, &S::BeginSalesSelectionStart},
        {STATE_SALES_SELECTION_RUN_SUB_AUTO, &S::BeginSalesSelectionRunSubAuto},
        {STATE_SALES_SELECTION_ERROR, &S::BeginSalesSelectionError},
        {STATE_SALES_PAYMENT, &S::BeginSalesPayment},
        {STATE_SALES_PAYMENT_ERROR, &S::BeginSalesPaymentError},
        {STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD, &S::BeginSalesDistributeWaitForPrepareCard},
        {STATE_SALES_DISTRIBUTE_START, &S::BeginSalesDistributeStart},
        {STATE_SALES_DISTRIBUTE, &S::BeginSalesDistribute},
        {STATE_SALES_DISTRIBUTE_END, &S::BeginSalesDistributeEnd},
        {STATE_SALES_REFUND, &S::BeginSalesRefund},
        {STATE_SALES_PAYBACK, &S::BeginSalesPayback},
        {STATE_SALES_ERROR_PAYBACK_OR_REFUND, &S::BeginSalesPaybackOrRefundError},
        {STATE_SALES_TRANSACTION_END, &S::BeginSalesTransactionEnd},
        {STATE_SALES_CANCEL, &S::BeginSalesCancel},
        {STATE_SALES_ABORT, &S::BeginSalesAbort},
        {STATE_PRESALES_START, &S::BeginPreSalesStart},
        {STATE_PRESALES_DISTRIBUTION_START, &S::BeginPreSalesDistributionStart},
        {STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD, &S::BeginPreSalesDistributeWaitForPrepareCard},
        {STATE_PRESALES_DISTRIBUTION, &S::BeginPreSalesDistribution},
        {STATE_PRESALES_DISTRIBUTION_END, &S::BeginPreSalesDistributionEnd},
        {STATE_PRESALES_DISTRIBUTION_ERROR, &S::BeginPreSalesDistributionError},
        {STATE_SALES_REPLACEMENT_START, &S::BeginSalesReplacementStart},
        {STATE_SALES_REPLACEMENT_RUN_SUB_AUTO, &S::BeginSalesReplacementRunSubAuto},
        // A replacement without its sub-automaton ends through the cancel.
        {STATE_SALES_REPLACEMENT_ERROR, &S::BeginSalesReplacementError},
        {STATE_SALES_ENCODE_WAIT_FOR_PREPARE_CARD, &S::BeginSalesEncodeWaitForPrepareCard},
        {STATE_SALES_ENCODE_START, &S::BeginSalesEncodeStart},
        {STATE_SALES_ENCODE, &S::BeginSalesEncode},
        {STATE_SALES_ENCODE_END, &S::BeginSalesEncodeEnd},
        {STATE_SALES_REFUND_DEPOSIT, &S::BeginSalesRefunDeposit},
        {STATE_PRESALES_TURN_TOKEN_BOX, &S::BeginPreSalesTurnTokenBox},
        {STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD, &S::BeginSalesAddValueWaitForCscCard},
        {STATE_SALES_ADDVALUE_DISTRIBUTION, &S::BeginAddValueDistribution},
        {STATE_ADDVALUE_REFUND, &S::BeginAddValueRefund},
        {STATE_ADDVALUE_PAYMENT, &S::BeginAddValuePayment},
        {STATE_ADDVALUE_PAYMENT_ERROR, &S::BeginAddValuePayment_Error},
        {STATE_ADDVALUE_TRANSACTION_END, &S::BeginAddValueTransactionEnd},
        {STATE_ADDVALUE_PAYBACK, &S::BeginAddVAluePayback},
        {STATE_ADDVALUE_CARD_ERROR, &S::BeginAddValueCardError},
    };
    for (const auto& [state, entry] : entries) m_table.SetEntry(state, entry);
}

// A missing trace drops the text, so callers need no check of their own.
void CSalesAutomaton::Line(int level, const std::string& text) {
    if (m_links.trace != nullptr) m_links.trace->Line(level, text);
}

void CSalesAutomaton::TicketLine(int level, const std::string& text) {
    if (m_links.ticketTrace != nullptr) m_links.ticketTrace->Line(level, text);
}

// An index out of range gives null, so HasActive, Forward and SetNewMode can use one test for "no
// sub-automaton".
ISubAutomaton* CSalesAutomaton::SubAutomaton(int index) const {
    return index >= 0 && index < kSubAutomatonCount ? m_sub[static_cast<std::size_t>(index)].get() : nullptr;
}

bool CSalesAutomaton::HasActive() const { return SubAutomaton(m_active) != nullptr; }

int CSalesAutomaton::Activate() {
    // Components are looked up again at each activation, replacing the earlier set.
    m_c = m_links.resolve ? m_links.resolve() : SalesComponents{};
    const int result = CheckRequiredComponents(
        {
            {m_c.ticketProcessing != nullptr, "Activate() - TT_COMP Not Present"},
            {m_c.mmi != nullptr, "Activate() - KIVMMI_COMP Not Present"},
            {m_c.frontReader != nullptr, "Activate() - FRONT_READER_COMP Not Present"},
            {m_c.alarmManager != nullptr, "Activate() - ALARM_COMP Not Present"},
            {m_c.centralProxy != nullptr, "Activate() - CENTRAL_PROXY_COMP Not Present"},
            {m_c.servitude != nullptr, "Activate() - SERVITUDE_COMP Not Present"},
            {m_c.maintenanceCounter != nullptr, "Activate() - MAINTENANCE_COUNTER_COMP Not Present"},
            {m_c.cash != nullptr, "Activate() - RORORODUZ_COMP Not Present"},
        },
        m_links.trace);
    // The receipt printer and token dispenser are optional: their absence is traced as an error
    // but the result stays AUTOMATON_OK, so code that uses them has to test the pointers.
    // Sub-automata are activated only when the required components are present, and their own
    // results are ignored.
    if (result == AUTOMATON_OK) {
        if (m_c.receipts == nullptr) Line(CTrace::kError, "Activate() - RECEIPT_COMP Not Present");
        if (m_c.tokenDispenser == nullptr) Line(CTrace::kError, "Activate() - CST_DISPENSER_COMP Not Present");
        for (auto& sub : m_sub)
            if (sub) (void)sub->Activate();
    }
    if (m_links.trace != nullptr) m_tx.SetTrace(m_links.trace);
    Line(CTrace::kPrintf, "End of Activate()");
    return result;
}

// Chains begin methods within one call: if the first returns GoTo(STATE_SALES_PAYMENT),
// BeginSalesPayment runs next, until a method returns something else. A method must set the next
// state before it returns AUTOMATON_NEXT_STATE, or the same entry runs again. The loop itself
// leaves m_states.current alone.
int CSalesAutomaton::RunEntries(int result) {
    while (result == AUTOMATON_NEXT_STATE) {
        const Table::Entry entry = m_table.GetEntry(m_states.next);
        if (entry == nullptr) break;
        result = (this->*entry)();
    }
    return result;
}

int CSalesAutomaton::StartSelection() {
    // Both states are set before the begin method runs, so IsActiveTransaction already answers
    // true during it.
    m_states.current = m_states.next = STATE_SALES_SELECTION_START;
    const int result = RunEntries(BeginSalesSelectionStart());
    Line(CTrace::kPrintf, AutomatonText("End of StartSelection() - %d", result));
    return result;
}

// Follows the path of StartSelection from the replacement state and shares the same m_states, so
// it overwrites the state of a sale under way.
int CSalesAutomaton::StartReplacement() {
    m_states.current = m_states.next = STATE_SALES_REPLACEMENT_START;
    const int result = RunEntries(BeginSalesReplacementStart());
    Line(CTrace::kPrintf, AutomatonText("End of StartReplacement() - %d", result));
    return result;
}

// Takes events in for this automaton; Forward is the one that passes them to the active
// sub-automaton.
int CSalesAutomaton::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kSalesDispatch, m_links.trace);
}

bool CSalesAutomaton::IsActiveTransaction() {
    Line(CTrace::kDebug, AutomatonText("CSalesAuto::IsActiveTransation(m_state) %d", m_states.current));
    // Only the current state counts: a move to idle that is still pending in m_states.next leaves
    // the transaction active.
    return m_states.current != STATE_SALES_IDLE;
}

int CSalesAutomaton::SetNewMode(EMode mode) {
    // The sub-automaton learns of the mode first, before an abort can run here; its result does
    // not affect the one returned.
    if (ISubAutomaton* active = SubAutomaton(m_active)) (void)active->SetNewMode(mode);
    int result = AUTOMATON_OK;
    if (mode == OUT_OF_SERVICE) {
        Line(CTrace::kPrintf, "In set new Mode, perhaps a cancel has to be done..");
    } else if (mode == OUT_OF_ORDER_FORCED || mode == SHUTDOWN_FORCED) {
        // The two forced modes abort from whatever state the sale is in. Passing
        // AUTOMATON_NEXT_STATE makes RunEntries begin with the abort entry. Other modes leave the
        // state unchanged.
        m_states.next = STATE_SALES_ABORT;
        Line(CTrace::kPrintf, "SetNewMode - ending sub automaton state");
        result = RunEntries(AUTOMATON_NEXT_STATE);
    }
    Line(CTrace::kPrintf, "SetNewMode - end");
    return result;
}

// Only records the target. Nothing runs until the returned value reaches the caller, so a begin
// method has to return it.
int CSalesAutomaton::GoTo(int state) {
    m_states.next = state;
    return AUTOMATON_NEXT_STATE;
}

// The event carries the source id from the links, by which its receiver can tell the sender.
void CSalesAutomaton::Send(std::int16_t userType, std::int16_t status) {
    CKIVEvent event(static_cast<EComponentId>(m_links.sourceId), AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    m_app.Post(event);
}

void CSalesAutomaton::Forward(const CKIVEvent& event) {
    if (ISubAutomaton* active = SubAutomaton(m_active)) (void)active->ForwardEvent(event);
}

// The caller picks the start method, so one sub-automaton can be started in different ways.
// m_active is set before the call, so events forwarded during the start already reach the new one.
// An empty slot gives AUTOMATON_FAILED.
int CSalesAutomaton::Start(int index, int (ISubAutomaton::*start)()) {
    m_active = index;
    ISubAutomaton* sub = SubAutomaton(index);
    return sub != nullptr ? (sub->*start)() : AUTOMATON_FAILED;
}

void CSalesAutomaton::ArmTimer(std::uint16_t id, std::int32_t delayMs) {
    // Negative delays become 0; cast directly, -1 would turn into 4294967295 ms, nearly 50 days.
    m_app.ArmTimer(id, static_cast<std::uint32_t>(delayMs > 0 ? delayMs : 0));
}

void CSalesAutomaton::StopTimer(std::uint16_t id) { m_app.DisarmTimer(id); }

// The hold queue is used without a null check, unlike the traces, so the links must supply one.
void CSalesAutomaton::ClearHoldQueue() {
    m_links.holdQueue->SetHolding(0);
    m_links.holdQueue->Clear();
}
