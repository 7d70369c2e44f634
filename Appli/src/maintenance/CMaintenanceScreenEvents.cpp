// The screen-event handler of the maintenance automaton: what it reads from
// an event of the user-interface bridge, the prologue, the table of the
// states' handlers, the agent's inactivity timer and the logon report.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/LogEventRecords.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"

namespace {

// Leads events of the user-interface bridge to the handler of the current maintenance state.
// BuildMMIStateTable fills m_mmiStateHandlers, indexed by state number, and TreatAllMMIAll parses
// an event, looks up the entry of m_state and calls the one handler it holds. The table has to be
// built before events arrive, since a state without a handler only leaves a trace. The same timer
// number is used to arm and disarm the agent's inactivity timer.
constexpr std::uint16_t kPassiveTimer = 23;
constexpr std::int32_t kLogonRecord = 4;

}  // namespace

// The table is emptied first, so a rebuild keeps no old handler. A setter replaces the whole
// entry, so when two groups name the same state the later call wins.
void CMaintenanceAutomaton::BuildMMIStateTable() {
    m_mmiStateHandlers.fill({});
    Route(m_logon, AgentLogon::ScreenRoutes());
    SetMMIStateHandler(STATE_MAINTENANCE_MENU_SELECTION, &CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection);
    SetHistoryScreenHandlers();
    SetCashTestScreenHandlers();
    SetDeviceTestScreenHandlers();
    SetPeripheralScreenHandlers();
    SetMenuScreenHandlers();
    SetDeviceCommandScreenHandlers();
    SetResetScreenHandlers();
    SetBoxScreenHandlers();
    SetRecyclerScreenHandlers();
    SetCashScreenHandlers();
    SetContainerScreenHandlers();
    SetSystemControlScreenHandlers();
}

// A state outside 0 to kMaintenanceStateCount - 1 is ignored without a trace. Writing a complete
// entry clears the other two handler kinds, so one entry never holds two.
void CMaintenanceAutomaton::SetMMIStateHandler(int state, MMIStateHandler handler) {
    if (state >= 0 && state < kMaintenanceStateCount)
        m_mmiStateHandlers[static_cast<std::size_t>(state)] = MMIStateEntry{handler, nullptr, {}, ScreenInput::kParsed};
}

void CMaintenanceAutomaton::SetMMIStateHandler(int state, ScreenHandler handler) {
    if (state >= 0 && state < kMaintenanceStateCount)
        m_mmiStateHandlers[static_cast<std::size_t>(state)] = MMIStateEntry{nullptr, handler, {}, ScreenInput::kParsed};
}

bool CMaintenanceAutomaton::HasMMIStateHandler(int state) const {
    if (state < 0 || state >= kMaintenanceStateCount) return false;
    const MMIStateEntry& entry = m_mmiStateHandlers[static_cast<std::size_t>(state)];
    return entry.withoutScreen != nullptr || entry.withScreen != nullptr || entry.routed != nullptr;
}

void CMaintenanceAutomaton::SetRoutedHandler(EMaintenanceState state, ScreenInput input, RoutedHandler handler) {
    if (state >= 0 && state < kMaintenanceStateCount)
        m_mmiStateHandlers[static_cast<std::size_t>(state)] =
            MMIStateEntry{nullptr, nullptr, std::move(handler), input};
}

int CMaintenanceAutomaton::TreatAllMMIAll(const CKIVEvent& event) {
    const MMIScreenEvent screen = ParseScreenEvent(event, m_state);
    // Kept before the handler look-up, so a change of language counts even in a state that handles
    // no screen event.
    if (screen.code == E_CHANGE_LANGAGE) m_selectedLanguage = screen.record.language;
    if (!HasMMIStateHandler(m_state)) {
        Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - (cf arg) cannot handle MMI event - %d", m_state));
        return AUTOMATON_OK;
    }
    const MMIStateEntry& entry = m_mmiStateHandlers[static_cast<std::size_t>(m_state)];
    // The entry holds one handler kind, and the last return relies on HasMMIStateHandler having
    // found one. Routed handlers that want keyed text get the event read again by NewScreenKeys
    // instead of the parsed screen.
    if (entry.routed != nullptr) {
        const ScreenAnswer answer =
            entry.routed(event, entry.input == ScreenInput::kKeyedText ? NewScreenKeys(event, screen) : screen);
        // A step that moves is followed and its result returned; otherwise the handler's own
        // result goes back.
        return answer.step.Moves() ? Follow(answer.step) : answer.result;
    }
    if (entry.withScreen != nullptr) return (this->*entry.withScreen)(event, screen);
    return (this->*entry.withoutScreen)(event);
}

void CMaintenanceAutomaton::ArmPassiveTimer(std::uint32_t milliseconds) {
    if (m_pApplication != nullptr)
        (void)m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kPassiveTimer).Arm(milliseconds);
}

void CMaintenanceAutomaton::DisarmPassiveTimer() {
    if (m_pApplication != nullptr)
        (void)m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kPassiveTimer).Disarm();
}

void CMaintenanceAutomaton::SendLogonReport(std::int32_t value) {
    if (m_n.centralProxy == nullptr) return;
    // The record is owned here and freed on return; the proxy only receives its raw pointer.
    auto record = std::make_unique<RStatusEvent>();
    record->tagIndex = kLogonRecord;
    record->value = value;
    (void)m_n.centralProxy->setStatusChangeEvent(kLogonRecord, record.get());
}

// The logged-on agent's receipt starts empty.
void CMaintenanceAutomaton::StartMaintenanceReceipt() {
    if (m_pMaintenanceReceiptPrinter) m_pMaintenanceReceiptPrinter->Reset();
}
