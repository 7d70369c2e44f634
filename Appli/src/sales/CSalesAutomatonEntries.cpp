// The state entries of the sales automaton, its prepare-card queue and the closings of a sale.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/IFareTicket.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/CHistories.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/KillPoint.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/framework/IDispenser.h"

namespace {

// The value put in the prepare-card queue, and so the type that the dispenser's PrepareCard
// receives.
constexpr std::int32_t kTokenCardType = 3;
constexpr std::int16_t kTokenDispenserSyntheticAlarm = 16;
// This number and the next are indexes for IsUnavailable, a different numbering from the alarm
// number above.
constexpr int kUnavailableTokenDispenser = 4;
constexpr int kUnavailableReceiptPrinter = 9;
constexpr int kVoiceStartDistribution = 13;
// The two transaction kinds that have a name here. Kinds 27, 28, 32 and 34 are compared as plain
// numbers in the entries below, so a search for one kind has to look for both forms.
constexpr int kKindTokens = 31;
constexpr int kKindAddValue = 33;

}  // namespace

void CSalesAutomaton::StopIncidentAlarmWatch() {
    if (m_links.histories != nullptr) m_links.histories->Incidents().StopAlarmWatch();
}

// True only when the alarm could be read and its value is 1. Without an alarm manager, or when the
// read fails, the answer is false, so an unknown alarm state does not mark the selection with an
// incident.
bool CSalesAutomaton::TokenDispenserAlarmActive() {
    if (m_c.alarmManager == nullptr) return false;
    SAlarmRecord record;
    return m_c.alarmManager->GetAlarmState(ALARM_COMP, kTokenDispenserSyntheticAlarm, record) == 0 && record.value == 1;
}

// Asks the cash device to get the change ready before the tokens come out. A refusal is recorded
// in the transaction and the distribution still goes on; a success leaves the transaction's flag
// as it was. Without a cash device nothing is sent or recorded.
void CSalesAutomaton::SendPrepareRefund() {
    if (m_c.cash == nullptr) return;
    if (m_c.cash->PrepareRefund(m_tx.GetRefundToPrepare()) == 0) {
        Line(CTrace::kDebug, "In BeginDistribution_Start() - Sending prepare refund to the fiduciary driver");
        platform::KillPoint("prepare refund");
    } else {
        m_tx.SetPrepareRefundSucceeded(false);
        Line(CTrace::kDebug, "In BeginDistribution_Start() - Sending prepare refund ERROR");
    }
}

// Stops the polling first, so that the reader is no longer looking for a card while it ejects one.
// BeginSalesCancel calls this for every kind of sale, so it also runs when no add-value card was
// ever used. The eject result is dropped because the callers have no other path to take.
void CSalesAutomaton::StopAndEjectAddValueCard() {
    if (m_c.addValueReader == nullptr) return;
    m_c.addValueReader->StopPollingAddValue();
    (void)m_c.addValueReader->EjectAddValueCard();
}

void CSalesAutomaton::TicketBanner(const char* head) {
    IFareTicket* ticket = m_tx.GetCurrentFareTicket();
    if (ticket == nullptr) return;
    Line(CTrace::kInfo, AutomatonText("%s ticket price %d issued %d", head, static_cast<int>(ticket->GetFinalPrice()),
                                      ticket->GetIssuedFlag() ? 1 : 0));
}

// Selection.

int CSalesAutomaton::BeginSalesSelectionStart() {
    Line(CTrace::kDebug, "In BeginSalesSelectionStart() - new state = STATE_SALES_SELECTION_START");
    // Recorded before the other entries are called directly below. Those overwrite it, so after a
    // normal start the current state is already STATE_SALES_SELECTION_RUN_SUB_AUTO when this
    // method returns.
    m_states.current = m_states.next = STATE_SALES_SELECTION_START;
    m_active = kNone;
    StopTimer(SALES_TIMER_STATE);
    int result = AUTOMATON_OK;
    if (m_tx.GetTransactionKind() == kKindTokens) {
        m_tx.BoxAmountCtrlStart();
        if (m_app.IsPrePrepareToken())
            m_prepareQueue.push_back(kTokenCardType);
        else
            Line(CTrace::kDebug, "In BeginSalesSelectionStart() - No PrepareToken");
        // Cleared before the alarm is read, so that an incident from an earlier selection does not
        // stay on when the dispenser is working again. An active alarm only sets the flag and does
        // not stop the selection here.
        m_app.SetSelectionIncident(false);
        if (TokenDispenserAlarmActive()) {
            Line(CTrace::kDebug, "In BeginSalesSelectionStart() Token disp ko ");
            m_app.SetSelectionIncident(true);
        }
        // The card type was queued above under the same condition, and PrepareCard depends on
        // that: with an empty queue and no command running it would return AUTOMATON_FAILED. The
        // selection opens as soon as the command has been sent, without waiting for the card.
        if (m_app.IsPrePrepareToken()) {
            result = BeginSalesSelectionPrepareCard();
            if (result == AUTOMATON_OK) result = BeginSalesSelectionRunSubAuto();
        } else {
            result = BeginSalesSelectionRunSubAuto();
        }
    } else {
        result = BeginSalesSelectionRunSubAuto();
    }
    // Catches two cases: a failed card preparation, which has chosen no next state, and a failed
    // sub-automaton start, which has already chosen the same error state. Both leave here as
    // AUTOMATON_NEXT_STATE, so the caller never sees AUTOMATON_FAILED.
    if (result != AUTOMATON_OK) {
        m_states.next = STATE_SALES_SELECTION_ERROR;
        Line(CTrace::kError,
             "In BeginSalesSelectionStart(), start automaton failed or function (cf in arg) not understood ");
        result = AUTOMATON_NEXT_STATE;
    }
    Line(CTrace::kPrintf, "End of BeginSalesSelectionStart()");
    return result;
}

