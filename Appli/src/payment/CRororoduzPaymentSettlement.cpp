// What happens to the money once the acceptance is over: refund of the change
// and of undelivered tickets, encash, payback, the claim, cancel and abort.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CRororoduzPayment.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"

namespace {

// The flag BeginRororoduzClaim passes to IsUnavailable. While it is set, the claim skips the first
// print attempt and goes to the fallback at the end of that method.
constexpr int kFlagReceiptPrinter = 9;
// The one user type TreatAllReceiptPrinterAll acts on; it returns at once for other printer
// events.
constexpr std::int16_t kPrintResult = 5;

}  // namespace

// The refund runs through several states. The new refund asks for the change, encash follows
// whether or not that worked, and a refund that failed with an amount still owed ends in the
// claim. Test mode leaves this path at once and pays back everything instead.
int CRororoduzPayment::StartRefund() {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment::StartRefund()");
    if (m_app != nullptr && m_app->IsTestMode()) {
        Line(CTrace::kInfo, "In Mode test, Payback instead of Refund!");
        return StartPayback();
    }
    return Run(BeginRororoduzNewRefund_Start());
}

// Differs from StartRefund in the path taken: the deposit refund neither waits for the prepare
// answer nor encashes, but goes straight from the refund's answer to the end or the claim.
int CRororoduzPayment::StartRefundDeposit() {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment::StartRefund()");
    if (m_app != nullptr && m_app->IsTestMode()) {
        Line(CTrace::kInfo, "In Mode test, Payback instead of Refund!");
        return StartPayback();
    }
    return Run(BeginRororoduzRefundDeposit_Start());
}

// Clears the refund status before the first step runs, because that step can already set
// REFUND_FAILED when the payback command is refused.
int CRororoduzPayment::StartPayback() {
    m_statusRefund = REFUND_NOT_PERFORMED;
    m_paybackOnly = true;
    const int result = Run(BeginRororoduzPayback_Start());
    // Both conditions are needed. A failure with the state still at PAYBACK_START means that no
    // step followed, whereas a failure in another state, such as a claim that could not be
    // printed, belongs to a settlement under way and must not be reset to idle.
    if (result == AUTOMATON_FAILED && m_states.current == STATE_RORORODUZ_PAYBACK_START) {
        // Not started: the dispatcher takes it so, and this automaton does not stay active behind it.
        StopTimer(RORORODUZ_SCREEN_TIMER);
        m_states = {STATE_IDLE, STATE_IDLE};
        Line(CTrace::kInfo, "StartPayback(): nothing to pay back");
    }
    return result;
}

int CRororoduzPayment::BeginRororoduzNewRefund_Start() {
    m_states = {STATE_RORORODUZ_NEWREFUND_START, STATE_RORORODUZ_NEWREFUND_START};
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    // Without the prepare answer nothing is sent yet. AUTOMATON_OK leaves the automaton in this
    // state, and TreatNewRefund calls NewRefundSend when the PREPARE_REFUND event comes.
    if (!m_tx.IsPrepareRefundAnswered()) {
        Line(CTrace::kInfo, "BeginRororoduzRefund_Start() Prepare Not finished yet");
        return AUTOMATON_OK;
    }
    return NewRefundSend();
}

