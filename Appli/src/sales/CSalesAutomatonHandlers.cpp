// The event handlers of the sales automaton.
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/IFareTicket.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/framework/IDispenser.h"
#include "Services/Inta/ICmdAddValue.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

// kMmiSaleKind is compared with the event's user type and kMmiAddValueKind with its status, so an
// add-value request needs both 11 and 33 in the same event.
constexpr std::int16_t kMmiSaleKind = 11;
constexpr std::int16_t kMmiAddValueKind = 33;
constexpr std::int16_t kRefundPrepared = 64;
constexpr std::int16_t kPrinterPagePrinted = 5;
// A prepare-card event is taken whatever its status, while the token box event below counts only
// when its status is 1.
constexpr std::int16_t kDispenserPrepareCard = 23;
constexpr std::int16_t kDispenserTokenBoxTurned = 38;
constexpr std::int16_t kCardDetected = 0;
constexpr std::int16_t kCardInvalid = 1;
constexpr int kTestDispensedCounter = 174;

}  // namespace

// Does nothing when no cash object is linked. Any non-zero return from StartDIOSignal() is taken
// as a failure and only logged, so callers carry on with the sale whether or not the light came
// on.
void CSalesAutomaton::LightOutputTray() {
    if (m_c.cash != nullptr && m_c.cash->StartDIOSignal(0, true) != 0)
        Line(CTrace::kError, "BeginSalesTransactionEnd(): Turn on output tray light Failed");
}

// A running sub-automaton gets every screen event, cancel included, and the state is then left
// alone. The button rules below therefore apply only while nothing is active, and the result stays
// AUTOMATON_OK unless one of them asks for a new state.
int CSalesAutomaton::TreatAllMMIAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    if (HasActive()) {
        Line(CTrace::kInfo, AutomatonText("SalesAutomaton TreatAllMMIAll() - activeAutoIndex -  %d", m_active));
        Forward(event);
    } else if (userType == MMICode(KIVMMI_EVT_USERTYPE_ACTION)) {
        // Cancel and return are handled alike: both lead to STATE_SALES_CANCEL.
        if (status == KIVMMI_ACTION_CANCEL || status == KIVMMI_ACTION_RETURN) {
            // At this point the customer has paid and the card is being prepared, so the button is
            // dropped. m_cancelClicked stays untouched, which lets a later press in another state
            // still count.
            if (m_states.current == STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD) {
                Line(CTrace::kDebug, "Waiting for prepare card, payment done Cancel Button ignored ");
            } else {
                Line(CTrace::kDebug, AutomatonText("Cancel/Rtr Button and state is %d", m_states.current));
                // The flag makes a repeated press harmless: the first one sets it and moves to
                // STATE_SALES_CANCEL, the next ones find it set and are only logged, so the
                // cancellation is not started a second time.
                if (m_cancelClicked) {
                    Line(CTrace::kDebug, "In TreatAllMMIAll(), Return or Cancel Button All ready Clicked");
                } else {
                    m_cancelClicked = true;
                    Line(CTrace::kDebug,
                         "In TreatAllMMIAll(), Return or Cancel Button Clicked -> now switching to STATE_SALES_CANCEL");
                    result = GoTo(STATE_SALES_CANCEL);
                }
            }
        }
    } else if (userType == kMmiSaleKind) {
        if (status == kMmiAddValueKind) {
            // Add value may start from idle, or be asked for again while the automaton already
            // waits for the card. In any other state the request is logged and the state kept, so
            // it cannot break into a sale.
            if (m_states.current == STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD || m_states.current == STATE_SALES_IDLE)
                result = GoTo(STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD);
            else
                Line(CTrace::kInfo,
                     AutomatonText("In TreatAllMMIAll(), add value not allowed in state %d", m_states.current));
        }
    } else {
        Line(CTrace::kDebug, "In TreatAllMMIAll(),No active subauto and no cancel click detected");
    }
    Line(CTrace::kPrintf, AutomatonText("End of SalesAuto:TreatAllMMIAll() - %d", result));
    return result;
}

// Passes the event to the active sub-automaton and drops it when there is none. This handler asks
// for no state change itself, hence the fixed AUTOMATON_OK; the two media handlers that follow
// work the same way.
int CSalesAutomaton::TreatAllTPAll(const CKIVEvent& event) {
    if (m_active != kNone) Forward(event);
    Line(CTrace::kPrintf, "End of TreatAllTPAll()");
    return AUTOMATON_OK;
}

