/*
 * Runs the maintenance screens for the operating mode, the selection mode and the pre-sales of
 * tokens. No mode is stored here: going in or out of service is expressed by clearing or raising
 * alarms, and the selection and pre-sales flags belong to the machine port. Begin methods prepare
 * a mode and relaunch the agent timer, while the event handlers name the next state. Selection
 * comes before pre-sales, because the start of pre-sales is accepted only while the machine
 * reports selection mode. Null ports are tolerated, each with its own fallback.
 */
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"

#include <algorithm>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr std::int32_t kChangeModeCommand = 112;
constexpr std::int16_t kModeChangeAlarm = 13;
constexpr std::int16_t kApplicationModeAlarm = 45;
constexpr std::int16_t kInService = 1;
constexpr std::int16_t kModeManagerOutOfService = 13;
// Includes kModeManagerOutOfService (13), so a return to service also clears the alarm that going
// out of service raised.
constexpr std::int16_t kModeManagerAlarms[] = {14, 13, 12};
// The same number as kApplicationModeAlarm, on the same component: the alarm that makes
// BeginChangeMode offer 0 is the one a return to service clears.
constexpr std::int16_t kEndOfBusinessDayAlarm = 45;
constexpr std::int16_t kTokenDispenserAlarms[] = {1, 2, 20, 21};
constexpr std::int32_t kSelectionModeCommand = 196;
constexpr int kSelectionModeScreen = 10;
constexpr int kPreSalesGridFunction = 9;
constexpr std::int32_t kMaxTokensShown = 999;

}  // namespace

// The handlers are bound to their states by a static table, which outlives the returned span.
std::span<const ScreenRoute<OperatingModes>> OperatingModes::ScreenRoutes() {
    static constexpr ScreenRoute<OperatingModes> kRoutes[] = {
        {STATE_MAINTENANCE_CHANGE_MODE, &OperatingModes::OnChangeModeScreen},
        {STATE_MAINTENANCE_SELECTION_MODE, &OperatingModes::OnSelectionScreen},
        {STATE_MAINTENANCE_PRESALES_MODE, &OperatingModes::OnPreSalesScreen},
    };
    return kRoutes;
}

void OperatingModes::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void OperatingModes::RelaunchTimer(int function) {
    if (m_ports.timer != nullptr) m_ports.timer->Relaunch(function);
}

// Only a value of exactly 1 counts as active. An alarm without a value, or no alarm manager at
// all, counts as inactive.
bool OperatingModes::AlarmActive(std::int16_t component, std::int16_t alarm) {
    if (m_ports.alarms == nullptr) return false;
    const std::optional<std::int32_t> value = m_ports.alarms->Value(component, alarm);
    return value && *value == 1;
}

// One alarm of the list is enough, and here any value other than 0 counts, unlike in AlarmActive.
// Without an alarm manager the answer is false, so a caller that needs a working manager must test
// for it, as OnSelectionScreen does.
bool OperatingModes::TokenDispenserAlarmed() {
    if (m_ports.alarms == nullptr) return false;
    return std::any_of(std::begin(kTokenDispenserAlarms), std::end(kTokenDispenserAlarms), [this](std::int16_t alarm) {
        const std::optional<std::int32_t> value = m_ports.alarms->Value(CST_DISPENSER_COMP, alarm);
        return value && *value != 0;
    });
}

// ----------------------------------------------------------------- operating mode

void OperatingModes::BeginChangeMode() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginChangeMode - new state = STATE_MAINTENANCE_CHANGE_MODE");
    const bool refused =
        AlarmActive(MODEMNGR_COMP, kModeChangeAlarm) || AlarmActive(APPLICATION_COMP, kApplicationModeAlarm);
    // Either alarm alone brings the offer down to 0. The mode command and the screen below get the
    // same value, so they cannot disagree.
    const int offered = refused ? 0 : 1;
    if (m_ports.screens != nullptr) {
        m_ports.screens->SendModeCommand(kChangeModeCommand, kChangeModeFunction, {offered});
        m_ports.screens->ShowChangeMode(offered);
    }
    RelaunchTimer(kChangeModeFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginChangeMode");
}

void OperatingModes::ApplyNewState(std::int32_t operatingState) {
    IModeAlarms* const alarms = m_ports.alarms;
    if (alarms == nullptr) return;
    // Every state other than 1 is taken as out of service, not just 0. This path raises one alarm
    // and leaves the end-of-day alarm alone.
    if (operatingState != kInService) {
        alarms->Signal(MODEMNGR_COMP, kModeManagerOutOfService, 1);
        return;
    }
    for (const std::int16_t alarm : kModeManagerAlarms) alarms->Signal(MODEMNGR_COMP, alarm, 0);
    // Read first so that the alarm is signalled only when it is set; one that has no value is
    // treated as already clear.
    const std::optional<std::int32_t> endOfDay = alarms->Value(APPLICATION_COMP, kEndOfBusinessDayAlarm);
    if (!endOfDay || *endOfDay == 0) {
        Line(CTrace::kInfo, "STATE_MAINTENANCE_CHANGE_MODE() - ALARM_END_OF_BUSSINESS_DAY already be clear");
        return;
    }
    alarms->Signal(APPLICATION_COMP, kEndOfBusinessDayAlarm, 0);
    Line(CTrace::kInfo, "STATE_MAINTENANCE_CHANGE_MODE() - ALARM_END_OF_BUSSINESS_DAY clearing");
}

