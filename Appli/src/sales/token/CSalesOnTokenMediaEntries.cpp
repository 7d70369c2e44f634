// The state entries of the token sale's selection, cancel, abort and pre-sales.
#include <set>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/ICashPaymentDenial.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/token/CSalesOnTokenMedia.h"
#include "Appli/src/sales/token/SelectionRecord.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/IParameters.h"
#include "kivtools/CTrace.h"
#include "Services/framework/IDispenser.h"

// Runs the entry steps of a token sale: checks, pricing, cash acceptance, report, end, cancel and
// abort, plus a pre-sale path that takes no cash. Each Begin method records its state, then asks
// GoTo for the next one or leaves the sale waiting for an event or a timer.
// m_isAcceptPaymentCommandDone links the steps: it is set when AcceptPayment is sent, stops a
// second sending, and tells CancelSelection whether there is a payment to deny. The end and abort
// entries clear it for the next sale.
int CSalesOnTokenMedia::CheckSaleCanStart(bool traceOnly) {
    const char* failure = nullptr;
    // The null test comes first, so TokensUnavailable is asked only when a dispenser exists.
    if (m_c.tokenDispenser == nullptr)
        failure = "BeginSelection_Start - m_pTokenDispenser NULL Pointer";
    else if (TokensUnavailable())
        failure = "BeginSelection_Start - Token is KO !";
    if (failure == nullptr) return AUTOMATON_OK;
    Line(CTrace::kError, failure);
    // With traceOnly a failure is logged but reported as AUTOMATON_OK. The handler of the
    // selection event uses this; both start entries pass false and stop on a failure.
    return traceOnly ? AUTOMATON_OK : AUTOMATON_FAILED;
}

// Clears what the last sale left, then goes straight to the contract when the check passes. On a
// failure the sale stays in this state and the timer armed below later cancels it.
int CSalesOnTokenMedia::BeginSelection_Start() {
    DisarmSelectionTimer();
    m_states.current = STATE_SELECTION_START;
    m_retryCount = 0;
    m_userCancel = false;
    m_coinWhileCancelling = false;
    int result = CheckSaleCanStart(false);
    if (result == AUTOMATON_OK) {
        Line(CTrace::kInfo, "BeginSelection_Start - State change : SELECTION_ESTABLISH_CONTRACT");
        result = GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
    }
    ArmSelectionTimer(m_app.GetCancelTimeOut());
    return result;
}

int CSalesOnTokenMedia::BeginSelection_DestinationStart() {
    DisarmSelectionTimer();
    m_states.current = STATE_SELECTION_DESTINATION_START;
    const int result = DisplayScreen(TOKEN_SCREEN_DESTINATIONS);
    ArmSelectionTimer(m_app.GetCancelTimeOut());
    // AUTOMATON_NEXT_STATE from the screen becomes AUTOMATON_OK, because the sale must stay here
    // until the customer validates a destination. Other results pass through unchanged.
    return result == AUTOMATON_NEXT_STATE ? AUTOMATON_OK : result;
}

// Can be entered several times in one sale, since a changed selection comes back here to be priced
// again.
int CSalesOnTokenMedia::BeginSelection_EstablishContract() {
    DisarmSelectionTimer();
    m_states.current = STATE_SELECTION_ESTABLISH_CONTRACT;
    // Cleared here so that only an interface event arriving during the coming acceptance sends the
    // sale back for new pricing.
    m_mmiEventWhileAccepting = false;
    const SelectionRecord& selection = m_app.Selection();
    m_tx.SetUnitPrice(selection.unitPrice);
    m_tx.SetQuantity(selection.quantity);
    CalculatedPrice();
    // With a unit price of 20, quantity 2, extra quantity 1 and rate 0.5 the trace shows (20 $ x
    // 2) + (20 $ x 1 x 0.50 Disc.). The total after the equals sign is m_totalPrice, not a sum
    // made here.
    BothLines(
        CTrace::kInfo,
        AutomatonText("In BeginSelection_EstablishContract() - Price = (%d $ x %d) + (%d $ x %d x %4.2f Disc.)  = "
                      "%lld",
                      m_tx.GetUnitPrice(), m_tx.GetQuantity(), m_tx.GetUnitPrice(), selection.extraQuantity,
                      static_cast<double>(m_discountRate), static_cast<long long>(m_totalPrice)));
    // Without a price of at least 1 nothing is asked of the cash service: the screen shows a price
    // of 0 and the timer bounds the wait.
    if (m_totalPrice < 1) {
        ArmSelectionTimer(m_app.GetCancelTimeOut());
        (void)m_c.mmi->DisplayStationPrice(m_app.GetSelectedLine(), selection.unitPrice, 0, selection.quantity,
                                           selection.selectedDestination, false);
        return AUTOMATON_OK;
    }
    if (!m_isAcceptPaymentCommandDone) {
        Line(CTrace::kInfo, "BeginSelectionEstablishContract() Accept Payment is not done");
        // The tokens are checked again just before money is asked for, as they may have run out
        // since the start.
        if (TokensUnavailable()) {
            Line(CTrace::kError, "BeginDistribution_Eject() - Token is KO !");
            return GoTo(STATE_CANCEL_TRANSACTION);
        }
        return GoTo(STATE_SELECTION_ACCEPT_PAYMENT);
    }
    // On a return with the acceptance already sent, the report may follow only once the cash
    // service has announced ACCEPTED_PAYMENT.
    if (m_acceptedPaymentReceived) return GoTo(STATE_SELECTION_REPORT);
    return AUTOMATON_FAILED;
}

