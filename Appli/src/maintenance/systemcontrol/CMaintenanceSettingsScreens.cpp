// The settings screens of the newer menus on the automaton: the settings unit
// made at activation with its ports (the refund and payment modes, the
// machine's static address, the clock), its entries and answers handed to it;
// and the agent's shutdown screen, handed to the exits.
#include <memory>
#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/SystemSettingsLinks.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"

void CMaintenanceAutomaton::SetSalesModeScreenHandlers() { Route(m_systemSettings, SystemSettings::ScreenRoutes()); }

void CMaintenanceAutomaton::MakeSystemSettings() {
    SystemSettingsComponents components;
    components.systemScreens = m_peers.systemScreens;
    components.testScreens = m_peers.testScreens;
    components.alarmManager = m_n.alarmManager;
    components.cash = m_n.cash;
    components.relaunchTimer = [this](int function) { RelaunchTimer(function); };
    m_systemSettings.reset();
    m_systemSettingsLinks = std::make_unique<SystemSettingsLinks>(std::move(components));
    m_systemSettings = std::make_unique<SystemSettings>(m_systemSettingsLinks->Ports(m_pTrace));
}

MMIScreenEvent CMaintenanceAutomaton::NewScreenKeys(const CKIVEvent& event, const MMIScreenEvent& screen) {
    MMIScreenEvent keyed = screen;
    if (screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) keyed.typed = NewScreenKeyedText(event);
    return keyed;
}

// ----------------------------------------------------------------- refund and payment modes

int CMaintenanceAutomaton::GetRefundModeAlarms() {
    return m_systemSettings != nullptr ? m_systemSettings->RefundMode() : 1;
}

int CMaintenanceAutomaton::GetPaymentModeAlarms() {
    return m_systemSettings != nullptr ? m_systemSettings->PaymentMode() : 1;
}

void CMaintenanceAutomaton::SetRefundModeAlarms(int mode) {
    if (m_systemSettings != nullptr) m_systemSettings->SetRefundMode(mode);
}

void CMaintenanceAutomaton::SetPaymentModeAlarms(int mode) {
    if (m_systemSettings != nullptr) m_systemSettings->SetPaymentMode(mode);
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceSetRefundMode() {
    m_state = m_nextState = STATE_MAINTENANCE_SET_REFUND_MODE;
    if (m_systemSettings != nullptr) m_systemSettings->BeginRefundMode();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceSetPaymentMode() {
    m_state = m_nextState = STATE_MAINTENANCE_SET_PAYMENT_MODE;
    if (m_systemSettings != nullptr) m_systemSettings->BeginPaymentMode();
    return AUTOMATON_OK;
}

// ----------------------------------------------------------------- network address and clock