// Sends at most one prepare command, for the front of the queue, and leaves any second type to
// TreatPrepareCard. The caller must have pushed its type beforehand. It records only the current
// state, because the callers go on to another entry or choose the error state themselves.
int CSalesAutomaton::PrepareCard(int state, const char* who) {
    m_states.current = state;
    const std::string name(who);
    if (m_c.tokenDispenser == nullptr) {
        Line(CTrace::kError, name + "() - m_pTokenDispenser NULL Pointer");
        return AUTOMATON_FAILED;
    }
    if (m_app.IsUnavailable(kUnavailableTokenDispenser)) {
        Line(CTrace::kError, "BeginSalesSelectionPrepareCard() - Token is KO !");
        return AUTOMATON_FAILED;
    }
    // Tested before the queue length, since the dispenser handles one command at a time. The type
    // just pushed stays in the queue: with [3, 3] and a command running, the method returns here
    // and TreatPrepareCard settles both entries once the dispenser has answered.
    if (m_app.IsCardPrepareInProgress()) {
        Line(CTrace::kWarning,
             AutomatonText("%s() - PrepareCard with this type ( cf. in arg )is already in progress ! %d", who,
                           m_prepareQueue.empty() ? 0 : static_cast<int>(m_prepareQueue.front())));
        return AUTOMATON_OK;
    }
    if (m_prepareQueue.size() == 1) {
        if (m_c.tokenDispenser->PrepareCard(m_prepareQueue.front()) != 0) {
            Line(CTrace::kError, "BeginSalesSelectionPrepareCard() - ERROR on MediaDispenser PrepareCard command");
            return AUTOMATON_FAILED;
        }
        Line(CTrace::kDebug, "BeginSalesSelectionPrepareCard() - PrepareCard command launched with type( cf. in arg)");
        // Set only after the dispenser has accepted the command. The wait entries rely on this
        // flag: while it is set they stay in their state until the answer arrives.
        m_app.SetCardPrepareInProgress(true);
        return AUTOMATON_OK;
    }
    // No command is sent in this branch. Two equal types, such as [3, 3], shrink to [3]; two
    // different types both stay, and TreatPrepareCard sends the second when the first is finished.
    if (m_prepareQueue.size() == 2) {
        if (m_prepareQueue[0] != m_prepareQueue[1]) {
            Line(CTrace::kWarning,
                 "BeginSalesSelectionPrepareCard - A new type is prepared when the first will be finished");
        } else {
            m_prepareQueue.pop_back();
            Line(CTrace::kWarning,
                 "BeginSalesSelectionPrepareCard - A prepare card is already in progress with this type!");
        }
        return AUTOMATON_OK;
    }
    // Reached with an empty queue or with more than two entries, neither of which the queue rules
    // allow.
    Line(CTrace::kError, AutomatonText("%s() - ERROR on number of PrepareCard commands in Progress %d", who,
                                       static_cast<int>(m_prepareQueue.size())));
    return AUTOMATON_FAILED;
}

int CSalesAutomaton::BeginSalesSelectionPrepareCard() {
    Line(CTrace::kDebug, "In BeginSalesSelectionPrepareCard() - new state = STATE_SALES_SELECTION_PREPARE_CARD");
    return PrepareCard(STATE_SALES_SELECTION_PREPARE_CARD, "BeginSalesSelectionPrepareCard");
}

// Maps the transaction kind to a slot and starts its selection: 31 to slot 0, 32 to slot 2, 34 to
// slot 3 and 33 to slot 4. A kind outside this list keeps kNone and ends in the selection error,
// just like a slot that refuses to start. A new kind with a selection therefore needs a case here.
int CSalesAutomaton::BeginSalesSelectionRunSubAuto() {
    Line(CTrace::kDebug, "In BeginSalesSelectionRunSubAuto() - new state = STATE_SALES_SELECTION_RUN_SUB_AUTO");
    StopTimer(SALES_TIMER_STATE);
    m_active = kNone;
    int index = kNone;
    switch (m_tx.GetTransactionKind()) {
        case kKindTokens:
            index = kTokenSale;
            break;
        case 32:
            index = 2;
            break;
        case 34:
            index = 3;
            break;
        case kKindAddValue:
            index = kAddValueSale;
            break;
        default:
            break;
    }
    int result = AUTOMATON_FAILED;
    if (index != kNone) {
        // Set before the start, so that the state already fits if the sub-automaton calls back
        // while it is starting.
        m_states.current = m_states.next = STATE_SALES_SELECTION_RUN_SUB_AUTO;
        result = Start(index, &ISubAutomaton::StartSelection);
    }
    if (result != AUTOMATON_OK) {
        m_active = kNone;
        m_states.next = STATE_SALES_SELECTION_ERROR;
        Line(CTrace::kError, "In BeginSalesSelectionRunSubAuto(), Start Automaton Impossible ");
        result = AUTOMATON_NEXT_STATE;
    }
    return result;
}

int CSalesAutomaton::BeginSalesSelectionError() {
    Line(CTrace::kDebug, "In BeginSalesSelectionError() - new state = STATE_SALES_SELECTION_ERROR");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_SALES_SELECTION_ERROR;
    Line(CTrace::kDebug, "SalesAuto : in SalesSelectionError, we'll display a sel error screen");
    // Marks the incident even when the dispenser alarm was not active, since the selection could
    // not start for some other reason.
    m_app.SetSelectionIncident(true);
    (void)DisplayScreen(0);
    // The error screen stays until this timer ends; no sub-automaton is started here, so nothing
    // else is asked to end the state.
    ArmTimer(SALES_TIMER_STATE, m_app.GetErrorMsgTimeOut());
    return AUTOMATON_OK;
}

// Payment.

int CSalesAutomaton::BeginSalesPayment() {
    Line(CTrace::kDebug, "In BeginSalesPayment() - new state = STATE_SALES_PAYMENT");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_SALES_PAYMENT;
    // A missing dispatcher aborts the sale, while one that refuses to start leads to the payment
    // error screen. The same split between abort and error is used by the refund and payback
    // entries.
    if (SubAutomaton(kPaymentDispatcher) == nullptr) {
        Line(CTrace::kError, "In BeginSalesPayment(), Payment Automaton is a null pointer !!!");
        return GoTo(STATE_SALES_ABORT);
    }
    if (Start(kPaymentDispatcher, &ISubAutomaton::StartPayment) != AUTOMATON_OK) {
        m_active = kNone;
        Line(CTrace::kError, "In BeginSalesPayment(), StartPayment failed !!!");
        return GoTo(STATE_SALES_PAYMENT_ERROR);
    }
    return AUTOMATON_OK;
}

int CSalesAutomaton::BeginSalesPaymentError() {
    Line(CTrace::kDebug, "In BeginSalesPaymentError() - new state = STATE_SALES_PAYMENT_ERROR");
    m_states.current = m_states.next = STATE_SALES_PAYMENT_ERROR;
    (void)DisplayScreen(2);
    // Uses the error screen timer rather than the state timer, so an entry that stops only
    // SALES_TIMER_STATE does not cut this delay short.
    ArmTimer(SALES_TIMER_ERROR_SCREEN, m_app.GetErrorMsgTimeOut());
    return AUTOMATON_OK;
}

// Distribution of tokens.

