/*
 * Connects the software versions' screen to the maintenance automaton. MakeSoftwareVersions builds
 * the links and then the unit that uses them as its screens, versions and timer; BeginSWVersion
 * enters the state and turns the unit's step into the automaton's return code. The unit's calls
 * come back through the links to the menus, the timer, the user interface and the version source,
 * which may be set later.
 */
#include "Appli/src/maintenance/systemcontrol/SoftwareVersionLinks.h"

#include <memory>

#include "Appli/src/automaton/ISubAutomaton.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/MMICodes.h"

// The unit keeps plain pointers to the links, so they have to live as long as it is used. New
// links start without a version source; after a repeated call SetVersionSource has to be called
// again.
void CMaintenanceAutomaton::MakeSoftwareVersions() {
    m_softwareVersionLinks = std::make_unique<SoftwareVersionLinks>(*this);
    SoftwareVersionPorts ports;
    ports.screens = m_softwareVersionLinks.get();
    ports.versions = m_softwareVersionLinks.get();
    ports.timer = m_softwareVersionLinks.get();
    ports.trace = m_pTrace;
    m_softwareVersions = std::make_unique<SoftwareVersions>(ports);
}

// Needs MakeSoftwareVersions first, as the links are used without a test. Null is accepted and
// makes GetVersionMap fail.
void CMaintenanceAutomaton::SetVersionSource(IMaintenanceVersions* versions) {
    m_softwareVersionLinks->SetSource(versions);
}

// The state is set before the unit runs. m_nextState is written only when the step moves, and goes
// with AUTOMATON_NEXT_STATE.
int CMaintenanceAutomaton::BeginSWVersion() {
    m_state = STATE_MAINTENANCE_SW_VERSION;
    const MaintenanceStep step = m_softwareVersions->Begin();
    if (!step.Moves()) return AUTOMATON_OK;
    m_nextState = step.next;
    return AUTOMATON_NEXT_STATE;
}

std::string CMaintenanceAutomaton::SoftwareVersionLinks::TemporaryName() { return MaintenanceTemporaryName("TO_MMI_"); }

// Tries the name on a throwaway message with the same PutText that SendVersionList uses, so both
// agree on what fits.
bool CMaintenanceAutomaton::SoftwareVersionLinks::NameFits(const std::string& file) {
    auto message = std::make_unique<MMIMaintMsg>();
    return maintmsg::PutText(*message, file);
}

void CMaintenanceAutomaton::SoftwareVersionLinks::SendVersionList(const std::string& file) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = E_SW_VERSION_LIST;
    maintmsg::PutInt(*message, maintmsg::kFunction, SoftwareVersions::kVersionsFunction);
    // A name that does not fit stops the command here, so no list command leaves without its file.
    if (!maintmsg::PutText(*message, file)) return;
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->SendMaintMsg(message.get());
}

void CMaintenanceAutomaton::SoftwareVersionLinks::ShowOperationDataMenu() {
    (void)m_automaton.ShowMaintenanceOperationDataMenu();
}

void CMaintenanceAutomaton::SoftwareVersionLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

int CMaintenanceAutomaton::SoftwareVersionLinks::GetVersionMap(VersionMap& out, bool useSecondLabel) {
    // The versions port itself is not null, so a missing source shows up as this failure code.
    return m_source != nullptr ? m_source->GetVersionMap(out, useSecondLabel) : AUTOMATON_FAILED;
}

void CMaintenanceAutomaton::SoftwareVersionLinks::Relaunch(int function) { m_automaton.RelaunchTimer(function); }
