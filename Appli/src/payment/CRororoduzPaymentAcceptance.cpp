// The acceptance of the cash payment: insertions, the cash service's answers,
// the passenger's cancel, alarms and time-outs.
#include <cstdlib>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CashPaymentAlarms.h"
#include "Appli/src/payment/CRororoduzPayment.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"

namespace {

// Money types as the insertion event reports them. TreatCoinInsertion treats every type other than
// kBanknote as a coin.
constexpr std::int32_t kBanknote = 2;
constexpr std::int32_t kCoinType = 1;
constexpr std::int16_t kCardRemoved = 2;

// Turns the zero-on-success result into true, so that several reads can be chained with && and
// stop at the first missing tag.
bool ReadLong(const CKIVEvent& event, std::uint16_t tag, std::int32_t& value) { return event.GetLong(tag, value) == 0; }

}  // namespace

int CRororoduzPayment::TreatAllRororoduzAll(const CKIVEvent& event) {
    Line(CTrace::kDebug,
         AutomatonText("TreatAllRororoduzAll - START - State[%d] eSrc[%d] eUserType[%d] eStatus[%d] "
                       "eType[%d]",
                       m_states.current, event.GetSource(), event.GetUserType(), event.GetStatus(), event.GetType()));
    // The receipt records the event before the switch, so events that the current state ignores
    // are kept for a claim as well.
    if (m_receipt) m_receipt->AddEventAction(event);
    int result = AUTOMATON_OK;
    bool ended = false;
    switch (m_states.current) {
        case STATE_RORORODUZ_PAYMENT_START:
            result = TreatAcceptance(event, ended);
            break;
        case STATE_RORORODUZ_NEWREFUND_START:
            result = TreatNewRefund(event);
            break;
        case STATE_RORORODUZ_ENCASH:
            result = TreatEncash(event);
            break;
        case STATE_RORORODUZ_REFUND_DEPOSIT:
            result = TreatRefundDeposit(event);
            break;
        case STATE_RORORODUZ_PAYBACK_START:
            result = TreatPayback(event);
            break;
        default:
            Line(CTrace::kInfo, AutomatonText("TrFidAll _ default: eUserType[%d] eStatus[%d] State[%d]",
                                              event.GetUserType(), event.GetStatus(), m_states.current));
            break;
    }
    // Set only when TreatCoinInsertion drops a duplicate; it skips the closing trace and does not
    // change the result.
    if (ended) return result;
    Line(CTrace::kDebug, "TreatAllRororoduzAll - END");
    return result;
}

// TreatAcceptanceEnd sees the event first, and when it returns true its result is final. What is
// left is handled here, and only a coin insertion can move the payment to another state.
int CRororoduzPayment::TreatAcceptance(const CKIVEvent& event, bool& ended) {
    if (int result = AUTOMATON_OK; TreatAcceptanceEnd(event, result)) return result;
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_COIN_INSERTION:
            return TreatCoinInsertion(event, ended);
        case RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT:
            Line(CTrace::kInfo, "TreatAllRororoduzAll USER_PAYMENT_TIMEOUT received - event not used");
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_INSERTION_FAILURE:
            Line(CTrace::kInfo, "TreatAllRororoduzAll INSERTION_FAILURE received");
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_BILL_REFUNDED:
            Line(CTrace::kInfo, "TreatAllRororoduzAll BILL_REFUNDED received");
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_DENIED_PAYMENT:
            Line(CTrace::kInfo, "DENIED_PAYMENT received ");
            // Both flags take the transaction's own cancelled state, so a denial that does not
            // come from a cancel leaves m_payDenied false and shows no error screen.
            m_transactionCancelled = m_payDenied = m_tx.IsCancelled();
            if (m_transactionCancelled) {
                Line(CTrace::kInfo, "TreatAllRororoduzAll DENIED_PAYMENT received, transaction cancelled");
                m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE;
                m_isMoneyBack = MoneyInserted();
                DisplayErrorScreen(false, true);
            } else {
                Line(CTrace::kInfo, "TreatAllRororoduzAll DENIED_PAYMENT received but no transaction cancel");
            }
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS:
            if (!m_transactionCancelled) DisplayScreen(4, true, m_playPaymentVoice);
            // The voice plays once while money is still due. Later showings of this screen stay
            // silent until StartPayment sets the flag again.
            if (m_remainingAmount > 0) m_playPaymentVoice = false;
            return AUTOMATON_OK;
        default:
            Line(CTrace::kInfo, AutomatonText("TrFidAll _ default: eUserType[%d] eStatus[%d] State[%d]",
                                              event.GetUserType(), event.GetStatus(), m_states.current));
            return AUTOMATON_OK;
    }
}

