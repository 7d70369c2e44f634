/*
 * Runs the add-value cash payment as a state machine: take money, wait for the passenger's
 * confirmation, then end the payment or pay the money back. Events enter through ForwardEvent, the
 * table picks a handler by their source, and the handler updates the payment fields and answers
 * with AUTOMATON_OK or a GoTo to another state. Handlers cooperate through shared flags: one sends
 * a denial to the cash service, another acts when the answer arrives. Activate fills in the
 * components, so it has to precede StartPayment for commands to reach the cash service.
 */
#include "Appli/src/payment/CAddValueRororoduzPayment.h"

#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CashPaymentAlarms.h"
#include "Appli/src/payment/CashPaymentScreens.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"

// The base copies what it needs from links before the move empties it. m_screens therefore reads
// m_links and not the parameter, which requires m_links to be declared before m_screens.
CAddValueRororoduzPayment::CAddValueRororoduzPayment(Links links)
    : CashPaymentCore({links.application, links.transaction, links.holdQueue, links.trace, links.clock, links.sourceId},
                      STATE_IDLE),
      m_links(std::move(links)),
      m_screens(m_links.application, m_links.trace) {
    Line(CTrace::kPrintf, "Begin of CAddValueRororoduzPayment constructor");
    BuildTable();
    Line(CTrace::kPrintf, "End of CAddValueRororoduzPayment constructor");
}

// Timers 21 and 22 belong to the owner's timers, which the owner destroys.
CAddValueRororoduzPayment::~CAddValueRororoduzPayment() { m_receipt.reset(); }

// Events from a component go to one handler whatever the state, and the handler sorts out the
// state itself. The entries are the methods tied to arriving in a state; a new state with work to
// do on arrival needs its line here.
void CAddValueRororoduzPayment::BuildTable() {
    using P = CAddValueRororoduzPayment;
    m_table.Clear();
    m_table.SetSource(KIVMMI_COMP, &P::TreatAllMMIAll);
    m_table.SetSource(RORORODUZ_COMP, &P::TreatAllRororoduzAll);
    m_table.SetSource(RECEIPT_COMP, &P::TreatAllReceiptPrinterAll);
    m_table.SetSource(ALARM_COMP, &P::TreatAllAlarmAll);
    m_table.SetSource(CST_DISPENSER_COMP, &P::TreatAllDispenserAll);
    m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &P::TreatAllSelfTimer);
    const std::pair<int, Table::Entry> entries[] = {
        {STATE_ADDVALUE_RORORODUZ_PAYMENT_START, &P::BeginAddValueRororoduzPayment_Start},
        {STATE_ADDVALUE_RORORODUZ_PAYMENT_END, &P::BeginAddValueRororoduzPayment_End},
        {STATE_RORORODUZ_REFUND_START, &P::BeginRororoduzRefund_Start},
        {STATE_RORORODUZ_REFUND_END, &P::BeginRororoduzRefund_End},
        {STATE_RORORODUZ_PAYBACK_START, &P::BeginRororoduzPayback_Start},
        {STATE_RORORODUZ_PAYBACK_END, &P::BeginRororoduzPayback_End},
        {STATE_RORORODUZ_CLAIM, &P::BeginRororoduzClaim},
        {STATE_CANCEL_TRANSACTION, &P::BeginCancelTransaction},
        {STATE_ABORT_TRANSACTION, &P::BeginAbortTransaction},
    };
    for (const auto& [state, entry] : entries) m_table.SetEntry(state, entry);
}

int CAddValueRororoduzPayment::Run(int result) { return RunEntries(*this, m_table, m_states, result); }

void CAddValueRororoduzPayment::ArmTimer(std::uint16_t id, std::int32_t delayMs) {
    if (m_app == nullptr) return;
    m_app->DisarmTimer(id);
    // A negative delay becomes 0, because the cast would turn -1 into 4294967295.
    m_app->ArmTimer(id, static_cast<std::uint32_t>(delayMs > 0 ? delayMs : 0));
}

// Without a resolver the component set is empty and TakeComponents judges the result. A missing
// servitude interface is only logged and does not change the result. The bridge may be null here,
// as the screens test it before each use.
int CAddValueRororoduzPayment::Activate() {
    m_c = m_links.resolve ? m_links.resolve() : AddValuePaymentComponents{};
    const int result =
        TakeComponents("CAddValueRororoduzPayment", m_c.mmi != nullptr, m_c.cash, m_c.receipts, m_c.alarmManager);
    if (m_c.servitude == nullptr) Line(CTrace::kWarning, "Unable to have an interface with seritude");
    m_screens.SetBridge(m_c.mmi);
    return result;
}

