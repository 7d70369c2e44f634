// Activation, the start of an intervention and its first and last states.
#include "Appli/src/AutomatonTrace.h"
#include "Appli/src/CMaintenanceAutomaton.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

int CMaintenanceAutomaton::Activate() {
    Line(CTrace::kInfo, "Activate - START");
    LoadMaintenanceSettings(CIniFile("Maintenance"), m_settings, m_pTrace);
    MaintenanceBridgeLinks links;
    links.ownerId = m_ownerId;
    links.trace = m_pTrace;
    links.hopperConfirmationPending = &m_hopperConfirmationPending;
    for (int i = 0; i < 4; ++i) links.equipmentTypes[i] = &m_settings.equipmentTypes[i];
    for (int i = 0; i < 3; ++i) links.flags[i] = &m_bridgeFlags[i];
    m_pMaintenanceBridge = std::make_unique<CNullMaintenanceBridge>(links);
    (void)m_pMaintenanceBridge->StartPendingHopperActions();
    Line(CTrace::kInfo, AutomatonText("Activate - END - %d", AUTOMATON_OK));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::StartSelection() {
    Line(CTrace::kInfo, "StartSelection - START");
    m_state = m_nextState = STATE_MAINTENANCE_IDENTIFICATION;
    int result = BeginIdentification();
    (void)DisplayBlackList();
    result = m_table.RunEntries(*this, result, m_states, kMaintenanceDispatch, m_pTrace, CKIVEvent());
    Line(CTrace::kInfo, AutomatonText("StartSelection - END - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginIdentification() {
    (void)RecalculateGlobalAmount();
    m_state = STATE_MAINTENANCE_IDENTIFICATION;
    const int result = LoadAgentFunctionAccessRightsToMMI();
    Line(CTrace::kInfo,
         AutomatonText("BeginIdentification - State change : STATE_MAINTENANCE_IDENTIFICATION - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginEndOfIntervention() {
    Line(CTrace::kInfo, "BeginEndOfIntervention - START");
    m_state = STATE_MAINTENANCE_END_OF_INTERVENTION;
    Line(CTrace::kInfo, "BeginEndOfIntervention - State change : STATE_MAINTENANCE_END_OF_INTERVENTION");
    (void)RelaunchTimer(6);
    const int result = TerminateAgentTransaction();
    Line(CTrace::kInfo, AutomatonText("BeginEndOfIntervention - END - %d", result));
    return result;
}

int CMaintenanceAutomaton::LoadAgentFunctionAccessRightsToMMI(bool) {
    TraceDefault("LoadAgentFunctionAccessRightsToMMI");
    return AUTOMATON_OK;
}
