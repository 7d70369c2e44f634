// The legacy maintenance command's common part and its small builders (error,
// identification and black-list screens), and the change module's alarm
// check, door control and disk position entries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Appli/IModeNeighbours.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"

namespace {

constexpr std::int32_t kRecordKind = 5;
constexpr std::int32_t kConstantValue = 6666;
constexpr std::int32_t kIdentificationFunction = 209;
constexpr std::int32_t kDiskPositionFunction = 92;
// The values are 32-bit integers laid side by side, so the second starts 4 bytes after the first
// and the third 8 bytes after it.
constexpr std::size_t kSecondValue = maintmsg::kValues + 4;
constexpr std::size_t kThirdValue = maintmsg::kValues + 8;
// The power-off message after a mains power cut.
constexpr std::int32_t kPowerOffFunction = 204;
constexpr std::size_t kPowerOffValueOffset = 416;
constexpr std::int32_t kPowerOffValue = 202;

// The error number a function's error screen shows; -1 for a function without one.
int ErrorNumber(int function, int flag) {
    switch (function) {
        case 5:
        case 81:
            return 23;
        case 30:
            return 9;
        case 32:
            return 10;
        case 36:
            return 27;
        case 37:
            return 25;
        case 80:
            return 28;
        case 201:
            return flag == 0 ? 15 : 16;
        default:
            return -1;
    }
}

// "%.2X%.2X%.4d" of the machine identifier's equipment type, flag nibble and number.
std::string EquipmentText(std::uint32_t machineId) {
    const unsigned type = (machineId >> 16) & 0xFF;
    const unsigned flags = (machineId >> 12) & 0x0F;
    const unsigned number = machineId & 0x0FFF;
    char text[16] = {};
    std::snprintf(text, sizeof text, "%.2X%.2X%.4u", type, flags, number);
    return text;
}

}  // namespace

// Common preparation for the maintenance messages built here. Callers must run it before writing
// their function and values, because it clears the record from the function field to its end.
// Without a mode access the machine identifier is taken as 0, which gives the equipment text
// "00000000".
void CMaintenanceAutomaton::InitMMIMaintMsg(MMIMaintMsg& message) const {
    maintmsg::PutInt(message, maintmsg::kKind, kRecordKind);
    IModeAccess* const mode = GetModeAccess();
    const auto machineId = static_cast<std::uint32_t>(mode != nullptr ? mode->GetMachineId() : 0);
    auto* const bytes = reinterpret_cast<std::uint8_t*>(&message);
    std::memset(bytes + maintmsg::kFunction, 0, sizeof message - maintmsg::kFunction);
    const std::string equipment = EquipmentText(machineId);
    // Copies at most one byte less than the field holds, so a longer text is cut and the field's
    // last byte is left untouched.
    std::memcpy(bytes + maintmsg::kEquipment, equipment.data(),
                std::min(equipment.size(), maintmsg::kEquipmentSize - 1));
    maintmsg::PutInt(message, maintmsg::kTextHeader, CurrentAgent().textHeader);
    maintmsg::PutInt(message, maintmsg::kOne, 1);
    maintmsg::PutInt(message, maintmsg::kConstant, kConstantValue);
}

// An unknown function is traced and answered with AUTOMATON_OK, with no message sent and no timer
// relaunched. For a known one the timer is relaunched for that function even when there is no MMI
// to show the screen.
int CMaintenanceAutomaton::DisplayErrorMsg(int function, int flag) {
    const int error = ErrorNumber(function, flag);
    if (error < 0) {
        Line(CTrace::kError, AutomatonText("In DisplayErrorMsg() - Unhandled function (cf arg)  - %d", function));
        return AUTOMATON_OK;
    }
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_INFORMATION_MSG;
    maintmsg::PutInt(*message, maintmsg::kFunction, function);
    maintmsg::PutInt(*message, kThirdValue, 2);
    maintmsg::PutInt(*message, maintmsg::kValues, error);
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    RelaunchTimer(function);
    return AUTOMATON_OK;
}

