#pragma once
// The agent's exits from the maintenance: the operating system's shell (state
// 11), the reboot (12), the shutdown (127) and the power cut (54). Each acts
// only while the agent holds its function's right: the command to the bridge,
// the screen, the shutdown recorded and the session's end to the mode manager.
// Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAgentTimer;
class IAutomatonTrace;
class ISystemControlHost;

// The commands of the exits to the user-interface bridge.
class IAgentExitCommands {
public:
    virtual ~IAgentExitCommands() = default;
    // The maintenance command of a function.
    virtual void SendCommand(std::int32_t command, int function) = 0;
    // The machine powers off: the legacy command of function 204.
    virtual void SendPowerOff() = 0;
    // The machine is out of service.
    virtual void SendOutOfService() = 0;
};

// The exits' screens, each at its step (0 or 1 the question, 2 in progress).
class IAgentExitScreens {
public:
    virtual ~IAgentExitScreens() = default;
    virtual void ShowOsAccess(int step) = 0;
    virtual void ShowReboot(int step) = 0;
    virtual void ShowShutdown(int step) = 0;
};

// The agent's session.
class IAgentExitSession {
public:
    virtual ~IAgentExitSession() = default;
    // How the machine stops once the session ends (1 the shell, 2 reboot, 3 power off); the
    // session is not kept for the next start.
    virtual void RecordShutdown(int shutdown) = 0;
    // The session's end to the mode manager.
    virtual void EndSession() = 0;
};

struct AgentExitPorts {
    IAgentExitCommands* commands = nullptr;
    // Null without the maintenance screens.
    IAgentExitScreens* screens = nullptr;
    IAgentExitSession* session = nullptr;
    ISystemControlHost* host = nullptr;
    IAgentTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class AgentExits {
public:
    static constexpr int kRebootFunction = 71;
    static constexpr int kOsAccessFunction = 72;
    static constexpr int kShutdownFunction = 73;
    static constexpr int kPowerCutFunction = 202;

    explicit AgentExits(const AgentExitPorts& ports) : m_ports(ports) {}

    // The entries of states 11, 12 and 127: the question.
    void BeginOsAccess();
    void BeginReboot();
    void BeginShutdown();

    // The states whose screen events the exits answer.
    static std::span<const ScreenRoute<AgentExits>> ScreenRoutes();

    // The agent's answers; on the shutdown screen `screen.typed` holds the screen's keyed text.
    MaintenanceStep OnOsAccessScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnRebootScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnShutdownScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnPowerCutScreen(const MMIScreenEvent& screen);

private:
    enum class Screen { kNone, kOsAccess, kReboot, kShutdown };
    struct Exit {
        std::int32_t command = 0;
        int function = 0;
        bool powerOff = false;
        Screen screen = Screen::kNone;
        int shutdown = 0;
        const char* trace = "";
    };
    void Leave(const Exit& exit);
    // A question's key (1 confirms, another goes back), its escape, or an unknown event.
    MaintenanceStep OnQuestionKey(const MMIScreenEvent& screen, std::int16_t confirmation, const char* state);
    bool Granted(int function, const char* what);
    MaintenanceStep ToManagementMenu();
    void Post(std::int16_t code);
    void SendCommand(std::int32_t command, int function);
    void RelaunchTimer(int function);
    void Line(int level, const std::string& text) const;

    const AgentExitPorts m_ports;
};
