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

namespace {
constexpr std::uint16_t kPassiveTimer = 23;
}  // namespace

void CMaintenanceAutomaton::RelaunchTimer(int agentFunction) {
    if (m_pApplication == nullptr) return;
    CAutomatonTimer& timer = m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kPassiveTimer);
    (void)timer.Disarm();
    int duration = 0;
    const bool degradedState =
        m_state == STATE_MAINTENANCE_IDENTIFICATION_DEGRADED || m_state == STATE_MAINTENANCE_PASSWORD_DEGRADED;
    if (agentFunction != -1) {
        duration = GetAgentTimeout(m_agent.Type(), agentFunction);
        if (timer.Arm(static_cast<std::uint32_t>(duration)) != 0)
            Line(CTrace::kError,
                 AutomatonText("RelaunchTimer - Error on CPassiveTimer::Set method ( cf arg for agent functionnality) "
                               "- %d",
                               agentFunction));
        else
            m_currentAgentFunction = agentFunction;
    } else if (degradedState) {
        duration = m_pApplication->GetDegradedIdentificationTimeout() * 1000;
        (void)timer.Arm(static_cast<std::uint32_t>(duration));
    } else {
        Line(CTrace::kInfo, AutomatonText("RelaunchTimer - Timer for agentfunc %d", m_currentAgentFunction));
        duration = GetAgentTimeout(m_agent.Type(), m_currentAgentFunction);
        if (timer.Arm(static_cast<std::uint32_t>(duration)) != 0)
            Line(CTrace::kError,
                 AutomatonText("RelaunchTimer - Error on CPassiveTimer::Set method ( cf arg for agent functionnality) "
                               "- %d",
                               m_currentAgentFunction));
    }
    Line(CTrace::kDebug, AutomatonText("RelaunchTimer - Timer Started [agentType=%d duration=%dms Functionality=%d]",
                                       m_agent.Type(), duration, m_currentAgentFunction));
}

int CMaintenanceAutomaton::LoadConfig() {
    LoadMaintenanceGeneralConfig(CIniFile("Maintenance"), m_config);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::ReadAgentLists() {
    if (m_pApplication == nullptr) return;
    std::list<int> types;
    m_pApplication->GetAgentSumUpList(types);
    m_rights.SetAgentTypes({types.begin(), types.end()});
    std::list<int> operation;
    std::list<int> maintenance;
    m_pApplication->GetDisplayPeripheralList("OPERATION", operation);
    m_pApplication->GetDisplayPeripheralList("MAINTENANCE", maintenance);
    m_rights.SetDisplayLists({operation.begin(), operation.end()}, {maintenance.begin(), maintenance.end()});
}
