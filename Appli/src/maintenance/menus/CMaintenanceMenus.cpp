// The agent's answers while a classic menu is shown (the classic menus'), and the test mode.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"

int CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection(const CKIVEvent& event) {
    return Follow(m_classicMenus->OnSelection(event));
}

int CMaintenanceAutomaton::BeginTestMode() {
    Line(CTrace::kInfo, "BeginTestMode - START");
    if (IModeAccess* const mode = GetModeAccess()) mode->SetTestMode(true);
    if (m_pSession != nullptr) m_pSession->KeepAgentSession(false);
    m_state = STATE_MAINTENANCE_TEST_MODE;
    const int result = BeginEndOfIntervention();
    Line(CTrace::kInfo, AutomatonText("BeginTestMode - END - %d", result));
    return result;
}