int CSalesAutomaton::BeginSalesDistributeWaitForPrepareCard() {
    Line(CTrace::kDebug,
         "In BeginSalesDistributeWaitForPrepareCard() - new state = STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD");
    m_states.current = STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD;
    (void)DisplayScreen(9);
    // The state is kept and no timer is armed here; the dispenser's answer has to bring the
    // automaton further. Only current was set above, so next still holds its earlier value during
    // this wait.
    if (m_app.IsCardPrepareInProgress()) {
        Line(CTrace::kDebug, "In BegSalesDistrWaitForPCard() -Have to wait return event");
        return AUTOMATON_OK;
    }
    Line(CTrace::kDebug,
         "In BeginSalesDistributeWaitForPrepareCard() -Will switch to dis_start or end according to TokenPrepared");
    // The distribution starts when cards are not prepared in advance, or when one is ready. With
    // preparation on and no card ready it goes straight to the end state, which reports the
    // ticket's issued flag instead of trying to dispense.
    m_states.next = !m_app.IsPrePrepareToken() || m_app.IsCardPrepared() ? STATE_SALES_DISTRIBUTE_START
                                                                         : STATE_SALES_DISTRIBUTE_END;
    Line(CTrace::kDebug, AutomatonText("BegSalesDistrWaitForPrepareCard() - new state = %d", m_states.next));
    return AUTOMATON_NEXT_STATE;
}

// Runs once per sale, ahead of the entry that is repeated for the products. The count, the
// prepared refund and the voice belong here for that reason: placed in BeginSalesDistribute they
// would be repeated for every ticket.
int CSalesAutomaton::BeginSalesDistributeStart() {
    Line(CTrace::kDebug, "In BeginSalesDistributeStart() - new state = STATE_SALES_DISTRIBUTE");
    StopTimer(SALES_TIMER_STATE);
    m_dispensed = 0;
    m_preSalesStop = false;
    // Names STATE_SALES_DISTRIBUTE directly, so that the returned AUTOMATON_NEXT_STATE leads into
    // BeginSalesDistribute.
    m_states.current = m_states.next = STATE_SALES_DISTRIBUTE;
    m_active = kNone;
    Line(CTrace::kInfo, "new - Starting Distribution");
    SendPrepareRefund();
    if (m_c.mmi != nullptr) m_c.mmi->PlayVoice(kVoiceStartDistribution);
    return AUTOMATON_NEXT_STATE;
}

// Handles one product per entry. LocateNextFareProduct moves the transaction to the next one, so a
// sale of three tokens starts the slot three times, and a fourth entry finds nothing left and
// closes the distribution as a success.
int CSalesAutomaton::BeginSalesDistribute() {
    Line(CTrace::kDebug, "In BeginSalesDistribute() - new state = STATE_SALES_DISTRIBUTE");
    m_active = kNone;
    m_states.current = m_states.next = STATE_SALES_DISTRIBUTE;
    if (!m_tx.LocateNextFareProduct()) {
        // This is the only place in the token distribution entries that sets success. A start that
        // fails further down goes to the same end state without touching the flag.
        m_saleSucceeded = true;
        return GoTo(STATE_SALES_DISTRIBUTE_END);
    }
    // The dispenser's polling is off while a token is handed out; BeginSalesDistributeEnd switches
    // it on again.
    if (m_c.tokenDispenser != nullptr) (void)m_c.tokenDispenser->StopTDPolling();
    if (m_tx.GetCurrentFareTicket() == nullptr) {
        Line(CTrace::kError,
             "In BeginSalesDistribute() - Cannot confirm product or sub automaton to distribute - Internal error");
        return GoTo(STATE_SALES_ABORT);
    }
    TicketBanner("========>  Starting Distribution :");
    const int kind = m_tx.GetTransactionKind();
    int index = kNone;
    if (kind == kKindTokens) index = kTokenSale;
    if (kind == 28) index = 6;
    // Only kinds 31 and 28 have a distributing slot in this entry. Another kind returns
    // AUTOMATON_FAILED with the state still STATE_SALES_DISTRIBUTE.
    if (index == kNone) {
        Line(CTrace::kError, "In BeginSalesDistribute() - SubAutomaton not define - Internal error");
        return AUTOMATON_FAILED;
    }
    // A start without a ready card is refused before the slot is called. When preparation in
    // advance is off, the ready flag is not asked for and the slot starts at once.
    const bool notPrepared = m_app.IsPrePrepareToken() && !m_app.IsCardPrepared();
    const int result = notPrepared ? AUTOMATON_FAILED : Start(index, &ISubAutomaton::StartDistribution);
    if (result != AUTOMATON_OK) {
        m_active = kNone;
        Line(CTrace::kError, "CSalesAutomaton::BeginSalesDistribute - StartDistribution Token is impossible ");
        return GoTo(STATE_SALES_DISTRIBUTE_END);
    }
    return AUTOMATON_OK;
}

int CSalesAutomaton::BeginSalesDistributeEnd() {
    Line(CTrace::kDebug, "In BeginSalesDistributeEnd() - new state = STATE_SALES_DISTRIBUTE_END");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_SALES_DISTRIBUTE_END;
    if (m_c.tokenDispenser != nullptr) (void)m_c.tokenDispenser->StartTDPolling();
    IFareTicket* ticket = m_tx.GetCurrentFareTicket();
    // The event carries the outcome of the current ticket only, 1 for issued and 0 otherwise.
    // Success of the whole sale is kept apart in m_saleSucceeded.
    Send(AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, ticket != nullptr && ticket->GetIssuedFlag() ? 1 : 0);
    return AUTOMATON_OK;
}

// Encoding.

int CSalesAutomaton::BeginSalesEncodeWaitForPrepareCard() {
    Line(CTrace::kDebug,
         "In BeginSalesEncodeWaitForPrepareCard() - new state = STATE_SALES_ENCODE_WAIT_FOR_PREPARE_CARD");
    m_states.current = STATE_SALES_ENCODE_WAIT_FOR_PREPARE_CARD;
    (void)DisplayScreen(9);
    // Encoding has no prepare command to wait for, so this state is left at once, unlike the
    // waiting state of the token distribution.
    return GoTo(STATE_SALES_ENCODE_START);
}

// The counterpart of BeginSalesDistributeStart without a prepared refund: it resets the count,
// plays the same voice and leads on to BeginSalesEncode.
int CSalesAutomaton::BeginSalesEncodeStart() {
    Line(CTrace::kDebug, "In BeginSalesEncodeStart() - new state = STATE_SALES_ENCODE");
    StopTimer(SALES_TIMER_STATE);
    m_dispensed = 0;
    m_states.current = m_states.next = STATE_SALES_ENCODE;
    m_active = kNone;
    Line(CTrace::kInfo, "new - Starting Encode");
    if (m_c.mmi != nullptr) m_c.mmi->PlayVoice(kVoiceStartDistribution);
    return AUTOMATON_NEXT_STATE;
}

