#pragma once
// The rights load's ports on the rest of the maintenance automaton: the
// agent's session, the user-interface program and the password timer.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/identification/AgentRightsLoad.h"

class CMaintenanceAutomaton::AgentRightsLoadLinks final : public IRightsLoadSession,
                                                          public IRightsLoadScreens,
                                                          public IPasswordTimer {
public:
    explicit AgentRightsLoadLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    bool IsDegradedIdentification() override;
    std::int32_t DegradedAgentId() override;

    std::string TemporaryName() override;
    bool NameFits(const std::string& file) override;
    bool SendRights(const std::string& file, std::span<const std::int32_t> timeouts) override;
    void ShowOutOfService() override;
    void ShowIdentification(const char* identifier) override;

    void ArmPasswordTimer() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
