#pragma once
// What the token sale and the add-value sale share: the transaction, the
// queue that holds events for the payment, the states and the trace, and the
// acceptance flags both keep. Each sale derives from it and adds its own
// states, handlers and links.
#include <cstdint>
#include <string>

#include "Appli/src/automaton/AutomatonTable.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;

class SaleCore {
public:
    SaleCore(const SaleCore&) = delete;
    SaleCore& operator=(const SaleCore&) = delete;

    // Observed by tests and traces.
    int GetState() const { return m_states.current; }

protected:
    // The transaction and the hold queue are required; the trace may be null.
    SaleCore(CTransactionInfo* transaction, EventHoldQueue* holdQueue, IAutomatonTrace* trace, std::int32_t idleState);
    ~SaleCore() = default;

    void Line(int level, const std::string& text) const;
    int GoTo(int state);

    CTransactionInfo& m_tx;
    EventHoldQueue& m_hold;
    AutomatonStates m_states;
    // The acceptance command was sent for this sale.
    bool m_isAcceptPaymentCommandDone = false;
    bool m_cancelInProgress = false;

private:
    IAutomatonTrace* m_trace;
};