int CAddValueRororoduzPayment::StartPayment() {
    // Lets the first payment-means event with an amount due play the payment voice;
    // TreatPaymentStart then clears it.
    m_playPaymentVoice = true;
    m_banknoteRefused = false;
    // Created before the payment starts, because held events are replayed during the start and
    // TreatAllRororoduzAll adds them to the receipt.
    NewClaimReceipt();
    const int result = BeginAddValueRororoduzPayment_Start();
    // Forgetting the last screen makes the next one draw in full with its voice, even if the
    // previous payment ended on the same number.
    m_screens.ClearLastScreen();
    return Run(result);
}

int CAddValueRororoduzPayment::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kAddValueCashPaymentDispatch, m_links.trace);
}

// Only the two forced modes end the payment; the others return at once and leave it running. The
// abort follows whether or not the payback command succeeds.
int CAddValueRororoduzPayment::SetNewMode(EMode mode) {
    if (mode != OUT_OF_ORDER_FORCED && mode != SHUTDOWN_FORCED) return AUTOMATON_OK;
    Line(CTrace::kDebug, "SetNewMode - ending sub automaton state");
    // Money still in the escrow goes back to the passenger before the abort.
    const bool settling = m_paybackRequested || m_states.current == STATE_RORORODUZ_REFUND_START ||
                          m_states.current == STATE_RORORODUZ_CLAIM;
    if (IsActiveTransaction() && m_c.cash != nullptr && MoneyInserted() && !settling) {
        // The acceptance is closed before the payback is asked for, unless a denial has already
        // been sent.
        if (m_payInProgress && !m_payDenied) (void)DenyPayment(0, 0);
        // Set before the command, so a second forced mode finds the payback under way and does not
        // ask again. If the command fails, the paid amount is recorded as a claim.
        m_paybackRequested = true;
        if (m_c.cash->Payback() != 0) {
            RecordClaim(m_tx.GetPaidAmount());
            Line(CTrace::kError, "SetNewMode(): error in Payback command=>claim recorded");
        } else {
            Line(CTrace::kInfo, "SetNewMode(): inserted money paid back before the abort");
        }
    }
    return Run(GoTo(STATE_ABORT_TRANSACTION));
}

// Tells the alarm handler's dispenser fault case whether a ticket has already been issued.
bool CAddValueRororoduzPayment::IsDistributionBegin() const { return m_tx.GetIssuedTicketCount() > 0; }

void CAddValueRororoduzPayment::InitPaymentData() {
    StopTimer(ADDVALUE_PAYMENT_TIMER);
    ClearPaymentData();
    m_Click_AddValueEnd = false;
    m_COIN_BNA_LIMIT = false;
    m_addValueActionTaken = false;
    m_waitingForConfirmation = false;
    m_cardBalance = 0;
    // With a maximum of 0, CheckLimits counts the coin limit as reached even before any coin, so
    // the banknote count decides.
    m_maxCoinInsertion = 0;
    const std::int32_t banknotes = m_app != nullptr ? m_app->GetMaxBanknoteInsertionPerTx() : kMaxBanknoteInsertion;
    // A configured value outside 1 to kMaxBanknoteInsertion, such as 0, is replaced by
    // kMaxBanknoteInsertion.
    m_maxBanknoteInsertion = banknotes >= 1 && banknotes <= kMaxBanknoteInsertion ? banknotes : kMaxBanknoteInsertion;
}

// Takes a snapshot at the moment of drawing. Flags such as m_isMoneyBack, m_transactionCancelled
// and the time-out must therefore be set before a display method is called, or the wrong screen or
// none is chosen.
AddValueScreenFacts CAddValueRororoduzPayment::Facts() const {
    AddValueScreenFacts facts;
    facts.balance = m_cardBalance;
    facts.paid = m_tx.GetPaidAmount();
    facts.remaining = m_remainingAmount;
    facts.banknotesLeft = m_maxBanknoteInsertion - m_nbBillsPerTx;
    facts.addValueClicked = m_Click_AddValueEnd;
    facts.paybackRequested = m_paybackRequested;
    facts.isMoneyBack = m_isMoneyBack;
    facts.transactionCancelled = m_transactionCancelled;
    facts.paymentTimedOut = m_tx.IsPaymentTimedOut();
    return facts;
}

int CAddValueRororoduzPayment::DisplayScreen(int screen, bool withReturn, bool voice) {
    return m_screens.DisplayScreen(screen, withReturn, voice, Facts());
}

void CAddValueRororoduzPayment::DisplayErrorScreen(bool withReturn, bool voice) {
    // The state goes in by reference: the screens may replace RORORODUZ_SCREEN_ERROR_STATE_MAX
    // with the time-out state in this member.
    m_screens.DisplayErrorScreen(m_screenErrorState, withReturn, voice, Facts());
}