// Works out the change and asks the cash service for it. A result of 0 from Refund means only that
// the command was accepted; the amount and the outcome come later as REFUNDING_DONE and REFUND
// events in TreatNewRefund.
int CRororoduzPayment::NewRefundSend() {
    if (m_c.cash == nullptr) return AUTOMATON_OK;
    // Set before the amount is added up, since the next line accumulates. With 300 remaining, a
    // second pass would make m_refundAmount 600; TreatNewRefund tests this flag to prevent that.
    m_refundRequested = true;
    m_refundAmount += m_tx.ComputeRemainingAmount();
    // The test also protects the cast to unsigned below, where a negative amount would turn into a
    // huge one.
    if (m_refundAmount > 0) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll(): some money has to be returned => call the Refund command");
        if (m_links.journal != nullptr) Journalled(m_links.journal->ChangeStarted(m_refundAmount), "change");
        if (m_c.cash->Refund(static_cast<std::uint32_t>(m_refundAmount)) == 0) {
            Line(CTrace::kInfo, "BeginRororoduzNewRefund_Start Call fun Success");
            return AUTOMATON_OK;
        }
        (void)m_c.cash->CHSTxnFinish();
        // Nothing was returned, so the whole amount is claimed. REFUND_FAILED is kept through the
        // encash, and TreatEncash reads it to choose the claim afterwards.
        RecordClaim(m_refundAmount);
        Line(CTrace::kError, "TreatAllRororoduzAll(): error in Refund command=> a claim has to be printed");
        m_statusRefund = REFUND_FAILED;
        return GoTo(STATE_RORORODUZ_ENCASH);
    }
    (void)m_c.cash->CHSTxnFinish();
    // Even with no change due, the next state is the encash, because the money taken still has to
    // be encashed.
    m_statusRefund = REFUND_NOT_PERFORMED;
    Line(CTrace::kInfo, "TreatAllRororoduzAll(): no money to return => send an event to payment automaton");
    return GoTo(STATE_RORORODUZ_ENCASH);
}

// Books what the cash service really returned, for the new refund, the encash and the deposit
// states alike. The claims computed later subtract m_refundReturned, so this has to run before
// them.
void CRororoduzPayment::TreatRefundingDone(const CKIVEvent& event, bool ticketTrace) {
    m_tx.RecordMoneyCounts(event);
    Line(CTrace::kInfo, "TreatAllRororoduzAll(): EVENT_REFUNDING_DONE received");
    std::uint32_t returned = 0;
    if (event.GetULong(RORORODUZ_EVT_TAG_REFUND_AMOUNT, returned) == 0) {
        m_refundReturned = static_cast<std::int32_t>(returned);
        if (m_links.journal != nullptr) Journalled(m_links.journal->Returned(m_refundReturned), "change paid");
        m_tx.SetChangeAmount(m_refundReturned);
        // The overpayment is the part of the change that was not returned: with 500 asked and 450
        // returned, the change is 450 and the overpayment 50.
        m_tx.SetOverpayment(m_refundAmount - m_refundReturned);
    } else {
        Line(CTrace::kError,
             "TreatAllRororoduzAll(): impossible to read TAG RORORODUZ_EVT_TAG_REFUND_AMOUNT, change "
             "amount and overpayment set to 0");
        // With the returned amount unknown it counts as 0, so a claim computed after this covers
        // the full m_refundAmount.
        m_refundReturned = 0;
        m_tx.SetChangeAmount(0);
        m_tx.SetOverpayment(0);
    }
    const std::string line =
        AutomatonText("REFUND : Refunded[$%d] Overpayment[$%d]", m_tx.GetChangeAmount(), m_tx.GetOverpayment());
    if (ticketTrace) {
        TicketLine(CTrace::kInfo, line);
    } else {
        Line(CTrace::kInfo, line);
    }
}

int CRororoduzPayment::TreatNewRefund(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_PREPARE_REFUND:
            // The prepare status is only recorded. The refund is sent after a failed prepare as
            // well as after a successful one.
            m_tx.SetPrepareRefundSucceeded(event.GetStatus() != 0);
            m_tx.SetPrepareRefundAnswered(true);
            // A second answer does not ask for the refund again.
            return m_refundRequested ? AUTOMATON_OK : NewRefundSend();
        case RORORODUZ_EVT_USERTYPE_REFUNDING_DONE:
            TreatRefundingDone(event, true);
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_REFUND:
            m_statusRefund = event.GetStatus() == 1 ? REFUND_PERFORMED : REFUND_FAILED;
            if (m_c.cash != nullptr) (void)m_c.cash->CHSTxnFinish();
            if (m_statusRefund == REFUND_PERFORMED) {
                Line(CTrace::kInfo, "TreatAllRororoduzAll(): Refund succeeded");
            } else {
                // Only the missing part is owed: 500 asked and 200 returned gives a claim of 300.
                // The claim state is not entered here but after the encash, from TreatEncash or
                // from a failed Encash call.
                RecordClaim(m_refundAmount - m_refundReturned, false);
                Line(CTrace::kInfo, "TreatAllRororoduzAll(): Refund failed! Switch to STATE_RORORODUZ_CLAIM");
            }
            return GoTo(STATE_RORORODUZ_ENCASH);
        default:
            Line(CTrace::kError, AutomatonText("TreatAllRororoduzAll() STATE_RORORODUZ_NEWREFUND_START: not expect "
                                               "usertype %d",
                                               event.GetUserType()));
            return AUTOMATON_OK;
    }
}