// The result starts as a failure, so a sale without a cash service aborts. Missing parameters only
// skip the banknote list.
int CSalesOnTokenMedia::BeginSelection_AcceptPayment() {
    m_states.current = STATE_SELECTION_ACCEPT_PAYMENT;
    m_hold.Clear();
    Line(CTrace::kInfo, "BeginSelection_AcceptPayment() : Clean the Filter");
    int result = AUTOMATON_FAILED;
    if (m_c.cash != nullptr) {
        if (m_c.parameters != nullptr) {
            AcceptedBanknoteMap accepted;
            (void)m_c.parameters->GetTFAList(accepted);
            // The set merges the ranges and drops repeats: 5, 10 in one range and 10, 20 in
            // another give 5, 10, 20.
            std::set<std::uint32_t> values;
            for (const auto& [range, banknotes] : accepted)
                for (int value : banknotes) values.insert(static_cast<std::uint32_t>(value));
            if (m_c.cash->SetBillsAcceptationList({values.begin(), values.end()}) != 0)
                Line(CTrace::kError, "BeginSelection_AcceptPayment(): error in SetBillsAcceptationList command");
        }
        Line(CTrace::kInfo,
             AutomatonText("In BeginSelection_AcceptPayment() - Calling AcceptPayment with price = %d $", Total32()));
        DisarmSelectionTimer();
        // The journal is written before the cash service is asked, so a record exists before any
        // money comes in. A failed write is logged and does not stop the sale.
        if (m_links.journal != nullptr && m_links.journal->Begin(m_tx.GetTransactionKind(), Total32(),
                                                                 m_app.Selection().quantity) == JournalWrite::kFailed)
            Line(CTrace::kError, "Sale journal not saved: acceptance");
        result = m_c.cash->AcceptPayment(Total32(), CancelTimeOutSeconds());
        // Set even when the command failed; the abort entry that follows clears it.
        m_isAcceptPaymentCommandDone = true;
    }
    if (result != 0) {
        Line(CTrace::kError, "BeginSelection_AcceptPayment(): error in AcceptPayment command");
        return GoTo(STATE_ABORT_TRANSACTION);
    }
    return AUTOMATON_OK;
}

int CSalesOnTokenMedia::BeginSelection_Report() {
    DisarmSelectionTimer();
    m_states.current = m_states.next = STATE_SELECTION_REPORT;
    // This DenyPayment carries the total and the time-out, whereas CancelSelection sends zeros.
    // Without a cash service the step counts as a success.
    const int result = m_c.cash != nullptr ? m_c.cash->DenyPayment(Total32(), CancelTimeOutSeconds()) : 0;
    if (result != 0) {
        Line(CTrace::kError, "BeginSelection_Report(): error in AcceptPayment or DenyPayment command");
        return GoTo(STATE_ABORT_TRANSACTION);
    }
    return result;
}

int CSalesOnTokenMedia::BeginSelection_Error() {
    m_states.current = STATE_SELECTION_ERROR;
    DisarmSelectionTimer();
    // The cancel comes before the screen and gives the returned result; a display failure is
    // ignored.
    const int result = CancelSelection();
    Line(CTrace::kInfo, "BeginSelection_Error : a sel error screen will be displayed ");
    (void)DisplayScreen(TOKEN_SCREEN_SELECTION_ERROR);
    ArmSelectionTimer(kErrorScreenMs);
    return result;
}

int CSalesOnTokenMedia::BeginSelection_End() {
    DisarmSelectionTimer();
    EndQrWait("QrCodePaymentDone : the selection ended ");
    m_states.current = m_states.next = STATE_IDLE;
    Send(AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END, 1);
    // Left set, this flag would make the next sale skip its AcceptPayment.
    m_isAcceptPaymentCommandDone = false;
    m_cancelInProgress = false;
    Line(CTrace::kInfo, "In BeginSelection_End() -Send evt AUTOMATON_EVT_USERTYPE_SELECTION_END to APPLI ");
    Line(CTrace::kInfo, "In BeginSelection_End() - reinit m_isAcceptPaymentCommandDone ");
    return AUTOMATON_OK;
}