// Checks one insertion report against the payment's own count, then updates the paid amount, the
// journal and the insertion counts. The count kept here decides, not the driver's remaining
// amount, except for a duplicate. A report that disagrees without being a duplicate normally ends
// in a payback.
int CRororoduzPayment::TreatCoinInsertion(const CKIVEvent& event, bool& ended) {
    std::int32_t reported = 0;
    std::int32_t value = 0;
    std::int32_t type = 0;
    std::uint8_t accepted = 0;
    // All four tags are needed. If one is missing, nothing is counted, and the trace shows 0 for
    // the tags after the first failed read, since && stops there.
    const bool complete = ReadLong(event, RORORODUZ_EVT_TAG_REMAINING_AMOUNT, reported) &&
                          ReadLong(event, RORORODUZ_EVT_TAG_MONEY_VALUE, value) &&
                          ReadLong(event, RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, type) &&
                          event.GetByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, accepted) == 0;
    if (!complete) {
        Line(CTrace::kError, AutomatonText("l_amountRemaining %d l_coinValue %d l_moneyType %d l_isMoneyAccepted %d",
                                           reported, value, type, accepted));
        Line(CTrace::kError, "Coin insertion=>degraded case ...");
        return AUTOMATON_OK;
    }
    Line(CTrace::kDebug, AutomatonText("PAYMENT_START - COIN_INSERTION: Requested fare $%d", m_requestedPrice));
    Line(CTrace::kDebug, AutomatonText("Driver reported: Amount remaining $%d", reported));
    Line(CTrace::kDebug, AutomatonText("Driver reported: Inserted Coin Value $%d", value));
    Line(CTrace::kDebug, AutomatonText("Driver reported: Inserted Coin Type %d", type));
    Line(CTrace::kDebug, accepted != 0 ? "Driver reported: Money Accepted" : "Driver reported: Money Not Accepted");
    // Refused money changes no amount; only a refused banknote brings up a screen.
    if (accepted == 0) {
        if (type == kBanknote) DisplayScreen(1, true, true);
        return AUTOMATON_OK;
    }
    // Money can still arrive after a cancel. The journal gets the total inserted so far, not this
    // coin: at a price of 50 with 30 reported as remaining, it records 20.
    if (m_tx.IsCancelled()) {
        if (m_links.journal != nullptr)
            Journalled(m_links.journal->Inserted(m_requestedPrice - reported), "money taken while cancelling");
        // Cancel has already sent its DenyPayment, and the answer to that leads to the payback.
        // Starting one here too would ask for it twice.
        if (m_cancelPaymentInProgress) {
            Line(CTrace::kInfo, "CRororoduzPayment::TreatAllRororoduzAll - Cancel Payment already inprogress");
            return AUTOMATON_OK;
        }
        m_remainingAmount = reported;
        m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE;
        m_isMoneyBack = MoneyInserted();
        m_statusPay = PAYMENT_NOT_PERFORMED;
        DisplayErrorScreen(true, true);
        return GoTo(STATE_RORORODUZ_PAYBACK_START);
    }
    Line(CTrace::kPrintf, "CRororoduzPayment::TreatAllRororoduzAll - Coin insertion");

    const InsertionRecord current{m_ports.clock(), m_requestedPrice, reported, value, type, accepted};
    // Read before Check, so that the trace shows the record this insertion was compared with,
    // whatever Check keeps afterwards.
    const std::uint32_t keptTick = m_safeguard.HasKept() ? m_safeguard.Kept().tick : 0;
    const InsertionSafeguard::Verdict verdict = m_safeguard.Check(current);
    Line(CTrace::kDebug, AutomatonText("Current   : %u.%u", current.tick / 1000, current.tick % 1000));
    Line(CTrace::kDebug, AutomatonText("Safeguard : %u.%u", keptTick / 1000, keptTick % 1000));
    Line(CTrace::kDebug, AutomatonText("Difference : %u milliseconds", verdict.elapsedMs));

    // The amount is added before the duplicate test and taken off again if needed. At a price of
    // 50 with 20 paid, a coin of 10 gives 30 paid and 20 remaining, which matches a report of 20.
    const std::int32_t paid = m_tx.GetPaidAmount() + value;
    m_tx.SetPaidAmount(paid);
    Line(CTrace::kDebug, AutomatonText("## Transaction Info - Amount Paid ## $%d", paid));
    m_remainingAmount = m_requestedPrice - paid;

    bool faultyReport = false;
    // With a QR-code payment selected, the driver's figure is not compared and the remaining
    // amount computed above stands.
    if (m_app != nullptr && m_app->TakeQrPaymentSelected()) {
        Line(CTrace::kDebug, "## QR-code payment selected: remaining amount not checked ##");
    } else if (m_remainingAmount != reported) {
        Line(CTrace::kDebug, AutomatonText("## Remaining value : CHS reported ## $%d", reported));
        Line(CTrace::kDebug, AutomatonText("## Remaining value : Control reported ## $%d", m_remainingAmount));
        // A duplicate must leave no trace in the amounts: if 30 was already paid and the same coin
        // of 10 comes again, paid goes to 40 and back to 30, and the reported 20 is kept.
        // Returning here also keeps it out of the journal and the insertion counts.
        if (verdict.duplicate) {
            m_tx.SetPaidAmount(paid - value);
            m_remainingAmount = reported;
            Line(CTrace::kInfo,
                 "## Discrepancy happened. HOWEVER - this is a REDUNDANT duplicate event and will be "
                 "IGNORED.");
            Line(CTrace::kInfo, "## Apply with the CHS reported value, and CONTINUE transaction. ##");
            ended = true;
            return AUTOMATON_OK;
        }
        Line(CTrace::kDebug, AutomatonText("## Special case. Non-duplicated insertion BUT faulty remaining value. "
                                           "Readjusted [%d=>%d]##",
                                           reported, m_remainingAmount));
        // The mismatch counts as a fault unless the cash service says a QR-code payment is done.
        // The payback waits until the money has been journalled and noted further down.
        faultyReport = !(m_c.cash != nullptr && m_c.cash->IsQrCodePaymentDone());
    } else {
        Line(CTrace::kDebug, "## OK ## Matched - no discrepancy");
    }
    TicketLine(CTrace::kInfo,
               AutomatonText("PAYMENT : MoneyInserted[$%d] Paid[$%d] Remains[$%d]", value, paid, m_remainingAmount));
    // Written once the duplicates are gone and before any payback can start, so the journal holds
    // the money that a later return or claim is about.
    if (m_links.journal != nullptr) Journalled(m_links.journal->Taken(value, type != kBanknote), "money taken");

    if (m_remainingAmount <= 0) DisplayScreen(4, false, false);
    // Worked out before NoteMoneyType, so that a change it makes to m_pfirstvalid cannot hide the
    // first insertion. The incident alarm watch is therefore started once per payment, at the
    // first money taken.
    const bool firstValid = !m_pfirstvalid && paid > 0;
    NoteMoneyType(type, paid);
    if (firstValid) {
        Line(CTrace::kDebug, "Valid coin/note insertion so m_pfirstvalid set to 1");
        if (m_app != nullptr) m_app->StartIncidentAlarmWatch();
        Line(CTrace::kDebug,
             "TreatAllRororoduzAll - COIN INSERTION received, Start storing alarms in case of incident");
    }
    m_coinInserted = type != kBanknote;
    Line(CTrace::kDebug, AutomatonText("a coin has be inserted so updated bool %d", m_coinInserted ? 1 : 0));
    // Sent after each insertion that leaves money due, with the full price and the cancel time-out
    // turned from milliseconds into seconds (60000 becomes 60). Unlike the calls with 0,0, it
    // leaves m_payDenied alone, so the payment is not treated as denied.
    if (m_remainingAmount > 0 && m_c.cash != nullptr && m_app != nullptr)
        (void)DenyPayment(static_cast<std::uint32_t>(m_tx.GetTotalPrice()),
                          static_cast<std::uint32_t>(m_app->GetCancelTimeOut() / 1000));

    // The transaction is marked cancelled before the payback, so any money still coming in takes
    // the cancelled branch at the top. This insertion is not added to the insertion counts.
    if (faultyReport) {
        Line(CTrace::kInfo, "## Special Case : return customer inserted amount.");
        m_tx.SetCancelled(true);
        m_isMoneyBack = MoneyInserted();
        m_screenErrorState = RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE;
        m_statusPay = PAYMENT_NOT_PERFORMED;
        DisplayErrorScreen(false, true);
        return GoTo(STATE_RORORODUZ_PAYBACK_START);
    }
    CountInsertion();
    if (m_remainingAmount > 0 && m_nbCoinsPerTx >= m_maxCoinInsertion && m_nbBillsPerTx >= m_maxBanknoteInsertion) {
        m_transactionCancelled = true;
        m_tx.SetCancelled(true);
        m_screenErrorState = RORORODUZ_MAX_INSERTION_SCREEN_ERROR_STATE;
        // The state does not change here. m_payDenied makes TreatAcceptAnswer choose the payback
        // when the acceptance ends, and the test avoids a second denial if one was already sent.
        if (!m_payDenied && m_c.cash != nullptr) {
            if (DenyPayment(0, 0) != 0) Line(CTrace::kError, "In Max insert Error(): error in DenyPayment command");
            m_payDenied = true;
        }
        Line(CTrace::kInfo, "TreatAllRororoduzAll - Reached maximum acceptable number of coins => CANCEL TRANSACTION");
    }
    return AUTOMATON_OK;
}

