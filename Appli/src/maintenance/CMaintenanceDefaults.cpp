// The maintenance operations of few lines: the application's selection-mode
// event, the counter events and the return from the pre-sales mode.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"

namespace {
// The application's event that opens the maintenance selection mode.
constexpr std::int16_t kApplicationSelectionMode = 15;
}  // namespace

int CMaintenanceAutomaton::TreatAllApplicationAll(const CKIVEvent& event) {
    if (event.GetUserType() != kApplicationSelectionMode) return AUTOMATON_OK;
    m_nextState = STATE_MAINTENANCE_SELECTION_MODE;
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::TreatAllMaintenanceCounterAll(const CKIVEvent&) { return AUTOMATON_OK; }

int CMaintenanceAutomaton::BeginPreSalesReturn() {
    (void)DisplayBlackList();
    (void)LoadAgentFunctionAccessRightsToMMI();
    m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
    return AUTOMATON_NEXT_STATE;
}