// Entered after the new refund, whatever its outcome. If the Encash command is accepted, the
// method returns and TreatEncash picks the next state from the events; if it is refused, the next
// state is chosen here.
int CRororoduzPayment::BeginRororoduzEncash_Start() {
    m_states = {STATE_RORORODUZ_ENCASH, STATE_RORORODUZ_ENCASH};
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    Line(CTrace::kInfo, "BeginRororoduzRefund_Start(): call the Encash command");
    if (m_links.journal != nullptr) Journalled(m_links.journal->Encashed(), "encash");
    // A missing cash service is handled like a refused command, so the settlement still moves on
    // to the claim or to the end.
    const int result = m_c.cash != nullptr ? m_c.cash->Encash() : AUTOMATON_FAILED;
    if (result != 0) {
        // An amount still owed from the refund decides between claim and end. A refused encash
        // with nothing owed to the customer needs no claim and is traced as a warning only.
        if (m_claimAmount != 0) {
            RecordClaim(m_claimAmount);
            Line(CTrace::kError, "TreatAllRororoduzAll(): error in Encash command");
            m_statusRefund = REFUND_FAILED;
            return GoTo(STATE_RORORODUZ_CLAIM);
        }
        Line(CTrace::kWarning, "TreatAllRororoduzAll(): error in Encash command, but no money to refund");
        m_statusRefund = REFUND_NOT_PERFORMED;
        return GoTo(STATE_RORORODUZ_REFUND_END);
    }
    m_encashRequested = true;
    // The end screen appears only when the tickets were delivered and the change is exact. With
    // 2000 paid for a price of 1500, a change of 500 shows it and a change of 450 does not.
    if (IsDistributionSuccessfull() && m_tx.GetChangeAmount() == m_tx.GetPaidAmount() - m_tx.GetTotalPrice())
        m_screens.DisplayTransactionEndScreen();
    Line(CTrace::kInfo, "BeginRororoduzRefund_Start(): Encash command will be performed");
    return AUTOMATON_OK;
}

int CRororoduzPayment::TreatEncash(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_ENCASHED_PAYMENT:
            Line(CTrace::kInfo, "TreatAllRororoduzAll(): ENCASHED_PAYMENT event received in state Refund");
            Line(CTrace::kInfo, AutomatonText("m_refundAmount $%d", m_refundAmount));
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_REFUNDING_DONE:
            // The amount a failed refund still returned lowers what is owed.
            TreatRefundingDone(event, true);
            // After a refund of 500 failed with nothing returned, a late report of 200 brings the
            // claim down to 300.
            if (m_statusRefund == REFUND_FAILED) RecordClaim(m_refundAmount - m_refundReturned, false);
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_ENCASH:
            Line(CTrace::kInfo, event.GetStatus() == 1 ? "TreatAllRororoduzAll - Encash succeeded"
                                                       : "TreatAllRororoduzAll - Encash FAILED => switch state for "
                                                         "Claim");
            // The next state depends on the refund, not on the encash status, which only selects
            // the trace text above.
            if (m_statusRefund != REFUND_FAILED) {
                m_statusRefund = REFUND_NOT_PERFORMED;
                return GoTo(STATE_RORORODUZ_REFUND_END);
            }
            Line(CTrace::kError, "TreatAllRororoduzAll(): Refund Faild before");
            // The claim amount can have dropped to 0 through a late REFUNDING_DONE that covered
            // everything. There is then nothing to print, and the settlement ends normally.
            if (m_claimAmount != 0) {
                RecordClaim(m_claimAmount);
                Line(CTrace::kError, "TreatAllRororoduzAll(): error in Refund command=> a claim has to be printed");
                return GoTo(STATE_RORORODUZ_CLAIM);
            }
            Line(CTrace::kError, "TreatAllRororoduzAll(): no claim but refund failed wired");
            return GoTo(STATE_RORORODUZ_REFUND_END);
        default:
            Line(CTrace::kError, AutomatonText("TreatAllRororoduzAll() STATE_RORORODUZ_ENCASH: not expect usertype %d",
                                               event.GetUserType()));
            return AUTOMATON_OK;
    }
}

