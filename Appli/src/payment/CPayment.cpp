/*
 * Runs a payment, refund, deposit refund or payback by handing it to a sub-automaton and telling
 * the owner how it ended. A Start method runs a state entry, which selects the cash slot and
 * starts the sub-automaton there; from then on device, screen and timer events are passed to it.
 * Once it has no active transaction, its own end event is matched with the current state, the slot
 * is released and an end entry goes idle and posts the result to the owner. The state pair, the
 * active slot index and the two statuses are shared by these steps, so end entries send a status
 * before they reset it.
 */
#include "Appli/src/payment/CPayment.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

// The owner and the transaction are dereferenced here and must not be null. They are read from
// m_links because the parameter has already been moved from. The cash payment factory is optional:
// without it the slot stays empty and each start fails in a controlled way.
CPayment::CPayment(Links links) : m_links(std::move(links)), m_owner(*m_links.owner), m_tx(*m_links.transaction) {
    BuildTable();
    if (m_links.cashPayment) m_paymentSubAutomaton[kCashPaymentSlot] = m_links.cashPayment();
    Line(CTrace::kPrintf, "End of CPayment(...)");
}

// The timer belongs to the owner, which may be gone already.
CPayment::~CPayment() = default;

// Events are routed by their source, whatever the state; the handlers look at the state
// themselves. IDLE gets no entry because the end entries reach it directly through ToIdle.
void CPayment::BuildTable() {
    using P = CPayment;
    m_table.Clear();
    m_table.SetSource(KIVMMI_COMP, &P::TreatAllMMIAll);
    m_table.SetSource(APPLICATION_COMP, &P::TreatAllAutomatonAll);
    m_table.SetSource(FRONT_READER_COMP, &P::TreatAllReaderAll);
    m_table.SetSource(TT_COMP, &P::TreatAllTPAll);
    m_table.SetSource(BANKCARD_COMP, &P::TreatAllBankCardReaderAll);
    m_table.SetSource(RORORODUZ_COMP, &P::TreatAllRororoduzAll);
    m_table.SetSource(RECEIPT_COMP, &P::TreatAllReceiptPrinterAll);
    m_table.SetSource(ALARM_COMP, &P::TreatAllAlarmAll);
    m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &P::TreatAllSelfTimer);
    const std::pair<int, Table::Entry> entries[] = {
        {PAYMENT_START, &P::BeginPayment_Start},
        {PAYMENT_END, &P::BeginPayment_End},
        {REFUND_START, &P::BeginRefund_Start},
        {REFUND_END, &P::BeginRefund_End},
        {REFUND_DEPOSIT_START, &P::BeginRefundDeposit_Start},
        {REFUND_DEPOSIT_END, &P::BeginRefundDeposit_End},
        {PAYBACK_START, &P::BeginPayback_Start},
        {PAYBACK_END, &P::BeginPayback_End},
        {CANCEL, &P::BeginCancelTransaction},
        {ABORT, &P::BeginAbortTransaction},
    };
    for (const auto& [state, entry] : entries) m_table.SetEntry(state, entry);
}

// Dispatch receives this function along with the trace. The two deposit states appear as undefined
// numbers, and a value outside the list as NB_MAX.
const char* CPayment::StateName(int state) {
    switch (state) {
        case PAYMENT_START:
            return "PAYMENT_START";
        case PAYMENT_END:
            return "PAYMENT_END";
        case REFUND_START:
            return "REFUND_START";
        case REFUND_END:
            return "REFUND_END";
        case REFUND_DEPOSIT_START:
            return "Undefined : 4";
        case REFUND_DEPOSIT_END:
            return "Undefined : 5";
        case PAYBACK_START:
            return "PAYBACK_START";
        case PAYBACK_END:
            return "PAYBACK_END";
        case IDLE:
            return "IDLE";
        case CANCEL:
            return "CANCEL";
        case ABORT:
            return "ABORT";
        default:
            return "NB_MAX";
    }
}

void CPayment::Line(int level, const std::string& text) {
    if (m_links.trace != nullptr) m_links.trace->Line(level, text);
}