// Sends the information message without relaunching a timer, unlike DisplayErrorMsg.
// TerminateAgentTransaction calls it before the logout and the locking, while the power-off
// request itself comes near the end.
void CMaintenanceAutomaton::SendPowerOffMessage() {
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_INFORMATION_MSG;
    maintmsg::PutInt(*message, maintmsg::kFunction, kPowerOffFunction);
    maintmsg::PutInt(*message, kPowerOffValueOffset, kPowerOffValue);
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
}

// The retry value travels in the third value slot, widened from a byte to a 32-bit integer.
void CMaintenanceAutomaton::DisplayIdentificationScreen(std::uint8_t retry) {
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_MAINTENANCE;
    maintmsg::PutInt(*message, maintmsg::kFunction, kIdentificationFunction);
    maintmsg::PutInt(*message, kThirdValue, retry);
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
}

int CMaintenanceAutomaton::DisplayBlackList() {
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    IModeVersion* const version = m_peers.version;
    // Without a version source or an MMI nothing is sent, and the caller still gets AUTOMATON_OK.
    if (version == nullptr || m_n.mmi == nullptr) return AUTOMATON_OK;
    std::int32_t number = 0;
    std::int32_t second = 0;
    version->GetBlackListVersion(number, second);
    message->command = E_EP_BLACKLIST;
    // The function field is not set for this message, so it keeps the zero left by
    // InitMMIMaintMsg; the command alone selects the screen.
    maintmsg::PutInt(*message, maintmsg::kValues, number);
    maintmsg::PutInt(*message, kSecondValue, second);
    (void)m_n.mmi->SendMaintMsg(message.get());
    return AUTOMATON_OK;
}

// Returns true when at least one alarm in the table is raised, and traces the names of all those
// raised in one line. Without an alarm manager the answer is false.
bool CMaintenanceAutomaton::CheckOutstandingCHSAlarms() {
    if (m_n.alarmManager == nullptr) return false;
    // Each number is paired with the text added to the trace, separator included. With alarms 4
    // and 8 raised the line reads "CheckOutstandingCHSAlarms - , COIN_DISCONNECTED,
    // COIN_TILL_FULL".
    static constexpr std::pair<std::int16_t, const char*> kAlarms[] = {
        {4, ", COIN_DISCONNECTED"}, {5, ", COIN_OUT_OF_SERVICE"}, {6, ", COIN_SEQUESTRE"}, {7, ", COIN_SELECTOR"},
        {8, ", COIN_TILL_FULL"},    {10, ", COIN_NO_LOADING"},    {29, ", VAULT_JAM0"},    {30, ", VAULT_JAM1"},
        {31, ", VAULT_JAM2"},       {32, ", VAULT_JAM3"},         {33, ", VAULT_JAM4"},    {34, ", VAULT_JAM5"},
    };
    std::string text = "CheckOutstandingCHSAlarms - ";
    int count = 0;
    for (const auto& [alarm, name] : kAlarms) {
        // A fresh zeroed record for each alarm keeps one alarm's value from being taken for the
        // next. An alarm counts when the read returns 0 and the value is exactly 1, so a failed
        // read is treated as not raised.
        SAlarmRecord record{};
        if (m_n.alarmManager->GetAlarmState(RORORODUZ_COMP, alarm, record) == 0 && record.value == 1) {
            ++count;
            text += name;
        }
    }
    if (count == 0) return false;
    Line(CTrace::kDebug, text);
    return true;
}

// Enters the disk position state by setting m_state directly and returns AUTOMATON_OK, rather than
// asking for a change through m_nextState as BeginPreSalesReturn does. The state is set before the
// screen is requested, and the timer is relaunched even without an MMI.
int CMaintenanceAutomaton::BeginAdjustDiskPosition() {
    Line(CTrace::kDebug, "BeginAdjustDiskPosition - START");
    m_state = STATE_MAINTENANCE_ADJUST_DISK_POSITION;
    Line(CTrace::kDebug, "BeginAdjustDiskPosition - State change : STATE_MAINTENANCE_ADJUST_DISK_POSITION");
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_ADJUST_DISK_POSITION_BEGIN;
    maintmsg::PutInt(*message, maintmsg::kFunction, kDiskPositionFunction);
    maintmsg::PutInt(*message, maintmsg::kValues, 0);
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    RelaunchTimer(kDiskPositionFunction);
    Line(CTrace::kDebug, "BeginAdjustDiskPosition - END");
    return AUTOMATON_OK;
}
