/*
 * Turns what the agent does on three maintenance screens into calls on the ports, and answers with
 * the step to take: stay, or go to another state. The Begin methods draw a screen when its state
 * is entered; after that the route table picks the handler for each screen event. The class keeps
 * no state beyond the ports, so whether a checkout runs is asked of the run port each time.
 */
#include "Appli/src/maintenance/checkout/CheckoutScreens.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

// The table is static, so the returned span stays valid after the call.
std::span<const ScreenRoute<CheckoutScreens>> CheckoutScreens::ScreenRoutes() {
    static constexpr ScreenRoute<CheckoutScreens> kRoutes[] = {
        {STATE_MAINTENANCE_CHECKOUT, &CheckoutScreens::OnCheckoutScreen},
        {STATE_MAINTENANCE_CHECKOUT_HISTORY, &CheckoutScreens::OnHistoryScreen},
        {STATE_MAINTENANCE_ABNORMAL_TXN, &CheckoutScreens::OnAbnormalTransactionsScreen},
    };
    return kRoutes;
}

void CheckoutScreens::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// The selections are cleared here because a coin dump started from this screen picks up whatever
// selections and marks it finds.
void CheckoutScreens::BeginCheckout() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintCheckoutRecepit");
    if (m_ports.display != nullptr) m_ports.display->ShowCheckout();
    if (m_ports.run != nullptr) m_ports.run->ClearCoinSelections();
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(CheckoutQueue::kTimerFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintCheckoutRecepit");
}

void CheckoutScreens::BeginHistory() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginCheckoutHistory");
    if (m_ports.display != nullptr) m_ports.display->ShowCheckoutHistory();
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginCheckoutHistory");
}

// Escape is tested before the key. Key 1 gives kind 0 and key 2 gives kind 1; another number
// changes nothing.
MaintenanceStep CheckoutScreens::OnCheckoutScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (m_ports.host == nullptr) return MaintenanceStep::Stay();
    m_ports.host->StateLine();
    if (IsEscape(screen)) return m_ports.host->Escape(screen.code);
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    const int kind = KeyedNumber(m_ports.host->KeyedText(event)) - 1;
    if ((kind != 0 && kind != 1) || m_ports.run == nullptr) return MaintenanceStep::Stay();
    // A second checkout key while one runs is refused.
    if (m_ports.run->InProgress()) {
        Line(CTrace::kWarning, "TreatAllMMIAll - STATE_MAINTENANCE_CHECKOUT - a checkout runs, key refused");
        return MaintenanceStep::Stay();
    }
    // The command flag is raised before the push, so it is already set when the checkout begins.
    m_ports.host->SetCommandInProgress(true);
    m_ports.run->Push(kind);
    return MaintenanceStep::Stay();
}

// Printing and the print key-in both stay tied to function 493; only escape leaves the state.
MaintenanceStep CheckoutScreens::OnHistoryScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (m_ports.host == nullptr) return MaintenanceStep::Stay();
    switch (screen.code) {
        case E_PRINT:
            m_ports.host->RelaunchAgentTimer(kHistoryFunction);
            m_ports.host->PrintCheckoutHistory(event);
            return MaintenanceStep::Stay();
        case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
            return m_ports.host->OpenPrintKeyIn(kHistoryFunction);
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            return MaintenanceStep::To(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU);
        default:
            Line(CTrace::kWarning,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_CHECKOUT_HISTORY. Unknown or Unexpected evtUserType "
                               "(cf arg) - %d",
                               static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep CheckoutScreens::OnAbnormalTransactionsScreen(const MMIScreenEvent& screen) {
    if (screen.code == E_OPERATION_DATA) return MaintenanceStep::To(STATE_MAINTENANCE_KIV_TXN_MENU);
    // Escape does not change state itself: it posts E_OPERATION_DATA, and the line above turns
    // that event into the move to the menu.
    if (IsEscape(screen) && m_ports.host != nullptr) m_ports.host->PostScreenEvent(E_OPERATION_DATA);
    return MaintenanceStep::Stay();
}