int CSalesAutomaton::TreatAllCscMediaDispenserAll(const CKIVEvent& event) {
    if (m_active != kNone) Forward(event);
    Line(CTrace::kPrintf, "End of TreatAllCscMediaDispenserAll()");
    return AUTOMATON_OK;
}

int CSalesAutomaton::TreatAllCscMediaReceiverAll(const CKIVEvent& event) {
    if (m_active != kNone) Forward(event);
    Line(CTrace::kPrintf, "End of TreatAllCscMediaReceiverAll()");
    return AUTOMATON_OK;
}

// The reader matters to the sub-automata alone: without an active one the event is dropped, and
// the sales state is not changed here in either case.
int CSalesAutomaton::TreatAllReaderAll(const CKIVEvent& event) {
    if (HasActive()) {
        Line(CTrace::kInfo, AutomatonText("SalesAutomaton TreatAllReaderAll() - activeAutoIndex -  %d", m_active));
        Forward(event);
    }
    return AUTOMATON_OK;
}

// Splits on m_active. With no sub-automaton the answer to a prepared refund is stored in the
// transaction; with one, the event is forwarded after any reaction of the sales automaton itself.
// Neither path changes the sales state here.
int CSalesAutomaton::TreatAllRororoduzAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - UserType[%d], status[%d], ActiveSalesSubAutomaton[%d]",
                                      userType, status, m_active));
    if (m_active == kNone) {
        if (userType == kRefundPrepared) {
            // The outcome is stored before the answered flag, so whoever sees the flag set finds
            // the matching result already in place. Any non-zero status counts as success.
            m_tx.SetPrepareRefundSucceeded(status != 0);
            m_tx.SetPrepareRefundAnswered(true);
        } else if (userType == RORORODUZ_EVT_USERTYPE_COIN_INSERTION) {
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllRororoduzAll --> Special state Coin insert Payback Not in transaction %d",
                               userType));
        }
    } else {
        // Only a trace: the cancelled payment is handled by the dispatcher, which receives it
        // through the Forward() at the end of this branch.
        if (m_active == kPaymentDispatcher && userType == RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT)
            Line(CTrace::kDebug, "SalesAuto=Cancel=>will be treated by fidpay...");
        if (m_active == kPaymentDispatcher && userType == RORORODUZ_EVT_USERTYPE_REFUNDING_DONE) {
            std::uint32_t refunded = 0;
            // An amount that cannot be read becomes 0, and with 0 the tray stays as it is. The
            // light is thus turned on only for a refund known to have given something back.
            if (event.GetULong(RORORODUZ_EVT_TAG_REFUND_AMOUNT, refunded) != CKIVEvent::kOk) refunded = 0;
            if (refunded != 0) LightOutputTray();
        }
        Forward(event);
    }
    Line(CTrace::kPrintf, "End of TreatAllRororoduzAll()");
    return AUTOMATON_OK;
}

// The same page-printed event has two meanings. With no sub-automaton, and while the transaction
// receipt is being printed, it ends the transaction; while the payment dispatcher runs, it lights
// the tray and is passed on, and the sales state stays.
int CSalesAutomaton::TreatAllReceiptPrinterAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    if (m_active == kNone) {
        if (m_states.current == STATE_SALES_PRINT_TRANSACTION_RECEIPT && event.GetUserType() == kPrinterPagePrinted)
            result = GoTo(STATE_SALES_TRANSACTION_END);
    } else {
        if (m_active == kPaymentDispatcher && event.GetUserType() == kPrinterPagePrinted) LightOutputTray();
        Forward(event);
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllReceiptPrinterAll() - %d", result));
    return result;
}

