/*
 * Adds value to a card in two phases. The selection derives a price from the card's balance, opens
 * the acceptance of money and ends at the first coin; the distribution has the reader write the
 * paid amount and waits for its answer. Handlers pick a next state from the current one and the
 * event, and that state's entry does the work, sets the current state and handles the sale's
 * single timer. One card unit is ten payment units, so amounts are scaled by ten when they cross
 * over. Activate has to run first, because it fills in the components.
 */
#include "Appli/src/sales/addvalue/CSalesOnAddValueMedia.h"

#include <cstring>
#include <limits>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/AddValueMessages.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/AddValueEvents.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

constexpr std::int16_t kBlockListAnswer = 24;
constexpr std::int16_t kAcceptErrorAlarm = 70;
constexpr int kCscDispenserFlag = 2;
constexpr std::int32_t kDefaultMaxAmount = 999;
constexpr int kOverMaximumMessage = 2;

// The test leans on the numeric order of the states: it takes in the start of the write and 10, 11
// and 14, but not the error exit, 15. A new state numbered inside the range would make
// TreatAllMMIAll ignore the passenger's cancel.
bool InWrite(int state) { return state >= STATE_ADDVALUE_START && state <= SaleCore::STATE_DISTRIBUTION_END; }

}  // namespace

// The base is built before m_links, so it reads the transaction, the queue and the trace while the
// argument is still whole. It dereferences the first two, which must not be null.
CSalesOnAddValueMedia::CSalesOnAddValueMedia(Links links)
    : SaleCore(links.transaction, links.holdQueue, links.trace,
               {STATE_IDLE, STATE_ABORT_TRANSACTION, STATE_CANCEL_TRANSACTION, CTrace::kInfo}),
      m_links(std::move(links)) {
    BuildTable();
    if (m_links.denyCashPayment) Line(CTrace::kPrintf, "CSalesOnAddValueMedia Pointer OK");
    Line(CTrace::kPrintf, "CSalesOnAddValueMedia constructor end");
}

// Timer 11 belongs to the owner's timers, which the owner destroys.
CSalesOnAddValueMedia::~CSalesOnAddValueMedia() { Line(CTrace::kPrintf, "CSalesOnAddValueMedia destructor end"); }

void CSalesOnAddValueMedia::BuildTable() {
    using S = CSalesOnAddValueMedia;
    // Has to come first, because it clears the table before filling it: a cell or entry set
    // earlier would be lost.
    FillSharedCells(m_table);
    m_table.SetSource(ADDVALUE_CSC_COMP, &S::TreatMediaDispenserAll);
    // These add to the shared entries. A state left without one, such as
    // STATE_DISTRIBUTION_ADD_CONTRACT, stops a chain that reaches it.
    m_table.SetEntry(STATE_ADDVALUE_START, &S::BeginAddValue_Start);
    m_table.SetEntry(STATE_DISTRIBUTION_CREATE_CARD, &S::BeginAddValue_CreateCard);
    m_table.SetEntry(STATE_ADDVALUE_ERROR_NETWORK_EXIT, &S::BeginAddValue_ErrorNetwork_Exit);
    m_table.SetEntry(STATE_CARD_ERROR, &S::BeginCardError);
}

// ForwardEvent hands this to the dispatch along with the trace. A number that isn't listed gives
// null, not a substitute text.
const char* CSalesOnAddValueMedia::StateName(int state) {
    switch (state) {
        case STATE_SELECTION_START:
            return "STATE_SELECTION_START";
        case STATE_SELECTION_ESTABLISH_CONTRACT:
            return "STATE_SELECTION_ESTABLISH_CONTRACT";
        case STATE_SELECTION_ACCEPT_PAYMENT:
            return "STATE_SELECTION_ACCEPT_PAYMENT";
        case STATE_SELECTION_REPORT:
            return "STATE_SELECTION_REPORT";
        case STATE_SELECTION_ERROR:
            return "STATE_SELECTION_ERROR";
        case STATE_SELECTION_END:
            return "STATE_SELECTION_END";
        case STATE_ADDVALUE_START:
            return "STATE_ADDVALUE_START";
        case STATE_ADDVALUE_CARD_INFO:
            return "STATE_ADDVALUE_CARD_INFO";
        case STATE_DISTRIBUTION_CREATE_CARD:
            return "STATE_DISTRIBUTION_CREATE_CARD";
        case STATE_DISTRIBUTION_ADD_CONTRACT:
            return "STATE_DISTRIBUTION_ADD_CONTRACT";
        case STATE_DISTRIBUTION_END:
            return "STATE_DISTRIBUTION_END";
        case STATE_DISTRIBUTION_ERROR_EXIT:
            return "STATE_DISTRIBUTION_ERROR_EXIT";
        case STATE_ADDVALUE_ERROR_NETWORK_EXIT:
            return "STATE_ADDVALUE_ERROR_NETWORK_EXIT";
        case STATE_CARD_ERROR:
            return "STATE_CARD_ERROR";
        case STATE_ABORT_TRANSACTION:
            return "STATE_ABORT_TRANSACTION";
        case STATE_CANCEL_TRANSACTION:
            return "STATE_CANCEL_TRANSACTION";
        case STATE_IDLE:
            return "STATE_IDLE";
        default:
            return nullptr;
    }
}

