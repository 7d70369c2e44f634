/*
 * Builds the state table of the cash payment and holds its set-up, its entry points for the caller
 * and its screen helpers. Construction fills the table, Activate then resolves the components, and
 * StartPayment opens the acceptance by calling its entry directly and passing the result to Run.
 * Later events come in through ForwardEvent, which dispatches them on the shared m_states, while
 * SetNewMode forces an abort after trying to give the inserted money back. The handlers and
 * entries named in the table share the amounts and request flags that InitPaymentData resets for
 * each payment.
 */
#include "Appli/src/payment/CRororoduzPayment.h"

#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"

// The base takes its copies from links before std::move empties it. m_screens reads m_links, so
// m_links has to stay declared ahead of it in the class.
CRororoduzPayment::CRororoduzPayment(Links links)
    : CashPaymentCore({links.application, links.transaction, links.holdQueue, links.trace, links.clock, links.sourceId},
                      STATE_IDLE),
      m_links(std::move(links)),
      m_screens(m_links.application, m_tx, m_links.trace) {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment constructor");
    // Holds until InitPaymentData reads the limit from the application; without an application it
    // stays in force.
    m_maxCoinInsertion = kDefaultMaxCoinInsertion;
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
    // Timers are bound for every state, so TreatAllSelfTimer itself has to sort out the ones that
    // arrive when idle.
    m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &CRororoduzPayment::TreatAllSelfTimer);
    using P = CRororoduzPayment;
    // Only states with work to do on entering are listed. STATE_IDLE and the reserved numbers get
    // no entry here.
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

void CRororoduzPayment::TicketLine(int level, const std::string& text) {
    Line(level, text);
    if (m_links.ticketTrace != nullptr) m_links.ticketTrace->Line(level, text);
}

int CRororoduzPayment::Run(int result) { return RunEntries(*this, m_table, m_states, result); }

// A negative delay becomes 0 before the cast; unsigned, -1 would turn into a wait of 4294967295
// ms.
void CRororoduzPayment::ArmTimer(std::uint16_t id, std::int32_t delayMs) {
    if (m_app != nullptr) m_app->ArmTimer(id, static_cast<std::uint32_t>(delayMs > 0 ? delayMs : 0));
}

// Without a resolver the components are all empty, and TakeComponents gets null pointers to judge.
// The screens receive their bridge whatever the result, so a failed activation also replaces the
// old one.
int CRororoduzPayment::Activate() {
    m_c = m_links.resolve ? m_links.resolve() : CashPaymentComponents{};
    const int result =
        TakeComponents("CRororoduzPayment", m_c.mmi != nullptr, m_c.cash, m_c.receipts, m_c.alarmManager);
    m_screens.SetBridge(m_c.mmi);
    return result;
}

// The voice, the claim receipt and the last screen are reset before the entry runs, because that
// entry may already replay held events that use them.
int CRororoduzPayment::StartPayment() {
    m_playPaymentVoice = true;
    NewClaimReceipt();
    m_screens.ClearLastScreen();
    return Run(BeginRororoduzPayment_Start());
}

int CRororoduzPayment::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kCashPaymentDispatch, m_links.trace);
}

// Only the two forced modes act; any other mode returns OK and leaves the payment running.
int CRororoduzPayment::SetNewMode(EMode mode) {
    if (mode != OUT_OF_ORDER_FORCED && mode != SHUTDOWN_FORCED) return AUTOMATON_OK;
    Line(CTrace::kDebug, "SetNewMode - ending sub automaton state");
    // Money still in the escrow goes back to the passenger before the abort.
    if (m_c.cash != nullptr && MoneyInserted() && !m_refundRequested && !m_encashRequested && !m_paybackRequested) {
        // An acceptance still open is denied before the payback is asked for. The request flags
        // tested above keep money already being refunded, encashed or paid back from being
        // returned twice.
        if (m_payInProgress && !m_payDenied) (void)DenyPayment(0, 0);
        m_payDenied = true;
        m_paybackRequested = true;
        if (m_coinInserted && m_c.cash->StartDIOSignal(0, true) != 0)
            Line(CTrace::kError, "BeginSalesTransactionEnd(): Turn on output tray light Failed");
        if (m_c.cash->Payback() != 0) {
            // The claim covers only what is still owed: with 50 paid and 20 already returned, it
            // is 30.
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

// Resets one payment only. The flags set by the sales or by a running cancel survive, and the
// insertion limits are read again so that a changed setting applies from the next payment.
void CRororoduzPayment::InitPaymentData() {
    StopTimer(RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    ClearPaymentData();
    m_refundReturned = 0;
    m_refundRequested = false;
    m_encashRequested = false;
    m_paybackOnly = false;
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

// A failed journal write is traced and nothing more, so the payment goes on with the money already
// taken.
void CRororoduzPayment::Journalled(JournalWrite written, const char* what) {
    if (written == JournalWrite::kFailed) Line(CTrace::kError, AutomatonText("Sale journal not saved: %s", what));
}
