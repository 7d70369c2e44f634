// The mode manager's handling of the automatic events of the time watcher,
// the door states, the cash service and the security agent.
#include <algorithm>
#include <cstring>

#include "Appli/CMode.h"
#include "Appli/CModeSwitch.h"
#include "Appli/ModeClock.h"
#include "Data/LogTypes.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "platform/SystemControl.h"
#include "platform/Utf16.h"

namespace {

// Tags are numbered separately for each kind of event: 1 marks the shift here, but the machine
// number or the door bytes in the events handled further down.
constexpr std::uint16_t kTimeShiftTag = 1;
constexpr std::int16_t kTimeShiftAppliedAtStart = 2;

constexpr std::uint16_t kBanknoteAlarmsTag = 23;

constexpr std::uint16_t kMachineIdTag = 1;
constexpr std::uint16_t kEquipmentTypeTag = 2;
constexpr std::uint16_t kSerialNumberTag = 3;
// Counted in UTF-16 units. Both the stored name and the expected one are cut to this length, so a
// long name is compared like with like.
constexpr std::size_t kMachineNameUnits = 260;

constexpr std::int16_t kDoorStates = 1;
constexpr std::uint16_t kDoorStatesTag = 1;

}  // namespace

// Reports the shift to the central proxy as a pair of old and new times, then traces it. With a
// clock at 1000 and a shift of -60, oldTime is 1000 and newTime 940. The sum is made in 64 bits
// and narrowed last, so negative shifts subtract correctly.
void CMode::OnTimeShift(const CKIVEvent& event) {
    const std::int16_t status = event.GetStatus();
    if (IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy) {
        std::int32_t shift = 0;
        event.GetLong(kTimeShiftTag, shift);
        const std::int64_t now = ModeNowSeconds();
        // The record holds a flag, not the status itself: statuses 1 and 2 both become 1.
        RStatusEvent record = MakeStatusRecord(STATUS_TAG_TIMDIS, status != 0 ? 1 : 0);
        record.newTime = static_cast<std::uint32_t>(now + shift);
        record.oldTime = static_cast<std::uint32_t>(now);
        proxy->SetStatusChangeEvent(STATUS_TAG_TIMDIS, record);
    }
    if (status == kTimeShiftAppliedAtStart) {
        m_trace->Warning("CMode::OnAutoEvent - rebooting due to time shift", 0, __FILE__, __LINE__);
        m_trace->Info("CMode::OnAutoEvent - TIME SHIFT", 0, __FILE__, __LINE__);
    } else {
        m_trace->Info("CMode::OnAutoEvent time shift signaled", status, __FILE__, __LINE__);
    }
}

void CMode::OnBanknoteAlarms(const CKIVEvent& event) {
    // 16-bit value, 16-bit count, then the codes.
    std::uint16_t block[2 + RStatusEvent::kBanknoteAlarms] = {};
    event.GetData(kBanknoteAlarmsTag, block, sizeof block);
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    // Works out how many codes the event really holds, after the 4 bytes of value and count: a
    // length of 16 gives 6. The test for more than 4 must come first, since the unsigned
    // subtraction would wrap round on a shorter block.
    const std::size_t carried =
        event.FindTag(kBanknoteAlarmsTag, offset, length) == 0 && length > 4 ? (length - 4u) / 2u : 0u;
    // The count in the event is not enough to go by: the smallest of it, the codes carried and the
    // record's capacity bounds the copy. A declared 10 with 6 carried copies 6.
    const std::size_t count = std::min<std::size_t>({block[1], carried, RStatusEvent::kBanknoteAlarms});
    if (count < block[1])
        m_trace->Warning("CMode::OnAutoEvent - banknote alarm list cut", block[1], __FILE__, __LINE__);
    IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy;
    if (!proxy) return;
    auto record = std::make_unique<RStatusEvent>();
    record->tagIndex = STATUS_TAG_ALABNA;
    record->banknoteAlarmCount = static_cast<std::uint16_t>(count);
    std::copy_n(block + 2, count, record->banknoteAlarms);
    // The record is freed when this method returns, so the reference is valid only during the
    // call.
    proxy->SetStatusChangeEvent(STATUS_TAG_ALABNA, *record);
}