// Stores what the acceptance collected for TreatAcceptAnswer, which reads the change and time-out
// results. The report therefore has to be handled before the answer to have an effect on it.
void CRororoduzPayment::TreatPaymentReport(const CKIVEvent& event) {
    m_tx.RecordMoneyCounts(event);
    Line(CTrace::kDebug, "TreatAllRororoduzAll PAYMENT_REPORT received=>fillCashinfo");
    std::uint8_t changePossible = 0;
    // A missing tag counts as change being impossible, so an overpaid sale is paid back rather
    // than ended with change that may not come out.
    if (event.GetByte(RORORODUZ_EVT_TAG_IS_CHANGE_GIVING_POSSIBLE, changePossible) != 0) {
        Line(CTrace::kError, "TreatAllRororoduzAll() - GetTag on RORORODUZ_EVT_TAG_IS_CHANGE_GIVING_POSSIBLE is KO");
        changePossible = 0;
    } else if (changePossible == 0) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll - CHANGE GIVING IS IMPOSSIBLE");
    }
    m_isChangeGivingPossible = changePossible != 0;
    std::uint32_t inserted = 0;
    std::uint32_t asked = 0;
    // Both amounts must be present, otherwise neither the reported amount nor the time-out is
    // touched. With 30 inserted for an asked price of 50, the payment is marked as timed out.
    if (event.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted) == 0 &&
        event.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, asked) == 0) {
        m_tx.SetReportedInsertedAmount(static_cast<std::int32_t>(inserted));
        if (inserted < asked) {
            m_tx.SetPaymentTimedOut(true);
            Line(CTrace::kInfo, "TreatAllRororoduzAll - PAYMENT_REPORT - Payment Timeout!!!");
        }
    }
}