// Forwarding does not end the work here, unlike in the handlers that choose between the two: an
// active sub-automaton sees the event first, then the sales automaton still acts on it according
// to its own state.
int CSalesAutomaton::TreatAllMediaDispenserAll(const CKIVEvent& event) {
    if (m_active != kNone) Forward(event);
    int result = AUTOMATON_OK;
    const std::int16_t userType = event.GetUserType();
    // Taken after Forward() and before TreatPrepareCard(), so every test below looks at one and
    // the same state even if a call further down were to change the current one.
    const int state = m_states.current;
    if (userType == kDispenserPrepareCard) {
        // Runs for every prepare-card event, also in states that end up in the "ignored" trace.
        // What depends on the state is the use of its result: the two RUN_SUB_AUTO states merely
        // log it, the two waiting states move on from it.
        const int prepared = TreatPrepareCard();
        if (state == STATE_SALES_SELECTION_RUN_SUB_AUTO || state == STATE_PRESALES_RUN_SUB_AUTO) {
            if (prepared == AUTOMATON_OK)
                Line(CTrace::kDebug,
                     "TreatAllMediaDispenserAll, PrepareCard in RUN_SUB_AUTOMATON state ==>TreatPrepareCard success");
            else
                Line(CTrace::kWarning,
                     "TreatAllMediaDispenserAll, PrepareCard in RUN_SUB_AUTOMATON state ==>TreatPrepareCard failed");
        } else if (state == STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD) {
            if (prepared == AUTOMATON_OK) {
                Line(CTrace::kDebug,
                     "In state wait_for_pp_card : treatPrepareCard Ok so switch to distri_start or distri_end");
                // AUTOMATON_OK alone does not mean that a card is there, so IsCardPrepared() is
                // asked as well. Prepared leads to the start of the distribution; not prepared
                // leads straight to its end.
                const int target = m_app.IsCardPrepared() ? STATE_SALES_DISTRIBUTE_START : STATE_SALES_DISTRIBUTE_END;
                Line(CTrace::kDebug, AutomatonText("New state will be %d", target));
                // The customer has paid and no card is available, so the refund is prepared before
                // the state changes to the end of the distribution.
                if (target == STATE_SALES_DISTRIBUTE_END) SendPrepareRefund();
                result = GoTo(target);
            } else {
                Line(CTrace::kDebug, "Because the treatpreparecard is not ok, go to dist_end");
                result = GoTo(STATE_SALES_DISTRIBUTE_END);
            }
        } else if (state == STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD) {
            if (prepared == AUTOMATON_OK) {
                Line(CTrace::kDebug,
                     "In state wait_for_pp_card : treatPrepareCard Ok so switch to distri_start or distri_end");
                // Same choice as in the sales case, with the pre-sales states and without a
                // refund.
                const int target =
                    m_app.IsCardPrepared() ? STATE_PRESALES_DISTRIBUTION_START : STATE_PRESALES_DISTRIBUTION_END;
                Line(CTrace::kDebug, AutomatonText("New state will be %d", target));
                result = GoTo(target);
            } else {
                // The pre-sales distribution has no payment to refund: it ends in its own error.
                Line(CTrace::kDebug, "Because the treatpreparecard is not ok, go to the pre-sales error");
                result = GoTo(STATE_PRESALES_DISTRIBUTION_ERROR);
            }
        } else {
            Line(CTrace::kDebug, AutomatonText("TreatAllMediaDispenserAll, ignored state ( cf. in arg) %d", state));
        }
    } else if (userType == kDispenserTokenBoxTurned && event.GetStatus() == 1) {
        // In a sale the turned box closes the distribution, however many tokens were given.
        if (state == STATE_SALES_TURN_TOKEN_BOX) {
            result = GoTo(STATE_SALES_DISTRIBUTE_END);
        } else if (state == STATE_PRESALES_TURN_TOKEN_BOX) {
            // m_preSalesStop is set in TreatFinishedSubAutomaton() when a pre-sales distribution
            // ends with status 0. The turn was then the last one and the count decides: with 30
            // selected and 13 dispensed, 13 differs from 30 and the error state follows.
            if (m_preSalesStop) {
                result = GoTo(m_dispensed == m_app.GetSelectionQuantity() ? STATE_PRESALES_DISTRIBUTION_END
                                                                          : STATE_PRESALES_DISTRIBUTION_ERROR);
            } else {
                // No stop was asked for, so the box was turned because a group of ten was
                // complete, and the distribution resumes.
                m_active = kNone;
                result = GoTo(STATE_PRESALES_DISTRIBUTION);
            }
        }
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllMediaDispenserAll() - %d", result));
    return result;
}

// Reacts to three dispenser alarms and then hands every alarm, handled or not, to the active
// sub-automaton. The sales state is never changed here.
int CSalesAutomaton::TreatAllAlarmAll(const CKIVEvent& event) {
    // The results of the reads below are ignored, so these zeros stand for a field that left its
    // variable untouched. An alarm id of 0 matches none of 1, 2 and 4, and a state of 0 reads as a
    // cleared alarm.
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    std::int32_t state = 0;
    (void)event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_SRCID, component);
    (void)event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_ID, alarm);
    (void)event.GetInt(ALARMMNGR_EVT_TLVTAG_ALARM_STATE, state);
    Line(CTrace::kInfo,
         AutomatonText("TreatAllAlarmAll - ComponentId %d AlarmId %d State %d", component, alarm, state));
    if (component == CST_DISPENSER_COMP && (alarm == 1 || alarm == 2 || alarm == 4)) {
        if (state != 0) {
            Line(CTrace::kDebug, alarm == 1   ? "TreatAllAlarmAll - CST_DISPENSER_COMP: DISCONNECTED"
                                 : alarm == 2 ? "TreatAllAlarmAll - CST_DISPENSER_COMP: OOS"
                                              : "TreatAllAlarmAll - CST_DISPENSER_COMP: JAM");
            // During pre-sales neither the incident flag nor the screen is touched. Otherwise the
            // flag is set before DisplayScreen(), so that the screen is drawn with the incident
            // already known.
            if (!m_app.IsPreSalesMode()) {
                m_app.SetSelectionIncident(true);
                (void)DisplayScreen(0);
            }
        } else if (alarm == 1) {
            Line(CTrace::kDebug, "TreatAllAlarmAll - CST_DISPENSER_COMP: RE-CONNECTED");
        }
    }
    if (m_active != kNone) Forward(event);
    return AUTOMATON_OK;
}