// The automaton is already idle when the event goes out, and the payment data is reset only after
// the sending, so the status sent is that of this settlement.
int CRororoduzPayment::BeginRororoduzRefund_End() {
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    m_states = {STATE_IDLE, STATE_IDLE};
    const std::int16_t status = m_statusRefund;
    Send(AUTOMATON_EVT_USERTYPE_REFUND_END, status);
    InitPaymentData();
    return AUTOMATON_OK;
}

int CRororoduzPayment::BeginRororoduzRefundDeposit_Start() {
    m_states = {STATE_RORORODUZ_REFUND_DEPOSIT, STATE_RORORODUZ_REFUND_DEPOSIT};
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    NewClaimReceipt();
    if (m_c.cash == nullptr) return AUTOMATON_OK;
    m_refundRequested = true;
    m_refundAmount += m_tx.ComputeRemainingAmount();
    if (m_refundAmount == 0) return AUTOMATON_OK;
    bool possible = false;
    (void)m_c.cash->IsRefundPossible(static_cast<std::uint32_t>(m_refundAmount), possible);
    // The answer is only traced; the refund is attempted even when it is reported as not possible.
    Line(CTrace::kInfo, AutomatonText("BeginRororoduzRefund_Start() is Refund Possible %d", possible ? 1 : 0));
    if (m_c.cash->Refund(static_cast<std::uint32_t>(m_refundAmount)) == 0) return AUTOMATON_OK;
    RecordClaim(m_refundAmount);
    Line(CTrace::kError, "TreatAllRororoduzAll(): error in Refund command=> a claim has to be printed");
    m_statusRefund = REFUND_FAILED;
    return GoTo(STATE_RORORODUZ_CLAIM);
}

// Waits for two events: REFUNDING_DONE gives the amount and REFUND gives the outcome. Others are
// ignored without a trace, unlike in TreatNewRefund.
int CRororoduzPayment::TreatRefundDeposit(const CKIVEvent& event) {
    if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_REFUNDING_DONE) {
        TreatRefundingDone(event, false);
        return AUTOMATON_OK;
    }
    if (event.GetUserType() != RORORODUZ_EVT_USERTYPE_REFUND) return AUTOMATON_OK;
    if (event.GetStatus() == 1) {
        m_statusRefund = REFUND_PERFORMED;
        Line(CTrace::kInfo, "TreatAllRororoduzAll(): Refund succeeded");
        return GoTo(STATE_RORORODUZ_REFUND_END);
    }
    m_statusRefund = REFUND_FAILED;
    RecordClaim(m_refundAmount - m_refundReturned);
    Line(CTrace::kInfo, "TreatAllRororoduzAll(): Refund failed! Switch to STATE_RORORODUZ_CLAIM");
    return GoTo(STATE_RORORODUZ_CLAIM);
}

