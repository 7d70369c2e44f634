/*
 * Decides whether new machine identities are acceptable and writes them in a fixed order. Numbers
 * arrive either all at once from a classic screen or one by one through Keep, which holds them
 * until Confirm; both ways end in Apply. OnIdentification is a shorter path that changes the
 * device and logical numbers without a port or a reset. Each request ends in a step: a move when
 * the numbers were written, or a stay after a refusal.
 */
#include "Appli/src/maintenance/systemcontrol/FirstInitialisation.h"

#include <cstdio>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"

namespace {

// The device number of the classic screen's text ("%4d"); 0 when it is not a number.
int DeviceNumberText(const MMIAnswerRecord& record) {
    // The spare zero byte ends the text for sscanf even when the record's field is full.
    char text[sizeof record.deviceNumber + 1] = {};
    for (std::size_t i = 0; i < sizeof record.deviceNumber; ++i) text[i] = record.deviceNumber[i];
    int number = 0;
    // At most four characters are read and reading stops at the first non-digit: "0042" gives 42,
    // "12ab" gives 12 and "abcd" gives 0. That 0 then passes the range check as a device number.
    if (std::sscanf(text, "%4d", &number) != 1) return 0;
    return number;
}

}  // namespace

MachineIdentity FirstInitialisation::Current() const {
    return m_ports.identities != nullptr ? m_ports.identities->Current() : MachineIdentity{};
}

void FirstInitialisation::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

bool FirstInitialisation::Allowed(const MachineIdentity& old, std::int32_t port, std::int32_t deviceId) const {
    if (deviceId < 0 || static_cast<std::uint32_t>(deviceId) > kMaxDeviceId) return false;
    // An unchanged port is accepted even outside the bounds, so a machine already using such a
    // port can still change its other numbers. With bounds 1000 to 2000 and an old port of 500,
    // 500 passes and 600 is refused.
    if (port == old.udpPort) return true;
    return port >= m_bounds.min && port <= m_bounds.max && port <= 0xFFFF;
}

MaintenanceStep FirstInitialisation::Apply(const MachineIdentity& old, std::int32_t port, std::int32_t deviceId,
                                           std::int32_t logicalId) {
    Trace(CTrace::kInfo,
          AutomatonText("TreatAllMMIAll() - FIRST_INIT - Changing UDP port %d=>%d DeviceID %d=>%d LogicalID %d=>%d",
                        old.udpPort, port, old.machineId, deviceId, old.logicalId, logicalId));
    // All checks come before the first write, so a refusal leaves every identity as it was.
    if (!Allowed(old, port, deviceId) || m_ports.identities == nullptr) return Refuse(kFirstInitFunction);
    IMachineIdentities& identities = *m_ports.identities;
    // Built from the old machine number before any setter runs.
    const std::uint32_t machineId = identities.MachineIdFor(deviceId, static_cast<std::uint32_t>(old.machineId));
    identities.TreatCentralFirstInit();
    Trace(CTrace::kInfo, "TreatAllMMIAll - Reseting some AR on 1st init");
    identities.ResetRegisters();
    identities.SetLogicalId(logicalId);
    identities.SetEquipmentNumber(machineId);
    // Compared as 16-bit values, the form in which the port is written. The port is also written
    // again when only the machine number changed: port 5000 kept with a new machine number still
    // calls SetUdpPort(5000).
    const bool portChanged = static_cast<std::uint16_t>(port) != static_cast<std::uint16_t>(old.udpPort);
    if (portChanged || machineId != static_cast<std::uint32_t>(old.machineId))
        identities.SetUdpPort(static_cast<std::uint16_t>(port));
    identities.AllowChangeModuleResets();
    return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
}

MaintenanceStep FirstInitialisation::Refuse(int function) {
    if (m_ports.screens != nullptr) m_ports.screens->ShowRefused(function);
    return MaintenanceStep::Stay();
}

MaintenanceStep FirstInitialisation::OnClassicRequest(const MMIScreenEvent& screen) {
    // Takes the three numbers from the screen's record alone; values held by Keep are neither used
    // nor cleared.
    return Apply(Current(), screen.record.udpPort, DeviceNumberText(screen.record), screen.record.number);
}

void FirstInitialisation::Keep(Field field, std::int32_t value) {
    switch (field) {
        case Field::kLogicalId:
            m_pending.logicalId = value;
            break;
        case Field::kDeviceId:
            m_pending.deviceId = value;
            break;
        case Field::kUdpPort:
            m_pending.udpPort = value;
            break;
    }
}

MaintenanceStep FirstInitialisation::Confirm() {
    const MachineIdentity old = Current();
    // kNone marks a number that was not entered, and the current one then stands in. If only
    // device 25 was kept, the port and logical number go to Apply unchanged.
    const std::int32_t port = m_pending.udpPort != kNone ? m_pending.udpPort : old.udpPort;
    const std::int32_t deviceId = m_pending.deviceId != kNone ? m_pending.deviceId : old.deviceId;
    const std::int32_t logicalId = m_pending.logicalId != kNone ? m_pending.logicalId : old.logicalId;
    const MaintenanceStep step = Apply(old, port, deviceId, logicalId);
    // After a refusal the kept values remain, so the agent can correct one and confirm again.
    if (!step.Moves()) return step;
    m_pending = Pending{};
    // Needs no null test, because Apply moves only when identities exist. It comes last so that
    // the log renews its machine number after the new one was set.
    m_ports.identities->RenewLogMachineId();
    return step;
}

MaintenanceStep FirstInitialisation::OnIdentification(const MMIScreenEvent& screen) {
    const MachineIdentity old = Current();
    const int deviceId = DeviceNumberText(screen.record);
    const std::int32_t logicalId = screen.record.number;
    Trace(CTrace::kInfo, AutomatonText("TreatAllMMIAll() - KIV IDENTIFICATION -  DeviceID %d=>%d LogicalID %d=>%d",
                                       old.machineId, deviceId, old.logicalId, logicalId));
    // The same device range as in Allowed, but a refusal names the identification function, so the
    // screen matches the request.
    if (deviceId < 0 || static_cast<std::uint32_t>(deviceId) > kMaxDeviceId || m_ports.identities == nullptr)
        return Refuse(kIdentificationFunction);
    IMachineIdentities& identities = *m_ports.identities;
    identities.SetEquipmentNumber(identities.MachineIdFor(deviceId, static_cast<std::uint32_t>(old.machineId)));
    identities.SetLogicalId(logicalId);
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}