// Card events start or refuse an add-value sale, but only with no sub-automaton active and in the
// idle or card-waiting state. In another state a detected or invalid card is dropped without a
// trace; the last branch logs other user types.
int CSalesAutomaton::TreatAllAddValueAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    if (m_active != kNone) {
        Forward(event);
    } else {
        const std::int16_t userType = event.GetUserType();
        const bool waiting =
            m_states.current == STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD || m_states.current == STATE_SALES_IDLE;
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
        // Tag 0 must be present and exactly as long as AddValueCardRecord. A shorter or longer
        // field is refused, so the copy further down never works on a partly filled or cut record.
        const bool wholeRecord =
            event.FindTag(0, offset, length) == CKIVEvent::kOk && length == sizeof(AddValueCardRecord);
        // Tested before the plain card-detected branch, which can then rely on a whole record. A
        // refused record leaves the transaction and the state as they were.
        if (userType == kCardDetected && !wholeRecord) {
            Line(CTrace::kError, "ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION without a whole card record: not used");
        } else if (userType == kCardDetected) {
            if (waiting) {
                Line(CTrace::kDebug,
                     AutomatonText("ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION Received %d", m_states.current));
                // Clears the previous sale first; the record and the kind set afterwards then
                // belong to the new transaction. In the reverse order the reset would come after
                // them.
                m_tx.Reset();
                AddValueCardRecord record{};
                (void)event.GetData(0, &record, sizeof record);
                m_tx.SetAddValueRecord(&record);
                // The same 33 is tested after payment in TreatFinishedSubAutomaton(), where on
                // machine type 1 it leads to waiting for the customer's card instead of preparing
                // a new one.
                m_tx.SetTransactionKind(33);
                m_active = kNone;
                result = GoTo(STATE_SALES_SELECTION_RUN_SUB_AUTO);
            }
        } else if (userType == kCardInvalid) {
            if (waiting) {
                Line(CTrace::kDebug, "ADDVAlUE_EVT_USERTYPE_CARD_INVALID_ERROR Received");
                std::int32_t code = 0;
                // An unreadable error code becomes 0, so a code from an earlier card cannot remain
                // in m_addValueCardError when the error state is entered.
                if (event.GetLong(1, code) != CKIVEvent::kOk) code = 0;
                m_addValueCardError = code;
                m_active = kNone;
                result = GoTo(STATE_ADDVALUE_CARD_ERROR);
            }
        } else {
            Line(CTrace::kDebug,
                 AutomatonText("ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION - Card Add Value event detected but the current "
                               "state (arg) does not allowed it.. %d",
                               m_states.current));
        }
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllAddValueAll() - %d", result));
    return result;
}

