/*
 * Leads the agent from a question to the end of the session. A Begin method sends the question's
 * command, shows the screen and relaunches the agent timer. A digit typed there is turned into a
 * screen event and posted, so that it comes back to the same state's handler like an event from
 * the screen itself. A confirmation then passes the rights check and reaches Leave, which carries
 * out the exit from the values of an Exit record. The power cut has no entry here and takes no
 * typed answer.
 */
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr std::int32_t kPowerCommand = 110;
constexpr std::int32_t kOsAccessCommand = 190;
// Same number as kRebootFunction: a confirmed shutdown sends the bridge the same command and
// function as a confirmed reboot. The two differ in the screen shown and in the shutdown recorded.
constexpr int kRebootInProgressSubCode = 71;
constexpr int kShellShutdown = 1;
constexpr int kRebootShutdown = 2;
constexpr int kPowerOffShutdown = 3;
constexpr int kInProgress = 2;

}  // namespace

std::span<const ScreenRoute<AgentExits>> AgentExits::ScreenRoutes() {
    // Static storage keeps the table alive behind the returned span. The shutdown route alone asks
    // for the keyed text, which OnQuestionKey then finds in the typed field.
    static constexpr ScreenRoute<AgentExits> kRoutes[] = {
        {STATE_MAINTENANCE_OS_ACCESS, &AgentExits::OnOsAccessScreen},
        {STATE_MAINTENANCE_REBOOT, &AgentExits::OnRebootScreen},
        {STATE_MAINTENANCE_AGENT_POWER_CUT, &AgentExits::OnPowerCutScreen},
        {STATE_MAINTENANCE_SHUTDOWN, &AgentExits::OnShutdownScreen, ScreenInput::kKeyedText},
    };
    return kRoutes;
}

void AgentExits::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void AgentExits::RelaunchTimer(int function) {
    if (m_ports.timer != nullptr) m_ports.timer->Relaunch(function);
}

void AgentExits::SendCommand(std::int32_t command, int function) {
    if (m_ports.commands != nullptr) m_ports.commands->SendCommand(command, function);
}

// Without a host no right is granted, so a confirmation leads to no exit.
bool AgentExits::Granted(int function, const char* what) {
    return m_ports.host != nullptr && m_ports.host->Granted(function, what);
}

