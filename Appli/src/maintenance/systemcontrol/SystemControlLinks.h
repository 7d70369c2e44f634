#pragma once
// The system-control units' ports on the rest of the maintenance automaton:
// the bridge's commands and screens, the agent's session and rights, the
// management menu and the agent's timer.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"

class CMaintenanceAutomaton::SystemControlLinks final : public IAgentExitCommands,
                                                        public IAgentExitScreens,
                                                        public IAgentExitSession,
                                                        public ISystemControlHost,
                                                        public IAgentTimer {
public:
    explicit SystemControlLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendCommand(std::int32_t command, int function) override;
    void SendPowerOff() override;
    void SendOutOfService() override;

    void ShowOsAccess(int step) override;
    void ShowReboot(int step) override;
    void ShowShutdown(int step) override;

    void RecordShutdown(int shutdown) override;
    void EndSession() override;

    bool Granted(int function, const char* what) override;
    void ShowManagementMenu() override;
    void PostScreenEvent(std::int16_t code) override;

    void Relaunch(int function) override;

private:
    CMaintenanceAutomaton& m_automaton;
};
