#include "Appli/src/payment/CRororoduzPayment.h"

#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"

CRororoduzPayment::CRororoduzPayment(Links links)
    : m_links(std::move(links)),
      m_app(m_links.application),
      m_tx(*m_links.transaction),
      m_hold(*m_links.holdQueue),
      m_screens(m_links.application, m_tx, m_links.trace) {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment constructor");
    if (!m_links.clock) m_links.clock = [] { return platform::TickCount(); };
    BuildTable();
    Line(CTrace::kPrintf, "End of CRororoduzPayment constructor");
}

CRororoduzPayment::~CRororoduzPayment() {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment destructor");
    m_receipt.reset();
    Line(CTrace::kPrintf, "End of CRororoduzPayment destructor");
}

void CRororoduzPayment::BuildTable() {
    m_table.Clear();
    m_table.SetSource(KIVMMI_COMP, &CRororoduzPayment::TreatAllMMIAll);
    m_table.SetSource(RORORODUZ_COMP, &CRororoduzPayment::TreatAllRororoduzAll);
    m_table.SetSource(RECEIPT_COMP, &CRororoduzPayment::TreatAllReceiptPrinterAll);
    m_table.SetSource(ALARM_COMP, &CRororoduzPayment::TreatAllAlarmAll);
    m_table.SetSource(FRONT_READER_COMP, &CRororoduzPayment::TreatAllReaderAll);
    m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &CRororoduzPayment::TreatAllSelfTimer);
    using P = CRororoduzPayment;
    const std::pair<int, Table::Entry> entries[] = {
        {STATE_RORORODUZ_PAYMENT_START, &P::BeginRororoduzPayment_Start},
        {STATE_RORORODUZ_PAYMENT_END, &P::BeginRororoduzPayment_End},
        {STATE_RORORODUZ_REFUND_END, &P::BeginRororoduzRefund_End},
        {STATE_RORORODUZ_REFUND_DEPOSIT, &P::BeginRororoduzRefundDeposit_Start},
        {STATE_RORORODUZ_PAYBACK_START, &P::BeginRororoduzPayback_Start},
        {STATE_RORORODUZ_PAYBACK_END, &P::BeginRororoduzPayback_End},
        {STATE_RORORODUZ_CLAIM, &P::BeginRororoduzClaim},
        {STATE_CANCEL_TRANSACTION, &P::BeginCancelTransaction},
        {STATE_ABORT_TRANSACTION, &P::BeginAbortTransaction},
        {STATE_RORORODUZ_ADDVALUE_CONFIRM, &P::BeginRororoduzAddValueConfirm},
        {STATE_RORORODUZ_NEWREFUND_START, &P::BeginRororoduzNewRefund_Start},
        {STATE_RORORODUZ_ENCASH, &P::BeginRororoduzEncash_Start},
    };
    for (const auto& [state, entry] : entries) m_table.SetEntry(state, entry);
}

void CRororoduzPayment::Line(int level, const std::string& text) {
    if (m_links.trace != nullptr) m_links.trace->Line(level, text);
}

void CRororoduzPayment::TicketLine(int level, const std::string& text) {
    Line(level, text);
    if (m_links.ticketTrace != nullptr) m_links.ticketTrace->Line(level, text);
}

int CRororoduzPayment::Run(int result) {
    while (result == AUTOMATON_NEXT_STATE) {
        const Table::Entry entry = m_table.GetEntry(m_states.next);
        if (entry == nullptr) break;
        result = (this->*entry)();
    }
    return result;
}

int CRororoduzPayment::GoTo(int state) {
    m_states.next = state;
    return AUTOMATON_NEXT_STATE;
}

void CRororoduzPayment::Send(std::int16_t userType, std::int16_t status) {
    if (m_app == nullptr) return;
    CKIVEvent event(static_cast<EComponentId>(m_links.sourceId), AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    m_app->Post(event);
}

void CRororoduzPayment::ArmTimer(std::uint16_t id, std::int32_t delayMs) {
    if (m_app != nullptr) m_app->ArmTimer(id, static_cast<std::uint32_t>(delayMs > 0 ? delayMs : 0));
}

void CRororoduzPayment::StopTimer(std::uint16_t id) {
    if (m_app != nullptr) m_app->DisarmTimer(id);
}

int CRororoduzPayment::Activate() {
    m_c = m_links.resolve ? m_links.resolve() : CashPaymentComponents{};
    int result = AUTOMATON_OK;
    const std::pair<bool, const char*> checks[] = {
        {m_c.mmi != nullptr, "CRororoduzPayment:Activate: MMI component initialization error  "},
        {m_c.cash != nullptr, "CRororoduzPayment:Activate: Rororoduz component initialization error  "},
        {m_c.receipts != nullptr, "CRororoduzPayment:Activate: Receipt Printer component initialization error  "},
        {m_c.alarmManager != nullptr, "CRororoduzPayment:Activate: Alarm component initialization error  "},
    };
    for (const auto& [present, error] : checks) {
        if (present) continue;
        Line(CTrace::kError, error);
        result = AUTOMATON_FAILED;
    }
    m_screens.SetBridge(m_c.mmi);
    return result;
}

int CRororoduzPayment::StartPayment() {
    m_playPaymentVoice = true;
    NewClaimReceipt();
    m_screens.ClearLastScreen();
    return Run(BeginRororoduzPayment_Start());
}

int CRororoduzPayment::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kCashPaymentDispatch, m_links.trace);
}

