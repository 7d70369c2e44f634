/*
 * Answers the agent's screens for putting card and ticket containers in, putting the token module
 * back and resetting the bin and trash counters. Three of the five states are opened by a Begin
 * method, which enters the state on the host, sends the screen its command and relaunches the
 * agent timer; the route table then ties each state to the handler of its answers. Handlers act on
 * the devices and counters through the ports and return the next step without setting the state
 * themselves. No state is kept here between calls, so everything needed comes from the screen
 * record or the ports.
 */
#include "Appli/src/maintenance/containers/DispenserScreens.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {
// The screens' codes and counters, apart from the other units' names.
namespace dispensers {

constexpr std::int16_t kTrashCounterReset = 464;  // E_TRASH_COUNTER_RESET
// User type of the dispenser event that ends a filling; OnDispenserEvent only traces the others.
constexpr std::int16_t kPutIntoService = 25;
constexpr std::int32_t kReinsertionCommand = 190;
constexpr std::int32_t kResetTrashCommand = 177;
// The ticket container's counters: the quantity before, kept, added up, and the tokens put in.
constexpr int kTicketQuantityCounter = 209;
// Overwritten at each insertion, while the removed and inserted counters below are added to and so
// keep running totals.
constexpr int kTicketPreviousCounter = 210;
constexpr int kTicketRemovedCounter = 222;
constexpr int kTicketInsertedCounter = 206;

}  // namespace dispensers
}  // namespace

// The table is static because the returned span only points at it; a local array would be gone
// once the function returned.
std::span<const ScreenRoute<DispenserScreens>> DispenserScreens::ScreenRoutes() {
    static constexpr ScreenRoute<DispenserScreens> kRoutes[] = {
        {STATE_MAINTENANCE_CSC_INSERTION, &DispenserScreens::OnCardInsertionScreen},
        {STATE_MAINTENANCE_TFC_INSERTION, &DispenserScreens::OnTicketInsertionScreen},
        {STATE_MAINTENANCE_REINSERTION_MODULE, &DispenserScreens::OnModuleReinsertionScreen},
        {STATE_MAINTENANCE_RESET_BIN, &DispenserScreens::OnResetBinScreen},
        {STATE_MAINTENANCE_RESET_TRASH, &DispenserScreens::OnResetTrashScreen},
    };
    return kRoutes;
}

// The trace is the one port that may be null, so messages go through here and not straight to the
// port.
void DispenserScreens::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Shows the menu and gives back the step to its state. The two belong together: returning the step
// alone would leave the former screen displayed.
MaintenanceStep DispenserScreens::ToMenu() {
    m_ports.screens->ShowManagementMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

// Each way out leads to the peripheral state, except a refused filling or an unknown code, which
// keep the agent on this screen. The filling also reports true when there is no card dispenser, so
// that case moves on like a success.
MaintenanceStep DispenserScreens::OnCardInsertionScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_HOPPER_VALUE:
            // The amount is firstContainerQuantity; the record's quantity field is passed as the
            // last argument, the hopper.
            if (!m_ports.devices->FillCardContainer(KeyedContainerId(screen.record.firstContainerId),
                                                    screen.record.firstContainerValue,
                                                    screen.record.firstContainerQuantity, screen.record.quantity)) {
                Trace(CTrace::kError,
                      "TreatAllMMIAll - current state STATE_MAINTENANCE_CSC_INSERTION. FillHopper command failed");
                return MaintenanceStep::Stay();
            }
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        case E_KIV_MANAGEMENT:
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        case E_INFO_ACTION_RETURN:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - current state STATE_MAINTENANCE_CSC_INSERTION. E_INFO_ACTION_RETURN command");
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        default:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - current state STATE_MAINTENANCE_CSC_INSERTION. Unknown or Unattend "
                  "evtUserType (cf arg)");
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep DispenserScreens::OnTicketInsertionScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_HOPPER_VALUE: {
            const std::int32_t quantity = screen.record.quantity;
            // Checked before the counters are touched, so that without a dispenser nothing is
            // recorded.
            if (!m_ports.devices->TicketDispenserPresent()) return MaintenanceStep::Stay();
            IContainerCounters& counters = *m_ports.counters;
            // The quantity before must be read ahead of the filling. With 40 in counter 209 and
            // 100 keyed, counter 210 becomes 40, counter 222 grows by 40 and, once the filling is
            // accepted, counter 206 grows by 100.
            const std::int32_t previous = counters.Value(dispensers::kTicketQuantityCounter);
            counters.Set(dispensers::kTicketPreviousCounter, previous);
            counters.Add(dispensers::kTicketRemovedCounter, previous);
            Trace(CTrace::kInfo,
                  AutomatonText("TreatAllMMIAll - TFC Insertion -> PutIntoService with qty = %d", quantity));
            if (!m_ports.devices->FillTicketContainer(quantity)) {
                Trace(CTrace::kError,
                      "TreatAllMMIAll - current state STATE_MAINTENANCE_TFC_INSERTION. FillHopper command failed");
                return MaintenanceStep::Stay();
            }
            // Reached only after an accepted filling, so a refused one adds nothing to the tokens
            // put in.
            counters.Add(dispensers::kTicketInsertedCounter, quantity);
            return ToMenu();
        }
        case E_INFO_ACTION_RETURN:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - current state STATE_MAINTENANCE_TFC_INSERTION. E_INFO_ACTION_RETURN command");
            [[fallthrough]];
        case E_KIV_MANAGEMENT:
            return ToMenu();
        default:
            Trace(CTrace::kWarning,
                  "TreatAllMMIAll - current state STATE_MAINTENANCE_TFC_INSERTION. Unknown or "
                  "Unattend evtUserType (cf arg)");
            return MaintenanceStep::Stay();
    }
}