// Runs entry after entry from m_states.next until one returns something other than
// AUTOMATON_NEXT_STATE, which means the sale waits for an event or has failed. A fresh selection
// goes through 2, 3 and 4 and then waits for the cash service. If a state has no entry, the loop
// stops and the caller gets AUTOMATON_NEXT_STATE back.
int CSalesOnAddValueMedia::RunEntries(int result) {
    while (result == AUTOMATON_NEXT_STATE)
        if (!RunEntry(m_states.next, result)) break;
    return result;
}

bool CSalesOnAddValueMedia::RunEntry(int state, int& result) { return RunTableEntry(*this, m_table, state, result); }

// Tells the owner how a phase ended. The status is 1 for a selection or distribution that
// succeeded, and 0 for a failed distribution, a cancel or an abort. Without an owner the event is
// dropped.
void CSalesOnAddValueMedia::Send(std::int16_t userType, std::int16_t status) {
    CKIVEvent event(m_links.sourceId, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    if (m_links.owner != nullptr) m_links.owner->Post(event);
}

void CSalesOnAddValueMedia::StopTimer() {
    if (m_links.owner != nullptr) m_links.owner->DisarmTimer();
}

void CSalesOnAddValueMedia::ArmTimer(std::int32_t delayMs) {
    // A negative delay would become a huge unsigned one (-1 would be 4294967295), so it counts as
    // 0.
    if (m_links.owner != nullptr) m_links.owner->ArmTimer(static_cast<std::uint32_t>(delayMs > 0 ? delayMs : 0));
}

// The owner gives milliseconds while the payment commands take seconds. The division rounds down:
// 45500 gives 45 and 900 gives 0. A negative time-out or a missing owner gives 0 as well.
std::uint32_t CSalesOnAddValueMedia::CancelTimeOutSeconds() const {
    const std::int32_t ms = m_links.owner != nullptr ? m_links.owner->GetCancelTimeOut() : 0;
    return static_cast<std::uint32_t>(ms > 0 ? ms / 1000 : 0);
}

// The result is in card units, so callers multiply it by ten before comparing it with money. The
// default covers missing parameters, a case that Activate also reports as a failure.
std::int32_t CSalesOnAddValueMedia::MaxAmount() const {
    return m_c.parameters != nullptr ? m_c.parameters->GetAddValueMaxAmount() : kDefaultMaxAmount;
}

// --- Slots.

int CSalesOnAddValueMedia::Activate() {
    // The whole set is replaced even if the check below fails, so no pointer from an earlier
    // activation survives.
    m_c = m_links.resolve ? m_links.resolve() : AddValueSaleComponents{};
    const int result = CheckRequiredComponents(
        {
            {m_c.ticketProcessing != nullptr, "Activate() - TT_COMP Not Present"},
            {m_c.mmi != nullptr, "Activate() - KIVMMI_COMP Not Present"},
            {m_c.cash != nullptr, "Activate() - RORORODUZ_COMP Not Present"},
            {m_c.parameters != nullptr, "Activate() - PARAM_COMP Not Present"},
        },
        m_links.trace);
    if (result == AUTOMATON_OK) {
        // A missing reader is only a warning here, but it blocks the sale later: TreatAllMMIAll
        // refuses a selection made in the start state, and BeginAddValue_CreateCard takes the
        // error exit. The counters are looked at only when the reader is present.
        if (m_c.addValue == nullptr)
            Line(CTrace::kWarning, "Activate() - ADDVALUE_CSC_COMP Not Present");
        else if (m_c.counters == nullptr)
            Line(CTrace::kWarning, "Activate() - MAINTENANCE_COUNTER_COMP Not Present");
    }
    Line(CTrace::kPrintf, "End of Activate()");
    return result;
}

// Events held for an earlier sale are dropped first. The first entry is called directly, and
// RunEntries then goes on from the state it named.
int CSalesOnAddValueMedia::StartSelection() {
    m_hold.Clear();
    m_states.next = STATE_SELECTION_START;
    return RunEntries(BeginSelection_Start());
}

// Expects the card record and the paid amount to be in the transaction already: the entries that
// check and write the card read them there, not from m_card.
int CSalesOnAddValueMedia::StartDistribution() {
    m_states.next = STATE_ADDVALUE_START;
    return RunEntries(BeginAddValue_Start());
}

int CSalesOnAddValueMedia::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kSaleDispatch, m_links.trace, &CSalesOnAddValueMedia::StateName);
}