// Returns AUTOMATON_FAILED, with the state left at PAYBACK_START, when no money was inserted and
// no payment is running; StartPayback takes this as nothing to pay back.
int CRororoduzPayment::BeginRororoduzPayback_Start() {
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    m_states = {STATE_RORORODUZ_PAYBACK_START, STATE_RORORODUZ_PAYBACK_START};
    m_waitPaymentReport = false;
    DisplayErrorScreen(!MoneyInserted(), true);
    if (m_c.cash == nullptr) return AUTOMATON_FAILED;
    // A running payment has to be denied before its money can be returned, so the payback waits
    // for the payment report. The flag is raised before DenyPayment, as TreatPayback drops a
    // report it does not expect.
    if (m_payInProgress && !m_payDenied) {
        Line(CTrace::kInfo, "BeginRororoduzPayback_Start() - PayInprogress");
        m_waitPaymentReport = true;
        const int result = DenyPayment(0, 0);
        Line(CTrace::kInfo, AutomatonText("BeginRororoduzPayback_Start() - DenyPayment result %d", result));
        // Keeps a second start from denying the same payment again.
        m_payDenied = true;
        Line(CTrace::kInfo, "BeginRororoduzPayback_Start() - DenyPayment by SalesOnToken = true  ");
        return result;
    }
    if (MoneyInserted()) return PaybackStep();
    return AUTOMATON_FAILED;
}

// Callers must make sure that m_c.cash is set, because it is used here without a test. The command
// covers the whole paid amount, and its result arrives through TreatPayback.
int CRororoduzPayment::PaybackStep() {
    Line(CTrace::kInfo, "BeginRororoduzPayback_Start() - Payback is true ");
    m_paybackRequested = true;
    // The tray light is switched on only if coins were inserted, and a failure to do so is traced
    // without stopping the payback.
    if (m_coinInserted && m_c.cash->StartDIOSignal(0, true) != 0)
        Line(CTrace::kError, "BeginSalesTransactionEnd(): Turn on output tray light Failed");
    if (m_links.journal != nullptr) Journalled(m_links.journal->ChangeStarted(m_tx.GetPaidAmount()), "payback");
    if (m_c.cash->Payback() == 0) return AUTOMATON_OK;
    RecordClaim(m_tx.GetPaidAmount() - m_paybackReturned);
    Line(CTrace::kError, "BeginRororoduzPayback_Start(): error in Payback command=>claim will be produced");
    m_statusRefund = REFUND_FAILED;
    return GoTo(STATE_RORORODUZ_CLAIM);
}

int CRororoduzPayment::TreatPayback(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT: {
            if (!m_waitPaymentReport) return AUTOMATON_OK;
            // Cleared first, so that a repeated report cannot start a second payback.
            m_waitPaymentReport = false;
            Line(CTrace::kInfo, "In state PAYBACK_START, rev RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT");
            int result = AUTOMATON_OK;
            if (MoneyInserted()) result = PaybackStep();
            Line(CTrace::kInfo, "In state PAYBACK_START, rev RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT end");
            return result;
        }
        case RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT: {
            if (m_c.cash != nullptr) (void)m_c.cash->CHSTxnFinish();
            Line(CTrace::kInfo, "In state PAYBACK_START, rev CANCELED_PAYMENT");
            const PaybackReport report = TakePaybackReport(event);
            if (report.hasReturned && m_links.journal != nullptr)
                Journalled(m_links.journal->Returned(m_paybackReturned), "paid back");
            TicketLine(CTrace::kInfo, report.Text());
            return AUTOMATON_OK;
        }
        case RORORODUZ_EVT_USERTYPE_PAYBACK:
            Line(CTrace::kInfo, "In state PAYBACK_START, rev PAYBACK");
            if (event.GetStatus() == 1) {
                m_statusRefund = REFUND_PERFORMED;
                // In test mode the full paid amount is booked as change and the state is kept,
                // whereas a normal payback goes on to cancel the transaction.
                if (m_app != nullptr && m_app->IsTestMode()) {
                    DisplayErrorScreen(true, false);
                    m_tx.SetChangeAmount(m_tx.GetPaidAmount());
                    return AUTOMATON_OK;
                }
                return GoTo(STATE_CANCEL_TRANSACTION);
            }
            m_statusRefund = REFUND_FAILED;
            // With 1000 paid and 600 already returned, the claim is for 400.
            RecordClaim(m_tx.GetPaidAmount() - m_paybackReturned);
            Line(CTrace::kError, "TreatAllRororoduzAll(): Payback failure, switch to STATE_RORORODUZ_CLAIM");
            return GoTo(STATE_RORORODUZ_CLAIM);
        default:
            return AUTOMATON_OK;
    }
}

