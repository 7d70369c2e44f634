/*
 * Shows the list of software versions and answers the events of its screen. Begin gets a file
 * name, checks that the command can carry it, asks the version store and sends the list, or falls
 * back to a menu. OnScreen then decides from the event's code whether the automaton stays, enters
 * the list again or leaves for the management menu. Nothing is kept between calls except the
 * ports.
 */
#include "Appli/src/maintenance/systemcontrol/SoftwareVersions.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceVersions.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

std::span<const ScreenRoute<SoftwareVersions>> SoftwareVersions::ScreenRoutes() {
    // Static, because the returned span only points at the table and would dangle on a local one.
    static constexpr ScreenRoute<SoftwareVersions> kRoutes[] = {
        {STATE_MAINTENANCE_SW_VERSION, &SoftwareVersions::OnScreen},
    };
    return kRoutes;
}

void SoftwareVersions::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

MaintenanceStep SoftwareVersions::Begin() {
    Line(CTrace::kDebug, "BeginSWVersion - new state = STATE_MAINTENANCE_SW_VERSION");
    const std::string file = m_ports.screens != nullptr ? m_ports.screens->TemporaryName() : std::string{};
    MaintenanceStep step = MaintenanceStep::Stay();
    // The name is checked before the store is read or the timer touched, so the fallback to the
    // menu leaves both alone. The null test comes first and lets the other branch use the screens
    // without testing again.
    if (m_ports.screens == nullptr || !m_ports.screens->NameFits(file)) {
        Line(CTrace::kError, "In BeginSWVersion() - error computing temporary path : ");
        if (m_ports.screens != nullptr) m_ports.screens->ShowOperationDataMenu();
        step = MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
    } else {
        VersionMap versions;
        // Only the return code counts here. A store that is absent or fails is traced as an error,
        // and the list is sent all the same.
        if (m_ports.versions == nullptr || m_ports.versions->GetVersionMap(versions, false) != 0)
            Line(CTrace::kError,
                 "In BeginSWVersion() - VersionHandler : could not retrieve versioning, please check if "
                 "VersionHandler.ini is present");
        m_ports.screens->SendVersionList(file);
        // The agent's timer restarts only when the list is sent, not on the way to the menu.
        if (m_ports.timer != nullptr) m_ports.timer->Relaunch(kVersionsFunction);
    }
    Line(CTrace::kDebug,
         AutomatonText("BeginSWVersion - END - %d", step.Moves() ? AUTOMATON_NEXT_STATE : AUTOMATON_OK));
    return step;
}

MaintenanceStep SoftwareVersions::OnScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_KIV_MANAGEMENT:
            // The menu is shown here because the step only names the state to go to; the other
            // state change below shows nothing itself.
            if (m_ports.screens != nullptr) m_ports.screens->ShowManagementMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_CHANGE_LANGAGE:
            // Moving to the state already held enters it again, so Begin runs once more with a new
            // file name.
            return MaintenanceStep::To(STATE_MAINTENANCE_SW_VERSION);
        case E_BUTTON_SELECTED:
            // A button keeps the agent on the list and only restarts the timer; codes without a
            // case stay too, but leave the timer running.
            if (m_ports.timer != nullptr) m_ports.timer->Relaunch(kVersionsFunction);
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_SW_VERSION. The agent has clicked on a button (cf "
                               "arg) - %d",
                               static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
        default:
            return MaintenanceStep::Stay();
    }
}