void CAddValueRororoduzPayment::DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice) {
    m_screens.DisplayClaimErrorScreen(printed, withReturn, voice, Facts());
}

// --- The payment phase.

int CAddValueRororoduzPayment::BeginAddValueRororoduzPayment_Start() {
    const std::int32_t price = m_tx.GetPaymentPrice();
    Line(CTrace::kPrintf,
         AutomatonText("CAddValueRororoduzPayment::BeginAddValueRororoduzPayment_Start - Requested price %d", price));
    StopTimer(ADDVALUE_PAYMENT_TIMER);
    StopTimer(ADDVALUE_DISPLAY_TIMER);
    m_pfirstvalid = false;
    // Clears the fields of the previous payment, so the balance and the price have to be stored
    // after it.
    InitPaymentData();
    m_cardBalance = m_tx.GetAddValueRecord().balance;
    m_requestedPrice = m_remainingAmount = price;
    // The state must be in place before the held events are released, since they come back through
    // ForwardEvent and are handled by current state.
    m_states = {STATE_ADDVALUE_RORORODUZ_PAYMENT_START, STATE_ADDVALUE_RORORODUZ_PAYMENT_START};
    m_payInProgress = true;
    return ReleaseHeld([this](const CKIVEvent& held) { return ForwardEvent(held); });
}

int CAddValueRororoduzPayment::BeginAddValueRororoduzPayment_End() {
    return EndPaymentPhase(ADDVALUE_PAYMENT_TIMER, "BeginAddValueRororoduzPayment_End",
                           AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END);
}

// Runs once per payment: m_isallreadycliced drops a second press, and a press after
// TreatAllSelfTimer has already given up. It either goes straight to the payback or denies the
// payment and leaves the payback to the cash service's answer.
int CAddValueRororoduzPayment::Cancel(bool timeout) {
    if (m_isallreadycliced) {
        Line(CTrace::kDebug, "TreatAllMMIAll - cancel already taken");
        return AUTOMATON_OK;
    }
    m_isallreadycliced = true;
    m_screenErrorState = timeout ? RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE
                                 : RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE;
    // Needed before the answer arrives: it selects the money-back variant of the error screens.
    m_isMoneyBack = MoneyInserted();
    m_transactionCancelled = true;
    m_tx.SetCancelled(true);
    (void)DisplayScreen(timeout ? 19 : 17, false, true);
    m_payInProgress = true;
    // In the first case the acceptance has already ended and in the second CheckLimits has already
    // asked for its end, so there is no denial to wait for.
    if ((m_remainingAmount <= 0 && m_waitingForConfirmation) || (!timeout && m_COIN_BNA_LIMIT)) {
        Line(CTrace::kInfo, "In TreatAllMMIAll() - Cancel on Big amount confirmation screen so start payback");
        return GoTo(STATE_RORORODUZ_PAYBACK_START);
    }
    if (DenyPayment(0, 0) != 0) Line(CTrace::kError, "In TreatAllMMIAll(): error in DenyPayment command");
    // TreatAcceptAnswer reads this flag and sends the payment to the payback instead of to its
    // confirmation.
    m_payDenied = true;
    return AUTOMATON_OK;
}

// Ends the payment at the amount inserted, even below the price. Paid 25 is refused and the
// payment screen is redrawn without voice; paid 50 goes on.
int CAddValueRororoduzPayment::AddValueAction() {
    const std::int32_t paid = m_tx.GetPaidAmount();
    if (paid % 10 != 0) {
        // The card takes tenths only: a remainder would be kept without value.
        Line(CTrace::kInfo, AutomatonText("TreatAllMMIAll - add value refused: $%d is not a multiple of 10", paid));
        (void)DisplayScreen(4, false, false);
        return AUTOMATON_OK;
    }
    if (m_remainingAmount < 0) {
        // Paid over the price: the end of the acceptance pays it all back.
        Line(CTrace::kInfo, "TreatAllMMIAll - add value refused: the price is overpaid");
        return AUTOMATON_OK;
    }
    // The acceptance is already over at this point, so no command is needed and the payment phase
    // ends directly.
    if (m_waitingForConfirmation) {
        Line(CTrace::kInfo, "TreatAllMMIAll - add value confirmed");
        m_statusPay = PAYMENT_DONE;
        return GoTo(STATE_ADDVALUE_RORORODUZ_PAYMENT_END);
    }
    m_addValueActionTaken = true;
    m_Click_AddValueEnd = true;
    // With a price of 100 and 50 paid, 50 would still be due and TreatAcceptAnswer would pay
    // everything back. Zero here lets it reach the branch that ends the payment as done.
    m_remainingAmount = 0;
    // The acceptance ends at the amount paid: asked for no more than was inserted, the cash service
    // closes it and answers with the end of the acceptance.
    Line(CTrace::kInfo, AutomatonText("TreatAllMMIAll - add value of $%d: the acceptance ends", paid));
    if (DenyPayment(static_cast<std::uint32_t>(paid > 0 ? paid : 0), 0) != 0)
        Line(CTrace::kError, "In TreatAllMMIAll(): error in DenyPayment command");
    // At the insertion limit TreatAcceptAnswer may already have returned to wait for this very
    // action, so the phase ends here without waiting for another answer.
    if (m_COIN_BNA_LIMIT) {
        m_statusPay = PAYMENT_DONE;
        return GoTo(STATE_ADDVALUE_RORORODUZ_PAYMENT_END);
    }
    return AUTOMATON_OK;
}