// Repeats per product in the same way as BeginSalesDistribute, but always uses slot 5 and neither
// stops the dispenser's polling nor asks for a prepared card.
int CSalesAutomaton::BeginSalesEncode() {
    Line(CTrace::kDebug, "In BeginSalesEncode() - new state = STATE_SALES_ENCODE");
    m_active = kNone;
    m_states.current = m_states.next = STATE_SALES_ENCODE;
    if (!m_tx.LocateNextFareProduct()) {
        m_saleSucceeded = true;
        return GoTo(STATE_SALES_ENCODE_END);
    }
    if (m_tx.GetCurrentFareTicket() == nullptr) {
        Line(CTrace::kError,
             "In BeginSalesEncode() - Cannot confirm product or sub automaton to encode - Internal error");
        return GoTo(STATE_SALES_ABORT);
    }
    TicketBanner("========>  Starting Encode :");
    if (Start(5, &ISubAutomaton::StartDistribution) != AUTOMATON_OK) {
        m_active = kNone;
        Line(CTrace::kError, "CSalesAutomaton::BeginSalesEncode - StartEncode Token is impossible ");
        return GoTo(STATE_SALES_ENCODE_END);
    }
    return AUTOMATON_OK;
}

// Sends the same user type as the token distribution, so the receiver has to use the state to tell
// an encoding end from a distribution end.
int CSalesAutomaton::BeginSalesEncodeEnd() {
    Line(CTrace::kDebug, "In BeginSalesEncodeEnd() - new state = STATE_SALES_ENCODE_END");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_SALES_ENCODE_END;
    IFareTicket* ticket = m_tx.GetCurrentFareTicket();
    Send(AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, ticket != nullptr && ticket->GetIssuedFlag() ? 1 : 0);
    return AUTOMATON_OK;
}

// Settlement of the money.

int CSalesAutomaton::BeginSalesRefund() {
    Line(CTrace::kDebug, "In BeginSalesRefund() - new state = STATE_SALES_REFUND");
    StopTimer(SALES_TIMER_STATE);
    int result = AUTOMATON_OK;
    // Checked before the state is recorded, so an abort for lack of a dispatcher does not pass
    // through STATE_SALES_REFUND.
    if (SubAutomaton(kPaymentDispatcher) == nullptr) {
        Line(CTrace::kError, "In BeginSalesPayment(), Payment Automaton is a null pointer !!!");
        result = GoTo(STATE_SALES_ABORT);
    } else {
        m_states.current = m_states.next = STATE_SALES_REFUND;
        if (Start(kPaymentDispatcher, &ISubAutomaton::StartRefund) != AUTOMATON_OK) {
            m_active = kNone;
            result = GoTo(STATE_SALES_ERROR_PAYBACK_OR_REFUND);
        }
    }
    Line(CTrace::kPrintf, AutomatonText("End of BeginSalesPayment() - %d", result));
    return result;
}

int CSalesAutomaton::BeginSalesRefunDeposit() {
    Line(CTrace::kDebug, "In BeginSalesRefunDeposit() - new state = STATE_SALES_REFUND_DEPOSIT");
    StopTimer(SALES_TIMER_STATE);
    if (SubAutomaton(kPaymentDispatcher) == nullptr) {
        Line(CTrace::kError, "In BeginSalesRefunDeposit(), Payment Automaton is a null pointer !!!");
        return GoTo(STATE_SALES_ABORT);
    }
    // Set before the deposit refund is tried, so the sale counts as successful even if the refund
    // cannot start and the error screen follows.
    m_saleSucceeded = true;
    m_states.current = m_states.next = STATE_SALES_REFUND_DEPOSIT;
    if (Start(kPaymentDispatcher, &ISubAutomaton::StartRefundDeposit) != AUTOMATON_OK) {
        m_active = kNone;
        return GoTo(STATE_SALES_ERROR_PAYBACK_OR_REFUND);
    }
    return AUTOMATON_OK;
}

// Gives the customer's money back through the dispatcher, in contrast to BeginSalesRefund, which
// calls the slot's StartRefund. Screen 0 is asked for after the start on every path, including the
// abort and error ones, whose own entries run only after this method has returned.
int CSalesAutomaton::BeginSalesPayback() {
    Line(CTrace::kDebug, "In BeginSalesPayback() - new state = STATE_SALES_PAYBACK");
    StopTimer(SALES_TIMER_STATE);
    int result = AUTOMATON_OK;
    if (SubAutomaton(kPaymentDispatcher) == nullptr) {
        Line(CTrace::kError, "In BeginSalesPayback(), Payment Automaton is a null pointer !!!");
        result = GoTo(STATE_SALES_ABORT);
    } else {
        m_states.current = m_states.next = STATE_SALES_PAYBACK;
        if (Start(kPaymentDispatcher, &ISubAutomaton::StartPayback) != AUTOMATON_OK) {
            m_active = kNone;
            result = GoTo(STATE_SALES_ERROR_PAYBACK_OR_REFUND);
        }
    }
    (void)DisplayScreen(0);
    return result;
}

// The common end of failed refunds and paybacks: the deposit refund and the add-value entries come
// here as well, so its screen and delay must suit all of them.
int CSalesAutomaton::BeginSalesPaybackOrRefundError() {
    Line(CTrace::kDebug, "In BeginSalesPaybackOrRefundError() - new state = STATE_SALES_ERROR_PAYBACK_OR_REFUND");
    m_states.current = m_states.next = STATE_SALES_ERROR_PAYBACK_OR_REFUND;
    StopTimer(SALES_TIMER_STATE);
    (void)DisplayScreen(3);
    ArmTimer(SALES_TIMER_ERROR_SCREEN, m_app.GetErrorMsgTimeOut());
    return AUTOMATON_OK;
}

// Receipt and end.

int CSalesAutomaton::BeginSalesTransactionEnd() {
    Line(CTrace::kDebug, "BeginSalesTransactionEnd - START");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_SALES_TRANSACTION_END;
    // The click belongs to the sale that has just ended; left set, it would carry over into the
    // next one.
    m_cancelClicked = false;
    StopIncidentAlarmWatch();
    int result = AUTOMATON_OK;
    // A delay of 0 means no end screen: the sale goes directly to the cancel entry, which does the
    // cleaning up. Otherwise the screen is shown, 7 for kind 34 and 5 for the other kinds, and the
    // timer is armed.
    if (m_app.GetWarningMsgTimeOut() != 0) {
        (void)DisplayScreen(m_tx.GetTransactionKind() == 34 ? 7 : 5);
        ArmTimer(SALES_TIMER_STATE, m_app.GetWarningMsgTimeOut());
    } else {
        result = GoTo(STATE_SALES_CANCEL);
    }
    Line(CTrace::kDebug, "BeginSalesTransactionEnd - END");
    return result;
}

