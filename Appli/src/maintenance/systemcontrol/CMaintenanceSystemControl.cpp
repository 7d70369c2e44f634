// The system-control screens: the first initialisation (classic and newer
// screens), the equipment identification, the change of operating mode, the
// agent's exits (operating system, reboot, power cut, shutdown), the software
// versions, and the selection and pre-sales modes. Every confirmation that
// stops the machine, changes its mode or rewrites its identities acts only
// while the agent holds the right of the function its screen was opened with.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "Appli/ModeEventTypes.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/EARResetReason.h"
#include "Data/IFinancialCounter.h"
#include "Data/ILog.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

constexpr int kFirstInitFunction = FirstInitialisation::kFirstInitFunction;
constexpr int kIdentificationFunction = FirstInitialisation::kIdentificationFunction;
constexpr int kSwVersionButtonFunction = 77;
// The first initialisation's menu: the function of positions 1 to 4.
constexpr std::int32_t kFirstInitMenu[] = {213, 214, 215, 216};
constexpr std::int32_t kNone = -1;

}  // namespace

void CMaintenanceAutomaton::SetSystemControlScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_FIRST_INIT, &CMaintenanceAutomaton::TreatFirstInitScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_KIV_IDENTIFICATION, &CMaintenanceAutomaton::TreatKivIdentificationScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CHANGE_MODE, &CMaintenanceAutomaton::TreatChangeModeScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_OS_ACCESS, &CMaintenanceAutomaton::TreatOsAccessScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_REBOOT, &CMaintenanceAutomaton::TreatRebootScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_AGENT_POWER_CUT, &CMaintenanceAutomaton::TreatAgentPowerCutScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_SW_VERSION, &CMaintenanceAutomaton::TreatSwVersionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_SELECTION_MODE, &CMaintenanceAutomaton::TreatSelectionModeScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_PRESALES_MODE, &CMaintenanceAutomaton::TreatPreSalesModeScreen);
    for (int state = STATE_MAINTENANCE_NEWMMI_FIRST_INIT; state <= STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT;
         ++state)
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatNewFirstInitScreen);
    SetSalesModeScreenHandlers();
}

bool CMaintenanceAutomaton::ConfirmationGranted(int function, const char* what) {
    if (RequireRight(function)) return true;
    Line(CTrace::kWarning, AutomatonText("TreatAllMMIAll - %s refused: function %d not granted to agent type %d", what,
                                         function, m_agent.Type()));
    return false;
}

// ----------------------------------------------------------------- identities

int CMaintenanceAutomaton::Follow(MaintenanceStep step) { return step.Moves() ? GoTo(step.next) : AUTOMATON_OK; }

