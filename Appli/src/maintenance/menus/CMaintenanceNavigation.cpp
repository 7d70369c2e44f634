// The agent's way through an intervention: the answers of the peripheral
// states (the hub), the end of intervention, the timed-out test, the alarms
// of one peripheral, the peripheral detail and the cash management screens;
// the classic menus built from the agent's rights; the entries of the box
// serial-number confirmation, the power cut and the machine identification.
#include <cstring>
#include <functional>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "securityagent/IApplicationSecurity.h"

namespace {

// Screen-event codes of the hub screens.
constexpr std::int16_t kEndFunctionality = 192;

constexpr int kFirstInitFunction = 5;
constexpr int kAlarmFunction = 31;
constexpr std::uint16_t kPassiveTimer = 23;

constexpr int kPowerCutFunction = 202;
constexpr int kIdentificationFunction = 81;
constexpr int kInsertionFunction = 206;
constexpr std::size_t kInsertionValue = 412;
constexpr std::size_t kInsertionSerial = 432;
constexpr std::size_t kInsertionKind = 440;

}  // namespace

// The classic menus.

int CMaintenanceAutomaton::ShowMaintenanceOperationDataMenu() { return m_classicMenus->ShowOperationData(); }

int CMaintenanceAutomaton::ShowMaintenanceTestPeripheralMenu() { return m_classicMenus->ShowTestPeripheral(); }

int CMaintenanceAutomaton::ShowMaintenanceKivManagementMenu() { return m_classicMenus->ShowKivManagement(); }

int CMaintenanceAutomaton::ShowMaintenanceKivManagementSubMenu() { return m_classicMenus->ShowKivManagementSub(); }

// The answers of the hub screens.

int CMaintenanceAutomaton::TreatPeripheralStatesScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_PERIPH:
            RelaunchTimer(0);
            m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
            return AUTOMATON_NEXT_STATE;
        case E_PERIPH_STATE:
            Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_PERIPH_STATE");
            return AUTOMATON_OK;
        case E_PERIPH_ALARM: {
            if (m_config.allowAlarmHistoryPrinting) (void)AddAlarmHistoryAction(event);
            const auto peripheral = static_cast<std::uint16_t>(screen.record.peripheral & 0xFFFF);
            if (SetComponentAlarmInfoId(peripheral) == AUTOMATON_OK) {
                m_state = STATE_MAINTENANCE_MENU_SELECTION;
                m_nextState = STATE_MAINTENANCE_PERIPH_ALARM;
                return AUTOMATON_NEXT_STATE;
            }
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - Error Could not set m_CompoAlarmId - %d", screen.record.peripheral));
            return AUTOMATON_OK;
        }
        case E_TEST_MODE:
            m_nextState = STATE_MAINTENANCE_TEST_MODE;
            return AUTOMATON_NEXT_STATE;
        case E_KIV_MANAGEMENT:
            (void)ShowMaintenanceKivManagementMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        case E_OPERATION_DATA:
            (void)ShowMaintenanceOperationDataMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        case E_TEST_PERIPH:
            (void)ShowMaintenanceTestPeripheralMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        case E_FIRST_INIT:
            // The first initialisation resets the machine's registers: the agent needs its right.
            if (!RequireRight(kFirstInitFunction)) {
                Line(CTrace::kWarning,
                     AutomatonText("TreatAllMMIAll - E_FIRST_INIT refused: function %d not granted to agent type %d",
                                   kFirstInitFunction, m_agent.Type()));
                return AUTOMATON_OK;
            }
            m_nextState = STATE_MAINTENANCE_FIRST_INIT;
            return AUTOMATON_NEXT_STATE;
        case E_END_OF_INTERVENTION:
            m_state = STATE_MAINTENANCE_MENU_SELECTION;
            m_nextState = STATE_MAINTENANCE_END_OF_INTERVENTION;
            return AUTOMATON_NEXT_STATE;
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            IMaintenanceMmi* const screens = Screens();
            const int function = screens != nullptr ? screens->GetMenuFunction(KeyedNumber(screen.typed)) : -1;
            static constexpr int kManagerMenus[] = {
                STATE_MAINTENANCE_OPERATION_MANAGER_MENU, STATE_MAINTENANCE_MAINTEN_MANAGER_MENU,
                STATE_MAINTENANCE_DATA_MANAGER_MENU, STATE_MAINTENANCE_SYSTEM_MANAGER_MENU,
                STATE_MAINTENANCE_MAINTEN_ALL_MODULE_INIT};
            if (function >= 1 && function <= 5) {
                m_nextState = kManagerMenus[function - 1];
                return AUTOMATON_NEXT_STATE;
            }
            if (function == 6) {
                if (!Checkout().Started()) {
                    m_nextState = STATE_MAINTENANCE_CHECK_NOT_IN_POSITION;
                    return AUTOMATON_NEXT_STATE;
                }
                if (screens != nullptr) (void)screens->PostMMIEvent(E_END_OF_INTERVENTION, 0, nullptr, 0);
                RunningCheckout().ClearStarted();
                return AUTOMATON_OK;
            }
            Line(CTrace::kDebug, AutomatonText("KeyBoard Selected IN [%d] Not understand", function));
            return AUTOMATON_OK;
        }
        default:
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatEndOfInterventionScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return Follow(m_hubScreens->OnEndOfIntervention(screen));
}

