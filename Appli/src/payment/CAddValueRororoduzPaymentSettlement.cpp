// What happens to the money of an add-value sale once the payment is over:
// encash after a written card, payback after a failed one or from the
// payment, the claim, cancel and abort.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CAddValueRororoduzPayment.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/SalesLinks.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"

namespace {

// These values are passed on as they stand: the flag to IsUnavailable before a claim is printed,
// the result code as the filter on printer events, the other two to PlayVoice and
// IndicStartSoundSignal.
constexpr int kFlagReceiptPrinter = 9;
constexpr std::int16_t kPrintResult = 5;
constexpr int kClaimVoice = 35;
constexpr int kPaybackIndicator = 18;

}  // namespace

// In test mode a payback replaces the refund, so the state becomes STATE_RORORODUZ_PAYBACK_START
// and the payback's cash events follow. Otherwise BeginRororoduzRefund_Start runs first, as the
// argument of Run, which then gets its result.
int CAddValueRororoduzPayment::StartRefund() {
    if (m_app != nullptr && m_app->IsTestMode()) {
        Line(CTrace::kInfo, "In Mode test, Payback instead of Refund!");
        return StartPayback();
    }
    const int result = Run(BeginRororoduzRefund_Start());
    // The entry sets its state before it finds that there is no cash component, so a failed start
    // has to put both states back to idle. A start that has already moved on to another state is
    // left alone.
    if (result == AUTOMATON_FAILED && m_states.current == STATE_RORORODUZ_REFUND_START)
        m_states = {STATE_IDLE, STATE_IDLE};
    return result;
}

int CAddValueRororoduzPayment::StartPayback() {
    m_statusRefund = REFUND_NOT_PERFORMED;
    // This path needs the cash component; without it the normal entry below runs and answers
    // AUTOMATON_FAILED. The claim path returns AUTOMATON_OK whatever Run gave, because
    // CPayment::StartSub drops a sub-automaton whose start returns anything else, and the claim
    // still has printer and timer events to receive.
    if (m_tx.GetAddValueResult() == kAddValueCardStateUnknown && m_c.cash != nullptr) {
        // The card may or may not hold the value: neither paid back nor kept blindly, the money is claimed.
        m_states = {STATE_RORORODUZ_PAYBACK_START, STATE_RORORODUZ_PAYBACK_START};
        Line(CTrace::kError,
             AutomatonText("StartPayback(): card state unknown after the write, $%d claimed", m_tx.GetPaidAmount()));
        RecordClaim(m_tx.GetPaidAmount());
        m_statusRefund = REFUND_FAILED;
        (void)Run(GoTo(STATE_RORORODUZ_CLAIM));
        return AUTOMATON_OK;
    }
    const int result = Run(BeginRororoduzPayback_Start());
    if (result == AUTOMATON_FAILED && m_states.current == STATE_RORORODUZ_PAYBACK_START)
        m_states = {STATE_IDLE, STATE_IDLE};
    return result;
}

int CAddValueRororoduzPayment::BeginRororoduzRefund_Start() {
    m_states = {STATE_RORORODUZ_REFUND_START, STATE_RORORODUZ_REFUND_START};
    StopTimer(ADDVALUE_PAYMENT_TIMER);
    if (m_c.cash == nullptr) return AUTOMATON_FAILED;
    // Encash returns 0 when the command was taken; the outcome comes later as a cash event for
    // TreatRefundStart. In those events the sense is reversed: a status other than 0 means
    // success.
    if (m_c.cash->Encash() == 0) {
        Line(CTrace::kInfo, "BeginRororoduzRefund_Start(): Encash command will be performed");
        return AUTOMATON_OK;
    }
    // The remaining amount is added to what is already due: with 0 due and 20 remaining, 20 is
    // claimed and the refund counts as failed.
    m_refundAmount += m_tx.ComputeRemainingAmount();
    if (m_refundAmount != 0) {
        RecordClaim(m_refundAmount);
        Line(CTrace::kError, "TreatAllRororoduzAll - error in Encash command");
        m_statusRefund = REFUND_FAILED;
        return GoTo(STATE_RORORODUZ_CLAIM);
    }
    // The claim amount is held both here and in the transaction, so both are cleared when nothing
    // is owed.
    m_claimAmount = 0;
    m_tx.SetClaimAmount(0);
    Line(CTrace::kWarning, "TreatAllRororoduzAll - error in Encash command, but no money to refund");
    m_statusRefund = REFUND_NOT_PERFORMED;
    return GoTo(STATE_RORORODUZ_REFUND_END);
}

