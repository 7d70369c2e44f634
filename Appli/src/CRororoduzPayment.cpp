/*
 * Runs the cash payment's events through a state table. ForwardEvent passes each event with
 * m_states to the dispatcher, and the payment counts as active as soon as the current state is no
 * longer STATE_IDLE, its initial value. The two denial flags are only stored here, for the sales
 * to set and query.
 */
#include "Appli/src/CRororoduzPayment.h"

#include <utility>

#include "Appli/src/AutomatonTrace.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"

CRororoduzPayment::CRororoduzPayment(Links links) : m_links(std::move(links)) {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment constructor");
    Line(CTrace::kPrintf, "End of CRororoduzPayment constructor");
}

CRororoduzPayment::~CRororoduzPayment() {
    Line(CTrace::kPrintf, "Begin of CRororoduzPayment destructor");
    Line(CTrace::kPrintf, "End of CRororoduzPayment destructor");
}

// The trace link is optional, so lines are dropped without one. The constructor can already call
// this because m_links is initialised before its body runs.
void CRororoduzPayment::Line(int level, const char* text) {
    if (m_links.trace != nullptr) m_links.trace->Line(level, text);
}

int CRororoduzPayment::Activate() { return AUTOMATON_OK; }

// Not built yet: the payment cannot start.
int CRororoduzPayment::StartPayment() { return AUTOMATON_FAILED; }

int CRororoduzPayment::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kCashPaymentDispatch, m_links.trace);
}

bool CRororoduzPayment::IsActiveTransaction() { return m_states.current != STATE_IDLE; }

int CRororoduzPayment::SetNewMode(EMode) { return AUTOMATON_OK; }

void CRororoduzPayment::SetPayDenied(bool denied) { m_payDenied = denied; }

void CRororoduzPayment::SetDenyPaymentBySalesOnTokenMedia(bool denied) {
    Line(CTrace::kPrintf, "SetDenyPaymentBySalesOnTokenMedia value");
    m_paymentDeniedBySalesOnTokenMedia = denied;
}
