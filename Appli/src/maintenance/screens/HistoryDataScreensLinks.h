#pragma once
// The history screens' ports on the rest of the maintenance automaton: the
// history receipts, the state, the agent's timer and the screen events.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/screens/HistoryDataScreens.h"

class CMaintenanceAutomaton::HistoryDataScreensLinks final : public IHistoryReceipts, public IHistoryScreensHost {
public:
    explicit HistoryDataScreensLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    bool Allowed(HistoryReceipt kind) override;
    void Add(HistoryReceipt kind, const CKIVEvent& request) override;
    void BuildAndPrint() override;
    void PrintPrepared() override;

    int State() override;
    void Enter(int state) override;
    void RelaunchAgentTimer(int function) override;
    void PostScreenEvent(std::int16_t code) override;
    void PostPrintRequest(const PrintRequest& request) override;
    std::int32_t Language() override;
    void ShowOperationDataMenu() override;
    void ShowTestMenu() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