// The menu is shown before the step is returned. Without a host the state still changes, but no
// menu is shown.
MaintenanceStep AgentExits::ToManagementMenu() {
    if (m_ports.host != nullptr) m_ports.host->ShowManagementMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

void AgentExits::Post(std::int16_t code) {
    if (m_ports.host != nullptr) m_ports.host->PostScreenEvent(code);
}

// Works in a fixed order: command, in-progress screen, recorded shutdown, trace, end of session.
// With powerOff set, the record's command and function are not used.
void AgentExits::Leave(const Exit& exit) {
    if (exit.powerOff) {
        if (m_ports.commands != nullptr) m_ports.commands->SendPowerOff();
    } else {
        SendCommand(exit.command, exit.function);
    }
    // The out-of-service message belongs to the reboot and shutdown screens, so it is sent only
    // when the screens port is present. The shell exit and the power cut do not send it.
    if (IAgentExitScreens* const screens = m_ports.screens) {
        switch (exit.screen) {
            case Screen::kOsAccess:
                screens->ShowOsAccess(kInProgress);
                break;
            case Screen::kReboot:
                screens->ShowReboot(kInProgress);
                if (m_ports.commands != nullptr) m_ports.commands->SendOutOfService();
                break;
            case Screen::kShutdown:
                screens->ShowShutdown(kInProgress);
                if (m_ports.commands != nullptr) m_ports.commands->SendOutOfService();
                break;
            case Screen::kNone:
                break;
        }
    }
    // Must come before EndSession, because the recorded value tells how the machine stops once the
    // session has ended.
    if (m_ports.session != nullptr) m_ports.session->RecordShutdown(exit.shutdown);
    Line(CTrace::kInfo, exit.trace);
    if (m_ports.session != nullptr) m_ports.session->EndSession();
}

// ----------------------------------------------------------------- entries

void AgentExits::BeginOsAccess() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginOsAccess - new state = STATE_MAINTENANCE_OS_ACCESS");
    SendCommand(kOsAccessCommand, kOsAccessFunction);
    // This question is step 1, while the reboot and shutdown questions are step 0; step 2 means in
    // progress for all three.
    if (m_ports.screens != nullptr) m_ports.screens->ShowOsAccess(1);
    RelaunchTimer(kOsAccessFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginOsAccess");
}

void AgentExits::BeginReboot() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginReboot - new state = STATE_MAINTENANCE_REBOOT");
    SendCommand(kPowerCommand, kRebootFunction);
    if (m_ports.screens != nullptr) m_ports.screens->ShowReboot(0);
    RelaunchTimer(kRebootFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginReboot");
}

void AgentExits::BeginShutdown() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginShutdown - new state = STATE_MAINTENANCE_SHUTDOWN");
    // Sends the same pair as the reboot question, 110 with 71. The shutdown's own function, 73,
    // serves the timer below and the rights check in OnShutdownScreen.
    SendCommand(kPowerCommand, kRebootFunction);
    if (m_ports.screens != nullptr) m_ports.screens->ShowShutdown(0);
    RelaunchTimer(kShutdownFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginShutdown");
}

// ----------------------------------------------------------------- answers

MaintenanceStep AgentExits::OnQuestionKey(const MMIScreenEvent& screen, std::int16_t confirmation, const char* state) {
    // A key is posted rather than acted on, so the rights check stays in one place, the caller's
    // confirmation case. On the reboot screen, 1 posts E_CONFIRM_REBOOT, which returns to
    // OnRebootScreen and is checked there; 2 posts E_KIV_MANAGEMENT, which leads to the management
    // menu. The state must stay unchanged meanwhile, or the posted event would reach another
    // handler.
    if (IsKey(screen)) {
        Post(KeyedNumber(screen.typed) == 1 ? confirmation : static_cast<std::int16_t>(E_KIV_MANAGEMENT));
        return MaintenanceStep::Stay();
    }
    // Escape changes state at once, without a posted event, and goes to the system control menu
    // rather than the menu selection that a refusing key leads to.
    if (IsEscape(screen)) {
        Line(CTrace::kDebug, "ESC Detected");
        return MaintenanceStep::To(STATE_MAINTENANCE_SYSTEM_CONTROL_MENU);
    }
    Line(CTrace::kWarning,
         AutomatonText("TreatAllMMIAll - %s. Unknown evtUserType (cf arg) - %d", state, static_cast<int>(screen.code)));
    return MaintenanceStep::Stay();
}

// Known event codes are handled first; what is left falls to OnQuestionKey as a key, an escape or
// an unknown event.
MaintenanceStep AgentExits::OnOsAccessScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_OS_ACCESS:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_OS_ACCESS - Agent has confirmed the OS ACCESS");
            // The right is checked at the confirmation itself. Without it nothing is sent or
            // recorded, and the question's state remains.
            if (!Granted(kOsAccessFunction, "STATE_MAINTENANCE_OS_ACCESS")) return MaintenanceStep::Stay();
            // The values follow the field order of Exit, so a field inserted in that struct shifts
            // them. Here function 72 is sent with E_OS_ACCESS_WAIT, the screen goes to step 2 and
            // shutdown 1 is recorded.
            Leave({E_OS_ACCESS_WAIT, kOsAccessFunction, false, Screen::kOsAccess, kShellShutdown,
                   "TreatAllMMIAll - OS_ACCESS requested by agent. Send SESEND to Mode"});
            return MaintenanceStep::Stay();
        case E_KIV_MANAGEMENT:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_OS_ACCESS - Agent cancelled the OS ACCESS");
            return ToManagementMenu();
        // Expected events like this one have their own cases so that they do not end up as unknown
        // events in OnQuestionKey.
        case E_OS_ACCESS_WAIT:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_OS_ACCESS - E_OS_ACCESS received");
            return MaintenanceStep::Stay();
        case E_KIV_EXIT:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_OS_ACCESS - E_KIV_EXIT received");
            return MaintenanceStep::Stay();
        case E_FUNCTION_DISPLAY:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_OS_ACCESS - MMI has acknowldged OS ACCESS screen display");
            return MaintenanceStep::Stay();
        default:
            break;
    }
    return OnQuestionKey(screen, E_OS_ACCESS, "STATE_MAINTENANCE_OS_ACCESS");
}

