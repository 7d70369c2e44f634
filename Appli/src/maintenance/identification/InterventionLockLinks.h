#pragma once
// The intervention locks' ports on the rest of the maintenance automaton: the
// cash service's boxes, door and maintenance mode, the served agent's rights
// and the token action screen's flag.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/identification/InterventionLocks.h"

class CMaintenanceAutomaton::InterventionLockLinks final : public IInterventionCash, public IInterventionHost {
public:
    explicit InterventionLockLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void AcceptBoxExtraction(int box) override;
    void DenyBoxExtraction(int box) override;
    bool IsBnaAvailable() override;
    void AcceptDoorOpening() override;
    void DenyDoorOpening() override;
    void SetMaintenanceMode(bool on) override;
    void SuperviseHoppers(bool on) override;
    void ClearHopperMap() override;

    bool Grants(int function, bool secondRight) override;
    bool TokenActionsOpened() override;
    void ForgetTokenActions() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