// Serves both card and ticket dispensers. An event other than the put into service gives a default
// outcome; a failed one stays in the state with the outcome's second field set, and a successful
// one goes to the peripheral state.
ContainerOutcome DispenserScreens::OnDispenserEvent(std::int16_t userType, bool success) {
    if (userType != dispensers::kPutIntoService) {
        Trace(CTrace::kInfo, AutomatonText("TreatAllMediaDispenserAll - container insertion event %d", userType));
        return {};
    }
    if (!success) return {MaintenanceStep::Stay(), true};
    return {MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE)};
}

// The state is entered before the command is sent, because the answers are routed by state. The
// timer is relaunched last, under the same function number as the command.
void DispenserScreens::BeginModuleReinsertion() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginModuleReinsertion");
    m_ports.host->Enter(STATE_MAINTENANCE_REINSERTION_MODULE);
    m_ports.screens->SendCommand(dispensers::kReinsertionCommand, kReinsertionFunction, {}, "");
    m_ports.screens->ShowModuleReinsertion();
    m_ports.host->RelaunchAgentTimer(kReinsertionFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginModuleReinsertion");
}

MaintenanceStep DispenserScreens::OnModuleReinsertionScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_REINSERTION_MODULE_DEVICES:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE : E_REINSERTION_MODULE_DEVICES");
            // The bridge is told first, whatever the token dispenser then answers.
            m_ports.devices->NotifyReinsertion();
            // A refusal is only traced: the agent goes back to the menu in both cases.
            if (!m_ports.devices->ReplaceTokenDispenser())
                Trace(CTrace::kError,
                      "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE : "
                      "E_REINSERTION_MODULE_DEVICES : ReplaceMediaDispenser failed");
            Trace(CTrace::kDebug, "In TreatAllMMIAll() state STATE_MAINTENANCE_REINSERTION_MODULE we switch to ");
            return ToMenu();
        case E_KIV_MANAGEMENT:
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            return ToMenu();
        case E_BUTTON_SELECTED:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE - BUTTON_SELECTED");
            // A pressed button shows the agent is still there, so the timer starts again and the
            // state is kept.
            m_ports.host->RelaunchAgentTimer(kReinsertionFunction);
            return MaintenanceStep::Stay();
        case E_FUNCTION_DISPLAY:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE evtUserType");
            return MaintenanceStep::Stay();
        default:
            Trace(CTrace::kWarning,
                  "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE. Unknown evtUserType (cf arg)");
            return MaintenanceStep::Stay();
    }
}

// Only opens the screen. The counters are reset later, when the screen answers with E_NEW_STATE.
void DispenserScreens::BeginResetBin() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginResetBin");
    m_ports.host->Enter(STATE_MAINTENANCE_RESET_BIN);
    m_ports.screens->SendCommand(E_RESET_BIN_BEGIN, kResetBinFunction, {}, "");
    m_ports.host->RelaunchAgentTimer(kResetBinFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginResetBin");
}

MaintenanceStep DispenserScreens::OnResetBinScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_STATE:
            Trace(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_RESET_BIN : E_NEW_STATE : ResetAr10");
            // The state is kept after the reset; the agent leaves through E_KIV_MANAGEMENT.
            m_ports.devices->ResetRetainedCounters();
            return MaintenanceStep::Stay();
        case E_KIV_MANAGEMENT:
            Trace(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_RESET_BIN : E_KIV_MANAGEMENT");
            return ToMenu();
        default:
            Trace(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_RESET_BIN. Unknown evtUserType (cf arg)");
            return MaintenanceStep::Stay();
    }
}

// Same order as the bin's entry: state, command, timer. Nothing is reset until OnResetTrashScreen
// gets the screen's answer.
void DispenserScreens::BeginResetTrash() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginResetTrash");
    m_ports.host->Enter(STATE_MAINTENANCE_RESET_TRASH);
    m_ports.screens->SendCommand(dispensers::kResetTrashCommand, kResetTrashFunction, {}, "");
    m_ports.host->RelaunchAgentTimer(kResetTrashFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginResetTrash");
}

MaintenanceStep DispenserScreens::OnResetTrashScreen(const MMIScreenEvent& screen) {
    if (screen.code == dispensers::kTrashCounterReset) {
        // Only number 0 resets the trash. Another number leaves it untouched, and the screen stays
        // up either way until E_KIV_MANAGEMENT.
        if (screen.record.number == 0) m_ports.devices->ResetCardTrash();
        return MaintenanceStep::Stay();
    }
    if (screen.code == E_KIV_MANAGEMENT) return ToMenu();
    return MaintenanceStep::Stay();
}