// The common way back to idle, for a normal end as well as for a cancelled sale. It resets the
// shared sale state first, reports the cancel event next and finishes with the cash device and the
// card reader, so the automaton is already idle when the event goes out.
int CSalesAutomaton::BeginSalesCancel() {
    Line(CTrace::kDebug, "In BeginSalesCancel() - new state = STATE_SALES_IDLE");
    // The sale is over, its record written when it had one.
    ClearJournal();
    m_cancelClicked = false;
    m_app.SetSelectionIncident(false);
    Line(CTrace::kDebug, "In BeginSalesCancel - Stop storing alarms in case of incident");
    StopIncidentAlarmWatch();
    // Keeps what a running prepare command still needs. Of two entries the waiting one is dropped;
    // a single entry is dropped only when no command is running. With [3] and a command running
    // the entry stays, and TreatPrepareCard removes it when the dispenser has answered.
    if (m_prepareQueue.size() == 2)
        m_prepareQueue.pop_back();
    else if (m_prepareQueue.size() == 1 && !m_app.IsCardPrepareInProgress())
        m_prepareQueue.clear();
    StopTimer(SALES_TIMER_STATE);
    ClearHoldQueue();
    m_active = kNone;
    m_saleSucceeded = false;
    m_states.current = m_states.next = STATE_SALES_IDLE;
    Send(AUTOMATON_EVT_USERTYPE_CANCEL, 0);
    Line(CTrace::kDebug, "In BeginSalesCancel() - end");
    if (m_c.cash != nullptr)
        (void)m_c.cash->RefreshHopperInformation();
    else
        Line(CTrace::kWarning, "Activate - could not retrieve RORORODUZ_COMP interface");
    StopAndEjectAddValueCard();
    return AUTOMATON_OK;
}

// The way back to idle after an internal error. It resets the state, the hold queue and the flags
// as cancel does, but leaves the journal, the prepare-card queue, the cash device and the card
// reader alone, and sends the abort event instead of the cancel one.
int CSalesAutomaton::BeginSalesAbort() {
    Line(CTrace::kDebug, "In BeginSalesAbort() - new state = STATE_SALES_IDLE");
    Line(CTrace::kDebug, "In BeginSalesAbort - Stop storing alarms in case of incident");
    StopIncidentAlarmWatch();
    StopTimer(SALES_TIMER_STATE);
    ClearHoldQueue();
    m_active = kNone;
    m_saleSucceeded = false;
    m_cancelClicked = false;
    m_states.current = m_states.next = STATE_SALES_IDLE;
    Send(AUTOMATON_EVT_USERTYPE_ABORT, 0);
    Line(CTrace::kPrintf, "End of BeginSalesCancel()");
    return AUTOMATON_OK;
}

// Replacement.

int CSalesAutomaton::BeginSalesReplacementStart() {
    Line(CTrace::kDebug, "In BeginSalesReplacementStart() - new state = STATE_SALES_REPLACEMENT_START");
    m_states.current = m_states.next = STATE_SALES_REPLACEMENT_START;
    m_active = kNone;
    StopTimer(SALES_TIMER_STATE);
    int result = AUTOMATON_FAILED;
    const int kind = m_tx.GetTransactionKind();
    if (kind == 27) {
        result = BeginSalesReplacementRunSubAuto();
    } else if (kind == 28) {
        m_tx.BoxAmountCtrlStart();
        // Queued without asking IsPrePrepareToken, unlike the token selection: a kind 28
        // replacement always requests a card.
        m_prepareQueue.push_back(kTokenCardType);
        m_app.SetSelectionIncident(false);
        if (TokenDispenserAlarmActive()) {
            Line(CTrace::kDebug, "In BeginSalesSelectionStart() Token disp ko ");
            m_app.SetSelectionIncident(true);
        }
        // Borrowed from the selection, so the current state is briefly
        // STATE_SALES_SELECTION_PREPARE_CARD. After a success BeginSalesReplacementRunSubAuto
        // overwrites it; after a failure only next is changed below.
        result = BeginSalesSelectionPrepareCard();
        if (result == AUTOMATON_OK) result = BeginSalesReplacementRunSubAuto();
    }
    if (result != AUTOMATON_OK) {
        m_states.next = STATE_SALES_REPLACEMENT_ERROR;
        Line(CTrace::kError,
             "In BeginSalesReplacementStart(), start automaton failed or function (cf in arg) not understood ");
        result = AUTOMATON_NEXT_STATE;
    }
    return result;
}

int CSalesAutomaton::BeginSalesReplacementRunSubAuto() {
    Line(CTrace::kDebug, "In BeginSalesReplacementRunSubAuto() - new state = STATE_SALES_REPLACEMENT_RUN_SUB_AUTO");
    StopTimer(SALES_TIMER_STATE);
    m_active = kNone;
    m_states.current = m_states.next = STATE_SALES_REPLACEMENT_RUN_SUB_AUTO;
    const int kind = m_tx.GetTransactionKind();
    // Kind 27 goes to slot 5 and kind 28 to slot 6, the same slots that encode and distribute for
    // these replacements.
    const int index = kind == 27 ? 5 : kind == 28 ? 6 : kNone;
    if (index == kNone || Start(index, &ISubAutomaton::StartReplacement) != AUTOMATON_OK) {
        m_active = kNone;
        Line(CTrace::kError, "In BeginSalesReplacementRunSubAuto(), Start Automaton Impossible ");
        return GoTo(STATE_SALES_REPLACEMENT_ERROR);
    }
    return AUTOMATON_OK;
}

// Shows no screen and arms no timer; the cancel entry follows at once and does the whole clean-up.
int CSalesAutomaton::BeginSalesReplacementError() {
    Line(CTrace::kDebug, "In BeginSalesReplacementError() - the replacement cannot start, the sale is cancelled");
    m_states.current = STATE_SALES_REPLACEMENT_ERROR;
    return GoTo(STATE_SALES_CANCEL);
}

// Pre-sales.

int CSalesAutomaton::BeginPreSalesStart() {
    Line(CTrace::kDebug, "In BeginPreSalesStart() - new state = STATE_PRESALES_START");
    m_states.current = m_states.next = STATE_PRESALES_START;
    m_active = kNone;
    StopTimer(SALES_TIMER_STATE);
    m_prepareQueue.push_back(kTokenCardType);
    if (TokenDispenserAlarmActive()) Line(CTrace::kDebug, "In BeginPreSalesStart() Token disp ko ");
    int result = BeginPreSalesPrepareCard();
    if (result == AUTOMATON_OK) result = BeginPreSalesRunSubAuto();
    // Drops the slot that BeginPreSalesRunSubAuto has just made active. The selection keeps
    // running, but the automaton no longer counts it as its active sub-automaton.
    m_active = kNone;
    m_states.current = m_states.next = STATE_SALES_IDLE;
    if (result != AUTOMATON_OK) {
        // Overrides the choice of BeginPreSalesRunSubAuto: a slot that fails to start asks for
        // STATE_PRESALES_SELECTION_ERROR, yet the state entered from here is the distribution
        // error, as for a failed preparation.
        m_states.next = STATE_PRESALES_DISTRIBUTION_ERROR;
        Line(CTrace::kError,
             "In BeginSalesSelectionStart(), start automaton failed or function (cf in arg) not understood ");
        return AUTOMATON_NEXT_STATE;
    }
    return result;
}