// Only the next state is set here. The entry of that state sets the current one, and
// AUTOMATON_NEXT_STATE tells the table that there is an entry to run.
int CPayment::GoTo(int state) {
    m_states.next = state;
    return AUTOMATON_NEXT_STATE;
}

// Null means either that no slot is selected or that the selected slot is empty, so callers test
// the pointer even when the index is set.
ISubAutomaton* CPayment::Active() const {
    const int index = m_ActivePaymentSubAutomatonIndex;
    return index >= 0 && index < kSlots ? m_paymentSubAutomaton[static_cast<std::size_t>(index)].get() : nullptr;
}

// The sub-automaton's result is ignored: its outcome reaches this class as an automaton event,
// handled by TreatAllAutomatonAll.
void CPayment::ForwardToActive(const CKIVEvent& event) {
    if (ISubAutomaton* active = Active()) (void)active->ForwardEvent(event);
}

void CPayment::Send(std::int16_t userType, std::int16_t status) {
    CKIVEvent event(static_cast<EComponentId>(m_links.sourceId), AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    m_owner.Post(event);
}

int CPayment::Activate() {
    int result = AUTOMATON_OK;
    // A missing user interface, or no function to ask for it, makes the result AUTOMATON_FAILED,
    // yet the sub-automatons are still activated. Their own results do not change the answer.
    if (!m_links.userInterfacePresent || !m_links.userInterfacePresent()) {
        Line(CTrace::kError, "CPayment:Activate: MMI component initialization error  ");
        result = AUTOMATON_FAILED;
    }
    for (auto& sub : m_paymentSubAutomaton)
        if (sub) (void)sub->Activate();
    return result;
}

// The entry runs first and RunEntries follows the state it asks for. With an empty cash slot, for
// example, BeginPayment_Start asks for PAYMENT_END, whose entry then posts PAY_END with
// PAYMENT_FAILED, all within StartPayment.
int CPayment::Run(int (CPayment::*entry)(), const char* endLine) {
    const int result = m_table.RunEntries(*this, (this->*entry)(), m_states, kPaymentDispatch, m_links.trace,
                                          CKIVEvent(SELF_COMP, AUTO_EVENT));
    Line(CTrace::kPrintf, endLine);
    return result;
}

int CPayment::StartPayment() { return Run(&CPayment::BeginPayment_Start, "End of StartPayment()"); }
int CPayment::StartRefund() { return Run(&CPayment::BeginRefund_Start, "End of StartRefund()"); }
int CPayment::StartRefundDeposit() { return Run(&CPayment::BeginRefundDeposit_Start, "End of StartRefundDeposit()"); }
int CPayment::StartPayback() { return Run(&CPayment::BeginPayback_Start, "End of StartPayback()"); }

int CPayment::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kPaymentDispatch, m_links.trace, &CPayment::StateName);
}

bool CPayment::IsActiveTransaction() {
    Line(CTrace::kDebug, AutomatonText("Transaction active if m_state!=IDLE (m_state %d)", m_states.current));
    return m_states.current != IDLE;
}

int CPayment::SetNewMode(EMode mode) {
    // Other modes leave a running payment untouched.
    if (mode != OUT_OF_ORDER_FORCED && mode != SHUTDOWN_FORCED) return AUTOMATON_OK;
    // The running cash payment hears the forced mode first, so it can give the money back before the abort.
    if (ISubAutomaton* active = Active()) (void)active->SetNewMode(mode);
    Line(CTrace::kPrintf, "SetNewMode - ending sub automaton state");
    // The abort does not depend on the current state, so the owner receives an ABORT event even
    // when this automaton was idle.
    return m_table.RunEntries(*this, GoTo(ABORT), m_states, kPaymentDispatch, m_links.trace,
                              CKIVEvent(SELF_COMP, AUTO_EVENT));
}

void CPayment::SelectCashPayment() {
    // A slot already selected is kept, so a start during a running operation goes to the same
    // sub-automaton.
    if (m_ActivePaymentSubAutomatonIndex != kNone) return;
    m_ActivePaymentSubAutomatonIndex = kCashPaymentSlot;
    Line(CTrace::kInfo,
         AutomatonText("Pay BegPayStart() - m_ActivePaymentSubAutomatonIndex %d ", m_ActivePaymentSubAutomatonIndex));
}