// Decides how the acceptance ends. A full payment goes to PAYMENT_END; a denial, a time-out, a
// short payment or an overpayment without change goes to the payback, each with its own status. A
// failed answer is left to AcceptanceFailed with the same payback state.
int CRororoduzPayment::TreatAcceptAnswer(const CKIVEvent& event) {
    std::uint8_t acceptError = 0;
    // The accept error is signalled whatever the status, so a successful answer can raise this
    // alarm and still complete the payment.
    if (event.GetByte(RORORODUZ_EVT_TAG_RESULT, acceptError) == 0 && acceptError == 1) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll():bEF4");
        if (m_c.alarmManager != nullptr) (void)m_c.alarmManager->SignalAlarm(RORORODUZ_COMP, kAcceptErrorAlarm, 1);
    }
    if (event.GetStatus() == 1) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll(): AcceptPayment status OK");
        m_tx.RegisterPaymentAcceptance();
        if (m_c.cash == nullptr) return AUTOMATON_OK;
        m_payInProgress = false;
        // A denial is looked at first and rules out the short-paid test, so a cancelled sale with
        // money missing ends as not performed and not as timed out.
        const bool denied = m_payDenied || m_paymentDeniedBySalesOnTokenMedia;
        // An acceptance that ended short of the price is not a payment done.
        const bool shortPaid = !denied && m_remainingAmount > 0 && !m_c.cash->IsQrCodePaymentDone();
        const bool timedOut = m_tx.IsPaymentTimedOut() || shortPaid;
        if (!denied && !timedOut) {
            // A negative remaining amount is the change due: -5 gives a refund of 5. The exact
            // price leaves no refund, and then it does not matter whether change can be given.
            if (m_remainingAmount < 0) m_refundAmount = -m_remainingAmount;
            if (m_refundAmount <= 0 || m_isChangeGivingPossible) {
                m_statusPay = PAYMENT_DONE;
                Line(CTrace::kInfo, "TreatAllRororoduzAll(), we switch to STATE_RORORODUZ_PAYMENT_END & m_stapay");
                return GoTo(STATE_RORORODUZ_PAYMENT_END);
            }
            // The price was reached but the change cannot be given, so the whole sale is undone
            // and the passenger gets the inserted money back.
            m_screenErrorState = RORORODUZ_CHANGE_IMPOSSIBLE_MONEY_BACK_SCREEN_ERROR_STATE;
            m_isMoneyBack = MoneyInserted();
            m_statusPay = PAYMENT_NOT_PERFORMED;
            DisplayErrorScreen(false, true);
            return GoTo(STATE_RORORODUZ_PAYBACK_START);
        }
        if (denied) {
            m_statusPay = PAYMENT_NOT_PERFORMED;
            // The denial has been used up and is cleared. The sales' own flag
            // m_paymentDeniedBySalesOnTokenMedia is left as it is, for the sales to reset through
            // its setter.
            m_payDenied = false;
            Line(CTrace::kInfo,
                 "TreatAllRororoduzAll(): DenyPayment succeeded, we switch to "
                 "STATE_RORORODUZ_PAYBACK_START");
            return GoTo(STATE_RORORODUZ_PAYBACK_START);
        }
        m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE;
        // Set again because a short payment can get here without a report having marked the
        // time-out.
        m_tx.SetPaymentTimedOut(true);
        m_isMoneyBack = MoneyInserted();
        m_statusPay = PAYMENT_FAILED;
        DisplayErrorScreen(false, true);
        return GoTo(STATE_RORORODUZ_PAYBACK_START);
    }
    Line(CTrace::kError, "TreatAllRororoduzAll(): AcceptPayment status FAILED");
    if (m_c.cash == nullptr) return AUTOMATON_OK;
    // The acceptance is over: the payback does not wait for a report that has come.
    m_payInProgress = false;
    return AcceptanceFailed(STATE_RORORODUZ_PAYBACK_START);
}

