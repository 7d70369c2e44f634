/*
 * Carries out the steps common to both cash payments on one set of per-payment data. A handler
 * that wants another state records it in m_states.next and returns AUTOMATON_NEXT_STATE, which
 * keeps RunEntries in the header going. The closing steps share a pattern: stop the timer, put
 * both states back to idle, then post an event to the owner whose status carries the outcome.
 * Because clearing the data also resets the statuses, what an event reports has to be read before
 * the clearing.
 */
#include "Appli/src/payment/CashPaymentCore.h"

#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"

// m_app and m_tx are read from m_ports, so m_ports must stay declared before them in the class.
// The transaction and hold queue pointers are dereferenced here without a test. Both states start
// at idle, so IsActiveTransaction answers false until a state changes.
CashPaymentCore::CashPaymentCore(Ports ports, std::int32_t idleState)
    : m_ports(std::move(ports)),
      m_app(m_ports.application),
      m_tx(*m_ports.transaction),
      m_states{idleState, idleState},
      m_hold(*m_ports.holdQueue),
      m_idleState(idleState) {
    // Calling an empty std::function throws, so a missing clock is replaced at once.
    if (!m_ports.clock) m_ports.clock = [] { return platform::TickCount(); };
}

CashPaymentCore::~CashPaymentCore() = default;