// An active sub-automaton gets the timer and the sales state is kept. Otherwise m_states.next is
// written directly and AUTOMATON_NEXT_STATE is returned for every timer; one that matches nothing
// leaves next at the value it already had.
int CSalesAutomaton::TreatAllSelfTimer(const CKIVEvent& event) {
    const std::int16_t timer = event.GetUserType();
    Line(CTrace::kWarning, AutomatonText("TreatAllSelfTimer(): Incoming event is %d", timer));
    Line(CTrace::kWarning, AutomatonText("TreatAllSelfTimer(): ActiveSubAuto %d", m_active));
    if (m_active != kNone) {
        Forward(event);
        return AUTOMATON_OK;
    }
    const int state = m_states.current;
    if (timer == SALES_TIMER_STATE) {
        if (state == STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD)
            Line(CTrace::kInfo, "In TreatAllSelfTimer() - STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD");
        // This timer cancels from whatever state is current; the test above only adds a trace for
        // the card wait.
        m_states.next = STATE_SALES_CANCEL;
    } else if (timer == SALES_TIMER_ERROR_SCREEN) {
        // The error screen timer counts only while one of these error states is still current. If
        // it fires after the automaton has moved on, it must not cancel what is running by then.
        if (state == STATE_SALES_PAYMENT_ERROR || state == STATE_SALES_ERROR_PAYBACK_OR_REFUND ||
            state == STATE_ADDVALUE_PAYMENT_ERROR)
            m_states.next = STATE_SALES_CANCEL;
    } else if (timer == SALES_TIMER_PRESALES_END) {
        m_app.SetPreSalesMode(false);
        Send(AUTOMATON_EVT_USERTYPE_PRESALES_DISTRIBUTION_END, 0);
        // Current and next are set together, so both agree on idle once pre-sales mode is off and
        // its end has been announced.
        m_states.current = m_states.next = STATE_SALES_IDLE;
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllSelfTimer() - (newState) %d", m_states.next));
    return AUTOMATON_NEXT_STATE;
}

// Does the bookkeeping for one delivered token; the caller then picks the next state. Pre-sales
// tokens raise the same counters but get no journal entry, serial number trace or end-of-sale
// screen.
void CSalesAutomaton::TokenDispensed(bool preSales) {
    Line(CTrace::kInfo, " DISTRIBUTION SUCCEEDED ");
    if (!preSales && m_c.ticketProcessing != nullptr) {
        TicketLine(CTrace::kInfo, AutomatonText(" DISTRIBUTION SUCCEEDED \n\t\t\t\t\t\t\t LSB = (%d) MSB = (%d)",
                                                static_cast<int>(m_c.ticketProcessing->GetCardSerialNumberLsb()),
                                                static_cast<int>(m_c.ticketProcessing->GetCardSerialNumberMsb())));
    }
    // Each ticket counts with its own price; the journal has it before it is counted.
    IFareTicket* ticket = m_tx.GetCurrentFareTicket();
    // Null for pre-sales or when there is no current ticket, so the journal test below also guards
    // the dereference of ticket.
    SaleJournal* journal = preSales || ticket == nullptr ? nullptr : m_links.journal;
    // The journal is written in two steps around the counter. If the program stops between them,
    // the entry shows a token delivered but not yet counted. A failed write is logged and does not
    // hold back the counting, since the token is already out.
    if (journal != nullptr && journal->TokenDelivered(JournalTokenOf(*ticket)) == JournalWrite::kFailed)
        Line(CTrace::kError, "Sale journal not saved: token delivered");
    // Without a ticket the transaction is still counted, with a price of 0.
    m_app.IncrementTransactionsCount(ticket != nullptr ? ticket->GetFinalPrice() : 0);
    if (journal != nullptr && journal->TokenCounted() == JournalWrite::kFailed)
        Line(CTrace::kError, "Sale journal not saved: token counted");
    // Must happen before the caller looks at m_dispensed: the tests for a full group of ten in
    // pre-sales include the token just given.
    ++m_dispensed;
    if (!preSales) RunningEndOfSaleScreen(false);
    m_active = kNone;
    if (m_app.IsTestMode() && m_c.maintenanceCounter != nullptr)
        (void)m_c.maintenanceCounter->Add(kTestDispensedCounter, 1, true);
    LightOutputTray();
}

// Called once the sub-automaton reports no active transaction, with cancel and abort already dealt
// with by TreatAllAutomatonAll(). Each state accepts its own end events; anything else returns
// AUTOMATON_OK and changes nothing. Most branches set m_active to kNone before GoTo(), so that
// later events are no longer forwarded to the finished sub-automaton.
int CSalesAutomaton::TreatFinishedSubAutomaton(std::int16_t userType, std::int16_t status) {
    const int state = m_states.current;
    const int kind = m_tx.GetTransactionKind();
    const int machine = m_app.GetMachineType();
    const bool runSub = state == STATE_SALES_SELECTION_RUN_SUB_AUTO || state == STATE_SALES_REPLACEMENT_RUN_SUB_AUTO;
    if (runSub) {
        if (userType == AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END) {
            m_active = kNone;
            return GoTo(STATE_SALES_PAYMENT);
        }
        // Counts on machine type 2 alone. Kind 27 goes to encoding and 28 to distribution; with
        // another kind the sub-automaton stays active and the state is kept.
        if (userType == AUTOMATON_EVT_USERTYPE_KIND_SELECTION_END && machine == 2) {
            if (kind == 27) {
                m_active = kNone;
                return GoTo(STATE_SALES_ENCODE_WAIT_FOR_PREPARE_CARD);
            }
            if (kind == 28) {
                m_active = kNone;
                return GoTo(STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD);
            }
            return AUTOMATON_OK;
        }
        if (userType == AUTOMATON_EVT_USERTYPE_DEPOSIT_SELECTION_END) {
            m_active = kNone;
            return GoTo(STATE_SALES_REFUND_DEPOSIT);
        }
        if (userType == AUTOMATON_EVT_USERTYPE_SELECTION_END) {
            m_active = kNone;
            return GoTo(STATE_ADDVALUE_PAYMENT);
        }
        return AUTOMATON_OK;
    }
    switch (state) {
        case STATE_SALES_PAYMENT:
            if (userType != AUTOMATON_EVT_USERTYPE_PAY_END) return AUTOMATON_OK;
            m_active = kNone;
            // Status 0 means not paid and 2 means failed, and both cancel. Every other value is
            // taken as paid, so a new status code would lead to delivery unless it is handled
            // here.
            if (status == 0) {
                Line(CTrace::kWarning,
                     "TreatAllAutomatonAll - PAYMENT_END - PAYMENT_NOT_PERFORMED => CancelTransaction");
                return GoTo(STATE_SALES_CANCEL);
            }
            if (status == 2) {
                Line(CTrace::kWarning, "TreatAllAutomatonAll - PAYMENT_END - PAYMENT_FAILED => CancelTransaction");
                return GoTo(STATE_SALES_CANCEL);
            }
            Line(CTrace::kWarning, "TreatAllAutomatonAll - PAYMENT_END - PAYMENT_DONE => PrepareCard");
            // Machine type 1 picks the path by kind: 33 waits for the customer's own card, any
            // other kind has a card prepared for distribution.
            if (machine == 1)
                return GoTo(kind == 33 ? STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD
                                       : STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD);
            if (machine == 2) {
                if (kind == 27) return GoTo(STATE_SALES_ENCODE_WAIT_FOR_PREPARE_CARD);
                if (kind == 28) return GoTo(STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD);
                return AUTOMATON_OK;
            }
            Line(CTrace::kError, AutomatonText("TreatAllAutomatonAll - unknown machine type %d", machine));
            return AUTOMATON_OK;
        case STATE_SALES_DISTRIBUTE:
        case STATE_SALES_ENCODE:
        case STATE_PRESALES_DISTRIBUTION: {
            // The three states share this end event. A non-zero status marks the current ticket as
            // issued, and this is done before the counting and before any new state is requested.
            if (userType != AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END) return AUTOMATON_OK;
            (void)m_tx.SetCurrentTicketIssued(status != 0);
            if (state == STATE_SALES_DISTRIBUTE) {
                if (status == 0) {
                    m_active = kNone;
                    return GoTo(STATE_SALES_DISTRIBUTE_END);
                }
                // Going back to the same state asks for the next token. The quantity is not
                // compared here: this branch leaves the loop when a distribution ends with status
                // 0.
                TokenDispensed(false);
                return GoTo(STATE_SALES_DISTRIBUTE);
            }
            if (state == STATE_SALES_ENCODE) {
                m_active = kNone;
                if (status == 0) return GoTo(STATE_SALES_ENCODE_END);
                Line(CTrace::kInfo, " ENCODE SUCCEEDED ");
                // Encoding counts the total of the units, not the price of a current ticket, and
                // therefore does its own bookkeeping in place of TokenDispensed().
                m_app.IncrementTransactionsCount(static_cast<std::int32_t>(m_tx.GetUnitTotal()));
                ++m_dispensed;
                RunningEndOfSaleScreen(true);
                LightOutputTray();
                return GoTo(STATE_SALES_ENCODE);
            }
            if (status == 0) {
                m_active = kNone;
                m_preSalesStop = true;
                // Tokens are grouped by ten. After 13, 13 % 10 is 3: the box holds a started group
                // and is turned before the result is decided. After 20, or with none given, the
                // remainder is 0 and the error follows at once.
                return GoTo(m_dispensed % 10 == 0 ? STATE_PRESALES_DISTRIBUTION_ERROR : STATE_PRESALES_TURN_TOKEN_BOX);
            }
            TokenDispensed(true);
            // The count already includes this token. The ninth gives 9 and the distribution goes
            // on; the tenth gives 0 and the box is turned first, after which
            // TreatAllMediaDispenserAll() resumes the distribution.
            return GoTo(m_dispensed % 10 == 0 ? STATE_PRESALES_TURN_TOKEN_BOX : STATE_PRESALES_DISTRIBUTION);
        }
        case STATE_SALES_REFUND:
        case STATE_SALES_REFUND_DEPOSIT:
            if (userType != AUTOMATON_EVT_USERTYPE_REFUND_END) return AUTOMATON_OK;
            CloseTransaction();
            m_active = kNone;
            // A good end needs both a refund status of 0 or 1 and a successful sale. With status 0
            // but m_saleSucceeded false, the transaction is still cancelled.
            return GoTo((status == 0 || status == 1) && m_saleSucceeded ? STATE_SALES_TRANSACTION_END
                                                                        : STATE_SALES_CANCEL);
        case STATE_SALES_PAYBACK:
            if (userType != AUTOMATON_EVT_USERTYPE_PAYBACK_END) return AUTOMATON_OK;
            CloseTransaction();
            m_active = kNone;
            return GoTo(STATE_SALES_CANCEL);
        case STATE_SALES_ADDVALUE_DISTRIBUTION:
            if (userType != AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END) return AUTOMATON_OK;
            // Kept beyond this event: the flag chooses between refund and payback here, and is
            // read again when either of them ends and the transaction is closed.
            m_saleSucceeded = status != 0;
            m_active = kNone;
            return GoTo(m_saleSucceeded ? STATE_ADDVALUE_REFUND : STATE_ADDVALUE_PAYBACK);
        case STATE_ADDVALUE_REFUND:
            if (userType != AUTOMATON_EVT_USERTYPE_REFUND_END) return AUTOMATON_OK;
            CloseTransaction_VOSKAddValue(m_saleSucceeded);
            m_active = kNone;
            // The refund status alone decides here, while m_saleSucceeded was already handed to
            // the closing call above.
            return GoTo(status == 0 || status == 1 ? STATE_ADDVALUE_TRANSACTION_END : STATE_SALES_CANCEL);
        case STATE_ADDVALUE_PAYMENT:
            if (userType == AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END)
                return GoTo(m_tx.GetPaidAmount() > m_tx.GetPaymentPrice() ? STATE_SALES_PAYBACK
                                                                          : STATE_SALES_ADDVALUE_DISTRIBUTION);
            // Within the add-value payment a refund end matters only with status 2. The
            // transaction is closed as not succeeded, whatever m_saleSucceeded holds, and then
            // cancelled.
            if (userType == AUTOMATON_EVT_USERTYPE_REFUND_END && status == 2) {
                CloseTransaction_VOSKAddValue(false);
                m_active = kNone;
                return GoTo(STATE_SALES_CANCEL);
            }
            if (userType == AUTOMATON_EVT_USERTYPE_PAYBACK_END) {
                m_active = kNone;
                return GoTo(STATE_SALES_CANCEL);
            }
            return AUTOMATON_OK;
        case STATE_ADDVALUE_PAYBACK:
            // A payback that became a claim ends with the refund's end.
            if (userType != AUTOMATON_EVT_USERTYPE_PAYBACK_END && userType != AUTOMATON_EVT_USERTYPE_REFUND_END)
                return AUTOMATON_OK;
            CloseTransaction_VOSKAddValue(m_saleSucceeded);
            m_active = kNone;
            return GoTo(STATE_SALES_CANCEL);
        default:
            return AUTOMATON_OK;
    }
}

// Handles end events that arrive with no sub-automaton to ask. They are accepted in the end states
// of a distribution or encoding and in three pre-sales states; elsewhere they are ignored.
int CSalesAutomaton::TreatWithoutSubAutomaton(std::int16_t userType) {
    const int state = m_states.current;
    if ((state == STATE_SALES_DISTRIBUTE_END || state == STATE_SALES_ENCODE_END) &&
        userType == AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END) {
        const int machine = m_app.GetMachineType();
        if (machine == 1) return GoTo(STATE_SALES_REFUND);
        if (machine == 2) {
            // With a unit price above 0 the refund state follows, and the transaction is closed
            // when that refund ends. With a price of 0 this step is skipped, so the transaction
            // has to be closed here and m_saleSucceeded picks the final state.
            if (m_tx.GetUnitPrice() > 0) return GoTo(STATE_SALES_REFUND);
            CloseTransaction();
            m_active = kNone;
            return GoTo(m_saleSucceeded ? STATE_SALES_TRANSACTION_END : STATE_SALES_CANCEL);
        }
        Line(CTrace::kError, AutomatonText("TreatAllAutomatonAll - unknown machine type %d", machine));
        return AUTOMATON_OK;
    }
    // The event counts only while pre-sales mode is on. TreatAllSelfTimer() switches the mode off
    // when pre-sales is over, and a late event then has no effect.
    if ((state == STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD || state == STATE_PRESALES_DISTRIBUTION ||
         state == STATE_PRESALES_DISTRIBUTION_END) &&
        userType == AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END && m_app.IsPreSalesMode())
        return GoTo(STATE_PRESALES_DISTRIBUTION_END);
    return AUTOMATON_OK;
}

// Receives what the sub-automata report. The order of the checks matters: an active transaction
// comes first, then cancel and abort, then the end events that depend on the state.
int CSalesAutomaton::TreatAllAutomatonAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    Line(CTrace::kWarning, AutomatonText("TreatAllAutomatonAll(): Incoming event is %d", userType));
    Line(CTrace::kWarning, AutomatonText("TreatAllAutomatonAll(): Incoming event stats %d", status));
    int result = AUTOMATON_OK;
    if (ISubAutomaton* active = SubAutomaton(m_active)) {
        // As long as its transaction is active, the sub-automaton gets every event, even cancel
        // and abort, and the sales state is kept. An end event moves the sale on only when
        // IsActiveTransaction() is already false on its arrival.
        if (active->IsActiveTransaction()) {
            Line(CTrace::kDebug, AutomatonText("A transaction is active on automaton) %d", m_active));
            (void)active->ForwardEvent(event);
            return AUTOMATON_OK;
        }
        // Cancel and abort work the same in every sales state and never reach the state table. The
        // sub-automaton is released before the new state is requested.
        if (userType == AUTOMATON_EVT_USERTYPE_CANCEL) {
            Line(CTrace::kDebug, "No transaction active on automaton )> STATE_SALES_CANCEL)");
            m_active = kNone;
            result = GoTo(STATE_SALES_CANCEL);
        } else if (userType == AUTOMATON_EVT_USERTYPE_ABORT) {
            Line(CTrace::kDebug, "No transaction active on automaton )> STATE_SALES_ABORT)");
            m_active = kNone;
            result = GoTo(STATE_SALES_ABORT);
        } else {
            Line(CTrace::kDebug, AutomatonText("Current state %d", m_states.current));
            result = TreatFinishedSubAutomaton(userType, status);
        }
    } else {
        Line(CTrace::kDebug, AutomatonText("no automaton running?:Current state %d", m_states.current));
        // Pre-sales can start only from here, that is with no sub-automaton running. The same
        // request during a sale falls into TreatFinishedSubAutomaton(), which does not know it.
        if (userType == AUTOMATON_EVT_USERTYPE_MAINTENANCE_PRESALES_DISPENSOR) {
            m_active = kNone;
            result = GoTo(STATE_PRESALES_START);
        } else if (userType == AUTOMATON_EVT_USERTYPE_PRESALES_END) {
            m_active = kNone;
            result = GoTo(STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD);
        } else {
            result = TreatWithoutSubAutomaton(userType);
        }
    }
    // Traces m_states.next, not the returned result, and is skipped when the event went to a
    // sub-automaton with an active transaction.
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllAutomatonAll(newstate) %d", m_states.next));
    return result;
}