void CPayment::ToIdle() { m_states.current = m_states.next = IDLE; }

// A failed start is not returned as an error: it becomes PAYMENT_FAILED and goes to PAYMENT_END,
// so the owner learns of it through the PAY_END event. StartSub does it differently and returns
// the failure to its caller.
int CPayment::BeginPayment_Start() {
    m_owner.DisarmTimer(kPaymentTimer);
    m_states.current = m_states.next = PAYMENT_START;
    SelectCashPayment();
    ISubAutomaton* sub = Active();
    int result = AUTOMATON_OK;
    if (sub == nullptr || sub->StartPayment() != AUTOMATON_OK) {
        m_statusPay = PAYMENT_FAILED;
        Line(CTrace::kError, "CPayment::BeginPayment_Sel - impossible to start a payment automaton!");
        result = GoTo(PAYMENT_END);
    }
    Line(CTrace::kPrintf, "End of BeginPayment_Start()");
    return result;
}

int CPayment::BeginPayment_End() {
    m_owner.DisarmTimer(kPaymentTimer);
    ToIdle();
    // The status is sent before it is reset. In the other order the owner would be told
    // PAYMENT_NOT_PERFORMED after each payment.
    Send(AUTOMATON_EVT_USERTYPE_PAY_END, m_statusPay);
    m_statusPay = PAYMENT_NOT_PERFORMED;
    Line(CTrace::kPrintf, "pay reseting m_statusPay");
    return AUTOMATON_OK;
}

// Common start of refund, deposit refund and payback. The state is set before the sub-automaton is
// called. When setNext is false, as for a payback, the next state keeps its former value.
int CPayment::StartSub(int state, bool setNext, int (ISubAutomaton::*start)(), const char* failure) {
    m_owner.DisarmTimer(kPaymentTimer);
    m_states.current = state;
    if (setNext) m_states.next = state;
    SelectCashPayment();
    ISubAutomaton* sub = Active();
    const int result = sub != nullptr ? (sub->*start)() : AUTOMATON_FAILED;
    // Any result but AUTOMATON_OK counts as a failed start: the slot is released and the state
    // goes idle, so later events are not passed to a sub-automaton that is not running. No end
    // event is posted; the caller has only the returned result.
    if (result != AUTOMATON_OK) {
        m_ActivePaymentSubAutomatonIndex = kNone;
        ToIdle();
        Line(CTrace::kError, failure);
    }
    return result;
}

int CPayment::BeginRefund_Start() {
    return StartSub(REFUND_START, true, &ISubAutomaton::StartRefund,
                    "CPayment::BeginRefund_Start - impossible to start automaton for refund!");
}

int CPayment::BeginRefundDeposit_Start() {
    return StartSub(REFUND_DEPOSIT_START, true, &ISubAutomaton::StartRefundDeposit,
                    "CPayment::BeginRefund_Start - impossible to start automaton for refund!");
}

int CPayment::BeginPayback_Start() {
    return StartSub(PAYBACK_START, false, &ISubAutomaton::StartPayback,
                    "CPayment::BeginPayback_Start - impossible to start automaton for payback!");
}

int CPayment::BeginRefund_End() {
    m_owner.DisarmTimer(kPaymentTimer);
    ToIdle();
    // The refund status goes out before both statuses are cleared for the next operation.
    Send(AUTOMATON_EVT_USERTYPE_REFUND_END, m_statusRefund);
    m_statusPay = PAYMENT_NOT_PERFORMED;
    m_statusRefund = 0;
    return AUTOMATON_OK;
}

// Both kinds of refund end alike. TreatFinished takes a finished deposit refund to REFUND_END, and
// the owner gets the same event for both.
int CPayment::BeginRefundDeposit_End() { return BeginRefund_End(); }

int CPayment::BeginPayback_End() {
    m_owner.DisarmTimer(kPaymentTimer);
    ToIdle();
    // The event carries 0 as its status, not the outcome of the payback.
    Send(AUTOMATON_EVT_USERTYPE_PAYBACK_END, 0);
    m_statusPay = PAYMENT_NOT_PERFORMED;
    m_statusRefund = 0;
    return AUTOMATON_OK;
}