bool CRororoduzPayment::IsActiveTransaction() { return m_states.current != STATE_IDLE; }

int CRororoduzPayment::SetNewMode(EMode mode) {
    if (mode != OUT_OF_ORDER_FORCED && mode != SHUTDOWN_FORCED) return AUTOMATON_OK;
    Line(CTrace::kDebug, "SetNewMode - ending sub automaton state");
    // Money still in the escrow goes back to the passenger before the abort.
    if (m_c.cash != nullptr && MoneyInserted() && !m_refundRequested && !m_encashRequested && !m_paybackRequested) {
        if (m_payInProgress && !m_payDenied) (void)DenyPayment(0, 0);
        m_payDenied = true;
        m_paybackRequested = true;
        if (m_coinInserted && m_c.cash->StartDIOSignal(0, true) != 0)
            Line(CTrace::kError, "BeginSalesTransactionEnd(): Turn on output tray light Failed");
        if (m_c.cash->Payback() != 0) {
            RecordClaim(m_tx.GetPaidAmount() - m_paybackReturned);
            Line(CTrace::kError, "SetNewMode(): error in Payback command=>claim recorded");
        } else {
            Line(CTrace::kInfo, "SetNewMode(): inserted money paid back before the abort");
        }
    }
    return Run(GoTo(STATE_ABORT_TRANSACTION));
}

void CRororoduzPayment::SetPayDenied(bool denied) { m_payDenied = denied; }

void CRororoduzPayment::SetDenyPaymentBySalesOnTokenMedia(bool denied) {
    Line(CTrace::kPrintf, AutomatonText("SetDenyPaymentBySalesOnTokenMedia value %d", denied ? 1 : 0));
    m_paymentDeniedBySalesOnTokenMedia = denied;
}

void CRororoduzPayment::InitPaymentData() {
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    m_requestedPrice = 0;
    m_remainingAmount = 0;
    m_refundAmount = 0;
    m_refundReturned = 0;
    m_paybackReturned = 0;
    m_statusRefund = REFUND_NOT_PERFORMED;
    m_isChangeGivingPossible = false;
    m_payInProgress = false;
    m_payDenied = false;
    m_switchPayMean = false;
    m_selectedPayMean = 0;
    m_refundRequested = false;
    m_paybackRequested = false;
    m_encashRequested = false;
    m_statusPay = PAYMENT_NOT_PERFORMED;
    m_transactionCancelled = false;
    m_paybackOnly = false;
    m_claimAmount = 0;
    m_claimActionAdded = false;
    m_coinInserted = false;
    m_isallreadycliced = false;
    m_nbCoinsPerTx = 0;
    m_nbBillsPerTx = 0;
    if (m_app != nullptr) {
        m_maxCoinInsertion = m_app->GetMaxCoinInsertionPerTx();
        m_maxBanknoteInsertion = m_app->GetMaxBanknoteInsertionPerTx();
    }
}

CashScreenFacts CRororoduzPayment::Facts() const {
    return {m_remainingAmount,  m_requestedPrice, m_refundRequested,
            m_paybackRequested, m_isMoneyBack,    m_transactionCancelled};
}

int CRororoduzPayment::DisplayScreenResult(int screen, bool withReturn, bool voice) {
    return m_screens.DisplayScreen(screen, withReturn, voice, Facts());
}

void CRororoduzPayment::DisplayScreen(int screen, bool withReturn, bool voice) {
    (void)DisplayScreenResult(screen, withReturn, voice);
}

void CRororoduzPayment::DisplayErrorScreen(bool withReturn, bool voice) {
    m_screens.DisplayErrorScreen(m_screenErrorState, withReturn, voice, Facts());
}

void CRororoduzPayment::DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice) {
    m_screens.DisplayClaimErrorScreen(printed, withReturn, voice, Facts());
}

void CRororoduzPayment::Journalled(JournalWrite written, const char* what) {
    if (written == JournalWrite::kFailed) Line(CTrace::kError, AutomatonText("Sale journal not saved: %s", what));
}

int CRororoduzPayment::DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    return m_c.cash != nullptr ? m_c.cash->DenyPayment(amount, timeoutSeconds) : AUTOMATON_FAILED;
}