// Shared by the cancel button and the card removal. It shows the screen and asks the cash service
// to stop, but does not change state: the payback starts from TreatAcceptAnswer once the service
// answers, with m_payDenied telling it why.
int CRororoduzPayment::Cancel(bool fromReader) {
    const char* who = fromReader ? "TreatAllReaderAll" : "TreatAllMMIAll";
    // Both callers test this flag, so a second press, or a card removed after a press, does not
    // cancel again.
    m_isallreadycliced = true;
    m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE;
    m_isMoneyBack = MoneyInserted();
    m_transactionCancelled = true;
    m_tx.SetCancelled(true);
    DisplayErrorScreen(false, true);
    m_payInProgress = true;
    if (m_c.cash == nullptr) return AUTOMATON_OK;
    // The screen and the cancelled flags are set even when the denial is already on its way; only
    // the command to the cash service is held back. The card reader goes by an earlier cancel, the
    // user interface by any denial.
    if (fromReader ? m_cancelPaymentInProgress : m_payDenied) return AUTOMATON_OK;
    // From here TreatCoinInsertion only journals late money and leaves the payback to the pending
    // answer.
    m_cancelPaymentInProgress = true;
    Line(CTrace::kInfo, fromReader ? "In TreatAllReaderAll() - Cancel transaction when CardRemoved"
                                   : "In TreatAllMMIAll(): DenyPayment command 0,0");
    const int result = DenyPayment(0, 0);
    if (result != 0) Line(CTrace::kError, AutomatonText("In %s(): error in DenyPayment command", who));
    m_payDenied = true;
    return result;
}