MaintenanceStep OperatingModes::OnChangeModeScreen(const MMIScreenEvent& screen) {
    if (screen.code == E_NEW_STATE) {
        // The right is checked before any alarm changes. A missing host refuses, and the agent
        // stays on the screen.
        if (m_ports.host == nullptr || !m_ports.host->Granted(kChangeModeFunction, "STATE_MAINTENANCE_CHANGE_MODE"))
            return MaintenanceStep::Stay();
        ApplyNewState(screen.record.operatingState);
        return MaintenanceStep::To(STATE_MAINTENANCE_MODE_MANAGER_MENU);
    }
    if (screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
        const int typed = KeyedNumber(screen.typed);
        // Key 1 posts state 1 and key 2 posts state 0; other numbers are ignored. Nothing is
        // applied in this branch: the alarms change only under E_NEW_STATE, behind its check of
        // the right.
        if ((typed == 1 || typed == 2) && m_ports.screens != nullptr) m_ports.screens->PostNewState(typed == 1 ? 1 : 0);
        return MaintenanceStep::Stay();
    }
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo,
             AutomatonText("KeyBoard Key IN [%s] - %d", screen.typed.c_str(), static_cast<int>(screen.code)));
        return MaintenanceStep::To(STATE_MAINTENANCE_MODE_MANAGER_MENU);
    }
    if (screen.code == E_KIV_MANAGEMENT) {
        if (m_ports.host != nullptr) m_ports.host->ShowManagementMenu();
        return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
    }
    Line(CTrace::kError,
         AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_CHANGE_MODE. Unknown evtUserType (cf arg) - %d",
                       static_cast<int>(screen.code)));
    return MaintenanceStep::Stay();
}

// ----------------------------------------------------------------- selection and pre-sales modes

MaintenanceStep OperatingModes::BeginSelection() {
    IModeMachine* const machine = m_ports.machine;
    // Set before the power cut is looked at, so the flag is on even when the step leads to the
    // power-cut state. OnSelectionScreen relies on it to let pre-sales start.
    if (machine != nullptr) machine->SetSelectionMode(true);
    Line(CTrace::kDebug, "BeginMaintenanceSelectionMode - START");
    MaintenanceStep step = MaintenanceStep::Stay();
    // On a power cut the selection screen is not shown and the timer is not relaunched; the step
    // alone leads away.
    if (machine != nullptr && machine->AgentPowerCut()) {
        Line(CTrace::kDebug, "BeginMaintenanceSelectionMode - State change : STATE_MAINTENANCE_AGENT_POWER_CUT");
        step = MaintenanceStep::To(STATE_MAINTENANCE_AGENT_POWER_CUT);
    } else {
        ShowSelection();
        // ShowSelection has already relaunched the timer with its own function. This call follows
        // it, so on entry the last function given to the timer is 0.
        RelaunchTimer(0);
        Line(CTrace::kDebug, "BeginMaintenanceSelectionMode - State change : STATE_MAINTENANCE_SELECTION_MODE");
    }
    // Done on both paths, so a power cut does not skip the ejection.
    if (machine != nullptr) machine->EjectToken();
    Line(CTrace::kDebug, AutomatonText("BeginMaintenanceSelectionMode - END - %d", step.Moves() ? 77 : 0));
    return step;
}

void OperatingModes::ShowSelection() {
    RelaunchTimer(kSelectionFunction);
    if (m_ports.screens != nullptr) m_ports.screens->SendModeCommand(kSelectionModeCommand, kSelectionModeScreen, {});
}

OperatingModes::Entry OperatingModes::BeginPreSales() {
    Line(CTrace::kDebug, "BeginMaintenancePreSalesMode - START");
    // Checked before anything is shown or set: a refusal leaves the machine's pre-sales flag as it
    // was and tells the caller through the returned Entry.
    if (TokenDispenserAlarmed()) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowPreSalesRefused();
        Line(CTrace::kDebug, "BeginMaintenancePreSalesMode - END");
        return Entry::kRefused;
    }
    ShowPreSales();
    RelaunchTimer(kSelectionFunction);
    Line(CTrace::kDebug, "BeginMaintenancePreSalesMode - State change : STATE_MAINTENANCE_PRESALES_MODE");
    // The flag is set only once the grid has been sent, and never for a refused entry.
    if (m_ports.machine != nullptr) m_ports.machine->SetPreSalesMode(true);
    Line(CTrace::kDebug, "BeginMaintenancePreSalesMode - END");
    return Entry::kShown;
}