int CSalesAutomaton::BeginPreSalesPrepareCard() {
    Line(CTrace::kDebug, "In BeginPreSalesPrepareCard() - new state = STATE_SALES_SELECTION_PREPARE_CARD");
    return PrepareCard(STATE_PRESALES_PREPARE_CARD, "BeginPreSalesPrepareCard");
}

int CSalesAutomaton::BeginPreSalesRunSubAuto() {
    Line(CTrace::kDebug, "In BeginPreSalesRunSubAuto() - new state = STATE_SALES_SELECTION_RUN_SUB_AUTO");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = STATE_PRESALES_RUN_SUB_AUTO;
    const int result = Start(kTokenSale, &ISubAutomaton::StartPreSalesSelection);
    if (result != AUTOMATON_OK) {
        m_active = kNone;
        Line(CTrace::kError, "In BeginPreSalesRunSubAuto(), Start Automaton Impossible ");
        return GoTo(STATE_PRESALES_SELECTION_ERROR);
    }
    return result;
}

// Works like the sale's waiting entry without its exception: a card must be ready even if
// preparation in advance is switched off, because BeginPreSalesStart always queues one. No
// passenger screen is shown.
int CSalesAutomaton::BeginPreSalesDistributeWaitForPrepareCard() {
    Line(CTrace::kDebug,
         "In BeginSalesDistributeWaitForPrepareCard() - new state = STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD");
    m_states.current = STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD;
    if (m_app.IsCardPrepareInProgress()) {
        Line(CTrace::kDebug, "In BegSalesDistrWaitForPCard() -Have to wait return event");
        return AUTOMATON_OK;
    }
    Line(CTrace::kDebug,
         "In BeginSalesDistributeWaitForPrepareCard() -Will switch to dis_start or end according to TokenPrepared");
    return GoTo(m_app.IsCardPrepared() ? STATE_PRESALES_DISTRIBUTION_START : STATE_PRESALES_DISTRIBUTION_END);
}

// Resets the count and the stop flag once, before the entry that is repeated per token. It
// prepares no refund and plays no voice.
int CSalesAutomaton::BeginPreSalesDistributionStart() {
    Line(CTrace::kDebug, "In BeginPreSalesDistributionStart() - new state = STATE_PRESALES_DISTRIBUTION");
    StopTimer(SALES_TIMER_STATE);
    m_dispensed = 0;
    m_preSalesStop = false;
    m_states.current = m_states.next = STATE_PRESALES_DISTRIBUTION;
    m_active = kNone;
    Line(CTrace::kInfo, "new - Starting PreSales Distribution");
    return AUTOMATON_NEXT_STATE;
}

int CSalesAutomaton::BeginPreSalesDistribution() {
    Line(CTrace::kDebug, "In BeginPreSalesDistribution() - new state = STATE_PRESALES_DISTRIBUTION");
    m_active = kNone;
    m_states.current = m_states.next = STATE_PRESALES_DISTRIBUTION;
    // A simulated dispenser answers at once; its pause is the simulator's own.
    const bool stopRequested = m_app.IsPreSalesStopRequested();
    // The stop request is tested first and the right side is then skipped, so a stopped pre-sale
    // does not move the transaction on to a product that will not be given out.
    if (!stopRequested && m_tx.LocateNextFareProduct()) {
        if (m_tx.GetCurrentFareTicket() == nullptr) {
            Line(CTrace::kError,
                 "In BeginSalesDistribute() - Cannot confirm product or sub automaton to distribute - Internal error");
            return GoTo(STATE_SALES_ABORT);
        }
        if (m_c.mmi != nullptr) (void)m_c.mmi->DisplayPreSalesDistribution(m_dispensed, m_app.GetSelectionQuantity());
        TicketBanner("========>  Starting Distribution :");
        if (Start(kTokenSale, &ISubAutomaton::StartDistribution) != AUTOMATON_OK) {
            m_active = kNone;
            m_preSalesStop = true;
            Line(CTrace::kError, "CSalesAutomaton::BeginPreSalesDistribution - StartDistribution Token is impossible ");
            // Leaves through the token box state unless the count is a multiple of 10. After 13
            // tokens, 13 % 10 is 3 and the box is turned; after 20, or when the very first start
            // fails at 0, the pre-sale goes straight to its end.
            return GoTo(m_dispensed % 10 == 0 ? STATE_PRESALES_DISTRIBUTION_END : STATE_PRESALES_TURN_TOKEN_BOX);
        }
        return AUTOMATON_OK;
    }
    if (stopRequested) {
        // Consumed here; left standing, the request would stop the next pre-sale before its first
        // token.
        m_app.ClearPreSalesStopRequest();
        m_saleSucceeded = false;
    } else {
        m_saleSucceeded = true;
    }
    m_active = kNone;
    // Set for a stop and for a completed quantity alike; m_saleSucceeded is what tells the two
    // apart.
    m_preSalesStop = true;
    return GoTo(m_dispensed % 10 == 0 ? STATE_PRESALES_DISTRIBUTION_END : STATE_PRESALES_TURN_TOKEN_BOX);
}

// Hands the dispenser's own return code back as the entry's result, and answers AUTOMATON_OK when
// there is no dispenser. Only the current state is recorded.
int CSalesAutomaton::BeginPreSalesTurnTokenBox() {
    Line(CTrace::kPrintf, "Start of BeginPreSalesTurnTokenBox()");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = STATE_PRESALES_TURN_TOKEN_BOX;
    return m_c.tokenDispenser != nullptr ? m_c.tokenDispenser->RwEjectMedia() : AUTOMATON_OK;
}

