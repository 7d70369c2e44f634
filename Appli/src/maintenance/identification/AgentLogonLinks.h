#pragma once
// The log-on's ports on the rest of the maintenance automaton: its screens and
// posted verdicts, the devices, parameters and central system it resolved at
// activation, its state, timers and the logon of an accepted agent.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/identification/AgentLogon.h"

class CMaintenanceAutomaton::AgentLogonLinks final : public IAgentLogonScreens,
                                                     public IAgentLogonDevices,
                                                     public IAgentLogonHost {
public:
    explicit AgentLogonLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void ShowOutOfService() override;
    void ShowIdentification(int mode) override;
    void ShowIdentifierEntry() override;
    void SendIdentificationCommand(bool retry) override;
    void PostVerdict(bool accepted, const MMIAnswerRecord& record) override;

    void ReportLogon(std::int32_t value) override;
    void CountRefusedLogon() override;
    LogonBuzzer SwitchBuzzer(bool on) override;
    void HoldPolling() override;
    bool HasWhiteList() override;
    int CheckWhiteList(AgentAuthorizationData& agent) override;

    void Enter(int state) override;
    void Settle(int state) override;
    MaintenanceAgentProfile Agent() override;
    void ServeAgentType(std::int32_t agentType) override;
    void AskPassword() override;
    MaintenanceStep LogOn(bool degraded) override;
    void EndDegradedIdentification() override;
    void EndDegradedSession() override;
    void ArmInactivity(std::uint32_t milliseconds) override;
    void DisarmInactivity() override;
    MaintenanceStep AfterPause(std::chrono::milliseconds pause, std::function<MaintenanceStep()> then) override;

private:
    CMaintenanceAutomaton& m_automaton;
};