// Sorts the passenger's actions into cancel, change of payment means, return and confirm; anything
// else is traced and ignored. It does not look at the current state, so each branch relies on its
// own conditions or on the state it asks for.
int CRororoduzPayment::TreatAllMMIAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    if ((userType == MMICode(KIVMMI_EVT_USERTYPE_ACTION) || userType == MMICode(KIVMMI_EVT_USERTYPE_CANCEL_ACTION)) &&
        status == KIVMMI_ACTION_CANCEL) {
        Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - Clicked CANCEL [REMAIN %d]%s", m_remainingAmount,
                                           m_isallreadycliced ? " [Already Clicked]" : ""));
        // A sale that is fully paid can no longer be cancelled here: at a remaining amount of 0 or
        // below the press is ignored.
        if (m_remainingAmount > 0 && !m_isallreadycliced) return Cancel(false);
        return AUTOMATON_OK;
    }
    // Choosing another means of payment stops the cash acceptance without marking the transaction
    // cancelled. The new choice is kept in m_selectedPayMean, and money already inserted goes back
    // when the denied acceptance is answered.
    if (userType == MMICode(KIVMMI_EVT_USERTYPE_PAYMENT_SELECTION)) {
        m_switchPayMean = true;
        m_selectedPayMean = status;
        if (m_c.cash != nullptr) {
            if (DenyPayment(0, 0) != 0) Line(CTrace::kError, "TreatAllMMIAll(): error in DenyPayment command");
            m_payDenied = true;
            Line(CTrace::kInfo, "KIVMMI_EVT_USERTYPE_PAYMENT_SELECTION m_paymentDeniedBySalesOnTokenMedia = true");
        }
        return AUTOMATON_OK;
    }
    if (userType == MMICode(KIVMMI_EVT_USERTYPE_ACTION) && status == KIVMMI_ACTION_RETURN) {
        Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - Clicked RETURN [REMAIN %d]", m_remainingAmount));
        return ReturnNext();
    }
    if (userType == MMICode(KIVMMI_EVT_USERTYPE_ACTION) && status == KIVMMI_ACTION_CONFIRM) {
        Line(CTrace::kInfo, "Confirm Add Value amount");
        return GoTo(STATE_RORORODUZ_ADDVALUE_CONFIRM);
    }
    Line(CTrace::kInfo, "In TreatAllMMIAll(): no treatment");
    return AUTOMATON_OK;
}

// Picks the state that follows the return button, and the lambda maps the state it is given to the
// next one. A payback leads to its end, a claim to the end of whatever caused it, start and idle
// stay as they are, and all others abort.
int CRororoduzPayment::ReturnNext() {
    return ReturnAction(STATE_CANCEL_TRANSACTION, [this](int state) -> int {
        // A payback that is part of a payment must end as a payment, so that the sales get its
        // status; only a payback started by itself ends as a payback.
        const int afterPayback = m_paybackOnly ? STATE_RORORODUZ_PAYBACK_END : STATE_RORORODUZ_PAYMENT_END;
        switch (state) {
            case STATE_RORORODUZ_PAYBACK_START:
                return afterPayback;
            case STATE_RORORODUZ_CLAIM:
                // The refund is tested first, so a claim with both requests set ends as a refund.
                // With neither set, the claim stays where it is.
                return m_refundRequested    ? STATE_RORORODUZ_REFUND_END
                       : m_paybackRequested ? afterPayback
                                            : STATE_RORORODUZ_CLAIM;
            case STATE_RORORODUZ_PAYMENT_START:
            case STATE_IDLE:
                return state;
            default:
                return STATE_ABORT_TRANSACTION;
        }
    });
}