// Closes a pre-sale for the agent. A stopped pre-sale can also arrive with succeeded true, since a
// stop leads to the normal end state; its transaction is then closed like a complete one. The
// error end prints a receipt and shows a screen too, but writes no transaction report.
int CSalesAutomaton::BeginPreSalesResult(bool succeeded) {
    // Comes before the receipt, so the transaction report has been built by the time the printing
    // starts.
    if (succeeded) CloseTransaction();
    StopTimer(SALES_TIMER_PRESALES_END);
    m_states.current = STATE_SALES_IDLE;
    int result = AUTOMATON_OK;
    // The receipt's items are filled by the transaction; no printer counts as no layout.
    if (!m_app.IsUnavailable(kUnavailableReceiptPrinter) && m_c.receipts != nullptr)
        result = m_c.receipts->PrintPreSalesReceipt();
    if (m_c.mmi != nullptr) {
        if (succeeded)
            (void)m_c.mmi->DisplayPreSalesDistributionEnd(m_dispensed, m_app.GetSelectionQuantity());
        else
            (void)m_c.mmi->DisplayPreSalesDistributionError(m_dispensed, m_app.GetSelectionQuantity());
    }
    ArmTimer(SALES_TIMER_PRESALES_END, m_app.GetErrorMsgTimeOut());
    if (succeeded) {
        Line(CTrace::kPrintf, "End of BeginPreSalesDistributionEnd()");
        if (m_c.cash != nullptr)
            (void)m_c.cash->RefreshHopperInformation();
        else
            Line(CTrace::kWarning, "Activate - could not retrieve RORORODUZ_COMP interface");
    } else {
        Line(CTrace::kPrintf, "End of BeginPreSalesDistributionError()");
    }
    // The printer's result is passed on, except for AUTOMATON_NEXT_STATE: no next state was chosen
    // here, so that code would make the automaton enter whatever next happens to hold.
    return result == AUTOMATON_NEXT_STATE ? AUTOMATON_OK : result;
}

int CSalesAutomaton::BeginPreSalesDistributionEnd() { return BeginPreSalesResult(true); }
int CSalesAutomaton::BeginPreSalesDistributionError() { return BeginPreSalesResult(false); }

// Add value.

int CSalesAutomaton::BeginSalesAddValueWaitForCscCard() {
    Line(CTrace::kDebug, "In BeginSalesAddValueWaitForCscCard() - new state = STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD");
    m_states.current = STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD;
    (void)DisplayScreen(8);
    // Limits the wait for a card with the cancel delay, so a passenger who never presents one does
    // not hold the machine.
    ArmTimer(SALES_TIMER_STATE, m_app.GetCancelTimeOut());
    Line(CTrace::kDebug, "In BeginSalesAddValueWaitForCscCard() - End");
    return AUTOMATON_OK;
}

int CSalesAutomaton::BeginAddValuePayment() {
    Line(CTrace::kDebug, "In BeginAddValue_Payment() - new state = STATE_ADDVALUE_PAYMENT");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_ADDVALUE_PAYMENT;
    // The add-value sale has its own cash slot, number 7, tested and started in the same way as
    // the dispatcher of the ordinary payment.
    if (SubAutomaton(kAddValueCashPayment) == nullptr) {
        Line(CTrace::kError, "In BeginAddValuePayment(), Payment Automaton is a null pointer !!!");
        return GoTo(STATE_SALES_ABORT);
    }
    if (Start(kAddValueCashPayment, &ISubAutomaton::StartPayment) != AUTOMATON_OK) {
        m_active = kNone;
        Line(CTrace::kError, "In BeginAddValuePayment(), StartPayment failed !!!");
        return GoTo(STATE_ADDVALUE_PAYMENT_ERROR);
    }
    return AUTOMATON_OK;
}

// Same screen and delay as BeginSalesPaymentError, under its own state, so that the end of the
// timer can be treated differently for an add-value sale.
int CSalesAutomaton::BeginAddValuePayment_Error() {
    Line(CTrace::kDebug, "In BeginAddValuePayment_Error() - new state = STATE_ADDVALUE_PAYMENT_ERROR");
    m_states.current = m_states.next = STATE_ADDVALUE_PAYMENT_ERROR;
    (void)DisplayScreen(2);
    ArmTimer(SALES_TIMER_ERROR_SCREEN, m_app.GetErrorMsgTimeOut());
    return AUTOMATON_OK;
}

// Starts the writing of the card after the payment. There is no null test on the slot, because an
// empty one makes Start fail and so takes the payback path like any other refusal.
int CSalesAutomaton::BeginAddValueDistribution() {
    Line(CTrace::kDebug, "In BeginAddValueDistribution() - new state = STATE_SALES_ADDVALUE_DISTRIBUTION");
    m_states.current = m_states.next = STATE_SALES_ADDVALUE_DISTRIBUTION;
    const int result = Start(kAddValueSale, &ISubAutomaton::StartDistribution);
    // Armed after the start and left running while the card is written, so a write that is never
    // answered does not hold the sale for ever.
    ArmTimer(SALES_TIMER_ERROR_SCREEN, m_app.GetErrorMsgTimeOut());
    if (result != AUTOMATON_OK) {
        // The card cannot be written: the money is paid back.
        m_active = kNone;
        m_saleSucceeded = false;
        // Needed because the timer was armed before the result was looked at; it would otherwise
        // end during the payback.
        StopTimer(SALES_TIMER_ERROR_SCREEN);
        return GoTo(STATE_ADDVALUE_PAYBACK);
    }
    return result;
}

int CSalesAutomaton::BeginAddValueRefund() {
    Line(CTrace::kPrintf, "Begin of BeginAddValueRefund()");
    Line(CTrace::kDebug, "In BeginAddValueRefund() - new state = STATE_ADDVALUE_REFUND");
    StopTimer(SALES_TIMER_STATE);
    if (SubAutomaton(kAddValueCashPayment) == nullptr) {
        Line(CTrace::kError, "In BeginAddValueRefund(), Payment Automaton is a null pointer !!!");
        return GoTo(STATE_SALES_ABORT);
    }
    // Recorded only once the cash slot is known to exist. A start that fails then goes to the
    // error entry shared with the ordinary refund.
    m_states.current = m_states.next = STATE_ADDVALUE_REFUND;
    if (Start(kAddValueCashPayment, &ISubAutomaton::StartRefund) != AUTOMATON_OK) {
        m_active = kNone;
        return GoTo(STATE_SALES_ERROR_PAYBACK_OR_REFUND);
    }
    return AUTOMATON_OK;
}

int CSalesAutomaton::BeginAddVAluePayback() {
    Line(CTrace::kDebug, "In BeginAddVAluePayback() - new state = STATE_ADDVALUE_PAYBACK");
    StopTimer(SALES_TIMER_STATE);
    if (SubAutomaton(kAddValueCashPayment) == nullptr) {
        Line(CTrace::kError, "In BeginAddVAluePayback(), Payment Automaton is a null pointer !!!");
        return GoTo(STATE_SALES_ABORT);
    }
    m_states.current = m_states.next = STATE_ADDVALUE_PAYBACK;
    // The message depends on the result of the card operation: 7 when it is 2, and 1 for any other
    // value. It is shown before the payback starts.
    if (m_c.mmi != nullptr) (void)m_c.mmi->DisplayAddValueCardMessage(m_tx.GetAddValueResult() == 2 ? 7 : 1);
    int result = AUTOMATON_OK;
    if (Start(kAddValueCashPayment, &ISubAutomaton::StartPayback) != AUTOMATON_OK) {
        m_active = kNone;
        result = GoTo(STATE_SALES_ERROR_PAYBACK_OR_REFUND);
    }
    // Done whether or not the payback could start, so the card goes back to its owner even when
    // the money cannot.
    StopAndEjectAddValueCard();
    return result;
}

