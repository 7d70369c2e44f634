// The system functions of the maintenance menu: change of operating mode,
// reboot, shutdown and the first initialisation of the machine's identity.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "MsgCom/IMsgCom.h"

namespace {
constexpr int kFirstInitFunction = 5;
// The 12-bit equipment number of a machine identifier.
constexpr std::uint32_t kEquipmentNumberMask = 0x0FFF;
}  // namespace

IMaintenanceMmi* CMaintenanceAutomaton::Screens() const { return m_pMaintenanceMmi; }

bool CMaintenanceAutomaton::IsAlarmActive(std::int16_t component, std::int16_t alarm) {
    if (m_n.alarmManager == nullptr) return false;
    SAlarmRecord record{};
    return m_n.alarmManager->GetAlarmState(component, alarm, record) == 0 && record.value == 1;
}

int CMaintenanceAutomaton::SendTestCommand(int command, int function, std::int32_t status) {
    return SendTestCommand(command, function, status, {});
}

int CMaintenanceAutomaton::SendTestCommand(int command, int function, std::int32_t status,
                                           std::initializer_list<std::int32_t> values) {
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = command;
    maintmsg::PutInt(*message, maintmsg::kFunction, function);
    maintmsg::PutInt(*message, maintmsg::kStatus, status);
    std::size_t offset = maintmsg::kValues;
    for (std::int32_t value : values) {
        maintmsg::PutInt(*message, offset, value);
        offset += sizeof value;
    }
    return m_n.mmi != nullptr ? m_n.mmi->SendMaintMsg(message.get()) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginChangeMode() {
    m_state = STATE_MAINTENANCE_CHANGE_MODE;
    if (m_operatingModes != nullptr) m_operatingModes->BeginChangeMode();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginReboot() {
    m_state = STATE_MAINTENANCE_REBOOT;
    if (m_agentExits != nullptr) m_agentExits->BeginReboot();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginShutdown() {
    m_state = STATE_MAINTENANCE_SHUTDOWN;
    if (m_agentExits != nullptr) m_agentExits->BeginShutdown();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginFirstInit() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginFirstInit - new state = STATE_MAINTENANCE_FIRST_INIT");
    m_state = STATE_MAINTENANCE_FIRST_INIT;
    // Without message communication the form offers the bounds with no current port.
    IMsgCom* const msgCom = m_peers.msgCom;
    const int port = msgCom != nullptr ? msgCom->GetUdpPort() : 0;
    if (msgCom == nullptr) Line(CTrace::kWarning, "In BeginFirstInit() - no message communication, no UDP port");
    IModeAccess* const mode = GetModeAccess();
    const std::int32_t machineId = mode != nullptr ? mode->GetMachineId() : 0;
    const std::int32_t logicalId = mode != nullptr ? mode->GetLogicalId() : 0;
    const auto equipmentNumber = static_cast<int>(static_cast<std::uint32_t>(machineId) & kEquipmentNumberMask);
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_FIRST_INIT_MENU;
    maintmsg::PutInt(*message, maintmsg::kFunction, kFirstInitFunction);
    (void)maintmsg::PutText(*message, AutomatonText("%.4d", equipmentNumber));
    maintmsg::PutInt(*message, maintmsg::kValues, port);
    maintmsg::PutInt(*message, maintmsg::kValues + 4, m_settings.udpMinBound);
    maintmsg::PutInt(*message, maintmsg::kValues + 8, m_settings.udpMaxBound);
    Line(CTrace::kDebug,
         AutomatonText("In BeginFirstInit() - Sending UDP bounds [%d-%d], UDP port=%d, DeviceID=%d, LogicalID=%d",
                       m_settings.udpMinBound, m_settings.udpMaxBound, port, machineId, logicalId));
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginFirstInit");
    return AUTOMATON_OK;
}
