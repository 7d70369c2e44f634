#pragma once
// The change module unit's ports on the rest of the maintenance automaton: its
// screens, the door's alarm and timer, the counting receipt, the state and the
// agent's timer.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/recyclers/ChangeModule.h"

class CMaintenanceAutomaton::ChangeModuleLinks final : public IChangeModuleScreens,
                                                       public IChangeModuleDoor,
                                                       public ICountingReceipt,
                                                       public IChangeModuleHost {
public:
    explicit ChangeModuleLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void ShowCountingWait(bool refused) override;
    void ShowCountingFailed() override;
    void SendGrid(const MMIMaintGridMsg& grid) override;
    void ShowDoor(bool open) override;
    void AnswerDoorCommand(std::int32_t result) override;
    void ShowDoorReport(int step, bool success) override;
    void ShowDoorTimedOut() override;
    void ShowTestMenu() override;
    void ShowManagementMenu() override;

    bool Open() override;
    void ArmLockTimer() override;
    void DisarmLockTimer() override;

    void Print(const CKIVEvent& report) override;

    int State() override;
    void Enter(int state) override;
    void Settle(int state) override;
    void RelaunchAgentTimer(int function) override;

private:
    CAutomatonTimer* LockTimer();

    CMaintenanceAutomaton& m_automaton;
};
