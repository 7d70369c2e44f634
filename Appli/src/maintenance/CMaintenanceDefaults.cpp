// The maintenance operations whose own bodies come later: each does what is
// already known of it, else traces once and answers 0.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "kivtools/CTrace.h"

namespace {
// The application's event that opens the maintenance selection mode.
constexpr std::int16_t kApplicationSelectionMode = 15;
}  // namespace

void CMaintenanceAutomaton::TraceDefault(const char* name) {
    if (!m_defaultsTraced.insert(name).second) return;
    Line(CTrace::kWarning, AutomatonText("%s - not available in this build, nothing done", name));
}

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
