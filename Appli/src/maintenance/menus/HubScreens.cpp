/*
 * Answers the agent's screen events in three maintenance states: cash management, end of
 * intervention and a timed-out peripheral test. The route table pairs each state with its handler,
 * and a handler turns the event code into a step that stays or moves to another state. When a
 * classic menu has to appear, it is shown through the menus port before the step to the menu
 * selection is returned. A code that a handler does not know is traced as an error and leaves the
 * state unchanged.
 */
#include "Appli/src/maintenance/menus/HubScreens.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr std::int32_t kRecyclerReplenishmentFunction = 230;
constexpr std::int32_t kCoinDrumDumpFunction = 231;

}  // namespace

std::span<const ScreenRoute<HubScreens>> HubScreens::ScreenRoutes() {
    // Static storage keeps the table alive after the call, since the returned span only points at
    // it.
    static constexpr ScreenRoute<HubScreens> kRoutes[] = {
        {STATE_MAINTENANCE_END_OF_INTERVENTION, &HubScreens::OnEndOfIntervention},
        {STATE_TIMEOUT_PERIPH_TEST, &HubScreens::OnTimedOutPeripheralTest},
        {STATE_MAINTENANCE_CASH_MANAGEMENT, &HubScreens::OnCashManagement},
    };
    return kRoutes;
}

void HubScreens::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Escape takes two passes: the key only posts E_KIV_MANAGEMENT and stays, and that event, once
// handled here, shows the management menu and leaves the state.
MaintenanceStep HubScreens::OnCashManagement(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            // A position without a function gives -1, which matches neither function below, so the
            // key has no effect.
            const std::int32_t function = m_ports.screens->MenuFunction(KeyedNumber(screen.typed));
            if (function == kRecyclerReplenishmentFunction)
                return MaintenanceStep::To(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT);
            if (function == kCoinDrumDumpFunction) return MaintenanceStep::To(STATE_MAINTENANCE_DUMP_COIN_DRUM);
            return MaintenanceStep::Stay();
        }
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            m_ports.screens->Post(E_KIV_MANAGEMENT);
            return MaintenanceStep::Stay();
        case E_KIV_MANAGEMENT:
            m_ports.menus->ShowKivManagement();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        default:
            Line(CTrace::kError, AutomatonText("TreatAllMMIAll - Error Could not understand the UserType - %d",
                                               static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

// Both branches stay; the code only decides between a debug acknowledgement and an error trace.
MaintenanceStep HubScreens::OnEndOfIntervention(const MMIScreenEvent& screen) {
    if (screen.code == E_END_OF_INTERVENTION_MENU)
        Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_END_OF_INTERVENTION_MENU");
    else
        Line(CTrace::kError, AutomatonText("TreatAllMMIAll - current state STATE_MAINTENANCE_END_OF_INTERVENTION. "
                                           "Unhandled evtUserType (cf arg) - %d",
                                           static_cast<int>(screen.code)));
    return MaintenanceStep::Stay();
}

MaintenanceStep HubScreens::OnTimedOutPeripheralTest(const MMIScreenEvent& screen) {
    if (screen.code != E_TEST_PERIPH) {
        Line(CTrace::kError,
             AutomatonText("TreatAllMMIAll - STATE_TIMEOUT_PERIPH_TEST. UnHandled evtUserType (cf arg) - %d",
                           static_cast<int>(screen.code)));
        return MaintenanceStep::Stay();
    }
    m_ports.menus->ShowTestPeripheral();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}