// Only the ENCASH and REFUND events change the state. ENCASHED_PAYMENT and REFUNDING_DONE report
// on the way and leave the automaton waiting.
int CAddValueRororoduzPayment::TreatRefundStart(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_ENCASHED_PAYMENT:
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllRororoduzAll - PaymentEncashed[OK] RefundAmount[%d]", m_refundAmount));
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_ENCASH:
            if (event.GetStatus() != 0) {
                Line(CTrace::kInfo, "TreatAllRororoduzAll - Encash succeeded");
                Line(CTrace::kInfo, "TreatAllRororoduzAll - no money to return => send an event to payment automaton");
                m_statusRefund = REFUND_NOT_PERFORMED;
                return GoTo(STATE_RORORODUZ_REFUND_END);
            }
            // A failed encash adds the remaining amount to the sum already due: with 10 due and 20
            // remaining, 30 is claimed. A total below 1 ends the refund without a claim.
            m_refundAmount += m_tx.ComputeRemainingAmount();
            m_claimAmount = m_refundAmount;
            if (m_claimAmount < 1) {
                Line(CTrace::kInfo, "TreatAllRororoduzAll - error in Encash but no money to return");
                return GoTo(STATE_RORORODUZ_REFUND_END);
            }
            RecordClaim(m_claimAmount);
            m_statusRefund = REFUND_FAILED;
            return GoTo(STATE_RORORODUZ_CLAIM);
        case RORORODUZ_EVT_USERTYPE_REFUNDING_DONE: {
            m_tx.RecordMoneyCounts(event);
            std::uint32_t refunded = 0;
            // GetULong returns 0 when the tag could be read. With 50 due and 30 refunded, the
            // change is 30 and the overpayment 20; without the tag both become 0, so no older
            // values stay in the transaction.
            if (event.GetULong(RORORODUZ_EVT_TAG_REFUND_AMOUNT, refunded) == 0) {
                m_tx.SetChangeAmount(static_cast<std::int32_t>(refunded));
                m_tx.SetOverpayment(m_refundAmount - static_cast<std::int32_t>(refunded));
            } else {
                Line(CTrace::kError,
                     "TreatAllRororoduzAll - impossible to read TAG RORORODUZ_EVT_TAG_REFUND_AMOUNT,change amount and "
                     "overpayment set to 0");
                m_tx.SetChangeAmount(0);
                m_tx.SetOverpayment(0);
            }
            return AUTOMATON_OK;
        }
        case RORORODUZ_EVT_USERTYPE_REFUND:
            m_statusRefund = event.GetStatus() != 0 ? REFUND_PERFORMED : REFUND_FAILED;
            if (m_statusRefund == REFUND_PERFORMED) return GoTo(STATE_RORORODUZ_REFUND_END);
            RecordClaim(m_refundAmount);
            Line(CTrace::kInfo, "TreatAllRororoduzAll - Refund failed! Switch to STATE_RORORODUZ_CLAIM");
            return GoTo(STATE_RORORODUZ_CLAIM);
        default:
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllRororoduzAll - REFUND_START: eUserType[%d] dropped", event.GetUserType()));
            return AUTOMATON_OK;
    }
}

int CAddValueRororoduzPayment::BeginRororoduzRefund_End() {
    StopTimer(ADDVALUE_PAYMENT_TIMER);
    // The order matters: CPayment acts on an end event only once its sub-automaton has no active
    // transaction, so the state goes idle before the event is sent. The status is sent before
    // InitPaymentData clears the payment.
    m_states = {STATE_IDLE, STATE_IDLE};
    Send(AUTOMATON_EVT_USERTYPE_REFUND_END, m_statusRefund);
    InitPaymentData();
    return AUTOMATON_OK;
}

int CAddValueRororoduzPayment::BeginRororoduzPayback_Start() {
    m_statusRefund = REFUND_NOT_PERFORMED;
    StopTimer(ADDVALUE_PAYMENT_TIMER);
    m_states = {STATE_RORORODUZ_PAYBACK_START, STATE_RORORODUZ_PAYBACK_START};
    if (m_c.cash == nullptr) return AUTOMATON_FAILED;
    // A payment still taking money is denied before the money goes back. This is skipped when the
    // full amount is in, the confirmation is awaited or the limit was reached. m_payDenied is set
    // whatever DenyPayment returns.
    if (m_payInProgress && m_remainingAmount != 0 && !m_waitingForConfirmation && !m_COIN_BNA_LIMIT) {
        (void)DenyPayment(0, 0);
        m_payDenied = true;
    }
    // No Payback command is sent here, so no cash result will end STATE_RORORODUZ_PAYBACK_START.
    if (!MoneyInserted()) {
        Line(CTrace::kInfo, "BeginRororoduzPayback_Start(): no money inserted, the return action ends the payback");
        return AUTOMATON_OK;
    }
    m_paybackRequested = true;
    // The light is started for coins only. A failed signal is traced and does not hold up the
    // payback.
    if (m_coinInserted && m_c.servitude != nullptr &&
        m_c.servitude->IndicStartSoundSignal(kPaybackIndicator, -1, 1, 0) != 0)
        Line(CTrace::kError, "Payback light: synchrone part of StartSignal failed");
    // A result of 0 leaves the outcome to TreatPaybackStart. When the command itself is refused
    // nothing has been returned, so the whole paid amount is claimed.
    if (m_c.cash->Payback() == 0) return AUTOMATON_OK;
    RecordClaim(m_tx.GetPaidAmount());
    m_statusRefund = REFUND_FAILED;
    Line(CTrace::kError, "BeginRororoduzPayback_Start(): error in Payback command=>claim will be produced");
    return GoTo(STATE_RORORODUZ_CLAIM);
}

