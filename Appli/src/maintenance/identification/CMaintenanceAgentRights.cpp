// The agent's inactivity timer, the general settings and the agent-type
// lists.
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IApplicationCash.h"

// The degraded case is read from the automaton's current state, so a caller that changes state
// must do so before relaunching the timer.
void CMaintenanceAutomaton::RelaunchTimer(int agentFunction) {
    const bool degradedState =
        m_state == STATE_MAINTENANCE_IDENTIFICATION_DEGRADED || m_state == STATE_MAINTENANCE_PASSWORD_DEGRADED;
    m_inactivity.Relaunch(agentFunction, m_agent.Type(), m_agentPowerCut != 0, degradedState);
}

int CMaintenanceAutomaton::LoadConfig() {
    LoadMaintenanceGeneralConfig(CIniFile("Maintenance"), m_config);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::ReadAgentLists() {
    // Without the application the lists set earlier stay in force.
    if (m_pApplication == nullptr) return;
    std::list<int> types;
    m_pApplication->GetAgentSumUpList(types);
    // AgentRights::Load reads the sections of the listed types only, so this list has to be set
    // before the rights are loaded.
    m_rights.SetAgentTypes({types.begin(), types.end()});
    std::list<int> operation;
    std::list<int> maintenance;
    m_pApplication->GetDisplayPeripheralList("OPERATION", operation);
    m_pApplication->GetDisplayPeripheralList("MAINTENANCE", maintenance);
    // The application fills linked lists while the rights keep vectors, hence the copies by range.
    m_rights.SetDisplayLists({operation.begin(), operation.end()}, {maintenance.begin(), maintenance.end()});
}