// --- Internal operations.

int CSalesOnAddValueMedia::CancelSelection() {
    // With no acceptance open there is nothing to deny, so the sale can end at once. Otherwise the
    // state stays as it is: the cancel is finished later, when TreatAllRororoduzAll gets the
    // answer that closes the acceptance and finds m_cancelled set.
    if (!m_isAcceptPaymentCommandDone || m_c.cash == nullptr) return GoTo(STATE_CANCEL_TRANSACTION);
    if (!FirstCancel()) return AUTOMATON_OK;
    const int denied = m_c.cash->DenyPayment(0, 0);
    if (m_links.denyCashPayment) m_links.denyCashPayment();
    // Set whether or not the deny command succeeded; the result only changes the trace line below.
    m_cancelled = true;
    HoldForCancel();
    Line(denied == 0 ? CTrace::kInfo : CTrace::kError,
         denied == 0 ? "CancelSelection - DenyPayment sent to fiduciary : SUCCESS"
                     : "CancelSelection - DenyPayment sent to fiduciary : FAILED");
    return AUTOMATON_OK;
}

void CSalesOnAddValueMedia::DisplaySelectionScreen(int screen) {
    Line(CTrace::kDebug, AutomatonText("SalesTokenMedia : screen to display %d", screen));
    switch (screen) {
        case 2:
            Line(CTrace::kDebug, " Display the Add Value Selection ");
            break;
        case 3: {
            if (m_c.mmi == nullptr) break;
            AddValueCardSummary summary;
            summary.balance = m_card.balance;
            summary.profile = m_card.cardProfile;
            // The lengths come from the summary's fields, so the card's fields must be at least as
            // long. Enlarging a summary field alone would read past the card's.
            std::memcpy(summary.expiry.data(), m_card.expiryDate, summary.expiry.size());
            std::memcpy(&summary.value, m_card.cardValue, sizeof summary.value);
            std::memcpy(summary.text.data(), m_card.cardData, summary.text.size());
            (void)m_c.mmi->DisplayAddValueCardInfo(summary);
            break;
        }
        case 4: {
            if (m_c.addValue != nullptr) {
                m_c.addValue->StopPollingAddValue();
                (void)m_c.addValue->EjectAddValueCard();
            }
            const std::int32_t added = m_tx.GetAddValueRecord().amountToAdd;
            // m_card still has the balance from the start of the selection, because the reader's
            // answer replaces only the transaction's record. A balance of 100 with 50 added is
            // therefore shown as 100, 50 and 150, without counting the 50 twice.
            if (m_c.mmi != nullptr) (void)m_c.mmi->DisplayAddValueResult(m_card.balance, added, m_card.balance + added);
            break;
        }
        case 5:
            if (m_c.mmi != nullptr) (void)m_c.mmi->DisplayAddValueCardMessage(1);
            break;
        default:
            break;
    }
}

void CSalesOnAddValueMedia::FillBasketWithSelection() { Line(CTrace::kDebug, "FillBasketWithSelection - end"); }

// --- Entries of the selection.

int CSalesOnAddValueMedia::BeginSelection_Start() {
    Line(CTrace::kDebug, "BeginSelection_Start - START");
    StopTimer();
    // The price and the card screens work from this copy, which later changes to the transaction's
    // record don't reach.
    m_card = m_tx.GetAddValueRecord();
    m_states.current = STATE_SELECTION_START;
    Line(CTrace::kDebug, "BeginSelection_Start - END");
    return GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
}