int CSalesOnTokenMedia::CancelSelection() {
    Line(CTrace::kInfo, "CancelSelection - Start");
    // No acceptance was sent, so there is nothing to deny and the sale can cancel at once.
    if (!m_isAcceptPaymentCommandDone) {
        Line(CTrace::kInfo, "CancelSelection - Already in progress : Switch to STATE_CANCEL_TRANSACTION");
        m_app.SetSelectedLine(0);
        return GoTo(STATE_CANCEL_TRANSACTION);
    }
    if (m_c.cash == nullptr) return AUTOMATON_OK;
    // A repeated cancel ends here and sends no second DenyPayment.
    if (!FirstCancel()) return AUTOMATON_OK;
    const int result = m_c.cash->DenyPayment(0, 0);
    if (m_links.cashPayment != nullptr) {
        m_links.cashPayment->SetPayDenied(true);
        m_links.cashPayment->SetDenyPaymentBySalesOnTokenMedia(true);
    }
    // Makes the later ACCEPT_PAYMENT answer lead to the cancel state instead of leaving the sale
    // in its report.
    m_cancelRequested = true;
    HoldForCancel();
    if (result != 0) {
        Line(CTrace::kError, "CancelSelection - DenyPayment sent to fiduciary : FAILED");
        return result;
    }
    Line(CTrace::kInfo, "CancelSelection - DenyPayment sent to fiduciary : SUCCESS");
    return GoTo(STATE_CANCEL_TRANSACTION);
}

int CSalesOnTokenMedia::BeginCancelTransaction() {
    Line(CTrace::kInfo, "In BeginCancelTransaction() - new state = STATE_IDLE");
    DisarmSelectionTimer();
    EndQrWait("QrCodePaymentDone : Cancel ");
    // The idle handler uses this count to choose which cancels send CHSTxnFinish.
    ++m_cancelCounter;
    m_states.current = m_states.next = STATE_IDLE;
    // After a time-out, or with no unit price, the application is told at once. Otherwise the idle
    // state waits for the cash service, and its answer or the timer sends the cancel.
    if (m_tx.IsPaymentTimedOut() || m_app.Selection().unitPrice == 0) {
        Line(CTrace::kInfo, "In BeginCancelTransaction() - evt USERTPE_CANCEL send to appli");
        SendCancel();
    } else {
        m_app.SetAddValueSessionEnded();
        ArmSelectionTimer(kCashAnswerWaitMs);
    }
    return AUTOMATON_OK;
}

// Unlike a cancel, an abort does not wait for the cash service: it tells the application and
// clears the payment flags immediately.
int CSalesOnTokenMedia::BeginAbortTransaction() {
    Line(CTrace::kInfo, "In BeginAbortTransaction() - new state = STATE_IDLE");
    DisarmSelectionTimer();
    EndQrWait("QrCodePaymentDone : Cancel ");
    m_states.current = m_states.next = STATE_IDLE;
    Send(AUTOMATON_EVT_USERTYPE_ABORT, 0);
    m_isAcceptPaymentCommandDone = false;
    m_cancelRequested = false;
    m_cancelInProgress = false;
    return AUTOMATON_OK;
}

int CSalesOnTokenMedia::BeginPreSales_Start() {
    DisarmSelectionTimer();
    m_states.current = STATE_PRESALES_START;
    m_tx.SetPresale(true);
    const int result = CheckSaleCanStart(false);
    return result == AUTOMATON_OK ? GoTo(STATE_PRESALES_ESTABLISH_CONTRACT) : result;
}

int CSalesOnTokenMedia::BeginPreSales_EstablishContract() {
    DisarmSelectionTimer();
    m_states.current = STATE_PRESALES_ESTABLISH_CONTRACT;
    m_mmiEventWhileAccepting = false;
    // Must come before the kind, price and quantity are set, or it would wipe them.
    m_tx.Reset();
    m_tx.SetTransactionKind(kPreSalesKind);
    // The reset clears the presale mark: this sale is one.
    m_tx.SetPresale(true);
    const SelectionRecord& selection = m_app.Selection();
    m_tx.SetUnitPrice(selection.unitPrice);
    m_tx.SetQuantity(selection.quantity);
    // Widened before multiplying: 50000 x 50000 is 2500000000, beyond a signed 32-bit value. Extra
    // tokens and the discount play no part here.
    m_totalPrice = static_cast<std::int64_t>(m_tx.GetUnitPrice()) * m_tx.GetQuantity();
    Line(CTrace::kInfo, AutomatonText("In BeginPreSales_EstablishContract() - PreSales Price = %d $ x %d  = %lld",
                                      m_tx.GetUnitPrice(), m_tx.GetQuantity(), static_cast<long long>(m_totalPrice)));
    return GoTo(STATE_PRESALES_REPORT);
}

int CSalesOnTokenMedia::BeginPreSales_Report() {
    DisarmSelectionTimer();
    m_states.current = STATE_PRESALES_REPORT;
    // The basket is filled before the end entry announces the pre-sale to the application.
    FillBasketWithSelection();
    return GoTo(STATE_PRESALES_TOKEN_END);
}

int CSalesOnTokenMedia::BeginPreSales_End() {
    DisarmSelectionTimer();
    m_states.current = m_states.next = STATE_IDLE;
    Send(AUTOMATON_EVT_USERTYPE_PRESALES_END, 1);
    m_isAcceptPaymentCommandDone = false;
    m_cancelInProgress = false;
    return AUTOMATON_OK;
}
