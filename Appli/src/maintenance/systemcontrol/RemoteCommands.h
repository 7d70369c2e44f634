#pragma once
// The central system's remote commands while an agent holds the machine: the
// coin dump of one store (31) and the dump of a token container (32), which the
// remote dumps run, and the device off (33): the shutdown screen, the machine
// out of service and the power off. Runs on the application's thread.
class CKIVEvent;
class IAgentExitCommands;
class IAgentExitScreens;
class RemoteDumps;

// The mode manager's power off.
class IRemotePowerOff {
public:
    virtual ~IRemotePowerOff() = default;
    virtual void RequestPowerOff() = 0;
};

struct RemoteCommandPorts {
    RemoteDumps* dumps = nullptr;
    // Null without the maintenance screens.
    IAgentExitScreens* screens = nullptr;
    IAgentExitCommands* commands = nullptr;
    IRemotePowerOff* power = nullptr;
};

class RemoteCommands {
public:
    enum class [[nodiscard]] Answer{kTaken, kBusy};

    explicit RemoteCommands(const RemoteCommandPorts& ports) : m_ports(ports) {}

    // A central event; busy when a coin dump is asked while one runs.
    Answer OnCommand(const CKIVEvent& event);

private:
    const RemoteCommandPorts m_ports;
};
