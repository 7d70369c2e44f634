// The change module's coin recyclers during an intervention: the
// replenishment unit (77 to 81) made with its ports and handed its entries and
// answers; the change module's and the replenishment's routes, and the disk
// adjustment's handler.
#include <cstring>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/recyclers/RecyclerReplenishmentLinks.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/IRecyclerScreens.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/IChangeModuleCash.h"
#include "Services/cash/IMaintenanceBoxCash.h"
#include "Services/cash/IMaintenanceCash.h"

// The states each unit answers are listed in the unit's own static table, so a screen is added
// there and not here.
void CMaintenanceAutomaton::SetRecyclerScreenHandlers() {
    Route(m_changeModule, ChangeModule::ScreenRoutes());
    Route(m_replenishment, RecyclerReplenishment::ScreenRoutes());
}

// The replenishment.

void CMaintenanceAutomaton::MakeRecyclerReplenishment() {
    // As with the change module, the unit is dropped before the links its ports point to are
    // replaced.
    m_replenishment.reset();
    m_replenishmentLinks = std::make_unique<RecyclerReplenishmentLinks>(*this);
    RecyclerReplenishmentPorts ports;
    ports.cashService = m_n.cash != nullptr;
    ports.changeModule = m_peers.changeModule;
    ports.counters = m_n.maintenanceCounter;
    // The links answer for screens, alarms, receipt and host, and so must live as long as the
    // unit. The recycler screens bypass them: that port is the peer itself.
    ports.screens = m_replenishmentLinks.get();
    ports.recyclerScreens = m_peers.recyclerScreens;
    ports.alarms = m_replenishmentLinks.get();
    ports.receipt = m_replenishmentLinks.get();
    ports.host = m_replenishmentLinks.get();
    ports.trace = m_pTrace;
    m_replenishment = std::make_unique<RecyclerReplenishment>(ports);
}

void CMaintenanceAutomaton::RecyclerReplenishmentLinks::SendGrid(const MMIMaintGridMsg& grid) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->SendMaintGridMsg(&grid);
}

void CMaintenanceAutomaton::RecyclerReplenishmentLinks::ShowError(int function) {
    (void)m_automaton.DisplayErrorMsg(function, 0);
}

void CMaintenanceAutomaton::RecyclerReplenishmentLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

// The unit gives only the alarm's number; the component is fixed here, and Raise uses the same
// one, so both speak of the same alarm.
bool CMaintenanceAutomaton::RecyclerReplenishmentLinks::Active(std::int16_t alarm) {
    return m_automaton.IsAlarmActive(RORORODUZ_COMP, alarm);
}

void CMaintenanceAutomaton::RecyclerReplenishmentLinks::Raise(std::int16_t alarm) {
    // Without an alarm manager the request is dropped and the unit is not told.
    if (m_automaton.m_n.alarmManager != nullptr)
        (void)m_automaton.m_n.alarmManager->SignalAlarm(RORORODUZ_COMP, alarm, 1);
}

// Hands the report to the bridge, then to the receipt's actions, and only then builds and prints,
// since a kind of -1 takes its code from the first action. The bridge and the actions are each
// optional; the last two calls are made in either case and cope with a missing printer or missing
// actions themselves.
void CMaintenanceAutomaton::RecyclerReplenishmentLinks::ReportAndPrint(const CKIVEvent& report) {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->GetFromTag(report);
    if (m_automaton.m_receiptActions) (void)m_automaton.m_receiptActions->AddRecyclerReplenishmentAction(report);
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

int CMaintenanceAutomaton::RecyclerReplenishmentLinks::State() { return m_automaton.m_state; }

void CMaintenanceAutomaton::RecyclerReplenishmentLinks::Enter(int state) { m_automaton.m_state = state; }

// Sets the current and the next state together, where Enter leaves the next one untouched.
void CMaintenanceAutomaton::RecyclerReplenishmentLinks::Settle(int state) {
    m_automaton.m_state = m_automaton.m_nextState = state;
}

void CMaintenanceAutomaton::RecyclerReplenishmentLinks::RelaunchAgentTimer(int function) {
    m_automaton.RelaunchTimer(function);
}

bool CMaintenanceAutomaton::RecyclerReplenishmentLinks::AgentPowerCut() { return m_automaton.AgentPowerCut(); }

// As for the failure entry below, AUTOMATON_OK is also the answer when no unit exists and nothing
// was begun.
int CMaintenanceAutomaton::BeginRecyclerReplenishment() {
    if (m_replenishment != nullptr) m_replenishment->Begin();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginRecyclerReplenishmentError() {
    if (m_replenishment != nullptr) m_replenishment->BeginFailure();
    return AUTOMATON_OK;
}

// Without a unit the answer is 7 and not AUTOMATON_OK, unlike the entries that begin a
// replenishment.
int CMaintenanceAutomaton::EndRecyclerReplenishment() {
    return m_replenishment != nullptr ? m_replenishment->Stop() : 7;
}

// The unit only decides the step; Follow applies it to the automaton and gives the result. Without
// a unit the event is ignored and counts as handled.
int CMaintenanceAutomaton::TreatAllRororoduzEvtDuringRecyclerReplenishment(const CKIVEvent& event) {
    return m_replenishment != nullptr ? Follow(m_replenishment->OnCashEvent(event)) : AUTOMATON_OK;
}

// Returns a reference, so the empty table has to be static to outlive the call. A caller should
// not keep the reference across MakeRecyclerReplenishment, which destroys the unit it came from.
const RecyclerTable& CMaintenanceAutomaton::Recyclers() const {
    static const RecyclerTable none{};
    return m_replenishment != nullptr ? m_replenishment->Table() : none;
}

// Speaks for the replenishment alone, and reads as not aborted when there is no unit.
bool CMaintenanceAutomaton::IsTestAbortedByAgent() const {
    return m_replenishment != nullptr && m_replenishment->StoppedByAgent();
}
