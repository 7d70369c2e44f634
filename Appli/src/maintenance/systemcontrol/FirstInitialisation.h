#pragma once
// The first initialisation of the machine's identities: the device number,
// the logical number and the UDP port, from the classic screen's record or
// keyed one by one on the newer screens and kept until the confirmation,
// checked against their bounds and handed to the components that hold them;
// and the equipment identification, which changes the device and logical
// numbers only. The agent's right is the automaton's to check. Runs on the
// application's thread.
#include <cstdint>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"

class IAutomatonTrace;

// The identities as the components hold them.
struct MachineIdentity {
    bool hasMsgCom = false;
    std::int32_t udpPort = 0;  // 0 without message communication
    std::int32_t machineId = 0;
    std::int32_t logicalId = 0;
    int deviceId = 0;
};

// The components that hold the identities and those a first initialisation resets.
class IMachineIdentities {
public:
    virtual ~IMachineIdentities() = default;
    virtual MachineIdentity Current() = 0;
    // The machine id that the device number makes of `machineId`; unchanged without the security agent.
    virtual std::uint32_t MachineIdFor(std::int32_t deviceId, std::uint32_t machineId) = 0;
    // The central proxy's first initialisation.
    virtual void TreatCentralFirstInit() = 0;
    // The audit registers reset on a first initialisation.
    virtual void ResetRegisters() = 0;
    virtual void SetLogicalId(std::int32_t logicalId) = 0;
    virtual void SetEquipmentNumber(std::uint32_t machineId) = 0;
    virtual void SetUdpPort(std::uint16_t port) = 0;
    // The change module's automatic resets, allowed again for both error classes.
    virtual void AllowChangeModuleResets() = 0;
    // The log files take the new machine id.
    virtual void RenewLogMachineId() = 0;
};

// What the first initialisation shows.
class IFirstInitScreens {
public:
    virtual ~IFirstInitScreens() = default;
    // The identities are refused (a device number above 4095 or a port outside the bounds): the
    // error screen of the function the screen was opened with.
    virtual void ShowRefused(int function) = 0;
};

struct FirstInitPorts {
    IMachineIdentities* identities = nullptr;
    IFirstInitScreens* screens = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class FirstInitialisation {
public:
    static constexpr std::int32_t kNone = -1;
    static constexpr int kFirstInitFunction = 5;
    static constexpr int kIdentificationFunction = 81;
    static constexpr std::uint32_t kMaxDeviceId = 4095;
    // The values keyed on the newer screens; kNone keeps the current one.
    struct Pending {
        std::int32_t logicalId = kNone;
        std::int32_t deviceId = kNone;
        std::int32_t udpPort = kNone;
    };
    // Which value a newer screen keys.
    enum class Field { kLogicalId, kDeviceId, kUdpPort };
    // The bounds of a new UDP port; an unchanged port is always allowed.
    struct PortBounds {
        int min = 4000;
        int max = 65535;
    };

    FirstInitialisation(const FirstInitPorts& ports, PortBounds bounds) : m_ports(ports), m_bounds(bounds) {}

    // The classic screen's request (E_INFORMATION_REQ): the port, the device number text and the
    // logical number of its record, applied at once; the peripheral states next, or stay when refused.
    MaintenanceStep OnClassicRequest(const MMIScreenEvent& screen);
    // A value keyed on a newer screen; it waits for the confirmation.
    void Keep(Field field, std::int32_t value);
    // The newer screens' confirmation: the pending values, the current ones where none was keyed.
    // Applied, nothing is pending after and the log files take the new machine id.
    MaintenanceStep Confirm();
    // The equipment identification's validation (E_VALIDATE): the device number text and the logical
    // number of its record; the menu selection next, or stay when refused.
    MaintenanceStep OnIdentification(const MMIScreenEvent& screen);
    const Pending& PendingValues() const { return m_pending; }
    MachineIdentity Current() const;

private:
    bool Allowed(const MachineIdentity& old, std::int32_t port, std::int32_t deviceId) const;
    MaintenanceStep Apply(const MachineIdentity& old, std::int32_t port, std::int32_t deviceId, std::int32_t logicalId);
    MaintenanceStep Refuse(int function);
    void Trace(int level, const std::string& text) const;

    const FirstInitPorts m_ports;
    const PortBounds m_bounds;
    Pending m_pending;
};