// The function passed to the base maps the state it is given to the next one. Giving back the same
// state enters it again, which for the payment start is allowed only while no money is inserted.
int CAddValueRororoduzPayment::ReturnAction() {
    return CashPaymentCore::ReturnAction(STATE_CANCEL_TRANSACTION, [this](int state) -> int {
        switch (state) {
            case STATE_IDLE:
                return kStay;
            case STATE_ADDVALUE_RORORODUZ_PAYMENT_START:
                // Restarting the payment would lose the money inserted so far.
                return MoneyInserted() ? kStay : state;
            case STATE_RORORODUZ_REFUND_START:
                return state;
            case STATE_RORORODUZ_PAYBACK_START:
                return STATE_RORORODUZ_PAYBACK_END;
            case STATE_RORORODUZ_CLAIM:
                // Shows the claim as printed, without return action or voice, before the refund
                // ends.
                DisplayClaimErrorScreen(true, false, false);
                return STATE_RORORODUZ_REFUND_END;
            default:
                return STATE_ABORT_TRANSACTION;
        }
    });
}

int CAddValueRororoduzPayment::TreatAllMMIAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    const bool action = userType == MMICode(KIVMMI_EVT_USERTYPE_ACTION);
    // Cancel counts only while money is due or a confirmation is awaited. After the add-value
    // action the remainder is 0, so a late cancel falls through to the final trace.
    if (action && status == KIVMMI_ACTION_CANCEL && (m_remainingAmount > 0 || m_waitingForConfirmation)) {
        Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - Clicked CANCEL [REMAIN %d]", m_remainingAmount));
        return Cancel(false);
    }
    if (userType == MMICode(KIVMMI_EVT_USERTYPE_PAYMENT_SELECTION)) {
        // Changing the means of payment closes the cash acceptance first. The caller gets the
        // result of the denial, not a fixed AUTOMATON_OK.
        m_switchPayMean = true;
        m_selectedPayMean = status;
        const int result = DenyPayment(0, 0);
        m_payDenied = true;
        return result;
    }
    // Any action but cancel and return is the add-value action; it only ends the payment phase.
    if (action && status != KIVMMI_ACTION_CANCEL && status != KIVMMI_ACTION_RETURN && MoneyInserted() &&
        m_states.current == STATE_ADDVALUE_RORORODUZ_PAYMENT_START)
        return AddValueAction();
    if (action && status == KIVMMI_ACTION_RETURN) return ReturnAction();
    Line(CTrace::kInfo, "In TreatAllMMIAll(): no treatment");
    return AUTOMATON_OK;
}

int CAddValueRororoduzPayment::TreatAllRororoduzAll(const CKIVEvent& event) {
    Line(CTrace::kDebug, AutomatonText("TreatAllRororoduzAll - START - State[%d] eUserType[%d] eStatus[%d]",
                                       m_states.current, event.GetUserType(), event.GetStatus()));
    // The claim receipt takes in each cash event before the state is looked at, so events dropped
    // below are on it too.
    if (m_receipt) m_receipt->AddEventAction(event);
    switch (m_states.current) {
        case STATE_ADDVALUE_RORORODUZ_PAYMENT_START:
            return TreatPaymentStart(event);
        case STATE_RORORODUZ_REFUND_START:
            return TreatRefundStart(event);
        case STATE_RORORODUZ_PAYBACK_START:
            return TreatPaybackStart(event);
        default:
            Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - event dropped: eUserType[%d] State[%d]",
                                              event.GetUserType(), m_states.current));
            return AUTOMATON_OK;
    }
}

