#pragma once
// The recycler replenishment's ports on the rest of the maintenance automaton:
// its screens, the change module's alarms, the receipt and report of its end,
// the state and the agent's timer.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/recyclers/RecyclerReplenishment.h"

class CMaintenanceAutomaton::RecyclerReplenishmentLinks final : public IReplenishmentScreens,
                                                                public IReplenishmentAlarms,
                                                                public IReplenishmentReceipt,
                                                                public IReplenishmentHost {
public:
    explicit RecyclerReplenishmentLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendGrid(const MMIMaintGridMsg& grid) override;
    void ShowError(int function) override;
    void ShowManagementMenu() override;

    bool Active(std::int16_t alarm) override;
    void Raise(std::int16_t alarm) override;

    void ReportAndPrint(const CKIVEvent& report) override;

    int State() override;
    void Enter(int state) override;
    void Settle(int state) override;
    void RelaunchAgentTimer(int function) override;
    bool AgentPowerCut() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
