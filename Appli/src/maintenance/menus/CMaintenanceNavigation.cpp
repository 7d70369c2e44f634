// The agent's way through an intervention: the classic menus built from the
// agent's rights; the entries of the box serial-number confirmation, the
// power cut and the machine identification.
#include <cstring>
#include <functional>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "securityagent/IApplicationSecurity.h"

namespace {

constexpr std::uint16_t kPassiveTimer = 23;

constexpr int kPowerCutFunction = 202;
constexpr int kIdentificationFunction = 81;
constexpr int kInsertionFunction = 206;
// Positions in the maintenance message at which the insertion screens' values are written. The
// serial position carries the box serial on one screen and the message number on the other.
constexpr std::size_t kInsertionValue = 412;
constexpr std::size_t kInsertionSerial = 432;
constexpr std::size_t kInsertionKind = 440;

}  // namespace

// The classic menus.

int CMaintenanceAutomaton::ShowMaintenanceOperationDataMenu() { return m_classicMenus->ShowOperationData(); }

int CMaintenanceAutomaton::ShowMaintenanceTestPeripheralMenu() { return m_classicMenus->ShowTestPeripheral(); }

int CMaintenanceAutomaton::ShowMaintenanceKivManagementMenu() { return m_classicMenus->ShowKivManagement(); }

int CMaintenanceAutomaton::ShowMaintenanceKivManagementSubMenu() { return m_classicMenus->ShowKivManagementSub(); }

// The entries of states 53, 54 and 55.

int CMaintenanceAutomaton::BeginConfirmRororoduzHopperSN() {
    // Asks the bridge first for insertion data, then for an insertion result, and shows the screen
    // that goes with the answer. The return value is the same on each path, so m_nextState alone
    // carries the choice; with neither answer it leads back to the peripheral state.
    Line(CTrace::kDebug, "BeginConfirmRororoduzHopperSN - START");
    m_state = m_nextState = STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN;
    m_hopperConfirmation.Take();
    std::int32_t serial = 0;
    std::int32_t value = 0;
    std::int32_t screen = 165;
    std::int32_t boxText = 206;
    std::int32_t messageNumber = 0;
    std::int32_t displayKind = 0;
    // Captures by reference, so each call uses the screen and box text as the bridge last left
    // them, not the defaults above.
    const auto send = [&](std::initializer_list<std::pair<std::size_t, std::int32_t>> values) {
        auto message = std::make_unique<MMIMaintMsg>();
        InitMMIMaintMsg(*message);
        message->command = screen;
        maintmsg::PutInt(*message, maintmsg::kFunction, boxText);
        for (const auto& [offset, v] : values) maintmsg::PutInt(*message, offset, v);
        // The message is freed when send returns, so the pointer is good only until then.
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
        // The timer goes by function 206 even when the bridge has given another box text.
        RelaunchTimer(kInsertionFunction);
    };
    const int result = AUTOMATON_NEXT_STATE;
    const bool data = m_pMaintenanceBridge && m_pMaintenanceBridge->GetInsertionData(serial, value, screen, boxText);
    if (!data) {
        // Restores the defaults before the second question, so that nothing the first one may have
        // written is carried into it.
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

// Shows the power cut screen and stays in its state, with both the current and the next state set
// to it.
int CMaintenanceAutomaton::BeginAgentPowerCut() {
    Line(CTrace::kDebug, "BeginAgentPowerCut - START");
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_POWER_OFF;
    maintmsg::PutInt(*message, maintmsg::kFunction, kPowerCutFunction);
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    m_state = m_nextState = STATE_MAINTENANCE_AGENT_POWER_CUT;
    if (m_pApplication != nullptr) {
        // The passive timer is disarmed and armed afresh with the timeout that function 202 has
        // for the served agent's type. Without the application no timer is started.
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
    // Without mode access both identifiers are 0, and the screen is still shown.
    const std::int32_t machineId = mode != nullptr ? mode->GetMachineId() : 0;
    const std::int32_t logicalId = mode != nullptr ? mode->GetLogicalId() : 0;
    // Stays 0 without the security service. The screen gets at least four digits: 0 gives "0000",
    // 57 gives "0057", and 12345 is shown whole.
    int equipmentNumber = 0;
    if (IApplicationSecurity* const security = m_peers.security) {
        std::uint8_t bytes[4] = {};
        int operatorId = 0;
        int equipmentType = 0;
        // Only the equipment number is used afterwards; the other outputs are there because the
        // call fills them.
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