int CMaintenanceAutomaton::TreatFirstInitScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_INFORMATION_REQ:
            if (m_firstInit == nullptr || !ConfirmationGranted(kFirstInitFunction, "STATE_MAINTENANCE_FIRST_INIT"))
                return AUTOMATON_OK;
            return Follow(m_firstInit->OnClassicRequest(screen));
        case E_PERIPH:
            return GoTo(STATE_MAINTENANCE_PERIPH_STATE);
        case E_INFORMATION_MSG:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_FIRST_INIT. Acquitement for E_INFORMATION_MSG command");
            return AUTOMATON_OK;
        case E_INFO_ACTION_RETURN:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_FIRST_INIT. E_INFO_ACTION_RETURN command");
            return GoTo(STATE_MAINTENANCE_FIRST_INIT);
        default:
            Line(CTrace::kWarning,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_FIRST_INIT. Unknown evtUserType (cf arg) - %d",
                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatKivIdentificationScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_VALIDATE: {
            if (m_firstInit == nullptr ||
                !ConfirmationGranted(kIdentificationFunction, "STATE_MAINTENANCE_KIV_IDENTIFICATION"))
                return AUTOMATON_OK;
            const MaintenanceStep step = m_firstInit->OnIdentification(screen);
            if (step.Moves()) (void)ShowMaintenanceKivManagementMenu();
            return Follow(step);
        }
        case E_CANCEL:
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case E_INFORMATION_MSG:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_KIV_IDENTIFICATION. Acquitement for E_INFORMATION_MSG command");
            return AUTOMATON_OK;
        case E_INFO_ACTION_RETURN:
            return GoTo(STATE_MAINTENANCE_KIV_IDENTIFICATION);
        default:
            Line(CTrace::kWarning,
                 AutomatonText(
                     "TreatAllMMIAll - STATE_MAINTENANCE_KIV_IDENTIFICATION. Unknown evtUserType (cf arg) - %d",
                     static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

// ----------------------------------------------------------------- operating mode

int CMaintenanceAutomaton::TreatChangeModeScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_operatingModes != nullptr ? Follow(m_operatingModes->OnChangeModeScreen(screen)) : AUTOMATON_OK;
}

// ----------------------------------------------------------------- the agent's exits

int CMaintenanceAutomaton::TreatOsAccessScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_agentExits != nullptr ? Follow(m_agentExits->OnOsAccessScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatRebootScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_agentExits != nullptr ? Follow(m_agentExits->OnRebootScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatAgentPowerCutScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_agentExits != nullptr ? Follow(m_agentExits->OnPowerCutScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatSwVersionScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_KIV_MANAGEMENT:
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case E_CHANGE_LANGAGE:
            return GoTo(STATE_MAINTENANCE_SW_VERSION);
        case E_BUTTON_SELECTED:
            RelaunchTimer(kSwVersionButtonFunction);
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_SW_VERSION. The agent has clicked on a button (cf "
                               "arg) - %d",
                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
        default:
            return AUTOMATON_OK;
    }
}

// ----------------------------------------------------------------- selection and pre-sales modes

int CMaintenanceAutomaton::TreatSelectionModeScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_operatingModes != nullptr ? Follow(m_operatingModes->OnSelectionScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatPreSalesModeScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_operatingModes != nullptr ? Follow(m_operatingModes->OnPreSalesScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginMaintenanceSelectionMode() {
    if (m_operatingModes == nullptr) return AUTOMATON_OK;
    const MaintenanceStep step = m_operatingModes->BeginSelection();
    if (step.Moves()) return GoTo(step.next);
    m_state = m_nextState = STATE_MAINTENANCE_SELECTION_MODE;
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::AskMMIToDisplaySelectionMode() {
    if (m_operatingModes != nullptr) m_operatingModes->ShowSelection();
}

int CMaintenanceAutomaton::BeginMaintenancePreSalesMode() {
    if (m_operatingModes == nullptr || m_operatingModes->BeginPreSales() != OperatingModes::Entry::kShown)
        return AUTOMATON_OK;
    m_state = m_nextState = STATE_MAINTENANCE_PRESALES_MODE;
    m_currentMenu = 0;
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::AskMMIToDisplayPreSalesMode() {
    if (m_operatingModes != nullptr) m_operatingModes->ShowPreSales();
}

int CMaintenanceAutomaton::BeginMaintenanceDispensePreSalesMode() {
    // The application runs the dispensing; the automaton rests meanwhile.
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    if (m_operatingModes != nullptr) m_operatingModes->BeginDispense();
    return AUTOMATON_OK;
}

// ----------------------------------------------------------------- first initialisation, newer screens

int CMaintenanceAutomaton::NewMMIFirstInit() {
    Line(CTrace::kDebug, "NewMMIFirstInit - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT;
    m_firstInitMenu.clear();
    if (m_pMaintenanceMmi != nullptr) m_pMaintenanceMmi->ClearMenuFunctions();
    std::int32_t position = 0;
    for (const std::int32_t function : kFirstInitMenu) {
        m_firstInitMenu.push_back(++position);
        if (m_pMaintenanceMmi != nullptr) m_pMaintenanceMmi->AddMenuFunction({position, function});
    }
    if (auto* const screens = m_peers.systemScreens) (void)screens->DisplayFirstInit(m_firstInitMenu);
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kDebug, "NewMMIFirstInit - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::NewMMIFirstInitSetLogicalID() {
    Line(CTrace::kDebug, "NewMMIFirstInitSetLogicalID - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID;
    if (auto* const screens = m_peers.systemScreens)
        if (m_firstInit != nullptr)
            (void)screens->DisplayFirstInitLogicalId(m_firstInit->Current().logicalId,
                                                     m_firstInit->PendingValues().logicalId);
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kDebug, "NewMMIFirstInitSetLogicalID - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::NewMMIFirstInitSetDeviceID() {
    Line(CTrace::kDebug, "NewMMIFirstInitSetDeviceID - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID;
    if (auto* const screens = m_peers.systemScreens)
        if (m_firstInit != nullptr)
            (void)screens->DisplayFirstInitDeviceId(m_firstInit->Current().deviceId,
                                                    m_firstInit->PendingValues().deviceId);
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kDebug, "NewMMIFirstInitSetDeviceID - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::NewMMIFirstInitSetUdpPort() {
    Line(CTrace::kDebug, "NewMMIFirstInitSetUdpPort - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT;
    if (auto* const screens = m_peers.systemScreens)
        if (m_firstInit != nullptr)
            (void)screens->DisplayFirstInitUdpPort(m_firstInit->Current().udpPort,
                                                   m_firstInit->PendingValues().udpPort);
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kDebug, "NewMMIFirstInitSetUdpPort - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::NewMMIFirstInitConfirm() {
    Line(CTrace::kDebug, "NewMMIFirstInitConfirm - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM;
    if (!ConfirmationGranted(kFirstInitFunction, "STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM")) {
        (void)DisplayErrorMsg(kFirstInitFunction, -1);
        return AUTOMATON_OK;
    }
    const int result = m_firstInit != nullptr ? Follow(m_firstInit->Confirm()) : AUTOMATON_OK;
    Line(CTrace::kDebug, "NewMMIFirstInitConfirm - END");
    return result;
}

int CMaintenanceAutomaton::TreatNewFirstInitScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (m_state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT) {
        if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return GoTo(STATE_MAINTENANCE_LOCAL_CONFIG_MENU);
        if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
        const std::int32_t function =
            m_pMaintenanceMmi != nullptr ? m_pMaintenanceMmi->GetMenuFunction(KeyedNumber(screen.typed)) : kNone;
        if (function == kNone) {
            Line(CTrace::kError, AutomatonText("Error for send the event - %d", function));
            return AUTOMATON_OK;
        }
        for (std::size_t i = 0; i < std::size(kFirstInitMenu); ++i)
            if (kFirstInitMenu[i] == function)
                return GoTo(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID + static_cast<int>(i));
        return AUTOMATON_OK;
    }
    if (screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
        const std::int32_t typed = KeyedNumber(screen.typed);
        using Field = FirstInitialisation::Field;
        if (m_firstInit != nullptr) {
            if (m_state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID)
                m_firstInit->Keep(Field::kLogicalId, typed);
            if (m_state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID)
                m_firstInit->Keep(Field::kDeviceId, typed);
            if (m_state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT) m_firstInit->Keep(Field::kUdpPort, typed);
        }
        return GoTo(STATE_MAINTENANCE_NEWMMI_FIRST_INIT);
    }
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return GoTo(STATE_MAINTENANCE_NEWMMI_FIRST_INIT);
    return AUTOMATON_OK;
}
