// The system-control screens: the first initialisation (classic and newer
// screens), the equipment identification, the change of operating mode, the
// agent's exits (operating system, reboot, power cut, shutdown), the software
// versions, and the selection and pre-sales modes. Every confirmation that
// stops the machine, changes its mode or rewrites its identities acts only
// while the agent holds the right of the function its screen was opened with.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "Appli/ModeEventTypes.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/IdentityScreens.h"
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"
#include "Appli/src/maintenance/systemcontrol/SoftwareVersions.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/EARResetReason.h"
#include "Data/IFinancialCounter.h"
#include "Data/ILog.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "TicketProcessing/ITicketProcessing.h"

// Connects each unit's table of screen events to that unit. The settings unit is joined through
// SetSalesModeScreenHandlers, so a new unit with screens needs its own Route call here or there.
void CMaintenanceAutomaton::SetSystemControlScreenHandlers() {
    Route(m_identityScreens, IdentityScreens::ScreenRoutes());
    Route(m_operatingModes, OperatingModes::ScreenRoutes());
    Route(m_agentExits, AgentExits::ScreenRoutes());
    Route(m_softwareVersions, SoftwareVersions::ScreenRoutes());
    SetSalesModeScreenHandlers();
}

// Checks the right at the moment of the confirmation, not when the screen was opened, so a right
// lost in between is noticed. On false the caller must drop the action; this method only leaves a
// warning with the action, the function and the agent's type.
bool CMaintenanceAutomaton::ConfirmationGranted(int function, const char* what) {
    if (RequireRight(function)) return true;
    Line(CTrace::kWarning, AutomatonText("TreatAllMMIAll - %s refused: function %d not granted to agent type %d", what,
                                         function, m_agent.Type()));
    return false;
}

// ----------------------------------------------------------------- the units' steps

int CMaintenanceAutomaton::Follow(MaintenanceStep step) { return step.Moves() ? GoTo(step.next) : AUTOMATON_OK; }

// ----------------------------------------------------------------- selection and pre-sales modes

int CMaintenanceAutomaton::BeginMaintenanceSelectionMode() {
    if (m_operatingModes == nullptr) return AUTOMATON_OK;
    // The unit is asked before the state is touched. If it answers with a move, the automaton goes
    // there and the selection state is not set here; only a step that stays makes this the current
    // screen.
    const MaintenanceStep step = m_operatingModes->BeginSelection();
    if (step.Moves()) return GoTo(step.next);
    m_state = m_nextState = STATE_MAINTENANCE_SELECTION_MODE;
    return AUTOMATON_OK;
}

// Asks for the screen again without changing the state, as AskMMIToDisplayPreSalesMode does for
// its own.
void CMaintenanceAutomaton::AskMMIToDisplaySelectionMode() {
    if (m_operatingModes != nullptr) m_operatingModes->ShowSelection();
}

int CMaintenanceAutomaton::BeginMaintenancePreSalesMode() {
    // The null test comes first, so BeginPreSales runs only on an existing unit. Any answer other
    // than kShown leaves the state and the current menu as they were, although the result is still
    // AUTOMATON_OK.
    if (m_operatingModes == nullptr || m_operatingModes->BeginPreSales() != OperatingModes::Entry::kShown)
        return AUTOMATON_OK;
    m_state = m_nextState = STATE_MAINTENANCE_PRESALES_MODE;
    // The pre-sales screen replaces the classic menu, so no menu may remain recorded as current.
    m_classicMenus->SetCurrent(ClassicMenus::kNoMenu);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::AskMMIToDisplayPreSalesMode() {
    if (m_operatingModes != nullptr) m_operatingModes->ShowPreSales();
}

int CMaintenanceAutomaton::BeginMaintenanceDispensePreSalesMode() {
    // The application runs the dispensing; the automaton rests meanwhile.
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    // Called after the state is set, so the automaton is already idle while the dispensing is
    // being started.
    if (m_operatingModes != nullptr) m_operatingModes->BeginDispense();
    return AUTOMATON_OK;
}

// ----------------------------------------------------------------- first initialisation, newer screens

int CMaintenanceAutomaton::NewMMIFirstInit() {
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT;
    if (m_identityScreens != nullptr) m_identityScreens->BeginMenu();
    return AUTOMATON_OK;
}

// This entry and the two after it differ only in their state and in the Field they name. That
// Field decides which number is being entered, so state and Field must be changed together.
int CMaintenanceAutomaton::NewMMIFirstInitSetLogicalID() {
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID;
    if (m_identityScreens != nullptr) m_identityScreens->BeginValue(FirstInitialisation::Field::kLogicalId);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::NewMMIFirstInitSetDeviceID() {
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID;
    if (m_identityScreens != nullptr) m_identityScreens->BeginValue(FirstInitialisation::Field::kDeviceId);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::NewMMIFirstInitSetUdpPort() {
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT;
    if (m_identityScreens != nullptr) m_identityScreens->BeginValue(FirstInitialisation::Field::kUdpPort);
    return AUTOMATON_OK;
}

// The state is set before the confirmation runs, so a refused one, whose step stays, leaves the
// automaton on the confirm state. An accepted one gives a step that moves, and Follow then goes to
// its state. With no unit nothing is applied.
int CMaintenanceAutomaton::NewMMIFirstInitConfirm() {
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM;
    return m_identityScreens != nullptr ? Follow(m_identityScreens->Confirm()) : AUTOMATON_OK;
}