int CSalesAutomaton::BeginAddValueTransactionEnd() {
    Line(CTrace::kDebug, "BeginAddValueTransactionEnd - START");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_ADDVALUE_TRANSACTION_END;
    m_cancelClicked = false;
    int result = AUTOMATON_OK;
    if (m_app.GetWarningMsgTimeOut() != 0) {
        // Shown only for a successful sale. After a failure the message already on the screen
        // stays there until the timer ends.
        if (m_saleSucceeded && m_c.mmi != nullptr) (void)m_c.mmi->DisplayAddValueCardMessage(0);
        ArmTimer(SALES_TIMER_STATE, m_app.GetWarningMsgTimeOut());
    } else {
        // A delay of 0 skips the end screen. The cancel entry also stops the incident alarm watch,
        // which this method, unlike BeginSalesTransactionEnd, does not do itself.
        result = GoTo(STATE_SALES_CANCEL);
    }
    StopAndEjectAddValueCard();
    return result;
}

// Shows why the card was refused, gives it back and lets the timer end the state. A cancel delay
// of 0 shows nothing and goes directly to the cancel entry.
int CSalesAutomaton::BeginAddValueCardError() {
    Line(CTrace::kDebug, "BeginAddValueTransactionEnd - START");
    StopTimer(SALES_TIMER_STATE);
    m_states.current = m_states.next = STATE_ADDVALUE_CARD_ERROR;
    m_cancelClicked = false;
    int result = AUTOMATON_OK;
    if (m_app.GetCancelTimeOut() != 0) {
        // Errors 2 and 3 share message 9, error 4 has message 10, and any other value, 0 included,
        // shows message 8.
        const int message = m_addValueCardError == 2 || m_addValueCardError == 3 ? 9
                            : m_addValueCardError == 4                           ? 10
                                                                                 : 8;
        if (m_c.mmi != nullptr) (void)m_c.mmi->DisplayAddValueCardMessage(message);
        // Cleared after the message has been chosen, so that a later error without a reason falls
        // back to message 8 instead of repeating this one.
        m_addValueCardError = 0;
        ArmTimer(SALES_TIMER_STATE, m_app.GetCancelTimeOut());
    } else {
        result = GoTo(STATE_SALES_CANCEL);
    }
    StopAndEjectAddValueCard();
    return result;
}

// The prepare-card queue.

int CSalesAutomaton::TreatPrepareCard() {
    if (m_app.IsCardPrepareInProgress()) return AUTOMATON_OK;
    if (m_prepareQueue.size() == 1) {
        // The only request has been answered, so nothing remains to prepare.
        m_prepareQueue.clear();
        return AUTOMATON_OK;
    }
    if (m_prepareQueue.size() == 2) {
        if (m_prepareQueue[0] == m_prepareQueue[1]) {
            Line(CTrace::kDebug,
                 "In TreatPrepareCard(), Prepare Card is in waiting with the same type than previously");
            // One prepared card serves both requests, so [3, 3] is emptied without a second
            // command.
            m_prepareQueue.clear();
            return AUTOMATON_OK;
        }
        int result = AUTOMATON_FAILED;
        // Sends the waiting type. With [3, 4] the command is for 4 and the queue becomes [4],
        // whose front is then the running command again.
        if (m_c.tokenDispenser != nullptr) result = m_c.tokenDispenser->PrepareCard(m_prepareQueue[1]);
        if (result != 0) {
            Line(CTrace::kError, "In TreatPrepareCard(), PrepareCard Failed with the new type");
        } else {
            m_app.SetCardPrepareInProgress(true);
            Line(CTrace::kDebug, "In TreatPrepareCard(), PrepareCard is launched with the new type");
        }
        // The finished type is removed whether or not the new command was accepted. After a
        // refusal the new type is still queued, with no command in progress, and the dispenser's
        // code is returned to the caller.
        m_prepareQueue.erase(m_prepareQueue.begin());
        return result;
    }
    // An answer with nothing in the queue, or with more than two entries, matches no request made
    // here.
    Line(CTrace::kError, AutomatonText("In TreatPrepareCard(), Error on number of PrepareCard In Progress %d",
                                       static_cast<int>(m_prepareQueue.size())));
    return AUTOMATON_FAILED;
}

// Closings.

void CSalesAutomaton::CloseTransaction() {
    switch (m_tx.GetTransactionKind()) {
        case 34:
            m_tx.BuildTransactionReportKind34();
            break;
        case 27:
            m_tx.BuildTransactionReportKind27();
            break;
        default:
            m_tx.BuildTransactionReport();
            break;
    }
    m_tx.BoxAmountCtrlEnd();
    ClearJournal();
}

// Does nothing without a journal. A failed save is logged and the closing continues, so a storage
// error does not block the return to idle.
void CSalesAutomaton::ClearJournal() {
    if (m_links.journal != nullptr && m_links.journal->Clear() == JournalWrite::kFailed)
        Line(CTrace::kError, "Sale journal not saved: the sale's end");
}

void CSalesAutomaton::CloseTransaction_VOSKAddValue(bool written) {
    // A write never answered leaves the card unknown: its record goes out beside the claim.
    const bool unknown = !written && m_tx.GetAddValueResult() == kAddValueCardStateUnknown;
    if (unknown) Line(CTrace::kError, "CloseTransaction_VOSKAddValue(): card state unknown, its record is sent");
    // Takes written or unknown, while the counters on the next line take written alone; passing
    // the same value to both would count an unanswered write as a success.
    m_tx.BuildTransaction_AddValueReport(written || unknown);
    m_tx.UpdateAddValueCounters(written);
    m_tx.BoxAmountCtrlEnd();
    if (written) {
        // The card is ejected before the receipt is printed, so the passenger does not wait for
        // the printer to get it back.
        StopAndEjectAddValueCard();
        m_tx.PrintAddValueReceipt();
    } else {
        (void)m_tx.NoteAddValueFailure();
    }
    if (m_c.servitude != nullptr && m_c.servitude->IndicStartSoundSignal(18, -1, 1, 0) != 0)
        Line(CTrace::kError, "CloseTransaction_VOSKAddValue(): synchrone part of StartSignal failed");
}