int CRororoduzPayment::BeginRororoduzPayback_End() {
    // The trace text is built before EndPayback runs, so it shows the status as it was before any
    // reset.
    return EndPayback(RORORODUZ_PAYMENT_TIME_OUT_TIMER,
                      {AutomatonText("BeginRororoduzPayback_End()=>sendevt AUTOMATON_EVT_USERTYPE_PAYBACK_END to "
                                     "appli with stat %d",
                                     m_statusRefund),
                       "Before this sending, call initdata"});
}

int CRororoduzPayment::BeginRororoduzClaim() {
    m_states = {STATE_RORORODUZ_CLAIM, STATE_RORORODUZ_CLAIM};
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    int result = AUTOMATON_FAILED;
    bool shown = false;
    // Updates the result by reference, so both print attempts below decide what the method
    // returns.
    const auto printed = [this, &result] {
        if (!PrintClaim()) return false;
        result = AUTOMATON_OK;
        Line(CTrace::kInfo, "According to PrintClaim result, a claim is printed");
        m_tx.SetClaimPrinted(true);
        return true;
    };
    // A null m_app does not prevent printing; it only leaves the timer unarmed, since the timeouts
    // come from there.
    if (m_app == nullptr || !m_app->IsUnavailable(kFlagReceiptPrinter)) {
        DisplayClaimErrorScreen(true, false, true);
        shown = true;
        if (printed() && m_app != nullptr) {
            // The printer's answer ends the claim; this ends it should that answer never come.
            ArmTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER, m_app->GetAfterReceiptTimeout() + m_app->GetErrorMsgTimeOut());
        }
    }
    if (m_transactionCancelled) {
        Line(CTrace::kInfo, "BuildIncidentReport");
        m_tx.RecordIncident(true, 0, nullptr);
        (void)m_tx.SendIncidentEvent(0);
    }
    // Reached if the printer was flagged unavailable or the first attempt failed. Printing is
    // tried here as the argument is evaluated, so a success still turns the result into
    // AUTOMATON_OK.
    if (result == AUTOMATON_FAILED) DisplayClaimErrorScreen(printed(), true, !shown);
    return result;
}

int CRororoduzPayment::TreatAllReceiptPrinterAll(const CKIVEvent& event) {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment::TreatAllReceiptPrinterAll:");
    // A print answer outside the claim state belongs to something else and must not change the
    // screen or the timer.
    if (m_states.current != STATE_RORORODUZ_CLAIM || event.GetUserType() != kPrintResult) return AUTOMATON_OK;
    Line(CTrace::kInfo, AutomatonText("Status of PrintPage %d", event.GetStatus()));
    DisplayClaimErrorScreen(event.GetStatus() != 0, true, false);
    if (m_app != nullptr) {
        // Replaces the longer guard time set by BeginRororoduzClaim. If that was 30 plus 10, the
        // message now stays for 10 counted from the printer's answer.
        StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
        ArmTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER, m_app->GetErrorMsgTimeOut());
    }
    return AUTOMATON_OK;
}

// Entered after a successful payback outside test mode. It shares EndTransaction with
// BeginAbortTransaction, differing in the event sent, the trace texts and the last argument.
int CRororoduzPayment::BeginCancelTransaction() {
    return EndTransaction(RORORODUZ_PAYMENT_TIME_OUT_TIMER, AUTOMATON_EVT_USERTYPE_CANCEL,
                          {"BeginCancelTransaction - CANCEL"}, false);
}

int CRororoduzPayment::BeginAbortTransaction() {
    return EndTransaction(RORORODUZ_PAYMENT_TIME_OUT_TIMER, AUTOMATON_EVT_USERTYPE_ABORT,
                          {"BeginAbort=>Init data called ", "BeginAbort=>Send usertype_abort to appli "}, true);
}