// Taking the card away counts as a cancel, under the same conditions as the button: money still
// due and no cancel before.
int CRororoduzPayment::TreatAllReaderAll(const CKIVEvent& event) {
    if (event.GetUserType() != kCardRemoved) return AUTOMATON_OK;
    Line(CTrace::kDebug, AutomatonText("TreatAllReaderAll - Card Remove [REMAIN %d]%s", m_remainingAmount,
                                       m_isallreadycliced ? " [Already Cancel]" : ""));
    if (m_remainingAmount >= 1 && !m_isallreadycliced) return Cancel(true);
    return AUTOMATON_OK;
}

// Reacts to an alarm by its class. Dispenser faults go to the core, harmless or unknown alarms are
// only traced, and the cash faults that break out of the switch share the incident handling below
// it.
int CRororoduzPayment::TreatAllAlarmAll(const CKIVEvent& event) {
    const auto [component, alarm, value] = ReadCashPaymentAlarm(event, m_c.alarmManager);
    const bool acceptance = m_states.current == STATE_RORORODUZ_PAYMENT_START;
    switch (ClassifyCashPaymentAlarm(component, alarm, value)) {
        case ECashPaymentAlarm::DispenserFault:
            return DispenserFault(IsDistributionBegin(), acceptance, RORORODUZ_PAYMENT_TIME_OUT_TIMER,
                                  STATE_RORORODUZ_PAYBACK_START);
        case ECashPaymentAlarm::DispenserOk:
            Line(CTrace::kInfo, "In TreatAllAlarmAll(): This alarm (cf. arg) of the token dispenser is Ok.");
            return AUTOMATON_OK;
        case ECashPaymentAlarm::DispenserUnknown:
            Line(CTrace::kInfo, "In TreatAllAlarmAll(): Id Alarm unknown.");
            return AUTOMATON_OK;
        case ECashPaymentAlarm::CashUnknown:
            Line(CTrace::kInfo, "In TreatAllAlarmAll(): The alarm fiducary is unknown - (cf args).");
            return AUTOMATON_OK;
        case ECashPaymentAlarm::OtherComponent:
            Line(CTrace::kInfo, "In TreatAllAlarmAll(): UNKNOWN_COMP Alarm Id (cf arg).");
            return AUTOMATON_OK;
        case ECashPaymentAlarm::BanknoteGroup:
            // A passenger who has paid only in coins can go on when the banknote side fails, so
            // the payment screen is shown again and nothing is interrupted.
            if (m_sameMoneyType && m_firstMoneyType == kCoinType)
                return DisplayScreenResult(4, true, m_playPaymentVoice);
            break;
        case ECashPaymentAlarm::CoinGroup:
            break;
    }
    m_screenErrorState = RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE;
    m_isMoneyBack = MoneyInserted();
    // The return button is offered only when no money is inside; otherwise the passenger has to
    // wait for the money to come back.
    DisplayErrorScreen(!MoneyInserted(), true);
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    // Outside the acceptance, a payback, refund or encashment is already moving money, so the
    // alarm changes the screen but not the state.
    if (!acceptance) {
        Line(CTrace::kInfo, kAlarmSequenceGoesOn);
        return AUTOMATON_OK;
    }
    int result = AUTOMATON_OK;
    // With 10 still due, the payment is broken off and paid back. At 0 or below the price is
    // covered, and the normal end of the acceptance is left to finish the sale.
    if (m_remainingAmount > 0) {
        Line(CTrace::kInfo, "In TreatAllAlarmAll(): In Payment_start state, Payback command.");
        result = GoTo(STATE_RORORODUZ_PAYBACK_START);
    } else {
        Line(CTrace::kInfo,
             "In TreatAllAlarmAll(): In Payment_start state, inserted amount sufficient, the sequence "
             "musn't be interrupted .");
    }
    AlarmPayStatus(m_payDenied || m_paymentDeniedBySalesOnTokenMedia);
    return result;
}

