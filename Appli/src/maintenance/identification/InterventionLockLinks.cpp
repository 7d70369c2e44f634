/*
 * Builds the intervention locks and carries out what they ask on the cash service, the agent's
 * rights and the token screen's flag. The presence of the cash service is decided once, in
 * MakeInterventionLocks, and the cash methods rely on it from then on. Rights and flag are read
 * from the automaton at each call.
 */
#include "Appli/src/maintenance/identification/InterventionLockLinks.h"

#include "Services/cash/IApplicationCash.h"

namespace {
// The same index 0 that LogOnAgent opens on a degraded log-on.
constexpr std::uint32_t kInterventionDoor = 0;
}  // namespace

void CMaintenanceAutomaton::MakeInterventionLocks() {
    // The old locks are destroyed before the links object they point to is replaced.
    m_interventionLocks.reset();
    m_interventionLockLinks = std::make_unique<InterventionLockLinks>(*this);
    InterventionLockPorts ports;
    // A null port stands for a missing cash service. The cash methods below therefore use m_n.cash
    // untested, and it must stay set as long as these locks are in use.
    ports.cash = m_n.cash != nullptr ? m_interventionLockLinks.get() : nullptr;
    // The two dispensers are handed over directly, without a links method between, and may be
    // null.
    ports.cardDispenser = m_n.cscDispenser;
    ports.tokenDispenser = m_n.cstDispenser;
    ports.host = m_interventionLockLinks.get();
    ports.trace = m_pTrace;
    m_interventionLocks = std::make_unique<InterventionLocks>(ports);
}

void CMaintenanceAutomaton::InterventionLockLinks::AcceptBoxExtraction(int box) {
    (void)m_automaton.m_n.cash->Hopper_AcceptExtraction(box);
}

void CMaintenanceAutomaton::InterventionLockLinks::DenyBoxExtraction(int box) {
    (void)m_automaton.m_n.cash->Hopper_DenyExtraction(box);
}

bool CMaintenanceAutomaton::InterventionLockLinks::IsBnaAvailable() { return m_automaton.m_n.cash->IsBnaAvailable(); }

void CMaintenanceAutomaton::InterventionLockLinks::AcceptDoorOpening() {
    (void)m_automaton.m_n.cash->BoxSecuAcceptOpening(kInterventionDoor);
}

void CMaintenanceAutomaton::InterventionLockLinks::DenyDoorOpening() {
    (void)m_automaton.m_n.cash->BoxSecuDenyOpening(kInterventionDoor);
}

void CMaintenanceAutomaton::InterventionLockLinks::SetMaintenanceMode(bool on) {
    (void)m_automaton.m_n.cash->SetMaintenanceMode(on);
}

void CMaintenanceAutomaton::InterventionLockLinks::SuperviseHoppers(bool on) {
    (void)m_automaton.m_n.cash->SuperviseHoppers(on);
}

void CMaintenanceAutomaton::InterventionLockLinks::ClearHopperMap() { m_automaton.m_n.cash->ClearHopperMap(); }

// Judged for the agent type served at the time of the call, so a change of agent needs no
// rebuilding of the locks.
bool CMaintenanceAutomaton::InterventionLockLinks::Grants(int function, bool secondRight) {
    return m_automaton.m_rights.Grants(m_automaton.m_agent.Type(), function, secondRight);
}

bool CMaintenanceAutomaton::InterventionLockLinks::TokenActionsOpened() {
    return m_automaton.m_devices.InTokenActions();
}

// The flag is kept in the automaton's devices, so clearing it here also changes what
// TokenActionsOpened returns next.
void CMaintenanceAutomaton::InterventionLockLinks::ForgetTokenActions() {
    m_automaton.m_devices.SetInTokenActions(false);
}
