// The system functions of the maintenance menu: change of operating mode,
// reboot, shutdown and the first initialisation of the machine's identity.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/IdentityScreens.h"
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"

IMaintenanceMmi* CMaintenanceAutomaton::Screens() const { return m_pMaintenanceMmi; }

// An alarm counts as active when the manager answers 0 and the record holds exactly 1. An absent
// manager, a failed read or another value gives false, so a caller cannot tell "not set" from
// "could not be read".
bool CMaintenanceAutomaton::IsAlarmActive(std::int16_t component, std::int16_t alarm) {
    if (m_n.alarmManager == nullptr) return false;
    SAlarmRecord record{};
    return m_n.alarmManager->GetAlarmState(component, alarm, record) == 0 && record.value == 1;
}

// With the empty list the value loop below writes nothing, and the message carries the command,
// the function and the status.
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
        // The values are packed back to back from kValues, 4 bytes each: for {7, 9}, 7 goes to
        // kValues and 9 to kValues + 4.
        maintmsg::PutInt(*message, offset, value);
        offset += sizeof value;
    }
    // The message is freed when this method returns, so the screens are lent it for the length of
    // the call.
    return m_n.mmi != nullptr ? m_n.mmi->SendMaintMsg(message.get()) : AUTOMATON_FAILED;
}

// Sets m_state alone and leaves m_nextState as it was, like the three entries below. The state is
// taken and AUTOMATON_OK returned even when the unit that should show the screen is absent.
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
    m_state = STATE_MAINTENANCE_FIRST_INIT;
    if (m_identityScreens != nullptr) m_identityScreens->BeginClassic();
    return AUTOMATON_OK;
}