// Handles the payment and screen timers in any state. A timer that fires when idle belongs to a
// payment already over and is dropped before it can touch the error state or the money flag.
int CRororoduzPayment::TreatAllSelfTimer(const CKIVEvent& event) {
    if (m_states.current == STATE_IDLE) {
        Line(CTrace::kInfo, "CRororoduzPayment::TreatAllSelfTimer() timer rcv on idle ...");
        return AUTOMATON_OK;
    }
    m_screenErrorState = RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE;
    m_isMoneyBack = MoneyInserted();
    if (event.GetUserType() == RORORODUZ_PAYMENT_TIME_OUT_TIMER) {
        Line(CTrace::kInfo, "TreatAllSelfTimer() RORORODUZ_PAYMENT_TIME_OUT_TIMER");
        // A claim after a refund or payback ends as the screen's time-out ends it: the sale closes its transaction.
        if (m_states.current == STATE_RORORODUZ_CLAIM && (m_refundRequested || m_paybackRequested))
            return ScreenTimerNext();
        // During the acceptance the money may still have to be returned, so the time-out goes to
        // the payback; in the other states it cancels the transaction.
        return GoTo(m_states.current == STATE_RORORODUZ_PAYMENT_START ? STATE_RORORODUZ_PAYBACK_START
                                                                      : STATE_CANCEL_TRANSACTION);
    }
    if (event.GetUserType() == RORORODUZ_SCREEN_TIMER) return ScreenTimerNext();
    return AUTOMATON_OK;
}

// Moves on when a screen has been shown long enough, with the same targets as ReturnNext for the
// payback and claim states. Elsewhere, or in a claim without a refund or payback request, the
// timer does nothing.
int CRororoduzPayment::ScreenTimerNext() {
    const int afterPayback = m_paybackOnly ? STATE_RORORODUZ_PAYBACK_END : STATE_RORORODUZ_PAYMENT_END;
    if (m_states.current == STATE_RORORODUZ_PAYBACK_START) return GoTo(afterPayback);
    if (m_states.current == STATE_RORORODUZ_CLAIM) {
        if (m_refundRequested) return GoTo(STATE_RORORODUZ_REFUND_END);
        if (m_paybackRequested) return GoTo(afterPayback);
    }
    return AUTOMATON_OK;
}

int CRororoduzPayment::BeginRororoduzPayment_Start() {
    const std::int32_t price = m_tx.GetTotalPrice();
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    StopTimer(RORORODUZ_SCREEN_TIMER);
    m_pfirstvalid = false;
    Line(CTrace::kPrintf, AutomatonText("CRororoduzPayment::BeginRororoduzPayment_Start - Requested price $%d", price));
    // Has to come before the price is set, because it clears the payment's data. m_pfirstvalid and
    // m_cancelPaymentInProgress are reset by hand in this method.
    InitPaymentData();
    m_requestedPrice = m_remainingAmount = price;
    m_states = {STATE_RORORODUZ_PAYMENT_START, STATE_RORORODUZ_PAYMENT_START};
    m_cancelPaymentInProgress = false;
    m_payInProgress = true;
    // Comes last, because held events go straight through ForwardEvent, which picks the handler by
    // the current state. Replayed earlier, they would miss the acceptance state or have their
    // amounts cleared again.
    return ReleaseHeld([this](const CKIVEvent& held) { return ForwardEvent(held); });
}

int CRororoduzPayment::BeginRororoduzPayment_End() {
    // The change due is stored before the phase ends, so that it is in place when the sales act on
    // the payment's end. It is 0 when the exact price was paid.
    m_tx.SetRefundToPrepare(m_refundAmount);
    return EndPaymentPhase(RORORODUZ_PAYMENT_TIME_OUT_TIMER, "BeginRororoduzPayment_End",
                           AUTOMATON_EVT_USERTYPE_PAY_END);
}

int CRororoduzPayment::BeginRororoduzAddValueConfirm() {
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    m_states = {STATE_RORORODUZ_ADDVALUE_CONFIRM, STATE_RORORODUZ_ADDVALUE_CONFIRM};
    // For an added value, the amount inserted becomes the price: confirming after 30 sets a unit
    // price of 30. It is read before the denial closes the acceptance.
    m_tx.SetUnitPrice(m_tx.GetPaidAmount());
    (void)DenyPayment(0, 0);
    return AUTOMATON_OK;
}