int CPayment::BeginCancelTransaction() {
    m_owner.DisarmTimer(kPaymentTimer);
    // Releasing the slot cuts the sub-automaton off: the device, screen and timer events that
    // follow are no longer passed to it. The abort below does the same.
    m_ActivePaymentSubAutomatonIndex = kNone;
    ToIdle();
    Line(CTrace::kInfo, "Begin of BeginCancelTransaction():Evt USERTYPE_CANCEL send to appli");
    Send(AUTOMATON_EVT_USERTYPE_CANCEL, 0);
    return AUTOMATON_OK;
}

int CPayment::BeginAbortTransaction() {
    m_owner.DisarmTimer(kPaymentTimer);
    m_ActivePaymentSubAutomatonIndex = kNone;
    ToIdle();
    Send(AUTOMATON_EVT_USERTYPE_ABORT, 0);
    return AUTOMATON_OK;
}

// While a sub-automaton is selected it receives the passenger's cancel too, so that it can deal
// with the inserted money before the transaction ends. Without one, a cancel goes straight to
// CANCEL, also from IDLE, and other screen events are only traced.
int CPayment::TreatAllMMIAll(const CKIVEvent& event) {
    if (m_ActivePaymentSubAutomatonIndex != kNone) {
        ForwardToActive(event);
        return AUTOMATON_OK;
    }
    if (event.GetUserType() == MMICode(KIVMMI_EVT_USERTYPE_ACTION) && event.GetStatus() == KIVMMI_ACTION_CANCEL) {
        Line(CTrace::kInfo, "In TreatAllMMIAll(), Cancel Button Clicked -> now switching to STATE_CANCEL");
        return GoTo(CANCEL);
    }
    Line(CTrace::kError, "In TreatAllMMIAll(), unknown event");
    return AUTOMATON_OK;
}

// This handler and the next four, down to the alarms, only pass the event on and leave the state
// alone. With no active sub-automaton the event is dropped, although the trace still says
// processed.
int CPayment::TreatAllReaderAll(const CKIVEvent& event) {
    ForwardToActive(event);
    Line(CTrace::kInfo, "CPayment::TreatAllReaderAll CSC Reader message processed");
    return AUTOMATON_OK;
}

int CPayment::TreatAllTPAll(const CKIVEvent& event) {
    ForwardToActive(event);
    Line(CTrace::kInfo, "CPayment::TreatAllTPAll Ticket Processing message processed");
    return AUTOMATON_OK;
}

int CPayment::TreatAllBankCardReaderAll(const CKIVEvent& event) {
    ForwardToActive(event);
    Line(CTrace::kInfo, "CPayment::TreatAllBankCardReaderAll TPE message processed");
    return AUTOMATON_OK;
}

int CPayment::TreatAllReceiptPrinterAll(const CKIVEvent& event) {
    ForwardToActive(event);
    Line(CTrace::kInfo, "CPayment::TreatAllReceiptPrinterAll Receipt Printer message processed");
    return AUTOMATON_OK;
}

int CPayment::TreatAllAlarmAll(const CKIVEvent& event) {
    ForwardToActive(event);
    Line(CTrace::kInfo, "CPayment::TreatAllAlarmAll alarm message processed");
    return AUTOMATON_OK;
}

int CPayment::TreatAllRororoduzAll(const CKIVEvent& event) {
    Line(CTrace::kDebug,
         AutomatonText("TreatAllRororoduzAll - START - State[%d] eSrc[%d] eUserType[%d] eStatus[%d] "
                       "eType[%d]",
                       m_states.current, static_cast<int>(event.GetSource()), static_cast<int>(event.GetUserType()),
                       static_cast<int>(event.GetStatus()), static_cast<int>(event.GetType())));
    if (m_ActivePaymentSubAutomatonIndex != kNone) {
        ForwardToActive(event);
    } else if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_PREPARE_REFUND) {
        m_tx.SetPrepareRefundSucceeded(event.GetStatus() != 0);
        m_tx.SetPrepareRefundAnswered(true);
    }
    Line(CTrace::kPrintf, "TreatAllRororoduzAll - END");
    return AUTOMATON_OK;
}

