#pragma once
// The software versions' ports on the rest of the maintenance automaton: the
// list's command and the classic menus, the agent's timer, and the version
// store the application sets (none until then).
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceVersions.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SoftwareVersions.h"

class CMaintenanceAutomaton::SoftwareVersionLinks final : public ISoftwareVersionScreens,
                                                          public IMaintenanceVersions,
                                                          public IAgentTimer {
public:
    explicit SoftwareVersionLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SetSource(IMaintenanceVersions* versions) { m_source = versions; }

    std::string TemporaryName() override;
    bool NameFits(const std::string& file) override;
    void SendVersionList(const std::string& file) override;
    void ShowOperationDataMenu() override;
    void ShowManagementMenu() override;

    int GetVersionMap(VersionMap& out, bool useSecondLabel) override;

    void Relaunch(int function) override;

private:
    CMaintenanceAutomaton& m_automaton;
    IMaintenanceVersions* m_source = nullptr;
};