// Nothing is changed unless all three values and the computer name can be read. The identification
// is then stored and saved before the name is compared, so it is kept even if the renaming is
// refused.
void CMode::OnNewIdentification(const CKIVEvent& event) {
    std::int32_t machineId = 0;
    std::int32_t equipmentType = 0;
    std::int32_t serialNumber = 0;
    if (event.GetLong(kMachineIdTag, machineId) != 0 || event.GetLong(kEquipmentTypeTag, equipmentType) != 0 ||
        event.GetLong(kSerialNumberTag, serialNumber) != 0)
        return;
    std::string hostName;
    if (!platform::ReadComputerName(hostName)) return;
    m_machineName = platform::ToUtf16(hostName).substr(0, kMachineNameUnits);

    // The context fields are plain integers; atomic_ref gives them an atomic store without
    // changing the layout of the saved structure.
    std::atomic_ref(m_context.machineId).store(machineId);
    std::atomic_ref(m_context.machineIdDecimal).store(serialNumber);
    // Only the low 16 bits are kept: 0x10005 is stored as 5.
    m_equipmentType.store(static_cast<std::int16_t>(equipmentType & 0xFFFF));
    SaveContext();
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                   "New Identification rcv: MachineID=0x%s EquipmentType=%d MachineID(dec)=%d",
                   platform::Format("%.6X", static_cast<unsigned>(machineId)), static_cast<int>(m_equipmentType.load()),
                   serialNumber);

    // Machine number 0x1A2B gives KIV00001A2B: the number is padded to six hexadecimal digits.
    const std::string expected = platform::Format("KIV00%06X", static_cast<unsigned>(machineId));
    const std::string current = platform::ToUtf8(m_machineName);
    if (platform::ToUtf16(expected).substr(0, kMachineNameUnits) != m_machineName) {
        if (!m_setMachineName) {
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                           "Computer name '%s' should be changed to '%s', but this functionnality is inhibated in the "
                           "configuration file",
                           current, expected);
        } else if (platform::RequestComputerName(expected)) {
            // The type is set before the mode, so that code acting on SHUTDOWN already finds
            // REBOOT.
            m_shutdownType.store(REBOOT);
            SetDesiredMode(SHUTDOWN);
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                           "Computer name successfully changed from :'%s' to '%s'", current, expected);
        } else {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Could not change computer name from :'%s' to '%s'",
                           current, expected);
        }
    }
    if (m_startedLevel.load() == kLevelCount) ConnectMsgCom();
}

void CMode::ConnectMsgCom() {
    if (IModeMsgCom* msgCom = m_switch->Neighbours().msgCom) msgCom->Connect();
}

// servitudeFlag remembers that the door was last seen closed, so an opening is reported once per
// closing. First bytes 0, 2, 3 in a row give closed, opened, then nothing; a repeated 0 is
// reported each time.
void CMode::ProcessServitudeAutoEvents(const CKIVEvent& event) {
    m_trace->Debug("ProcessServitudeAutoEvents - begin", 0, __FILE__, __LINE__);
    std::uint8_t doors[12];
    if (event.GetUserType() == kDoorStates && event.GetData(kDoorStatesTag, doors, sizeof doors) == 0) {
        IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy;
        // Stays -1 when there is no door change to report, and then no log files are computed.
        std::int32_t criterion = -1;
        auto send = [&](std::int32_t value) {
            if (proxy) proxy->SetStatusChangeEvent(STATUS_TAG_DOOR, MakeStatusRecord(STATUS_TAG_DOOR, value));
        };
        if (doors[0] == 0) {  // closed and locked
            send(0);
            criterion = LogFileCreationEvent_DoorClosed;
            m_context.servitudeFlag = 1;
        } else if (doors[0] <= 3 && m_context.servitudeFlag == 1) {  // unlocked or open
            send(1);
            criterion = LogFileCreationEvent_DoorOpened;
            m_context.servitudeFlag = 0;
        }
        SaveContext();
        if (criterion >= 0 && proxy) proxy->ComputeLogFiles(criterion, 0);
    }
    m_trace->Debug("ProcessServitudeAutoEvents - end", 0, __FILE__, __LINE__);
}