int CAddValueRororoduzPayment::TreatPaymentStart(const CKIVEvent& event) {
    // The end of the acceptance is tried first; when it is recognised, result holds the answer and
    // the switch is skipped.
    if (int result = AUTOMATON_OK; TreatAcceptanceEnd(event, result)) return result;
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_COIN_INSERTION:
            return TreatCoinInsertion(event);
        case RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT:
            // A time-out arriving after a cancel or after the add-value action must not overturn
            // the choice already made.
            if (m_isallreadycliced || m_Click_AddValueEnd) return AUTOMATON_OK;
            return Cancel(true);
        case RORORODUZ_EVT_USERTYPE_DENIED_PAYMENT:
            // DenyPayment also serves to restate the price after an insertion and to close at the
            // paid amount. A denial answer therefore counts as a cancellation only if the
            // transaction is marked cancelled; otherwise both flags are cleared and the payment
            // goes on.
            m_transactionCancelled = m_payDenied = m_tx.IsCancelled();
            if (!m_transactionCancelled) return AUTOMATON_OK;
            // At the insertion limit the payback starts now and the flags are used up. Below it,
            // only the error screen is shown and the payback waits for the end of the acceptance.
            if (m_COIN_BNA_LIMIT) {
                m_statusPay = PAYMENT_NOT_PERFORMED;
                m_payDenied = false;
                m_COIN_BNA_LIMIT = false;
                return GoTo(STATE_RORORODUZ_PAYBACK_START);
            }
            m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE;
            m_isMoneyBack = MoneyInserted();
            DisplayErrorScreen(false, true);
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS:
            if (!m_tx.IsCancelled() && m_remainingAmount > 0) (void)DisplayScreen(4, false, m_playPaymentVoice);
            if (m_remainingAmount > 0) m_playPaymentVoice = false;
            return AUTOMATON_OK;
        default:
            Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - eUserType[%d] eStatus[%d] traced",
                                              event.GetUserType(), event.GetStatus()));
            return AUTOMATON_OK;
    }
}

// Keeps the machine's own account of the money and compares it with the remainder the cash service
// reports. With a price of 100 and 20 paid, a 50 makes 70 paid and 30 due. A report of 30 matches;
// any other is either a repeated event, which is undone, or a faulty report, which ends in a
// payback.
int CAddValueRororoduzPayment::TreatCoinInsertion(const CKIVEvent& event) {
    std::int32_t reported = 0;
    std::int32_t value = 0;
    std::int32_t type = 0;
    std::uint8_t accepted = 0;
    // Reading stops at the first tag that fails, so the values after it are traced as 0. Nothing
    // is added to the paid amount from an incomplete event.
    const bool complete = event.GetLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, reported) == 0 &&
                          event.GetLong(RORORODUZ_EVT_TAG_MONEY_VALUE, value) == 0 &&
                          event.GetLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, type) == 0 &&
                          event.GetByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, accepted) == 0;
    if (!complete) {
        Line(CTrace::kError, AutomatonText("Coin insertion=>degraded case ... remaining %d value %d type %d "
                                           "accepted %d",
                                           reported, value, type, accepted));
        CheckLimits();
        return AUTOMATON_OK;
    }
    constexpr std::int32_t kBanknote = 2;
    if (accepted == 0) {
        if (type == kBanknote) {
            m_banknoteRefused = true;
            (void)DisplayScreen(1, false, true);
        }
        CheckLimits();
        return AUTOMATON_OK;
    }
    // Money accepted after a cancellation takes no part in the comparison below: the reported
    // remainder is adopted and the payback starts.
    if (m_tx.IsCancelled()) {
        m_remainingAmount = reported;
        m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE;
        m_isMoneyBack = MoneyInserted();
        m_statusPay = PAYMENT_NOT_PERFORMED;
        DisplayErrorScreen(false, true);
        CheckLimits();
        return GoTo(STATE_RORORODUZ_PAYBACK_START);
    }
    const InsertionRecord current{m_ports.clock(), m_requestedPrice, reported, value, type, accepted};
    const InsertionSafeguard::Verdict verdict = m_safeguard.Check(current);
    Line(CTrace::kDebug, AutomatonText("Difference : %u milliseconds", verdict.elapsedMs));

    // Added provisionally, because the comparison needs the new total; the duplicate branch takes
    // it off again.
    const std::int32_t paid = m_tx.GetPaidAmount() + value;
    m_tx.SetPaidAmount(paid);
    const std::int32_t control = m_requestedPrice - paid;
    bool faultyReport = false;
    if (control == reported) {
        Line(CTrace::kDebug, "## OK ## Matched - no discrepancy");
    } else if (verdict.duplicate) {
        // If the 50 from a total of 70 is reported twice, paid becomes 120 and control -20 against
        // a reported 30. The total returns to 70, the remainder is 30, and the insertion is not
        // counted a second time.
        m_remainingAmount = reported;
        m_tx.SetPaidAmount(paid - value);
        Line(CTrace::kInfo,
             "## Discrepancy happened. HOWEVER - this is a REDUNDANT duplicate event and will be IGNORED.");
        Line(CTrace::kInfo, "## Apply with the CHS reported value, and CONTINUE transaction. ##");
        return AUTOMATON_OK;
    } else {
        Line(CTrace::kInfo, AutomatonText("## Special case. Non-duplicated insertion BUT faulty remaining value. "
                                          "Readjusted [%d=>%d]##",
                                          reported, control));
        faultyReport = true;
    }
    // On a faulty report the machine's own figure stands, not the reported one.
    m_remainingAmount = control;
    Line(CTrace::kInfo,
         AutomatonText("PAYMENT : MoneyInserted[$%d] Paid[$%d] Remains[$%d]", value, paid, m_remainingAmount));
    NoteMoneyType(type, paid);
    m_coinInserted = type != kBanknote;
    // While money is due, the full price is above the amount paid, so restating it does not close
    // the acceptance. The delay is divided by 1000, so 30000 is passed as 30.
    if (m_c.cash != nullptr && m_app != nullptr && m_remainingAmount > 0)
        (void)DenyPayment(static_cast<std::uint32_t>(m_tx.GetPaymentPrice()),
                          static_cast<std::uint32_t>(m_app->GetCancelTimeOut() / 1000));
    int result = AUTOMATON_OK;
    if (faultyReport) {
        Line(CTrace::kInfo, "## Special Case : return customer inserted amount.");
        // Marking the transaction cancelled makes the later denial answer count as a cancellation,
        // and clearing the add-value click keeps the payment from ending as done.
        m_tx.SetCancelled(true);
        m_Click_AddValueEnd = false;
        m_payDenied = true;
        m_isMoneyBack = MoneyInserted();
        m_screenErrorState = RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE;
        m_statusPay = PAYMENT_NOT_PERFORMED;
        DisplayErrorScreen(false, true);
        result = GoTo(STATE_RORORODUZ_PAYBACK_START);
    } else {
        CountInsertion();
    }
    // Called after the insertion is counted, so the one that reaches the limit is noticed at once
    // and not at the next event.
    CheckLimits();
    return result;
}

