#include "Appli/src/sales/SaleCore.h"

#include "Appli/src/automaton/AutomatonTrace.h"

SaleCore::SaleCore(CTransactionInfo* transaction, EventHoldQueue* holdQueue, IAutomatonTrace* trace,
                   std::int32_t idleState)
    : m_tx(*transaction), m_hold(*holdQueue), m_states{idleState, idleState}, m_trace(trace) {}

void SaleCore::Line(int level, const std::string& text) const {
    if (m_trace != nullptr) m_trace->Line(level, text);
}

int SaleCore::GoTo(int state) {
    m_states.next = state;
    return AUTOMATON_NEXT_STATE;
}