void CashPaymentCore::Line(int level, const std::string& text) {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Records the wanted state and leaves m_states.current as it is; RunEntries looks up the entry of
// m_states.next when it sees the returned code.
int CashPaymentCore::GoTo(int state) {
    m_states.next = state;
    return AUTOMATON_NEXT_STATE;
}

void CashPaymentCore::ReleaseHolding() { m_hold.SetHolding(0); }

bool CashPaymentCore::TakeHeld(CKIVEvent& held) { return m_hold.TakeNext(held); }

void CashPaymentCore::Send(std::int16_t userType, std::int16_t status) {
    // Without an application the event is dropped and the caller isn't told.
    if (m_app == nullptr) return;
    CKIVEvent event(static_cast<EComponentId>(m_ports.sourceId), AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    m_app->Post(event);
}

void CashPaymentCore::StopTimer(std::uint16_t id) {
    if (m_app != nullptr) m_app->DisarmTimer(id);
}

int CashPaymentCore::DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    return m_cash != nullptr ? m_cash->DenyPayment(amount, timeoutSeconds) : AUTOMATON_FAILED;
}

// The pointers are stored even when null, so later users test them again. The user interface and
// the alarm manager are checked here but not kept.
int CashPaymentCore::TakeComponents(const char* name, bool mmi, ICashPaymentCash* cash, ICashClaimReceipts* receipts,
                                    IAlarmManager* alarmManager) {
    m_cash = cash;
    m_receipts = receipts;
    int result = AUTOMATON_OK;
    const std::pair<bool, const char*> checks[] = {
        {mmi, ":Activate: MMI component initialization error  "},
        {cash != nullptr, ":Activate: Rororoduz component initialization error  "},
        {receipts != nullptr, ":Activate: Receipt Printer component initialization error  "},
        {alarmManager != nullptr, ":Activate: Alarm component initialization error  "},
    };
    // Goes through the whole list instead of stopping at the first gap: with two components
    // missing, two errors are traced and the result is one AUTOMATON_FAILED.
    for (const auto& [present, error] : checks) {
        if (present) continue;
        Line(CTrace::kError, std::string(name) + error);
        result = AUTOMATON_FAILED;
    }
    return result;
}

void CashPaymentCore::NewClaimReceipt() {
    // The old receipt goes first, so without a printer service m_receipt ends up null, the case
    // RecordClaim and PrintClaim test for.
    m_receipt.reset();
    m_claimActionAdded = false;
    if (m_receipts != nullptr) m_receipt = m_receipts->Create();
}

void CashPaymentCore::RecordClaim(std::int32_t owed, bool receiptAction) {
    // A negative debt claims nothing: owed -50 is recorded as 0, owed 50 as 50.
    m_claimAmount = owed > 0 ? owed : 0;
    m_tx.SetClaimAmount(m_claimAmount);
    Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - claim amount set to $%d", m_claimAmount));
    // The amount may be recorded again with a new value, but the flag lets the claim action onto
    // the receipt once.
    if (receiptAction && m_receipt && !m_claimActionAdded) {
        m_receipt->AddClaimAction();
        m_claimActionAdded = true;
    }
}

bool CashPaymentCore::PrintClaim() {
    if (!m_receipt) {
        Line(CTrace::kInfo, "PrintClaim impossible : no maintenanceReceipt Printer");
        return false;
    }
    return m_receipt->Print();
}

// Leaves the states, the receipt, the first money type and the screen error state alone. Price and
// remaining amount both become 0, so MoneyInserted answers false afterwards.
void CashPaymentCore::ClearPaymentData() {
    m_requestedPrice = 0;
    m_remainingAmount = 0;
    m_refundAmount = 0;
    m_paybackReturned = 0;
    m_statusRefund = REFUND_NOT_PERFORMED;
    m_isChangeGivingPossible = false;
    m_payInProgress = false;
    m_payDenied = false;
    m_switchPayMean = false;
    m_selectedPayMean = 0;
    m_paybackRequested = false;
    m_statusPay = PAYMENT_NOT_PERFORMED;
    m_transactionCancelled = false;
    m_claimAmount = 0;
    m_claimActionAdded = false;
    m_coinInserted = false;
    m_isallreadycliced = false;
    m_nbCoinsPerTx = 0;
    m_nbBillsPerTx = 0;
}

// Once a second type is seen the flag stays false: types 1, 2, 1 end with m_sameMoneyType false.
// Insertions with nothing paid are ignored until a first type is known.
void CashPaymentCore::NoteMoneyType(std::int32_t type, std::int32_t paid) {
    if (!m_pfirstvalid && paid > 0) {
        m_firstMoneyType = type;
        m_sameMoneyType = true;
        m_pfirstvalid = true;
    } else if (m_pfirstvalid && type != m_firstMoneyType) {
        m_sameMoneyType = false;
    }
}

int CashPaymentCore::DispenserFault(bool distributionBegun, bool acceptance, std::uint16_t timer, int paybackState) {
    m_screenErrorState =
        distributionBegun ? RORORODUZ_SCREEN_ERROR_STATE_MAX : RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE;
    // Set before the error screen is asked for, since the choice between the money-back and the
    // plain incident screen depends on it.
    m_isMoneyBack = m_pfirstvalid;
    DisplayErrorScreen(false, true);
    StopTimer(timer);
    if (!acceptance) {
        Line(CTrace::kInfo, kAlarmSequenceGoesOn);
        return AUTOMATON_OK;
    }
    m_statusPay = PAYMENT_NOT_PERFORMED;
    return GoTo(paybackState);
}

// A denial is consumed here: the flag is cleared so that it counts for one alarm. With no denial,
// no timeout and no money inserted, the status keeps its value.
void CashPaymentCore::AlarmPayStatus(bool denied) {
    if (denied) {
        m_payDenied = false;
        m_statusPay = PAYMENT_NOT_PERFORMED;
    } else if (m_tx.IsPaymentTimedOut() || MoneyInserted()) {
        m_statusPay = PAYMENT_FAILED;
    }
}

int CashPaymentCore::EndTransaction(std::uint16_t timer, std::int16_t userType,
                                    std::initializer_list<const char*> lines, bool errorScreen) {
    StopTimer(timer);
    m_states = {m_idleState, m_idleState};
    InitPaymentData();
    for (const char* line : lines) Line(CTrace::kInfo, line);
    Send(userType, 0);
    // Comes after InitPaymentData, which stops the payment's timer; shown earlier, the screen
    // could lose a delay it had just armed.
    if (errorScreen) DisplayErrorScreen(true, true);
    m_isallreadycliced = false;
    return AUTOMATON_OK;
}

void CashPaymentCore::CountInsertion() {
    // Relies on m_coinInserted already describing the current insertion; whatever isn't a coin
    // counts as a banknote.
    if (m_coinInserted) {
        ++m_nbCoinsPerTx;
    } else {
        ++m_nbBillsPerTx;
    }
}

int CashPaymentCore::EndPaymentPhase(std::uint16_t timer, const char* entry, std::int16_t payEnd) {
    StopTimer(timer);
    m_states = {m_idleState, m_idleState};
    // A switch takes precedence over the payment's result: the event then carries the selected
    // means instead of m_statusPay. The payment data isn't cleared here.
    if (m_switchPayMean) {
        Line(CTrace::kInfo, std::string(entry) + "():Send a switch_pay_mean");
        Send(AUTOMATON_EVT_USERTYPE_SWITCH_PAY_MEAN, m_selectedPayMean);
    } else {
        Line(CTrace::kInfo, std::string(entry) + "():Send a pay_end");
        Send(payEnd, m_statusPay);
    }
    return AUTOMATON_OK;
}

int CashPaymentCore::EndPayback(std::uint16_t timer, std::initializer_list<std::string> lines) {
    StopTimer(timer);
    m_states = {m_idleState, m_idleState};
    // Copied before InitPaymentData, which resets the refund status; read afterwards, it would
    // report a refund not performed.
    const std::int16_t status = m_statusRefund;
    for (const std::string& line : lines) Line(CTrace::kInfo, line);
    InitPaymentData();
    Send(AUTOMATON_EVT_USERTYPE_PAYBACK_END, status);
    return AUTOMATON_OK;
}

int CashPaymentCore::ReturnTo(int state) {
    if (state == kStay) return AUTOMATON_OK;
    Line(CTrace::kInfo, AutomatonText("In TreatAllMMIAll(): NewState  is %d", state));
    return GoTo(state);
}

int CashPaymentCore::AcceptanceFailed(int paybackState) {
    // Less remaining than the price means money went in: price 100 with 60 remaining has 40 to
    // give back, so the payback state follows. Otherwise the state doesn't change and the incident
    // screen is shown.
    if (m_remainingAmount < m_requestedPrice) {
        m_statusPay = PAYMENT_FAILED;
        return GoTo(paybackState);
    }
    m_screenErrorState = RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE;
    m_isMoneyBack = MoneyInserted();
    DisplayErrorScreen(true, true);
    return AUTOMATON_OK;
}

// `result` is written only when the event is taken; on false the caller's value stands.
bool CashPaymentCore::TreatAcceptanceEnd(const CKIVEvent& event, int& result) {
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT:
            TreatPaymentReport(event);
            result = AUTOMATON_OK;
            return true;
        case RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT:
            result = TreatAcceptAnswer(event);
            return true;
        default:
            return false;
    }
}

CashPaymentCore::PaybackReport CashPaymentCore::TakePaybackReport(const CKIVEvent& event) {
    m_tx.RecordMoneyCounts(event);
    PaybackReport report;
    (void)event.GetULong(RORORODUZ_EVT_TAG_PAYBACK_ASKED, report.asked);
    // GetULong answers 0 when the value was read. Without it, the amount returned so far and the
    // transaction's change keep their earlier values.
    report.hasReturned = event.GetULong(RORORODUZ_EVT_TAG_PAYBACK_DONE, report.returned) == 0;
    if (report.hasReturned) {
        m_paybackReturned = static_cast<std::int32_t>(report.returned);
        m_tx.SetChangeAmount(m_paybackReturned);
    }
    return report;
}

std::string CashPaymentCore::PaybackReport::Text() const {
    return AutomatonText("PAYBACK : Requested[$%u] Returned[$%u]", asked, returned);
}