// Closes the acceptance when both the coin and the banknote limits are reached. Without the
// parameters interface it logs an error and checks nothing.
void CAddValueRororoduzPayment::CheckLimits() {
    if (!m_c.parameters) {
        Line(CTrace::kError, "In PrintClaim() could not retrieve PARAM_COMP interface");
        return;
    }
    const bool coinsReached = m_nbCoinsPerTx >= m_maxCoinInsertion;
    const bool banknotesReached = m_nbBillsPerTx >= m_maxBanknoteInsertion;
    if (coinsReached && banknotesReached) {
        Line(CTrace::kInfo,
             "TreatAllRororoduzAll - maximum insertions reached: the acceptance closes at the paid amount");
        // From now on the add-value action ends the payment directly, while a cancel or the timer
        // armed below leads to the payback.
        m_COIN_BNA_LIMIT = true;
        const std::int32_t paid = m_tx.GetPaidAmount();
        (void)DenyPayment(static_cast<std::uint32_t>(paid > 0 ? paid : 0), 0);
        if (m_app != nullptr) ArmTimer(ADDVALUE_PAYMENT_TIMER, m_app->GetErrorMsgTimeOut());
    } else if (coinsReached && m_c.cash != nullptr) {
        (void)m_c.cash->TestFunction(13, 0, 0);
    }
}

void CAddValueRororoduzPayment::TreatPaymentReport(const CKIVEvent& event) {
    m_tx.RecordMoneyCounts(event);
    std::uint8_t changePossible = 0;
    if (event.GetByte(RORORODUZ_EVT_TAG_IS_CHANGE_GIVING_POSSIBLE, changePossible) != 0 || changePossible == 0) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll - [PAYMENT_REPORT] - UnableToGiveChanges");
        changePossible = 0;
    }
    // An unreadable tag counts as change not possible.
    m_isChangeGivingPossible = changePossible != 0;
    std::uint32_t inserted = 0;
    std::uint32_t asked = 0;
    // The inserted amount is kept only if the asked price can be read as well, though the price
    // itself is not used.
    if (event.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted) == 0 &&
        event.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, asked) == 0)
        m_tx.SetReportedInsertedAmount(static_cast<std::int32_t>(inserted));
}