int CSalesOnAddValueMedia::BeginSelection_EstablishContract() {
    StopTimer();
    m_states.current = STATE_SELECTION_ESTABLISH_CONTRACT;
    m_tx.BoxAmountCtrlStart();
    m_earlyTouch = false;
    m_tx.SetQuantity(1);
    const std::int32_t maximum = MaxAmount();
    const std::int32_t balance = m_card.balance;
    // The price fills the card up to its maximum: with a maximum of 999 and a balance of 100 it is
    // (999 - 100) * 10 = 8990. The sum is done in 64 bits because an absurd balance would overflow
    // 32: -300000000 gives 3000009990, above the limit of 2147483647.
    const std::int64_t missing = (std::int64_t{maximum} - balance) * 10;
    if (missing > std::numeric_limits<std::int32_t>::max()) {
        // A balance or a maximum no payment can cover: the card is refused.
        Line(CTrace::kError, AutomatonText("BeginSelection_EstablishContract() - no price for balance %d", balance));
        return GoTo(STATE_CARD_ERROR);
    }
    m_computedAmount = static_cast<std::int32_t>(missing);
    if (balance >= maximum) {
        // Already at the maximum: the message stays until the passenger cancels or the timer ends the sale.
        StopTimer();
        if (m_c.mmi != nullptr) (void)m_c.mmi->DisplayAddValueCardMessage(kOverMaximumMessage);
        ArmTimer(m_links.owner != nullptr ? m_links.owner->GetErrorMsgTimeOut() : 0);
        return AUTOMATON_OK;
    }
    m_price = m_computedAmount;
    Line(CTrace::kDebug, AutomatonText("In BeginSelection_EstablishContract() - Price = %d", m_price));
    // This entry runs again when the passenger selects once more during the report. The acceptance
    // is already open then, so no second one is sent: an accepted payment leads back to the
    // report, and one still unanswered is waited for.
    if (!m_isAcceptPaymentCommandDone) return GoTo(STATE_SELECTION_ACCEPT_PAYMENT);
    if (m_accepted) return GoTo(STATE_SELECTION_REPORT);
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::BeginSelection_AcceptPayment() {
    m_states.current = STATE_SELECTION_ACCEPT_PAYMENT;
    m_hold.Clear();
    if (m_c.cash != nullptr) {
        m_tx.SetPaymentPrice(m_price);
        const int result = m_c.cash->AcceptPaymentSelection(m_price, CancelTimeOutSeconds());
        // Set even when the command failed, since the abort that follows clears it again.
        // CancelSelection relies on it to know whether there is an acceptance to deny. Without a
        // cash service it stays false and the entry just waits.
        m_isAcceptPaymentCommandDone = true;
        if (result != 0) {
            Line(CTrace::kError, "BeginSelection_AcceptPayment(): error in AcceptPayment command");
            return GoTo(STATE_ABORT_TRANSACTION);
        }
    }
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::BeginSelection_Report() {
    StopTimer();
    m_states.current = m_states.next = STATE_SELECTION_REPORT;
    // The same command as in CancelSelection, but with the price and a time-out where the cancel
    // passes two zeros. A new selection during the report comes back here and sends it again.
    if (m_c.cash != nullptr && m_c.cash->DenyPayment(m_price, CancelTimeOutSeconds()) != 0) {
        Line(CTrace::kError, "BeginSelection_Report(): error in AcceptPayment or DenyPayment command");
        return GoTo(STATE_ABORT_TRANSACTION);
    }
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::BeginSelection_Error() {
    m_states.current = STATE_SELECTION_ERROR;
    StopTimer();
    // If no acceptance is open, this names the cancel state, whose entry stops the timer armed
    // below. If one is open, the sale stays in the error state until the timer or the passenger's
    // return action leads to the cancel.
    const int result = CancelSelection();
    ArmTimer(m_links.owner != nullptr ? m_links.owner->GetErrorMsgTimeOut() : 0);
    return result;
}

int CSalesOnAddValueMedia::BeginSelection_End() {
    StopTimer();
    m_states.current = m_states.next = STATE_IDLE;
    Send(AUTOMATON_EVT_USERTYPE_SELECTION_END, 1);
    // Clearing both marks lets the next sale send its own acceptance and have its first cancel
    // taken as new. The hold queue is left alone, because it keeps the coin event that ended this
    // selection.
    m_isAcceptPaymentCommandDone = false;
    m_cancelInProgress = false;
    return AUTOMATON_OK;
}

// --- Entries of the distribution.

int CSalesOnAddValueMedia::BeginAddValue_Start() {
    StopTimer();
    m_states.current = m_states.next = STATE_ADDVALUE_START;
    if (m_links.owner == nullptr) {
        Line(CTrace::kError, "BeginAddValue_Start() - m_pApplication NULL Pointer");
        return AUTOMATON_FAILED;
    }
    const std::int64_t balance = m_tx.GetAddValueRecord().balance;
    const std::int64_t paid = m_tx.GetPaidAmount();
    const std::int64_t maximum = MaxAmount();
    // Both sides are in payment units, and in 64 bits so that the factor of ten can't overflow.
    // With a maximum of 999 and a balance of 900, a payment of 990 just fits (9990 against 9990),
    // while 1000 is refused.
    if (maximum * 10 < balance * 10 + paid) {
        // The money is in the machine by now: the failed distribution has it paid back.
        Line(CTrace::kError, "BeginAddValue_Start() - the card would pass its maximum amount");
        return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
    }
    DisplaySelectionScreen(2);
    return GoTo(STATE_DISTRIBUTION_CREATE_CARD);
}

int CSalesOnAddValueMedia::BeginAddValue_CreateCard() {
    StopTimer();
    m_states.current = m_states.next = STATE_DISTRIBUTION_CREATE_CARD;
    AddValueCardRecord& record = m_tx.GetAddValueRecord();
    // Only whole card units can be written, so the division drops the rest: 505 paid adds 50. The
    // record is a reference, so the amount is stored in the transaction itself, where the result
    // screen later finds it.
    record.amountToAdd = m_tx.GetPaidAmount() / 10;
    // Has to be kept before the write, because the reader's answer can replace the whole record,
    // balance included.
    m_tx.SetAddValueBalanceBefore(record.balance);
    int result = AUTOMATON_FAILED;
    if (m_c.addValue != nullptr) {
        AddValueRequest request{record};
        result = m_c.addValue->AddValue(&request);
    }
    // The result starts as failed, so a missing reader takes this path too, just like a reader
    // that refuses the request.
    if (result != AUTOMATON_OK && result != AUTOMATON_NEXT_STATE) return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
    // The reader's completion is awaited no longer than a cancel time-out.
    if (result == AUTOMATON_OK) ArmTimer(m_links.owner != nullptr ? m_links.owner->GetCancelTimeOut() : 0);
    return result;
}

int CSalesOnAddValueMedia::BeginDistribution_End() {
    StopTimer();
    // The sale is idle from here on and doesn't rest in STATE_DISTRIBUTION_END, so
    // IsActiveTransaction is already false when the owner is told.
    m_states.current = m_states.next = STATE_IDLE;
    DisplaySelectionScreen(4);
    Send(AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 1);
    return AUTOMATON_OK;
}

// Common way out of a distribution that failed, reported with status 0. It doesn't touch the
// add-value result, so a caller that knows more about the card must set that before coming here.
int CSalesOnAddValueMedia::BeginDistribution_Error_Exit() {
    m_states.current = m_states.next = STATE_IDLE;
    StopTimer();
    ArmTimer(m_links.owner != nullptr ? m_links.owner->GetErrorMsgTimeOut() : 0);
    Send(AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 0);
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::BeginAddValue_ErrorNetwork_Exit() {
    // Goes before the shared exit, so that the transaction has the reason by the time the owner
    // hears of the failure.
    m_tx.SetAddValueResult(kAddValueWriteRefused);
    return BeginDistribution_Error_Exit();
}

// Entered for a listed card, or for a balance that allows no price. The sale then stays here, and
// the passenger's return action leads to the cancel.
int CSalesOnAddValueMedia::BeginCardError() {
    StopTimer();
    m_states.current = m_states.next = STATE_CARD_ERROR;
    if (m_c.ticketProcessing != nullptr) (void)m_c.ticketProcessing->GetBlockListCode();
    m_tx.SendEmptyReport();
    return AUTOMATON_OK;
}

// Shared end of the abort and the cancel; they differ in the event type sent and in m_accepted,
// which the cancel also clears. With the acceptance mark down, the next sale opens an acceptance
// of its own.
int CSalesOnAddValueMedia::EndTransaction(std::int16_t userType, bool cancel) {
    StopTimer();
    m_states.current = m_states.next = STATE_IDLE;
    Send(userType, 0);
    m_isAcceptPaymentCommandDone = false;
    m_cancelled = false;
    m_cancelInProgress = false;
    if (cancel) m_accepted = false;
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::BeginAbortTransaction() { return EndTransaction(AUTOMATON_EVT_USERTYPE_ABORT, false); }
int CSalesOnAddValueMedia::BeginCancelTransaction() { return EndTransaction(AUTOMATON_EVT_USERTYPE_CANCEL, true); }

// --- Handlers.

int CSalesOnAddValueMedia::TreatAllMMIAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    const int state = m_states.current;
    // Tested before the rest, because during STATE_SELECTION_ACCEPT_PAYMENT the last branch would
    // take a cancel for an early touch.
    if (IsCancelRequest(event)) {
        if (!InWrite(state)) return CancelSelection();
        Line(CTrace::kInfo, "TreatAllMMIAll - cancel ignored while the card is written");
        return AUTOMATON_OK;
    }
    if (userType == MMICode(KIVMMI_EVT_USERTYPE_ACTION) && status == KIVMMI_ACTION_RETURN) {
        // In these three states the return action ends the sale directly, without a deny command.
        // Elsewhere it is swallowed here, so it doesn't count as an early touch either.
        if (state == STATE_SELECTION_ESTABLISH_CONTRACT || state == STATE_SELECTION_ERROR || state == STATE_CARD_ERROR)
            return GoTo(STATE_CANCEL_TRANSACTION);
        return AUTOMATON_OK;
    }
    if (state == STATE_SELECTION_START && userType == MMICode(KIVMMI_EVT_USERTYPE_SELECTION)) {
        // The reader, the owner and the dispenser must all be available. If one is not, the sale
        // stays in the start state and a later selection is checked afresh.
        if (m_c.addValue == nullptr) {
            Line(CTrace::kError, "BeginSelection_Start - m_pAddValue NULL Pointer");
        } else if (m_links.owner == nullptr) {
            Line(CTrace::kError, "BeginSelection_Start - m_pApplication NULL Pointer");
        } else if (m_links.owner->IsUnavailable(kCscDispenserFlag)) {
            Line(CTrace::kError, "BeginSelection_Start - Token is KO !");
        } else {
            return GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
        }
        return AUTOMATON_OK;
    }
    // A selection made during the report starts again from the price, and the open acceptance is
    // kept.
    if ((state == STATE_SELECTION_ESTABLISH_CONTRACT || state == STATE_SELECTION_REPORT) &&
        userType == MMICode(KIVMMI_EVT_USERTYPE_SELECTION))
        return GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
    if (state == STATE_SELECTION_ACCEPT_PAYMENT) {
        DisplaySelectionScreen(3);
        // The state is left as it is: the sale goes on only when the cash service accepts the
        // payment, so the touch is noted and the card's data shown meanwhile.
        m_earlyTouch = true;
        Line(CTrace::kInfo, "In TreatAllMMIAll() - ACCEPTED_PAYMENT event not received yet!!!");
        return AUTOMATON_OK;
    }
    Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - State %d UserType %d Status %d", state, userType, status));
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::TreatAllRororoduzAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    const int state = m_states.current;
    Line(CTrace::kDebug,
         AutomatonText("TreatAllRororoduzAll - EventType %d EventState %d State %d", userType, status, state));
    IAlarmManager* alarms = m_links.alarmManager ? m_links.alarmManager() : nullptr;
    if (userType == RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT) {
        std::uint8_t acceptError = 0;
        // Done before the switch, so the alarm is raised in whatever state the answer arrives. It
        // needs the result tag to be present with exactly the value 1.
        if (event.GetByte(RORORODUZ_EVT_TAG_RESULT, acceptError) == CKIVEvent::kOk && acceptError == 1 &&
            alarms != nullptr)
            (void)alarms->SignalAlarm(RORORODUZ_COMP, kAcceptErrorAlarm, 1);
    }
    const auto unexpected = [&] {
        Line(CTrace::kWarning,
             AutomatonText("TreatAllRororoduzAll - unexpected event %d in state %d", userType, state));
        return AUTOMATON_OK;
    };
    switch (state) {
        case STATE_SELECTION_ACCEPT_PAYMENT:
            switch (userType) {
                case RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT:
                    m_accepted = true;
                    return GoTo(STATE_SELECTION_REPORT);
                case RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS:
                    Line(CTrace::kDebug, "TreatAllRororoduzAll - RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS");
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT:
                    // Status 0 means the acceptance failed. CancelSelection then still finds it
                    // marked as open and sends a deny.
                    if (status == 0) return GoTo(STATE_SELECTION_ERROR);
                    Line(CTrace::kDebug, "TreatAllRororoduzAll - RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT");
                    // A cancel sent before the acceptance was confirmed ends with the acceptance.
                    if (!m_cancelled) return AUTOMATON_OK;
                    m_isAcceptPaymentCommandDone = false;
                    return GoTo(STATE_CANCEL_TRANSACTION);
                default:
                    return unexpected();
            }
        case STATE_SELECTION_REPORT:
            switch (userType) {
                case RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS:
                    DisplaySelectionScreen(3);
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_COIN_INSERTION:
                    // Holding is switched on before the queue sees the event, so that this coin is
                    // already among those kept for the payment. The selection ends with it.
                    m_hold.SetHolding(1);
                    m_hold.Observe(event);
                    FillBasketWithSelection();
                    return GoTo(STATE_SELECTION_END);
                case RORORODUZ_EVT_USERTYPE_DENIED_PAYMENT:
                case RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT:
                case RORORODUZ_EVT_USERTYPE_INSERTION_FAILURE:
                    Line(CTrace::kDebug, AutomatonText("TreatAllRororoduzAll - event %d", userType));
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT: {
                    std::uint32_t inserted = 0;
                    std::uint32_t price = 0;
                    // Both amounts must be present, otherwise the mark is left alone. With 500
                    // inserted for a price of 8990 the payment counts as timed out, but the sale
                    // moves on only when the acceptance closes, in the case below.
                    if (event.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted) == CKIVEvent::kOk &&
                        event.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, price) == CKIVEvent::kOk &&
                        static_cast<std::int32_t>(inserted) < static_cast<std::int32_t>(price))
                        m_tx.SetPaymentTimedOut(true);
                    return AUTOMATON_OK;
                }
                case RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT:
                    if (status == 0) return GoTo(STATE_SELECTION_ERROR);
                    // The acceptance is closed now, so a later cancel has nothing to deny and ends
                    // the sale at once. A cancel or time-out noted earlier takes effect here.
                    m_isAcceptPaymentCommandDone = false;
                    if (m_cancelled || m_tx.IsPaymentTimedOut()) return GoTo(STATE_CANCEL_TRANSACTION);
                    return AUTOMATON_OK;
                default:
                    Line(CTrace::kDebug,
                         AutomatonText("TreatAllRororoduzAll : no treatment on - State %d EventUserType %d", state,
                                       userType));
                    return AUTOMATON_OK;
            }
        case STATE_SELECTION_ERROR:
            if (userType == RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT) {
                // The error state isn't left, so that the message can run its time; the timer or
                // the passenger does that.
                m_isAcceptPaymentCommandDone = false;
                return AUTOMATON_OK;
            }
            return unexpected();
        case STATE_IDLE:
            return AUTOMATON_OK;
        default:
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllRororoduzAll : no treatment on - State %d EventUserType %d", state, userType));
            return AUTOMATON_OK;
    }
}

int CSalesOnAddValueMedia::TreatAllTPReturnEvent(const CKIVEvent& event) {
    // The answer counts only in the start state. Once the sale has moved on to the price, a late
    // one is ignored and doesn't pull the card back into the error.
    if (m_states.current != STATE_SELECTION_START || event.GetUserType() != kBlockListAnswer) return AUTOMATON_OK;
    if (event.GetStatus() != 0) return GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
    Line(CTrace::kInfo, "In TreatAllTpReturn() - BlackList Card detected ");
    return GoTo(STATE_CARD_ERROR);
}

int CSalesOnAddValueMedia::TreatMediaDispenserAll(const CKIVEvent& event) {
    // An answer that comes after the timer has given up on the write finds another state and is
    // dropped, so the distribution isn't ended twice.
    if (m_states.current != STATE_DISTRIBUTION_CREATE_CARD) return AUTOMATON_OK;
    const std::int16_t userType = event.GetUserType();
    if (userType != ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT && userType != ADDVAlUE_EVT_USERTYPE_ADDVALUE_FAILED)
        return AUTOMATON_OK;
    // Only a whole record replaces the transaction's.
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (event.FindTag(ADDVALUE_EVT_TAG_CARD, offset, length) == CKIVEvent::kOk &&
        length == sizeof(AddValueCardRecord)) {
        AddValueCardRecord record{};
        if (event.GetData(ADDVALUE_EVT_TAG_CARD, &record, sizeof record) == CKIVEvent::kOk)
            m_tx.SetAddValueRecord(&record);
    } else {
        Line(CTrace::kWarning, "TreatMediaDispenserAll - the reader returned no card record");
    }
    // Either outcome may bring a record, so it is stored before the state changes. A failed write
    // is marked as refused by its own exit, while a result with status 0 goes to the plain error
    // exit.
    if (userType == ADDVAlUE_EVT_USERTYPE_ADDVALUE_FAILED) return GoTo(STATE_ADDVALUE_ERROR_NETWORK_EXIT);
    return GoTo(event.GetStatus() != 0 ? STATE_DISTRIBUTION_END : STATE_DISTRIBUTION_ERROR_EXIT);
}

int CSalesOnAddValueMedia::TreatAllAutomatonAll(const CKIVEvent& event) {
    // While the sale is idle, an event from the application starts the distribution; in another
    // state it is only traced.
    if (m_states.current == STATE_IDLE) return GoTo(STATE_ADDVALUE_START);
    Line(CTrace::kDebug,
         AutomatonText("TreatAllAutomatonAll - State %d UserType %d", m_states.current, event.GetUserType()));
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::TreatAllAlarmAll(const CKIVEvent& event) {
    // Alarms never change the state of the sale; they are at most traced.
    if (event.GetType() != ALARM_EVENT) {
        std::int16_t component = 0;
        std::int16_t alarm = 0;
        (void)event.GetShort(0, component);
        (void)event.GetShort(1, alarm);
        Line(CTrace::kDebug, AutomatonText("TreatAllAlarmAll - Component %d Alarm %d", component, alarm));
    }
    return AUTOMATON_OK;
}

int CSalesOnAddValueMedia::TreatAllSelfTimer(const CKIVEvent& event) {
    // One timer serves all waits, so its number says nothing about which wait ran out; the current
    // state decides that below.
    if (event.GetUserType() != static_cast<std::int16_t>(ADDVALUE_SALE_TIMER)) {
        Line(CTrace::kWarning, "Timer not understood");
        return AUTOMATON_OK;
    }
    switch (m_states.current) {
        case STATE_SELECTION_START:
        case STATE_SELECTION_ESTABLISH_CONTRACT:
        case STATE_SELECTION_END:
            Line(CTrace::kInfo, "Cancelling the current transaction");
            return GoTo(STATE_CANCEL_TRANSACTION);
        case STATE_SELECTION_ERROR:
            Line(CTrace::kInfo, "Display message Timeout");
            return GoTo(STATE_CANCEL_TRANSACTION);
        case STATE_DISTRIBUTION_CREATE_CARD:
            // The card may or may not hold the value now: the payment claims the money.
            Line(CTrace::kError,
                 "In TreatAllSelfTimer() - the card write was not answered, the card's state is unknown");
            // Recorded before the exit, which reports the same status 0 for each failure: this
            // result is what sets an unanswered write apart from a refused one.
            m_tx.SetAddValueResult(kAddValueCardStateUnknown);
            return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
        case STATE_ADDVALUE_START:
        case STATE_DISTRIBUTION_ADD_CONTRACT:
        case STATE_DISTRIBUTION_END:
        case STATE_DISTRIBUTION_ERROR_EXIT:
            Line(CTrace::kInfo, "Distribution timed out");
            return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
        case STATE_CARD_ERROR:
            Line(CTrace::kInfo, "In TreatAllSelfTimer() - STATE_CARD_ERROR timeout ");
            [[fallthrough]];
        case STATE_SELECTION_REPORT:
            Line(CTrace::kInfo, "In TreatAllSelfTimer() - Sale Timeout ");
            // Unlike the cases above, this doesn't name the cancel state outright, because an
            // acceptance may be open. In that case it is denied first, and the sale ends when the
            // cash service closes it.
            return CancelSelection();
        default:
            Line(CTrace::kDebug, "In TreatAllSelfTimer() - Timer not considered because our state isn't listed");
            return AUTOMATON_OK;
    }
}
