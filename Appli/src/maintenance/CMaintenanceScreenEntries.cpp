// The entries of the touch-screen test, the OS access, the event history, the
// box-state print, the card receiver's detail and the cash-management menu
// (states 56, 11, 92, 93, 99, 100).
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceHistories.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"

namespace {

// Enters one maintenance screen per method: it sets m_state, has the screen filled and returns
// AUTOMATON_OK, so no further state entry is asked for. Display results are dropped and a null
// component is skipped, so the state is entered even when nothing could be shown. Except for the
// OS access, the entries also restart the timer with the function number of their screen.
constexpr int kEventHistoryFunction = 25;
constexpr int kBoxStatePrintCommand = 172;
constexpr int kBoxStatePrintFunction = 93;
constexpr int kCscReceiverFunction = 96;
constexpr int kCashManagementFunction = 230;
constexpr std::int16_t kPrinterAlarm = 5;
// Must equal the number of cells the loop in BeginEventHistory adds for one event.
constexpr std::size_t kEventItems = 5;

}  // namespace

int CMaintenanceAutomaton::BeginOsAccess() {
    m_state = STATE_MAINTENANCE_OS_ACCESS;
    // The state stays set when there is no m_agentExits, and no timer is restarted here.
    if (m_agentExits != nullptr) m_agentExits->BeginOsAccess();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginEventHistory() {
    Line(CTrace::kDebug,
         "Begin of CMaintenanceAutomaton::BeginEventHistory - new state = STATE_MAINTENANCE_EVENT_HISTORY");
    m_state = STATE_MAINTENANCE_EVENT_HISTORY;
    std::vector<EventHistoryRecord> records;
    (m_pHistories != nullptr ? *m_pHistories : m_keptHistories).GetEvents(records);
    MaintenanceGrid grid(kEventHistoryFunction);
    std::int32_t number = 0;
    for (const EventHistoryRecord& record : records) {
        // Room is checked for a whole row before its first cell, so an event is never cut in the
        // middle; the events that no longer fit are left out.
        if (!grid.Fits(kEventItems)) break;
        grid.AddNumber(++number);
        grid.AddNumber(record.eventKind);
        grid.AddDate(record.eventTime);
        grid.AddNumber(record.agentId);
        grid.AddNumber(record.boxSerialNumber);
    }
    IMaintenanceMmi* const screens = Screens();
    if (screens != nullptr) (void)screens->SendMaintGridMsg(&grid.Record());
    RelaunchTimer(kEventHistoryFunction);
    if (screens != nullptr) (void)screens->DisplayEventHistory(grid.Record());
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginEventHistory");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginBoxStatePrint() {
    Line(CTrace::kDebug,
         "Begin of CMaintenanceAutomaton::BeginBoxStatePrint - new state = STATE_MAINTENANCE_BOX_STATE_PRINT");
    // A flag left over from a device test would make later time-outs believe that a test is still
    // running.
    SetDeviceTestRunning(false);
    m_state = STATE_MAINTENANCE_BOX_STATE_PRINT;
    SAlarmRecord alarm{};
    // The record starts zeroed, and zero means no alarm, so a failed read must be told apart from
    // a quiet printer.
    const bool readable =
        m_n.alarmManager != nullptr && m_n.alarmManager->GetAlarmState(RECEIPT_COMP, kPrinterAlarm, alarm) == 0;
    // A successful read with value 0 gives 1; a raised alarm, a failed read or no alarm manager
    // gives 0.
    const std::int32_t printerReady = readable && alarm.value == 0 ? 1 : 0;
    (void)SendTestCommand(kBoxStatePrintCommand, kBoxStatePrintFunction, printerReady);
    RelaunchTimer(kBoxStatePrintFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginBoxStatePrint");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCscReceiverManagement() {
    Line(CTrace::kDebug,
         "Begin of CMaintenanceAutomaton::BeginCscReceiverManagement - new state = "
         "STATE_MAINTENANCE_PERIPH_STATE_DETAIL");
    m_state = STATE_MAINTENANCE_PERIPH_STATE_DETAIL;
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayCscReceiverState();
    RelaunchTimer(kCscReceiverFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginCscReceiverManagement");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCashMangement() {
    Line(CTrace::kDebug,
         "Begin of CMaintenanceAutomaton::BeginCashMangement - new state = STATE_MAINTENANCE_CASH_MANAGEMENT");
    m_state = STATE_MAINTENANCE_CASH_MANAGEMENT;
    (void)ShowMaintenanceKivManagementSubMenu();
    RelaunchTimer(kCashManagementFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginCashMangement");
    return AUTOMATON_OK;
}