// Decides what follows the end of the acceptance, and the order of the tests matters: insertion
// limit, overpayment, normal end, denial, time-out. Except for the waits for confirmation and the
// done case, they lead to the payback.
int CAddValueRororoduzPayment::TreatAcceptAnswer(const CKIVEvent& event) {
    std::uint8_t acceptError = 0;
    if (event.GetByte(RORORODUZ_EVT_TAG_RESULT, acceptError) == 0 && acceptError == 1 && m_c.alarmManager != nullptr)
        (void)m_c.alarmManager->SignalAlarm(RORORODUZ_COMP, kAcceptErrorAlarm, 1);
    const bool moneyBack = MoneyInserted();
    if (event.GetStatus() == 0) {
        Line(CTrace::kError, "TreatAllRororoduzAll(): AcceptPayment status FAILED");
        return AcceptanceFailed(STATE_RORORODUZ_PAYBACK_START);
    }
    m_tx.RegisterPaymentAcceptance();
    if (m_c.cash == nullptr) return AUTOMATON_OK;
    m_payInProgress = false;
    const bool timedOut = m_tx.IsPaymentTimedOut();
    // Sets the fields first and draws afterwards, because DisplayErrorScreen reads the state and
    // the money-back flag.
    const auto payback = [this, moneyBack](std::int32_t screenState, std::int16_t statusPay) {
        m_screenErrorState = screenState;
        m_isMoneyBack = moneyBack;
        m_statusPay = statusPay;
        DisplayErrorScreen(false, true);
        return GoTo(STATE_RORORODUZ_PAYBACK_START);
    };
    // Returns without a decision; the add-value action, a cancel or the timer armed in CheckLimits
    // provides it.
    if (m_COIN_BNA_LIMIT && !m_Click_AddValueEnd) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll - limit reached: the payment waits for the confirmation");
        return AUTOMATON_OK;
    }
    if (m_remainingAmount < 0 && !m_Click_AddValueEnd)
        return payback(ADDVALUE_MAX_INSERTION_OVERPAYMENT_SCREEN_ERROR_STATE, PAYMENT_FAILED);
    if (!m_payDenied && !timedOut) {
        // A negative remainder gets this far only after the add-value action, since the test above
        // took the other case. With -20 left, the refund is 20.
        if (m_remainingAmount < 0) m_refundAmount = -m_remainingAmount;
        if (m_refundAmount > 0)
            return payback(RORORODUZ_CHANGE_IMPOSSIBLE_MONEY_BACK_SCREEN_ERROR_STATE, PAYMENT_NOT_PERFORMED);
        if (m_remainingAmount > 0) {
            Line(CTrace::kInfo, "TreatAllRororoduzAll - Strange case - So payback all inserted money");
            // Without this flag the cancelled state would choose no screen at all.
            m_transactionCancelled = true;
            return payback(RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE, PAYMENT_NOT_PERFORMED);
        }
        // The remainder is exactly 0 here: the action already taken ends the payment, otherwise
        // the passenger still has to confirm before the timer runs out.
        if (m_Click_AddValueEnd) {
            m_statusPay = PAYMENT_DONE;
            return GoTo(STATE_ADDVALUE_RORORODUZ_PAYMENT_END);
        }
        Line(CTrace::kInfo, "TreatAllRororoduzAll - amount reached: the payment waits for the confirmation");
        m_waitingForConfirmation = true;
        if (m_app != nullptr) ArmTimer(ADDVALUE_PAYMENT_TIMER, m_app->GetErrorMsgTimeOut());
        return AUTOMATON_OK;
    }
    // The denial is used up here, without a further error screen.
    if (m_payDenied) {
        m_statusPay = PAYMENT_NOT_PERFORMED;
        m_payDenied = false;
        return GoTo(STATE_RORORODUZ_PAYBACK_START);
    }
    return payback(RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE, PAYMENT_FAILED);
}

