/*
 * Holds the moves common to both sales. Handlers and entries only name the next state through
 * GoTo, and the code that called them then runs that state's entry. A forced mode is the
 * exception: its whole chain is run here through the derived sale's RunEntry. The cancel mark set
 * by FirstCancel stays until the derived sale clears it.
 */
#include "Appli/src/sales/SaleCore.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {
// The user interface's event that cancels the sale, beside the cancel action.
constexpr std::int16_t kMmiCancelRequest = 9;
}  // namespace

SaleCore::SaleCore(CTransactionInfo* transaction, EventHoldQueue* holdQueue, IAutomatonTrace* trace, OwnStates own)
    : m_tx(*transaction), m_hold(*holdQueue), m_states{own.idle, own.idle}, m_trace(trace), m_own(own) {}

void SaleCore::Line(int level, const std::string& text) const {
    if (m_trace != nullptr) m_trace->Line(level, text);
}

int SaleCore::GoTo(int state) {
    // Nothing runs here and the current state is untouched; the return value tells the caller to
    // run the entry of the new state.
    m_states.next = state;
    return AUTOMATON_NEXT_STATE;
}

bool SaleCore::IsCancelRequest(const CKIVEvent& event) {
    return (event.GetUserType() == MMICode(KIVMMI_EVT_USERTYPE_ACTION) && event.GetStatus() == KIVMMI_ACTION_CANCEL) ||
           event.GetUserType() == kMmiCancelRequest;
}

bool SaleCore::FirstCancel() {
    if (m_cancelInProgress) {
        Line(CTrace::kInfo, "CancelSelection - Already in progress : IGNORE duplicated cancel request");
        return false;
    }
    m_cancelInProgress = true;
    return true;
}

void SaleCore::HoldForCancel() {
    m_hold.SetHolding(1);
    m_tx.SetCancelled(true);
}

int SaleCore::SetNewMode(EMode mode) {
    const int level = m_own.modeTraceLevel;
    if (mode == OUT_OF_ORDER_FORCED || mode == SHUTDOWN_FORCED) {
        Line(level, "SetNewMode - Mode change  : SHUTDOWN_FORCED/OUT_OF_ORDER_FORCED");
        Line(level, "SetNewMode - State change : STATE_ABORT_TRANSACTION");
        m_states.next = m_own.abort;
        int result = AUTOMATON_NEXT_STATE;
        while (result == AUTOMATON_NEXT_STATE) {
            const int state = m_states.next;
            Line(level, AutomatonText("SetNewMode - m_newState = %d", state));
            // Chained entries are followed at once, so the abort is complete when the caller gets
            // the result. A state without an entry ends the loop with AUTOMATON_NEXT_STATE still
            // in it.
            if (!RunEntry(state, result)) break;
        }
        return result;
    }
    if (mode == SHUTDOWN) Line(level, "SetNewMode - Mode change : SHUTDOWN");
    return AUTOMATON_OK;
}