MaintenanceStep AgentExits::OnRebootScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_CONFIRM_REBOOT:
            if (!Granted(kRebootFunction, "STATE_MAINTENANCE_REBOOT")) return MaintenanceStep::Stay();
            // Sends function 71, shows step 2, reports out of service, records shutdown 2 and ends
            // the session.
            Leave({E_OS_REBOOT_IN_PROGRESS, kRebootFunction, false, Screen::kReboot, kRebootShutdown,
                   "TreatAllMMIAll - STATE_MAINTENANCE_REBOOT. REBOOT requested by agent. send SESEND to Mode"});
            return MaintenanceStep::Stay();
        case E_OS_REBOOT_MENU:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_REBOOT. Reboot Menu is displayed");
            return MaintenanceStep::Stay();
        case E_OS_REBOOT_IN_PROGRESS:
            Line(CTrace::kDebug, "TreatAllMMIAll - E_OS_REBOOT_IN_PROGRESS.");
            return MaintenanceStep::Stay();
        case E_KIV_MANAGEMENT:
            return ToManagementMenu();
        default:
            break;
    }
    return OnQuestionKey(screen, E_CONFIRM_REBOOT, "STATE_MAINTENANCE_REBOOT");
}

MaintenanceStep AgentExits::OnShutdownScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_OS_REBOOT_MENU:
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_SHUTDOWN. SHUTDOWN Menu is displayed "
                               "- %d",
                               static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
        case E_OS_REBOOT_IN_PROGRESS:
            Line(CTrace::kDebug, "TreatAllMMIAll - E_OS_REBOOT_IN_PROGRESS.");
            return MaintenanceStep::Stay();
        // The same code confirms the reboot and the shutdown; the current state picks the handler
        // and so decides which of the two happens.
        case E_CONFIRM_REBOOT:
            if (!Granted(kShutdownFunction, "STATE_MAINTENANCE_SHUTDOWN")) return MaintenanceStep::Stay();
            // Checked under function 73 but sent with 71; the recorded 3 is what makes this a
            // power-off instead of a reboot.
            Leave({E_OS_REBOOT_IN_PROGRESS, kRebootInProgressSubCode, false, Screen::kShutdown, kPowerOffShutdown,
                   "TreatAllMMIAll - STATE_MAINTENANCE_SHUTDOWN. SHUTDOWN requested by agent. send SESEND to Mode"});
            return MaintenanceStep::Stay();
        case E_KIV_MANAGEMENT:
            return ToManagementMenu();
        default:
            break;
    }
    return OnQuestionKey(screen, E_CONFIRM_REBOOT, "STATE_MAINTENANCE_SHUTDOWN");
}

// Unlike the other three handlers, this one does not fall back to OnQuestionKey: an event other
// than the three codes below is traced as an error and the state stays.
MaintenanceStep AgentExits::OnPowerCutScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_POWER_OFF_CONFIRMATION:
            if (!Granted(kPowerCutFunction, "STATE_MAINTENANCE_AGENT_POWER_CUT")) return MaintenanceStep::Stay();
            // powerOff is true, so Leave calls SendPowerOff and ignores E_INFORMATION_MSG and 0.
            // No screen is shown, and shutdown 3 is recorded, as for the shutdown.
            Leave({E_INFORMATION_MSG, 0, true, Screen::kNone, kPowerOffShutdown,
                   "TreatAllMMIAll - REBOOT request by agent. send SESEND to Mode"});
            return MaintenanceStep::Stay();
        case E_POWER_OFF:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_AGENT_POWER_CUT. Acquitement for "
                 "E_POWER_OFF command");
            return MaintenanceStep::Stay();
        // A refusal moves on to the end of the intervention instead of returning to the management
        // menu.
        case E_POWER_OFF_DENY:
            return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION);
        default:
            Line(CTrace::kError, AutomatonText("TreatAllMMIAll - current state STATE_MAINTENANCE_AGENT_POWER_CUT. "
                                               "Unknown or Unattend evtUserType (cf arg) - %d",
                                               static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}