// Sorts the alarm into a group, then lets the payment state decide. Banknote and coin alarms share
// the code after the switch; a dispenser fault has its own path, and other kinds are traced and
// ignored.
int CAddValueRororoduzPayment::TreatAllAlarmAll(const CKIVEvent& event) {
    const auto [component, alarm, value] = ReadCashPaymentAlarm(event, m_c.alarmManager);
    const bool payment = m_states.current == STATE_ADDVALUE_RORORODUZ_PAYMENT_START;
    ECashPaymentAlarm kind = ClassifyCashPaymentAlarm(component, alarm, value);
    // The add-value payment counts the last hopper alarm with the coin group.
    constexpr std::int16_t kLastHopperAlarm = 61;
    // Only an alarm left unclassified is moved to the coin group; 61 in another class keeps it.
    if (kind == ECashPaymentAlarm::CashUnknown && alarm == kLastHopperAlarm) kind = ECashPaymentAlarm::CoinGroup;
    switch (kind) {
        case ECashPaymentAlarm::DispenserFault:
            return DispenserFault(IsDistributionBegin(), payment, ADDVALUE_PAYMENT_TIMER,
                                  STATE_RORORODUZ_PAYBACK_START);
        case ECashPaymentAlarm::BanknoteGroup:
            // When the money so far is all of type 1, not the banknote type 2, the payment screen
            // is redrawn and the payment continues.
            if (m_sameMoneyType && m_firstMoneyType == 1) {
                (void)DisplayScreen(4, false, false);
                return AUTOMATON_OK;
            }
            if (m_states.current == STATE_RORORODUZ_PAYBACK_START) m_isTransactionCancelledByMachine = true;
            break;
        case ECashPaymentAlarm::CoinGroup:
            break;
        default:
            Line(CTrace::kInfo,
                 AutomatonText("In TreatAllAlarmAll(): alarm %d of component %d ignored", alarm, component));
            return AUTOMATON_OK;
    }
    // After the add-value action the passenger sees no incident screen and the payment timer is
    // left alone.
    if (!m_Click_AddValueEnd) {
        m_screenErrorState = RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE;
        m_isMoneyBack = MoneyInserted();
        DisplayErrorScreen(false, true);
        StopTimer(ADDVALUE_PAYMENT_TIMER);
    }
    if (payment) {
        int result = AUTOMATON_OK;
        // With something still due the money goes back. After the add-value action or a full
        // payment the remainder is 0 or less, and the payment carries on.
        if (m_remainingAmount >= 1) {
            result = GoTo(STATE_RORORODUZ_PAYBACK_START);
        } else {
            Line(CTrace::kInfo, kAlarmSequenceGoesOn);
        }
        AlarmPayStatus(m_payDenied);
        return result;
    }
    // After the add-value action, an alarm during the claim closes the refund as not performed
    // instead of leaving it open.
    if (m_states.current == STATE_RORORODUZ_CLAIM && m_Click_AddValueEnd) {
        m_statusRefund = REFUND_NOT_PERFORMED;
        return GoTo(STATE_RORORODUZ_REFUND_END);
    }
    Line(CTrace::kInfo, kAlarmSequenceGoesOn);
    return AUTOMATON_OK;
}

// Registered in the table so that dispenser events are taken without effect.
int CAddValueRororoduzPayment::TreatAllDispenserAll(const CKIVEvent&) { return AUTOMATON_OK; }

// Acts on the payment timer alone: it closes a claim, or pays the money back when the limit was
// reached or the amount was never confirmed. A display timer expiry is accepted and ignored.
int CAddValueRororoduzPayment::TreatAllSelfTimer(const CKIVEvent& event) {
    const std::int16_t id = event.GetUserType();
    if (m_states.current == STATE_IDLE) {
        Line(CTrace::kInfo, AutomatonText("CAddValueRororoduzPayment::TreatAllSelfTimer() timer %d on idle", id));
        return AUTOMATON_OK;
    }
    if (id != ADDVALUE_PAYMENT_TIMER) return AUTOMATON_OK;
    if (m_states.current == STATE_RORORODUZ_CLAIM) {
        // A claim never leaves the sale waiting: its time is up as with the return action.
        Line(CTrace::kInfo, "In TreatAllSelfTimer() - claim shown, end of the refund");
        return GoTo(STATE_RORORODUZ_REFUND_END);
    }
    if (m_states.current != STATE_ADDVALUE_RORORODUZ_PAYMENT_START) return AUTOMATON_OK;
    if (m_COIN_BNA_LIMIT) {
        Line(CTrace::kInfo, "In TreatAllSelfTimer() - Timeout on payment with the escrow full");
        m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE;
    } else if (m_waitingForConfirmation) {
        // The confirmation never came: the money goes back, as on every other payment time-out.
        Line(CTrace::kInfo, "In TreatAllSelfTimer() - Timeout on the confirmation of the amount");
        // Recorded in the transaction so that Facts reports the time-out to error screens drawn
        // later.
        m_tx.SetPaymentTimedOut(true);
        m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE;
    } else {
        return AUTOMATON_OK;
    }
    // The same flags as in Cancel, so a later press is dropped. No denial is sent, because the
    // acceptance has ended or CheckLimits has already asked for its end.
    m_isallreadycliced = true;
    m_isMoneyBack = MoneyInserted();
    m_transactionCancelled = true;
    m_tx.SetCancelled(true);
    (void)DisplayScreen(m_COIN_BNA_LIMIT ? 17 : 19 + (m_isMoneyBack ? 1 : 0), false, true);
    return GoTo(STATE_RORORODUZ_PAYBACK_START);
}