int CMaintenanceAutomaton::TreatTimeoutPeripheralTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return Follow(m_hubScreens->OnTimedOutPeripheralTest(screen));
}

int CMaintenanceAutomaton::TreatPeripheralAlarmScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_PERIPH_STATE:
            Line(CTrace::kDebug, "TreatAllMMIAll - E_PERIPH_STATE acknowledge in state PERIPH ALARM");
            return AUTOMATON_OK;
        case E_PERIPH_ALARM:
            Line(CTrace::kDebug, "TreatAllMMIAll - E_PERIPH_ALARM acknowledge in state PERIPH ALARM");
            return AUTOMATON_OK;
        case kEndFunctionality:
            RelaunchTimer(0);
            Line(CTrace::kDebug, "TreatAllMMIAll - E_END_FUNCTIONNALITY acknowledge in state PERIPH ALARM");
            m_nextState = STATE_KIV_STATUS_MANAGER_MENU;
            return AUTOMATON_NEXT_STATE;
        case E_PRINT:
            RelaunchTimer(kAlarmFunction);
            Line(CTrace::kDebug, "TreatAllMMIAll - Print componed ");
            if (m_config.allowAlarmHistoryPrinting) {
                (void)AddAlarmHistoryAction(event);
                (void)BuildMaintenanceReceipt(-1, -1);
                (void)PrintReceipt();
            }
            Line(CTrace::kInfo,
                 "TreatAllMMIAll - STATE_MAINTENANCE_PERIPH_ALARM. The agent has clicked on PRINT button!");
            return AUTOMATON_OK;
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            if (IMaintenanceMmi* const screens = Screens())
                (void)screens->PostMMIEvent(kEndFunctionality, 0, nullptr, 0);
            return AUTOMATON_OK;
        case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
            return OpenPrintKeyIn(kAlarmFunction);
        default:
            Line(CTrace::kDebug, "TreatAllMMIAll - default acknowledge in PERIPH ALARM");
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatPeripheralDetailScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
        const int typed = KeyedNumber(screen.typed);
        IMaintenanceMmi* const screens = Screens();
        const int function = screens != nullptr ? screens->GetMenuFunction(typed) : -1;
        if (function == -1) {
            Line(CTrace::kError,
                 AutomatonText("TreatAllMMIAll - Error Could not understand the KeyBoard Data - %d", typed));
            return AUTOMATON_OK;
        }
        if (function < 0 || function > 0xFFFF ||
            SetComponentAlarmInfoId(static_cast<std::uint16_t>(function)) != AUTOMATON_OK) {
            Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - Error Could not set m_CompoAlarmId - %d", function));
            return AUTOMATON_OK;
        }
        m_state = STATE_MAINTENANCE_MENU_SELECTION;
        m_nextState = STATE_MAINTENANCE_PERIPH_ALARM;
        return AUTOMATON_NEXT_STATE;
    }
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        m_nextState = STATE_KIV_STATUS_MANAGER_MENU;
        return AUTOMATON_NEXT_STATE;
    }
    Line(CTrace::kError,
         AutomatonText("TreatAllMMIAll - Error Could not understand the UserType - %d", static_cast<int>(screen.code)));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatCashManagementScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return Follow(m_hubScreens->OnCashManagement(screen));
}

