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

void CMaintenanceAutomaton::SetSalesModeScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_SET_IP, &CMaintenanceAutomaton::TreatSetIpScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME, &CMaintenanceAutomaton::TreatSetSystemTimeScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_SET_REFUND_MODE, &CMaintenanceAutomaton::TreatSalesModeScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_SET_PAYMENT_MODE, &CMaintenanceAutomaton::TreatSalesModeScreen);
}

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

int CMaintenanceAutomaton::TreatSalesModeScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (m_systemSettings == nullptr) return AUTOMATON_OK;
    const SystemSettings::SalesMode mode = m_state == STATE_MAINTENANCE_SET_REFUND_MODE
                                               ? SystemSettings::SalesMode::kRefund
                                               : SystemSettings::SalesMode::kPayment;
    return Follow(m_systemSettings->OnModeScreen(mode, NewScreenKeys(event, screen)));
}

// ----------------------------------------------------------------- network address and clock

int CMaintenanceAutomaton::TreatSetIpScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (m_systemSettings == nullptr) return AUTOMATON_OK;
    return Follow(m_systemSettings->OnAddressScreen(NewScreenKeys(event, screen)));
}

int CMaintenanceAutomaton::TreatSetSystemTimeScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (m_systemSettings == nullptr) return AUTOMATON_OK;
    return Follow(m_systemSettings->OnClockScreen(NewScreenKeys(event, screen)));
}