// Builds the grid as a flat run of numbers: a first pair of 1 and the available count, then a pair
// of 1 and the token for each saleable token. With 40 tokens available and saleable tokens 7 and
// 9, the numbers are 1, 40, 1, 7, 1, 9. The count is capped at 999, so containers giving 600 and
// 500 show 999 and not 1100. Without a machine the grid still goes out, with 0 available and no
// token rows.
void OperatingModes::ShowPreSales() {
    IModeMachine* const machine = m_ports.machine;
    // The tokens both containers can give, each less the empty threshold, never below 0.
    const std::int32_t available =
        machine != nullptr
            ? std::min<std::int32_t>(machine->TokensAvailable(1) + machine->TokensAvailable(2), kMaxTokensShown)
            : 0;
    MaintenanceGrid grid(kPreSalesGridFunction, kPreSalesGridCommand);
    grid.AddNumber(1);
    grid.AddNumber(available);
    const std::vector<std::int32_t> tokens =
        machine != nullptr ? machine->SaleableTokens() : std::vector<std::int32_t>{};
    // As many tokens as the grid holds, whole rows only.
    for (const std::int32_t token : tokens) {
        // Room for both numbers is asked for before the first is added; otherwise a full grid
        // could end on a 1 without its token. The tokens after that point are left out, so the
        // order of SaleableTokens decides which ones are shown.
        if (!grid.Fits(2)) break;
        grid.AddNumber(1);
        grid.AddNumber(token);
    }
    Line(CTrace::kDebug, "AskMMIToDisplayPreSalesMode - START");
    RelaunchTimer(kSelectionFunction);
    if (m_ports.screens != nullptr) m_ports.screens->ShowPreSalesGrid(grid.Record());
    Line(CTrace::kDebug, "AskMMIToDisplayPreSalesMode - END");
}

void OperatingModes::BeginDispense() {
    Line(CTrace::kDebug, "BeginMaintenanceDispensePreSalesMode - START");
    RelaunchTimer(0);
    Line(CTrace::kDebug,
         "BeginMaintenanceDispensePreSalesMode - State change : STATE_MAINTENANCE_DISPENSE_PRESALES_MODE");
    // The dispensing is handed to the machine as a queued request, after the timer is relaunched;
    // this method has no result to report.
    if (m_ports.machine != nullptr) m_ports.machine->QueuePreSalesDispense();
    Line(CTrace::kDebug, "BeginMaintenanceDispensePreSalesMode - END");
}

MaintenanceStep OperatingModes::OnSelectionScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_SELECTION_MODE_EXIT:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_SELECTION_MODE,STATE_MAINTENANCE_PERIPH_STATE ");
            return MaintenanceStep::To(STATE_MAINTENANCE_PRESALES_RETURN);
        case E_PRESALES_MODE_START: {
            // Without an alarm manager the dispenser counts as unusable.
            const bool usable = m_ports.alarms != nullptr && !TokenDispenserAlarmed();
            // Both conditions must hold, otherwise the agent goes to the pre-sales return.
            // BeginPreSales tests the dispenser alarms again on entry, since they can change
            // between this event and that call.
            const bool selection = m_ports.machine != nullptr && m_ports.machine->IsSelectionMode();
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_PRESALES_MODE,STATE_MAINTENANCE_PRESALES_MODE ");
            return MaintenanceStep::To(usable && selection ? STATE_MAINTENANCE_PRESALES_MODE
                                                           : STATE_MAINTENANCE_PRESALES_RETURN);
        }
        case E_END_OF_INTERVENTION_MENU:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_PRESALES_MODE,STATE_MAINTENANCE_PRESALES_MODE ");
            return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION);
        default:
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep OperatingModes::OnPreSalesScreen(const MMIScreenEvent& screen) {
    Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_DISPENSE_PRESALES_MODE: button pushed ");
    // Comes before the switch, so any event on this screen relaunches the timer, even a code that
    // is then ignored.
    RelaunchTimer(kSelectionFunction);
    switch (screen.code) {
        case E_PRESALES_DISPENSE:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DISPENSE_PRESALES_MODE,STATE_MAINTENANCE_DISPENSE_PRESALES_MODE ");
            // Only names the state; BeginDispense is what queues the request.
            return MaintenanceStep::To(STATE_MAINTENANCE_DISPENSE_PRESALES_MODE);
        case E_PRESALES_MODE_EXIT:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DISPENSE_PRESALES_MODE,STATE_MAINTENANCE_SELECTION_MODE ");
            // Goes back one level to the selection mode, whereas the exit of the selection screen
            // itself leads to the pre-sales return.
            return MaintenanceStep::To(STATE_MAINTENANCE_SELECTION_MODE);
        default:
            return MaintenanceStep::Stay();
    }
}