int CPayment::TreatAllSelfTimer(const CKIVEvent& event) {
    // A timer may still fire after its operation has ended. It is ignored in IDLE, where it would
    // otherwise start a cancel.
    if (m_states.current == IDLE) {
        Line(CTrace::kInfo, "CPayment::TreatAllSelfTimer() timer rcv on idle ...");
        return AUTOMATON_OK;
    }
    // The sub-automaton's timers arrive here as well, so a selected one gets the event before the
    // payment timer is looked at.
    if (m_ActivePaymentSubAutomatonIndex != kNone) {
        Line(CTrace::kInfo, " TreatAllSelfTimer():subautoindex");
        ForwardToActive(event);
        return AUTOMATON_OK;
    }
    // With no sub-automaton to decide, the end of the payment timer cancels the transaction.
    if (event.GetUserType() == static_cast<std::int16_t>(kPaymentTimer)) return GoTo(CANCEL);
    return AUTOMATON_OK;
}

int CPayment::TreatAllAutomatonAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    if (ISubAutomaton* sub = Active()) {
        // An automaton event belongs to the sub-automaton while that one is active, and is taken
        // as its final report once it is not. A sub-automaton must therefore be idle by the time
        // its end event is handled, or the event is passed back to it and the operation here does
        // not end.
        if (sub->IsActiveTransaction()) {
            Line(CTrace::kInfo, AutomatonText("Pay TreatAllAuto() - Activetransaction %d so event fwd to %d auto", 1,
                                              m_ActivePaymentSubAutomatonIndex));
            (void)sub->ForwardEvent(event);
        } else {
            Line(CTrace::kInfo, "No active transaction so direct state swtich if cancel or abort");
            result = TreatFinished(event);
        }
    }
    Line(CTrace::kInfo, "CPayment::TreatAllAutomatonAll Automaton message processed");
    return result;
}

// Turns the final report of a finished sub-automaton into the next state. Cancel and abort count
// in any state; other events count only when they match the running operation. A payment ending
// with PAYMENT_FAILED, for instance, stores that status and goes to PAYMENT_END, whose entry posts
// it to the owner.
int CPayment::TreatFinished(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const int state = m_states.current;
    int next = kNone;
    if (userType == AUTOMATON_EVT_USERTYPE_CANCEL) {
        Line(CTrace::kInfo, "Cancel&No active transaction=>Switch Cancel");
        next = CANCEL;
    } else if (userType == AUTOMATON_EVT_USERTYPE_ABORT) {
        Line(CTrace::kInfo, "abort&No active transaction=>Switch Abort");
        next = ABORT;
    } else {
        Line(CTrace::kInfo, "No active trans but not abort and not cancel so state is important");
        if (state == PAYMENT_START) Line(CTrace::kInfo, "Payment_started but if paymentEndEvent => stop");
        if (state == PAYMENT_START && userType == AUTOMATON_EVT_USERTYPE_PAY_END) {
            Line(CTrace::kInfo, "Payment_started & paymentEndEvent => stop");
            m_statusPay = event.GetStatus();
            next = PAYMENT_END;
        } else if ((state == REFUND_START || state == REFUND_DEPOSIT_START) &&
                   (userType == AUTOMATON_EVT_USERTYPE_REFUND_END || userType == AUTOMATON_EVT_USERTYPE_PAYBACK_END)) {
            m_statusRefund = event.GetStatus();
            next = REFUND_END;
        } else if (state == PAYBACK_START && userType == AUTOMATON_EVT_USERTYPE_PAYBACK_END) {
            next = PAYBACK_END;
        } else if (state == IDLE) {
            Line(CTrace::kError, "CPayment::TreatAllAutomatonAll error in event forwarding.");
        } else {
            Line(CTrace::kInfo, AutomatonText("Pay TreatAllAuto() - default=< state %d event  %d", state, userType));
        }
    }
    // Without a match the state and the selected slot stay as they are.
    if (next == kNone) return AUTOMATON_OK;
    // The slot is released before the end entry runs, so the next start selects it afresh.
    m_ActivePaymentSubAutomatonIndex = kNone;
    return GoTo(next);
}
