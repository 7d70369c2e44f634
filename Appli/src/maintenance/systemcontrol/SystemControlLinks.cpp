#include "Appli/src/maintenance/systemcontrol/SystemControlLinks.h"

#include "Appli/ModeEventTypes.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"

void CMaintenanceAutomaton::MakeSystemControl() {
    m_agentExits.reset();
    m_systemControlLinks = std::make_unique<SystemControlLinks>(*this);
    AgentExitPorts ports;
    ports.commands = m_systemControlLinks.get();
    ports.screens = m_pMaintenanceMmi != nullptr ? m_systemControlLinks.get() : nullptr;
    ports.session = m_systemControlLinks.get();
    ports.host = m_systemControlLinks.get();
    ports.timer = m_systemControlLinks.get();
    ports.trace = m_pTrace;
    m_agentExits = std::make_unique<AgentExits>(ports);
}

void CMaintenanceAutomaton::SystemControlLinks::SendCommand(std::int32_t command, int function) {
    (void)m_automaton.SendTestCommand(command, function);
}

void CMaintenanceAutomaton::SystemControlLinks::SendPowerOff() { m_automaton.SendPowerOffMessage(); }

void CMaintenanceAutomaton::SystemControlLinks::SendOutOfService() {
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->SendServiceStatus(1, 0);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowOsAccess(int step) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayOsAccessInProgress(step);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowReboot(int step) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayRebootInProgress(step);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowShutdown(int step) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayShutdownInProgress(step);
}

void CMaintenanceAutomaton::SystemControlLinks::RecordShutdown(int shutdown) {
    if (IAgentSessionState* const session = m_automaton.m_pSession) {
        session->SetAgentShutdown(shutdown);
        session->KeepAgentSession(false);
    }
}

void CMaintenanceAutomaton::SystemControlLinks::EndSession() { m_automaton.SendSessionEvent(modeevent::kSessionEnd); }

bool CMaintenanceAutomaton::SystemControlLinks::Granted(int function, const char* what) {
    return m_automaton.ConfirmationGranted(function, what);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

void CMaintenanceAutomaton::SystemControlLinks::PostScreenEvent(std::int16_t code) {
    (void)m_automaton.PostScreenEvent(code);
}

void CMaintenanceAutomaton::SystemControlLinks::Relaunch(int function) { m_automaton.RelaunchTimer(function); }