int CAddValueRororoduzPayment::TreatPaybackStart(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT:
            Line(CTrace::kInfo, TakePaybackReport(event).Text());
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_PAYBACK:
            m_statusRefund = event.GetStatus() != 0 ? REFUND_PERFORMED : REFUND_FAILED;
            // On failure only the missing part is claimed: 50 paid and 20 returned give a claim of
            // 30.
            if (m_statusRefund == REFUND_PERFORMED) {
                // In test mode the state is kept and no end event is sent here; the error screen
                // is shown and the paid amount is recorded as change.
                if (m_app != nullptr && m_app->IsTestMode()) {
                    DisplayErrorScreen(true, false);
                    m_tx.SetChangeAmount(m_tx.GetPaidAmount());
                    return AUTOMATON_OK;
                }
                // A payback caused by a cancel ends as a cancelled transaction, any other as a
                // plain payback end.
                return GoTo(m_tx.IsCancelled() ? STATE_CANCEL_TRANSACTION : STATE_RORORODUZ_PAYBACK_END);
            }
            // What a failed payback still returned is not claimed again.
            RecordClaim(m_tx.GetPaidAmount() - m_paybackReturned);
            Line(CTrace::kError, "TreatAllRororoduzAll - PAYBACK START => FAILED => STATE_RORORODUZ_CLAIM");
            return GoTo(STATE_RORORODUZ_CLAIM);
        default:
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllRororoduzAll - PAYBACK_START: eUserType[%d] dropped", event.GetUserType()));
            return AUTOMATON_OK;
    }
}

int CAddValueRororoduzPayment::BeginRororoduzPayback_End() { return EndPayback(ADDVALUE_PAYMENT_TIMER, {}); }

int CAddValueRororoduzPayment::BeginRororoduzClaim() {
    m_states = {STATE_RORORODUZ_CLAIM, STATE_RORORODUZ_CLAIM};
    StopTimer(ADDVALUE_PAYMENT_TIMER);
    StopTimer(ADDVALUE_DISPLAY_TIMER);
    if (m_c.mmi != nullptr) m_c.mmi->PlayVoice(kClaimVoice);
    // Going on to the refund end is the default. When a claim is printed, AUTOMATON_OK replaces
    // this result and the claim state waits for the printer's answer.
    int result = GoTo(STATE_RORORODUZ_REFUND_END);
    // PrintClaim is not called when the printer is known to be unavailable. Without an application
    // the printer is tried.
    if ((m_app == nullptr || !m_app->IsUnavailable(kFlagReceiptPrinter)) && PrintClaim()) {
        Line(CTrace::kInfo, "According to PrintClaim result, a claim is printed");
        m_tx.SetClaimPrinted(true);
        result = AUTOMATON_OK;
    }
    // The timer is armed after the stops above, so that the claim state cannot last for ever if
    // the printer never answers. When no claim was printed, the refund end stops it again.
    if (m_app != nullptr) ArmTimer(ADDVALUE_PAYMENT_TIMER, m_app->GetErrorMsgTimeOut());
    return result;
}

int CAddValueRororoduzPayment::TreatAllReceiptPrinterAll(const CKIVEvent& event) {
    // Printer events count only during a claim. The answer chooses the screen, with a status other
    // than 0 meaning printed, and changes no state.
    if (m_states.current != STATE_RORORODUZ_CLAIM || event.GetUserType() != kPrintResult) return AUTOMATON_OK;
    Line(CTrace::kInfo, AutomatonText("Status of PrintPage %d", event.GetStatus()));
    DisplayClaimErrorScreen(event.GetStatus() != 0, true, false);
    return AUTOMATON_OK;
}

int CAddValueRororoduzPayment::BeginCancelTransaction() {
    return EndTransaction(ADDVALUE_PAYMENT_TIMER, AUTOMATON_EVT_USERTYPE_CANCEL, {}, false);
}

int CAddValueRororoduzPayment::BeginAbortTransaction() {
    return EndTransaction(ADDVALUE_PAYMENT_TIMER, AUTOMATON_EVT_USERTYPE_ABORT, {}, true);
}