// The entries of states 53, 54 and 55.

int CMaintenanceAutomaton::BeginConfirmRororoduzHopperSN() {
    Line(CTrace::kDebug, "BeginConfirmRororoduzHopperSN - START");
    m_state = m_nextState = STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN;
    m_hopperConfirmation.Take();
    std::int32_t serial = 0;
    std::int32_t value = 0;
    std::int32_t screen = 165;
    std::int32_t boxText = 206;
    std::int32_t messageNumber = 0;
    std::int32_t displayKind = 0;
    const auto send = [&](std::initializer_list<std::pair<std::size_t, std::int32_t>> values) {
        auto message = std::make_unique<MMIMaintMsg>();
        InitMMIMaintMsg(*message);
        message->command = screen;
        maintmsg::PutInt(*message, maintmsg::kFunction, boxText);
        for (const auto& [offset, v] : values) maintmsg::PutInt(*message, offset, v);
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
        RelaunchTimer(kInsertionFunction);
    };
    const int result = AUTOMATON_NEXT_STATE;
    const bool data = m_pMaintenanceBridge && m_pMaintenanceBridge->GetInsertionData(serial, value, screen, boxText);
    if (!data) {
        screen = 165;
        boxText = 206;
    }
    if (data) {
        send({{kInsertionValue, value}, {kInsertionSerial, serial}});
        Line(CTrace::kInfo, AutomatonText("BeginConfirmRororoduzHopperSN - key in the items of box %d", serial));
        m_nextState = STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM;
    } else if (m_pMaintenanceBridge &&
               m_pMaintenanceBridge->GetInsertionResult(screen, boxText, messageNumber, displayKind)) {
        send({{kInsertionSerial, messageNumber}, {kInsertionKind, displayKind}});
        Line(CTrace::kInfo,
             AutomatonText("BeginConfirmRororoduzHopperSN - key in the box id (message %d)", messageNumber));
        m_nextState = STATE_NEWMMI_HOPPERINSERT_KEYIN_ID;
    } else {
        m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
    }
    Line(CTrace::kDebug, AutomatonText("BeginConfirmRororoduzHopperSN - END - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginAgentPowerCut() {
    Line(CTrace::kDebug, "BeginAgentPowerCut - START");
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_POWER_OFF;
    maintmsg::PutInt(*message, maintmsg::kFunction, kPowerCutFunction);
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    m_state = m_nextState = STATE_MAINTENANCE_AGENT_POWER_CUT;
    if (m_pApplication != nullptr) {
        CAutomatonTimer& timer = m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kPassiveTimer);
        (void)timer.Disarm();
        (void)timer.Arm(static_cast<std::uint32_t>(GetAgentTimeout(m_agent.Type(), kPowerCutFunction)));
    }
    Line(CTrace::kDebug, "BeginAgentPowerCut - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginKIVIdentification() {
    Line(CTrace::kDebug, "BeginKIVIdentification - START");
    m_state = STATE_MAINTENANCE_KIV_IDENTIFICATION;
    IModeAccess* const mode = GetModeAccess();
    const std::int32_t machineId = mode != nullptr ? mode->GetMachineId() : 0;
    const std::int32_t logicalId = mode != nullptr ? mode->GetLogicalId() : 0;
    int equipmentNumber = 0;
    if (IApplicationSecurity* const security = m_peers.security) {
        std::uint8_t bytes[4] = {};
        int operatorId = 0;
        int equipmentType = 0;
        security->SplitMachineId(static_cast<std::uint32_t>(machineId), bytes, operatorId, equipmentType,
                                 equipmentNumber);
    }
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_KIV_IDENTIFICATION_BEGIN;
    maintmsg::PutInt(*message, maintmsg::kFunction, kIdentificationFunction);
    (void)maintmsg::PutText(*message, AutomatonText("%.4d", equipmentNumber));
    Line(CTrace::kDebug, AutomatonText("BeginKIVIdentification -> DeviceID=%d LogicalID=%d", machineId, logicalId));
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    RelaunchTimer(kIdentificationFunction);
    Line(CTrace::kDebug, "BeginKIVIdentification - END");
    return AUTOMATON_OK;
}
